#pragma once

// Brings the server's copy of a site folder up to date, one FTP operation at
// a time, on the control connection that performs it.
//
// The walk is depth first. Each folder's remote twin is made (MKD; a reply
// that says it exists counts too), then the folder's files are handled
// before its sub-folders, so that they are all sent while the session is in
// their remote folder: a file then costs its transfer alone (PASV and STOR,
// and TYPE when the kind of transfer changes; files of one kind go
// together). A folder that already exists is listed (with its hidden
// entries, "LIST -a", so that a ".htaccess" is found) and each local file
// that the listing holds is put to the owner ("PreventPublishFile"), unless
// every file is to be sent. A listing gives a time to the minute (or only
// the day): when the owner says that span cannot decide ("NeedsExactTime"),
// the server's exact time of its copy is asked (MDTM), for all such files
// of the folder at once without waiting for each answer, and the owner is
// asked with that. A copy whose own exact time cannot be had (the server
// refuses it for that file, the copy is gone, or it changed since it was
// listed) is sent: the listing cannot tell, and an edit must not be held
// back. Only an answer that the server does not know the question (500,
// 502) is its answer for the rest of the run: the owner then decides by the
// listing, as it does for a server whose exact times are not known to be
// usable (see SetExactTimeOffset).
//
// Hidden items (names that begin with ".") stay at home, except the
// server's rules file ".htaccess", which is sent and compared like any
// other file, and the ".well-known" folder, which is sent like any other
// folder. Links are followed; a folder reached a second time (a link back
// up the tree, or to a folder already sent) is left out, as are
// dangling links, items that are neither files nor folders and names that
// are not valid UTF-8, each with a warning.
//
// A failure of one item (a refused upload, a folder that cannot be made or
// listed, a local file that vanished) is recorded and the walk goes on; the
// owner reads Failures() and Warnings() when the queue has run out. Nothing
// on the server is ever deleted or renamed, except the rename that puts back
// a leading blank the upload had to replace (see UploadAction).

#include "core/FolderItem.h"
#include "ftp/FTPListing.h"
#include "ftp/FTPQueue.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class ModificationTimesAction;
class messageSender;

class UploadQueue : public FTPQueue
{
public:
    UploadQueue();

    // Added to every listed date before the owner is asked about a file
    // (the server clock's offset in hours times 3600).
    double TimeOffsetInSeconds() const { return myTimeOffset; }
    void SetTimeOffsetInSeconds(double seconds) { myTimeOffset = seconds; }
    // Send every file of every folder and compare nothing.
    bool doPublishAllFiles() const { return myPublishAll; }
    void SetPublishAllFiles(bool all) { myPublishAll = all; }
    // Whether folders are listed with "LIST -a" (the default); off for a
    // server that takes the option for a name (see FTPGMTOffset).
    void SetListHidden(bool hidden) { myListHidden = hidden; }
    // What to add to a time the server gives exactly (MDTM, read as UTC) to
    // have it on the local clock, as the clock probe measured it. Without
    // it the server's exact times are never asked.
    void SetExactTimeOffset(std::optional<qint64> seconds) { myExactOffset = seconds; }

    // Fills the queue and queues its first operation. remotePath is the
    // absolute remote folder that receives the contents of siteFolder; owner
    // must outlive the queue's run. Nothing is queued when there is no work
    // (see HasQueue): then the queue is over at once.
    void UploadItems(const QString &remotePath, const FolderItem &siteFolder, messageSender *owner);

    // One sentence per item that could not be published, and per item left
    // out on purpose, in the order they happened.
    const QStringList &Failures() const { return myFailures; }
    const QStringList &Warnings() const { return myWarnings; }

    // The listed plain file that stands for the local name: the entry of
    // exactly that name, else the only entry whose name differs from it in
    // letter case alone. Nothing when there is none, or when several differ
    // in case only.
    static FTPListItemPtr FindListed(const FTPListing &listing, const QString &name);

    // "/" before and after the path (an empty path becomes "/").
    static QString FolderPath(const QString &path);

