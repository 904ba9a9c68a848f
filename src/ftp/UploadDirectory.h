#pragma once

// Creates a remote folder and copies a local folder's visible, readable
// files and sub-folders into it: PWD, MKD of the folder, a change into the
// folder the server reports, then for each local item in name order an
// upload (a file) or a nested UploadDirectory (a folder), then the change
// back. A remote folder that exists already fails the MKD and so the job,
// before anything is sent. Items that are neither files nor folders (pipes,
// devices, broken links) are left out, and so is a folder that leads back
// to one that encloses it.
//
// Reported as DirectoryComplete(RemotePath, LocalFolder, CustomMode, IsText,
// true), RemotePath being then the folder as the server named it, or
// ProtocolError with Result.

#include "core/FolderItem.h"
#include "ftp/FTPTreeJob.h"

class UploadDirectory : public FTPTreeJob
{
public:
    UploadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText);

    const FolderItem &LocalFolder() const { return myFolder; }
    bool CustomMode() const { return myCustom; }
    bool IsText() const { return myText; }

protected:
    void Event_Initialize() override;
    void Event_DirectoryCreated(const QString &path) override;
    void Event_ChangedDirectory(const QString &directory, bool toParent) override;
    void Event_ProtocolError(const FTPResponsePtr &reply) override;

private:
    UploadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText, int depth,
                    const QStringList &ancestors);
    void ProcessFolder();

    FolderItem myFolder;
    bool myCustom = false;
    bool myText = false;
    bool myFinished = false;
};
