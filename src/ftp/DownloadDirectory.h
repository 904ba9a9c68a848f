#pragma once

// Copies a remote folder with its visible files and sub-folders into a
// local folder: PWD, the folder's listing, then for each listed entry in
// order a download (a file) or a nested DownloadDirectory (a folder, whose
// local folder is made when the listing arrives), then the change back.
// Links, hidden entries and names that cannot be used here are left out,
// and so is a sub-folder whose local folder cannot be made or would lie
// outside the local folder (a link there pointing elsewhere).
//
// Reported as DirectoryComplete(RemotePath, LocalFolder, CustomMode, IsText,
// false), or ProtocolError with Result.

#include "core/FolderItem.h"
#include "ftp/FTPTreeJob.h"

class DownloadDirectory : public FTPTreeJob
{
public:
    // Makes folder (and its missing parents) at once when it is missing.
    DownloadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText);

    const FolderItem &LocalFolder() const { return myFolder; }
    bool CustomMode() const { return myCustom; }
    bool IsText() const { return myText; }

protected:
    void Event_Initialize() override;
    void ListedFile(const FTPListItem &item) override;
    // Makes the local folder at once, then queues the nested job.
    void ListedFolder(const FTPListItem &item, const QStringList &nestedAncestors) override;

private:
    DownloadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText, int depth,
                      const QStringList &ancestors);

    FolderItem myFolder;
    bool myCustom = false;
    bool myText = false;
};
