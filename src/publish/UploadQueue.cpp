#include "publish/UploadQueue.h"

#include "ftp/FTPModule.h"
#include "ftp/ModificationTimesAction.h"
#include "platform/FolderListing.h"
#include "publish/PublishPrompts.h"
#include "publish/messageSender.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

const QString kServerRules = QStringLiteral(".htaccess");
// Public by definition (certificate challenges, "security.txt").
const QString kWellKnown = QStringLiteral(".well-known");

// The remote form of a folder path for commands: without the closing "/"
// (except for the root itself).
QString withoutClosingSlash(const QString &path)
{
    if (path.size() > 1 && path.endsWith(u'/'))
        return path.left(path.size() - 1);
    return path;
}

// The plain files of one listing, found by exact name or, when only one
// name differs in letter case alone, by that one.
class ListedFiles
{
public:
    explicit ListedFiles(const FTPListing &listing)
    {
        const int count = listing.Count();
        myExact.reserve(count);
        myFolded.reserve(count);
        for (int i = 0; i < count; ++i) {
            const FTPListItemPtr item = listing.Item(i);
            if (!item || !item->IsFile())
                continue;
            myExact.insert(item->Name(), item);
            const QString folded = item->Name().toCaseFolded();
            const auto at = myFolded.find(folded);
            if (at == myFolded.end())
                myFolded.insert(folded, item);
            else
                at.value().reset();  // more than one candidate: none counts
        }
    }

    FTPListItemPtr Find(const QString &name) const
    {
        const auto exact = myExact.constFind(name);
        if (exact != myExact.constEnd())
            return exact.value();
        return myFolded.value(name.toCaseFolded());
    }

private:
    QHash<QString, FTPListItemPtr> myExact;
    QHash<QString, FTPListItemPtr> myFolded;
};

}  // namespace

UploadQueue::UploadQueue()
{
    SetName(QStringLiteral("UPLOADQUEUE"));
}

FTPListItemPtr UploadQueue::FindListed(const FTPListing &listing, const QString &name)
{
    return ListedFiles(listing).Find(name);
}

QString UploadQueue::FolderPath(const QString &path)
{
    QString result = path;
    if (!result.startsWith(u'/'))
        result.prepend(u'/');
    if (!result.endsWith(u'/'))
        result.append(u'/');
    return result;
}

void UploadQueue::UploadItems(const QString &remotePath, const FolderItem &siteFolder, messageSender *owner)
{
    MS = owner;
    myRemotePath = FolderPath(remotePath);
    SiteFolder = siteFolder;
    myItems.clear();
    myVisited.clear();
    myItems.push_back(Item{siteFolder, QString(), true, nullptr});
    GetNextItem();
}

QString UploadQueue::RemotePath(const Item &item) const
{
    return item.relative.isEmpty() ? withoutClosingSlash(myRemotePath) : myRemotePath + item.relative;
}

QString UploadQueue::Shown(const Item &item) const
{
    return item.relative.isEmpty() ? SiteFolder.path() : item.relative;
}

void UploadQueue::GetNextItem()
{
    myStep = Step::Idle;
    while (!myItems.empty()) {
        Item item = std::move(myItems.back());
        myItems.pop_back();
        const QFileInfo info(item.local.path());
        if (item.folder) {
            if (!info.isDir()) {
                Fail(item.relative.isEmpty()
                         ? QStringLiteral("The site folder %1 could not be found.").arg(item.local.path())
                         : QStringLiteral("The folder %1 could no longer be found: the website folder was moved or "
                                          "altered while it was being published.")
                               .arg(Shown(item)));
                continue;
            }
            const QString canonical = info.canonicalFilePath();
            if (myVisited.contains(canonical)) {
                Warn(QStringLiteral("%1 leads to a folder that is published already, so it was left out.")
                         .arg(Shown(item)));
                continue;
            }
            myVisited.insert(canonical);
            myCurrent = std::move(item);
            myStep = Step::Creating;
            CreateDirectory(RemotePath(myCurrent));
            return;
        }
        if (!info.isFile()) {
            Fail(QStringLiteral("%1 could no longer be found: the website folder was moved or altered while it was "
                                "being published.")
                     .arg(Shown(item)));
            continue;
        }
        myCurrent = std::move(item);
        myStep = Step::Uploading;
        UploadFile(myCurrent.local, RemotePath(myCurrent), false, true);
        return;
    }
}

