#pragma once

// What the three folder tree jobs (DeleteDirectory, DownloadDirectory,
// UploadDirectory) share. Each is a queue that starts with a PWD, queues the
// rest from what it learns, nests a job of its own class for each
// sub-folder, and changes back to the folder it started in when it is done
// or has failed.
//
// Failure: the first failed operation of the job or of any job nested in it
// fails the job with that reply (Failed, Result): the queue is cleared and
// only the change back follows. Later failures change nothing.
//
// Entries that cannot be used safely are left out and listed in Skipped:
// a listed name that is empty or holds "/", "\" or NUL (".", ".." and
// hidden names are passed over quietly), a folder nested deeper than
// MaxDepth, and a folder that leads back to one that encloses it (a server
// that lists the same folder under itself, a local link to a parent).

#include "ftp/FTPQueue.h"

#include <QString>
#include <QStringList>

class FTPTreeJob : public FTPQueue
{
public:
    static constexpr int MaxDepth = 64;

    const QString &RemotePath() const { return myPath; }
    // "<path>: <reason>" for each item left out, those of nested jobs
    // included once they have ended.
    const QStringList &Skipped() const { return mySkipped; }

    // True when a listed name may name a file here and on the server: not
    // empty, not "." or "..", no "/", "\" or NUL. reason tells why not.
    static bool UsableName(const QString &name, QString *reason = nullptr);

protected:
    // ancestors: the folders that enclose this one (the server's paths for
    // listings, canonical local paths for uploads), outermost first.
    FTPTreeJob(const QString &path, int depth, const QStringList &ancestors);

    void Event_GotDirectory(const QString &directory) override;
    void Event_ProtocolError(const FTPResponsePtr &reply) override;
    void Event_OperationCompleted(const FTPObjectPtr &item) override;
    // The listing of the job's folder: its usable, visible entries go, in
    // listing order, to ListedFile and ListedFolder (links and other kinds
    // are left alone), then ListingWalked follows and the change back is
    // queued. A listing of an enclosing folder (a loop) is skipped whole.
    void Event_ListReceived(const FTPListingPtr &listing, bool allFiles) override;
    virtual void ListedFile(const FTPListItem &item) { Q_UNUSED(item) }
    // nestedAncestors: what a job nested for item takes as its ancestors.
    virtual void ListedFolder(const FTPListItem &item, const QStringList &nestedAncestors)
    {
        Q_UNUSED(item) Q_UNUSED(nestedAncestors)
    }
    virtual void ListingWalked(const FTPListing &listing) { Q_UNUSED(listing) }

    void Skip(const QString &path, const QString &reason);
    // A nested job may be made for the folder at path, identified as
    // identity among enclosing (this job's ancestors and its own folder):
    // false (and the folder skipped) when it would lie too deep or is one
    // of those (a loop).
    bool MayDescend(const QString &path, const QString &identity, const QStringList &enclosing);
    // Queues the change back to the folder the job started in when the
    // session is elsewhere.
    void ReturnToStart();

    // The ancestors of a job nested below this one whose folder is identity.
    QStringList NestedAncestors(const QString &identity) const;

    QString myPath;
    QString myInitial;
    int myDepth = 0;
    QStringList myAncestors;
    QStringList mySkipped;
};
