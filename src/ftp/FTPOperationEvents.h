#pragma once

// The success events of finished operations, one per kind, and the table
// that chooses one by the operation's Name (any letter case) and class. The
// control connection turns them into its signals; a queue raises them to
// its subclasses. Every event does nothing unless overridden.

#include "core/FolderItem.h"
#include "ftp/FTPAction.h"
#include "ftp/FTPCommand.h"
#include "ftp/FTPListing.h"
#include "ftp/FTPResponse.h"

#include <QByteArray>
#include <QString>

#include <optional>

class FTPOperationEvents
{
public:
    virtual ~FTPOperationEvents() = default;

protected:
    // Raises the event that the finished, successful action's Name and class
    // choose; directory is the session's current directory after it. Any
    // other Name, or a Name with an unexpected class, raises nothing.
    void ReportSuccess(const FTPAction &action, const QString &directory);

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
    // "CHMOD".
    virtual void Event_PermissionsChanged(const QString &path, const QString &permissions)
    {
        Q_UNUSED(path) Q_UNUSED(permissions)
    }
};