bool UploadQueue::TransferFollows() const
{
    // A folder's files lie above its sub-folders on the stack.
    return myStep == Step::Uploading && !myItems.empty() && !myItems.back().folder;
}

bool UploadQueue::HoldUndecided(const Item &file, const FTPResponsePtr &reply)
{
    const FTPListItemPtr entry = Corrected(*file.undecided);
    // Not asked, or the server does not know the question: it gives no
    // exact times, and the listing decides as for a server that never did.
    if (!reply || !myExactOffset || ModificationTimesAction::UnknownCommand(reply))
        return HeldBack(file.local, entry, QFileInfo(file.local.path()).size());
    const QDateTime exact = reply->Code() == 213 ? ExactTime(*file.undecided, static_cast<qint64>(myTimeOffset),
                                                             *myExactOffset, reply->Message())
                                                 : QDateTime();
    // The server gives exact times, but not this copy's (it cannot read
    // it, it is gone, or it changed since it was listed): the listing
    // cannot tell which is newer, so the file is sent rather than an edit
    // held back.
    if (!exact.isValid())
        return false;
    entry->LastModified() = exact;
    entry->SetDatePrecision(1);
    return HeldBack(file.local, entry, QFileInfo(file.local.path()).size());
}

void UploadQueue::FolderReady(const FTPListing *listing)
{
    myChildren = Children();
    AddFiles(myCurrent, listing);
    // The copies the listing could not decide, asked all at once.
    QStringList asked;
    if (myExactOffset && !myNoExactTimes) {
        for (const std::vector<Item> *group : {&myChildren.texts, &myChildren.others})
            for (const Item &file : *group)
                if (file.undecided)
                    asked << file.undecided->Path();
    }
    if (!asked.isEmpty()) {
        myStep = Step::Dating;
        myTimes = std::make_shared<ModificationTimesAction>(asked);
        Perform(myTimes);
        return;
    }
    SettleChildren(nullptr);
}

void UploadQueue::SettleChildren(const ModificationTimesAction *times)
{
    // The server does not know the question: its answer for the rest of the
    // run. A refusal for one file speaks for that file alone.
    if (times && times->Refused())
        myNoExactTimes = true;
    qsizetype asked = 0;
    for (std::vector<Item> *group : {&myChildren.texts, &myChildren.others}) {
        std::erase_if(*group, [&](const Item &file) {
            if (!file.undecided)
                return false;
            FTPResponsePtr reply;
            if (times && asked < times->Paths().size() && times->Paths().at(asked) == file.undecided->Path())
                reply = times->Replies().at(static_cast<size_t>(asked++));
            return HoldUndecided(file, reply);
        });
    }
    myTimes.reset();

    // Taken from the end: text files, then the others, then the folders,
    // each group in the order the folder listed them.
    const auto pushAll = [this](std::vector<Item> &items) {
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            it->undecided.reset();
            myItems.push_back(std::move(*it));
        }
    };
    pushAll(myChildren.folders);
    pushAll(myChildren.others);
    pushAll(myChildren.texts);
    const size_t files = myChildren.texts.size() + myChildren.others.size();
    myChildren = Children();

    // The files go first, each straight into the folder the session is in.
    const QString folder = RemotePath(myCurrent);
    if (files > 0 && !FTPModule::MatchDirectory(CurrentDirectory(), folder)) {
        myStep = Step::Entering;
        ChangeDirectory(folder);
        return;
    }
    GetNextItem();
}