    // The exact modification time of a listed entry on the local clock,
    // from the text of the server's 213 reply to MDTM ("YYYYMMDDhhmmss",
    // maybe with a fraction) and the exact offset (see SetExactTimeOffset);
    // listingOffset is the correction the listing's dates get. Invalid when
    // the text is no time, or when it does not lie inside the span the
    // listing gave (the file changed in between).
    static QDateTime ExactTime(const FTPListItem &listed, qint64 listingOffset, qint64 exactOffset,
                               QStringView reply);

    // While a file is uploaded: the next item is another file of the same
    // folder, so another upload follows.
    bool TransferFollows() const override;

protected:
    void Event_DirectoryCreated(const QString &path) override;
    void Event_ChangedDirectory(const QString &directory, bool toParent) override;
    void Event_ListReceived(const FTPListingPtr &listing, bool allFiles) override;
    void Event_FileComplete(const QString &remotePath, const std::optional<FolderItem> &file, const QByteArray &data,
                            bool customMode, bool isText, bool upload, bool resumed,
                            const QString &storedPath) override;
    void Event_RenameSuccess(const QString &oldPath, const QString &newPath) override;
    void Event_OperationCompleted(const FTPObjectPtr &item) override;
    void Event_ProtocolError(const FTPResponsePtr &reply) override;

private:
    struct Item
    {
        FolderItem local;
        QString relative;  // "/"-joined names from the site folder ("" for the site folder)
        bool folder = false;
        // The server's entry, when its listed date could not decide: the
        // file is sent or held back once its exact time is known.
        FTPListItemPtr undecided;
    };

    // A folder's children to push, grouped as they go: text files, the
    // other files, then the folders.
    struct Children
    {
        std::vector<Item> texts;
        std::vector<Item> others;
        std::vector<Item> folders;
    };

    enum class Step { Idle, Creating, Listing, Entering, Uploading, Renaming, Dating };

    // Takes items off the stack until one operation is queued or the stack
    // is empty.
    void GetNextItem();
    // The current folder exists on the server: take its children (comparing
    // them with listing when there is one), ask the exact times the listing
    // left open, and go on.
    void FolderReady(const FTPListing *listing);
    // Reads the folder's children into myChildren.
    void AddFiles(const Item &folder, const FTPListing *listing);
    // Decides the undecided children by their exact times (times, when
    // asked), pushes the children and goes on with the folder's files.
    void SettleChildren(const ModificationTimesAction *times);
    // The entry as the owner sees it: its date on the local clock.
    FTPListItemPtr Corrected(const FTPListItem &listed) const;
    // Asks the owner about a file the server holds (entry already
    // corrected); true when it is held back.
    bool HeldBack(const FolderItem &file, const FTPListItemPtr &entry, qint64 size);
    // Asks the owner about an undecided file with the server's reply to
    // MDTM (nothing, or the server does not know the question: its listed
    // date); true when it is held back. A reply that gives no usable time
    // for this copy sends it.
    bool HoldUndecided(const Item &file, const FTPResponsePtr &reply);

    QString RemotePath(const Item &item) const;
    // The item as the user knows it: its path below the site folder.
    QString Shown(const Item &item) const;
    void Fail(const QString &sentence) { myFailures.append(sentence); }
    void Warn(const QString &sentence) { myWarnings.append(sentence); }

    std::vector<Item> myItems;
    QString myRemotePath;
    FolderItem SiteFolder;
    Item myCurrent;
    Step myStep = Step::Idle;
    double myTimeOffset = 0;
    messageSender *MS = nullptr;
    bool myPublishAll = false;
    bool myListHidden = true;
    std::optional<qint64> myExactOffset;
    // The server does not know MDTM: the listing decides for the rest.
    bool myNoExactTimes = false;
    Children myChildren;
    std::shared_ptr<ModificationTimesAction> myTimes;
    // Canonical paths of the local folders taken so far.
    QSet<QString> myVisited;
    QStringList myFailures;
    QStringList myWarnings;
};

using UploadQueuePtr = std::shared_ptr<UploadQueue>;
