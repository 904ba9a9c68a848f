#include "ftp/DeleteDirectory.h"

#include "ftp/DeleteAction.h"

DeleteDirectory::DeleteDirectory(const QString &path)
    : DeleteDirectory(path, 0, QStringList())
{
}

DeleteDirectory::DeleteDirectory(const QString &path, int depth, const QStringList &ancestors)
    : FTPTreeJob(path, depth, ancestors)
{
    Initialize();
}

void DeleteDirectory::Event_Initialize()
{
    SetName(QStringLiteral("DELETE"));
    GetDirectory();
    ListFiles(myPath, false);
}

void DeleteDirectory::Event_ListReceived(const FTPListingPtr &listing, bool)
{
    if (listing)
        ProcessList(*listing);
}

void DeleteDirectory::ProcessList(const FTPListing &listing)
{
    if (Encloses(listing.Path())) {
        // The server resolved this folder to one that encloses it: deleting
        // it from here would empty that one.
        Skip(listing.Path(), QStringLiteral("the folder leads back to a folder that encloses it"));
        ReturnToStart();
        return;
    }
    const QStringList nestedAncestors = NestedAncestors(listing.Path());
    for (int i = 0; i < listing.Count(); ++i) {
        const FTPListItemPtr item = listing.Item(i);
        const QString &name = item->Name();
        if (name == u"." || name == u"..")
            continue;
        QString reason;
        if (!UsableName(name, &reason)) {
            Skip(item->Path(), reason);
            continue;
        }
        if (!item->Visible())
            continue;
        if (item->IsDirectory()) {
            if (MayDescend(item->Path(), item->Path(), nestedAncestors))
                Perform(std::shared_ptr<DeleteDirectory>(new DeleteDirectory(item->Path(), myDepth + 1, nestedAncestors)));
        } else if (item->IsFile()) {
            Delete(item->Path(), false);
        }
    }
    Perform(std::make_shared<DeleteAction>(listing.Path(), true));
    ReturnToStart();
}