void UploadQueue::AddFiles(const Item &folder, const FTPListing *listing)
{
    const platform::FolderListing read = platform::ListFolder(folder.local.path());
    if (read.error != 0) {
        Fail(QStringLiteral("The folder %1 could not be read (%2), so nothing in it was published.")
                 .arg(Shown(folder), read.errorText()));
        return;
    }
    std::optional<ListedFiles> listed;
    if (listing)
        listed.emplace(*listing);

    for (const platform::FolderEntry &entry : read.entries) {
        const QString relative = folder.relative.isEmpty() ? entry.name : folder.relative + u'/' + entry.name;
        if (!entry.nameValid) {
            Warn(QStringLiteral("The name \"%1\" is not valid UTF-8, so it was left out.")
                     .arg(platform::EscapedFileName(entry.rawName)));
            continue;
        }
        const QFileInfo info(entry.path);
        if (entry.name.startsWith(u'.') && !(entry.name == kServerRules && info.isFile())
            && !(entry.name == kWellKnown && info.isDir()))
            continue;
        if (info.isSymLink() && !info.exists()) {
            Warn(QStringLiteral("%1 is a link to an item that does not exist, so it was left out.").arg(relative));
            continue;
        }
        if (info.isDir()) {
            myChildren.folders.push_back(Item{FolderItem(entry.path), relative, true, nullptr});
            continue;
        }
        if (!info.isFile()) {
            Warn(QStringLiteral("%1 is not a regular file, so it was left out.").arg(relative));
            continue;
        }
        Item file{FolderItem(entry.path), relative, false, nullptr};
        if (listed) {
            if (const FTPListItemPtr entryListed = listed->Find(entry.name)) {
                const FTPListItemPtr corrected = Corrected(*entryListed);
                if (MS
                    && MS->SendMessage(QStringLiteral("NeedsExactTime"), QVariant::fromValue(file.local),
                                       QVariant::fromValue(corrected)))
                    file.undecided = entryListed;
                else if (HeldBack(file.local, corrected, info.size()))
                    continue;
            }
        }
        (FTPModule::IsTextFile(entry.name) ? myChildren.texts : myChildren.others).push_back(std::move(file));
    }
}

FTPListItemPtr UploadQueue::Corrected(const FTPListItem &listed) const
{
    // The owner sees the date on the local clock; the listing keeps its own.
    auto entry = std::make_shared<FTPListItem>(listed);
    if (entry->LastModified().isValid())
        entry->LastModified() = entry->LastModified().addSecs(static_cast<qint64>(myTimeOffset));
    return entry;
}

bool UploadQueue::HeldBack(const FolderItem &file, const FTPListItemPtr &entry, qint64 size)
{
    if (!MS)
        return false;
    if (!MS->SendMessage(QStringLiteral("PreventPublishFile"), QVariant::fromValue(file), QVariant::fromValue(entry)))
        return false;
    MS->SendMessage(QStringLiteral("Skipping file..."), entry->Path(), QVariant::fromValue(size));
    return true;
}

QDateTime UploadQueue::ExactTime(const FTPListItem &listed, qint64 listingOffset, qint64 exactOffset,
                                 QStringView reply)
{
    const QDateTime &shown = listed.LastModified();
    const std::optional<qint64> given = FTPModule::TimeFromResponse(reply);
    if (!shown.isValid() || !given)
        return QDateTime();
    const qint64 span = std::max(listed.DatePrecision(), 1);
    constexpr qint64 quarterHour = 15 * 60;
    if (span <= quarterHour) {
        // The reply is in UTC as the standard has it, or in the server's
        // own zone as some servers give it; either way it differs from the
        // listing's fields by whole quarter hours, so what is left over
        // must lie inside the listed minute, whatever the zones.
        const qint64 listedFields = QDateTime(shown.date(), shown.time(), Qt::UTC).toSecsSinceEpoch();
        const qint64 into = ((*given - listedFields) % quarterHour + quarterHour) % quarterHour;
        if (into >= span)
            return QDateTime();
    } else {
        // A listed day cannot tell the zones apart: the time must fall on
        // the listed day (on the local clock) give or take the widest
        // distance between two zones.
        constexpr qint64 widestZone = 14 * 60 * 60;
        const qint64 start = shown.toSecsSinceEpoch() + listingOffset;
        const qint64 local = *given + exactOffset;
        if (local < start - widestZone || local >= start + span + widestZone)
            return QDateTime();
    }
    return QDateTime::fromSecsSinceEpoch(*given + exactOffset);
}

