#pragma once

// The events that report finished work, one per kind, and the tables that
// choose one by the Name (any letter case) and class of a finished
// operation or sequence. The control connection turns them into its
// signals; a queue raises them to its subclasses. Every event does nothing
// unless overridden.

#include "core/FolderItem.h"
#include "ftp/FTPAction.h"
#include "ftp/FTPCommand.h"
#include "ftp/FTPListing.h"
#include "ftp/FTPResponse.h"
#include "ftp/FTPSequence.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class FTPQueue;
using FTPQueuePtr = std::shared_ptr<FTPQueue>;

class FTPOperationEvents
{
public:
    virtual ~FTPOperationEvents() = default;

protected:
    // Raises the event that the finished, successful action's Name and class
    // choose; directory is the session's current directory after it. Any
    // other Name, or a Name with an unexpected class, raises nothing.
    void ReportSuccess(const FTPAction &action, const QString &directory);
    // Raises the event for a sequence that is over: a folder tree job its
    // success event or, when it failed, JobFailed with its Result; any other
    // queue QueueCompleted. A folder job's Name chooses the row only with
    // its own class ("DELETE" with DeleteDirectory, "DOWNLOAD" with
    // DownloadDirectory, "UPLOAD" with UploadDirectory); other sequences
    // raise nothing.
    void ReportSequenceEnd(const FTPSequencePtr &sequence);

    // A folder tree job ended failed; reply is its Result.
    virtual void JobFailed(const FTPResponsePtr &reply) { Q_UNUSED(reply) }

    // "LOGIN".
    virtual void Event_LoggedIn() {}
    // "DOWNLOAD" (upload false) and "UPLOAD" (upload true). file is nothing
    // and data holds the bytes for a transfer from or into memory. storedPath
    // is the absolute path the server holds the file under: for an upload it
    // differs from remotePath only in the "_" that replaced a leading blank
    // (see UploadAction), for a download it is remotePath.
    virtual void Event_FileComplete(const QString &remotePath, const std::optional<FolderItem> &file,
                                    const QByteArray &data, bool customMode, bool isText, bool upload, bool resumed,
                                    const QString &storedPath)
    {
        Q_UNUSED(remotePath) Q_UNUSED(file) Q_UNUSED(data) Q_UNUSED(customMode) Q_UNUSED(isText) Q_UNUSED(upload)
        Q_UNUSED(resumed) Q_UNUSED(storedPath)
    }
    // "LIST".
    virtual void Event_ListReceived(const FTPListingPtr &listing, bool allFiles)
    {
        Q_UNUSED(listing) Q_UNUSED(allFiles)
    }
    // "DIRECTORY" (toParent false) and "PARENT" (toParent true): the
    // directory the server reported afterwards.
    virtual void Event_ChangedDirectory(const QString &directory, bool toParent)
    {
        Q_UNUSED(directory) Q_UNUSED(toParent)
    }
    // "PATH".
    virtual void Event_GotDirectory(const QString &directory) { Q_UNUSED(directory) }
    // "MAKE": the new folder's absolute path as the server named it.
    virtual void Event_DirectoryCreated(const QString &path) { Q_UNUSED(path) }
    // "RENAME".
    virtual void Event_RenameSuccess(const QString &oldPath, const QString &newPath)
    {
        Q_UNUSED(oldPath) Q_UNUSED(newPath)
    }
    // "RAW": the command sent and the server's reply.
    virtual void Event_CustomSuccess(const FTPCommandPtr &command, const FTPResponsePtr &reply)
    {
        Q_UNUSED(command) Q_UNUSED(reply)
    }
    // "DELETE" of a file or an empty folder; a queue also raises it when a
    // folder tree job has deleted a whole folder.
    virtual void Event_DeleteSuccess(const QString &path, bool isDirectory) { Q_UNUSED(path) Q_UNUSED(isDirectory) }
    // A folder tree job ended well: a folder download (upload false) or
    // upload. For an upload remotePath is the folder as the server named it.
    virtual void Event_DirectoryComplete(const QString &remotePath, const FolderItem &localFolder, bool customMode,
                                         bool isText, bool upload)
    {
        Q_UNUSED(remotePath) Q_UNUSED(localFolder) Q_UNUSED(customMode) Q_UNUSED(isText) Q_UNUSED(upload)
    }
    // A queue that is not a folder tree job ended, whatever became of its
    // operations.
    virtual void Event_QueueCompleted(const FTPQueuePtr &queue) { Q_UNUSED(queue) }
    // "CHMOD".
    virtual void Event_PermissionsChanged(const QString &path, const QString &permissions)
    {
        Q_UNUSED(path) Q_UNUSED(permissions)
    }
};
