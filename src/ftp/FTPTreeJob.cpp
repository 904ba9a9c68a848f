/*
 * Shared steps of the folder tree jobs. The first PWD reply records the starting folder. Each
 * listing is walked into the ListedFile, ListedFolder and ListingWalked hooks. Descent is limited
 * by depth and by the list of ancestor paths. Skipped entries are gathered, nested jobs' included.
 * After a listing or the first failure, the change back to the start folder is queued.
 */
#include "ftp/FTPTreeJob.h"

#include "ftp/FTPModule.h"

FTPTreeJob::FTPTreeJob(const QString &path, int depth, const QStringList &ancestors)
    : myPath(path)
    , myDepth(depth)
    , myAncestors(ancestors)
{
}

bool FTPTreeJob::UsableName(const QString &name, QString *reason)
{
    // An empty why means usable. The tests run in order and the first match sets the reason, so an
    // empty name reports only the empty-name reason.
    QString why;
    if (name.isEmpty())
        why = QStringLiteral("the server listed an empty name");
    else if (name == u"." || name == u"..")
        why = QStringLiteral("the name stands for a folder itself");
    else if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        why = QStringLiteral("the name holds a path separator or a NUL character");
    if (reason)
        *reason = why;
    return why.isEmpty();
}

void FTPTreeJob::Event_GotDirectory(const QString &directory)
{
    myInitial = directory;
}

void FTPTreeJob::Event_ProtocolError(const FTPResponsePtr &reply)
{
    // Only the first failure is kept; a later one would overwrite Result and queue a second change
    // back.
    if (Failed())
        return;
    SetFailed(true);
    SetResult(QVariant::fromValue(reply));
    // Clearing the queue before ReturnToStart makes the change back the only operation still to
    // run.
    Clear();
    ReturnToStart();
}

void FTPTreeJob::Event_OperationCompleted(const FTPObjectPtr &item)
{
    // Only nested tree jobs contribute, and their skipped entries are appended when they complete.
    if (auto nested = std::dynamic_pointer_cast<FTPTreeJob>(item))
        mySkipped += nested->Skipped();
}

void FTPTreeJob::Skip(const QString &path, const QString &reason)
{
    mySkipped << path + QStringLiteral(": ") + reason;
}

bool FTPTreeJob::MayDescend(const QString &path, const QString &identity, const QStringList &enclosing)
{
    // Example: with MaxDepth 64, a job at depth 63 may nest one at 64, but a job at depth 64 gives
    // 65 > 64 and nests nothing.
    if (myDepth + 1 > MaxDepth) {
        Skip(path, QStringLiteral("the folder lies more than %1 levels deep").arg(MaxDepth));
        return false;
    }
    if (enclosing.contains(identity)) {
        Skip(path, QStringLiteral("the folder leads back to a folder that encloses it"));
        return false;
    }
    return true;
}

QStringList FTPTreeJob::NestedAncestors(const QString &identity) const
{
    QStringList ancestors = myAncestors;
    ancestors << identity;
    return ancestors;
}

void FTPTreeJob::ReturnToStart()
{
    // With no PWD reply recorded, myInitial is empty and nothing is queued; MatchDirectory decides
    // whether the session is already there.
    if (!myInitial.isEmpty() && !FTPModule::MatchDirectory(CurrentDirectory(), myInitial))
        ChangeDirectory(myInitial);
}

void FTPTreeJob::Event_ListReceived(const FTPListingPtr &listing, bool)
{
    if (!listing)
        return;
    // The listing's path is the one the server reported, the same form in which ancestors of
    // listed folders are kept.
    if (myAncestors.contains(listing->Path())) {
        // The server took this folder to one that encloses it: working on it
        // from here would work on that one again.
        Skip(listing->Path(), QStringLiteral("the folder leads back to a folder that encloses it"));
        ReturnToStart();
        return;
    }
    const QStringList nestedAncestors = NestedAncestors(listing->Path());
    for (int i = 0; i < listing->Count(); ++i) {
        const FTPListItemPtr item = listing->Item(i);
        const QString &name = item->Name();
        // Dot entries are passed over before UsableName runs, so they never appear in Skipped.
        if (name == u"." || name == u"..")
            continue;
        QString reason;
        if (!UsableName(name, &reason)) {
            Skip(item->Path(), reason);
            continue;
        }
        // Hidden entries are dropped only after the name check, so a hidden but unusable name is
        // still skipped with a reason.
        if (!item->Visible())
            continue;
        if (item->IsFile())
            ListedFile(*item);
        else if (item->IsDirectory() && MayDescend(item->Path(), item->Path(), nestedAncestors))
            ListedFolder(*item, nestedAncestors);
    }
    ListingWalked(*listing);
    ReturnToStart();
}