// ---- events ----------------------------------------------------------------

void UploadQueue::Event_DirectoryCreated(const QString &path)
{
    if (myStep != Step::Creating)
        return;
    if (MS)
        MS->SendMessage(QStringLiteral("Directory created"), path, QVariant());
    FolderReady(nullptr);
}

void UploadQueue::Event_ChangedDirectory(const QString &, bool)
{
    if (myStep == Step::Entering)
        GetNextItem();
}

void UploadQueue::Event_ListReceived(const FTPListingPtr &listing, bool)
{
    if (myStep == Step::Listing)
        FolderReady(listing.get());
}

void UploadQueue::Event_FileComplete(const QString &remotePath, const std::optional<FolderItem> &, const QByteArray &,
                                     bool, bool, bool, bool, const QString &storedPath)
{
    if (myStep != Step::Uploading)
        return;
    if (MS)
        MS->SendMessage(QStringLiteral("File uploaded"), remotePath, QVariant());
    if (!storedPath.isEmpty() && storedPath != remotePath) {
        // The server took the name with "_" for its leading blank.
        myStep = Step::Renaming;
        Rename(storedPath, remotePath);
        return;
    }
    GetNextItem();
}

void UploadQueue::Event_RenameSuccess(const QString &, const QString &)
{
    if (myStep == Step::Renaming)
        GetNextItem();
}

void UploadQueue::Event_OperationCompleted(const FTPObjectPtr &item)
{
    if (myStep == Step::Dating && myTimes && item == myTimes)
        SettleChildren(myTimes.get());
}

void UploadQueue::Event_ProtocolError(const FTPResponsePtr &reply)
{
    const int code = reply ? reply->Code() : 0;
    if (code == 421)
        return;  // the session ends here; the connection reports it
    // Quoted in a failure's line of the run's summary: one line, cut short.
    const QString why = reply ? PublishPrompts::ServerWords(reply->Message()) : QString();
    const QString remote = RemotePath(myCurrent);
    switch (myStep) {
    case Step::Creating:
        // Servers answer these when the folder is there already.
        if (code == 550 || code == 250 || code == 521) {
            if (MS)
                MS->SendMessage(QStringLiteral("Directory created"), remote, QVariant());
            if (myPublishAll) {
                FolderReady(nullptr);
            } else {
                myStep = Step::Listing;
                // With its dot-files: most servers hide a ".htaccess" from
                // a plain listing, which would send it again every time.
                ListFiles(remote, myListHidden);
            }
            return;
        }
        Fail(QStringLiteral("The folder %1 could not be created on the server: %2").arg(remote, why));
        break;
    case Step::Listing:
        Fail(QStringLiteral("The folder %1 could not be listed on the server: %2").arg(remote, why));
        break;
    case Step::Entering:
        // Not a failure: each upload then names its folder itself.
        break;
    case Step::Uploading:
        Fail(QStringLiteral("%1 could not be uploaded: %2").arg(remote, why));
        break;
    case Step::Dating:
        // Not a failure: the listing decides, here and for the rest.
        myNoExactTimes = true;
        SettleChildren(nullptr);
        return;
    case Step::Renaming:
        Fail(QStringLiteral("%1 was stored with \"_\" in place of its leading blank and could not be renamed: %2")
                 .arg(remote, why));
        break;
    case Step::Idle:
        return;
    }
    GetNextItem();
}
