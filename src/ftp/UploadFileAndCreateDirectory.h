#pragma once

// Uploads one file of a site folder to the same relative place below a
// remote root folder, creating the folders of that path first, outermost
// first, one MKD at a time. It never lists the server: it tries to create
// each folder and goes on when the server says it exists. One job serves one
// file; the publishing makes a new one per file and starts the next file
// from the connection's QueueCompleted, which follows every job, failed or
// not (except when the connection itself ends: see FTPSocket).
//
// Replies to a failed step:
// - 550 to an MKD (the folder exists), 250 or 521 to an MKD: go on.
// - 250 to the upload ends it well, as 226 does (see FTPResponse).
// - 521 to the upload: the job ends failed, without a message.
// - 421: the job ends failed; the connection reports the closing itself.
// - anything else: the job ends failed and hands the reply to the message
//   function, whose owner decides how to show it; the job itself shows
//   nothing.
// Failed and Result (the reply, an FTPResponsePtr) tell the owner afterwards.
//
// Folders created here or found to exist can be remembered across the jobs
// of one session (SetKnownFolders), so that later files skip their MKD. The
// session stays in the folder of the file last sent: a later file in the same
// folder costs PASV and STOR alone.
//
// A name that begins with a blank may reach the server with "_" in its place
// (see UploadAction); the job then renames the stored file to its own name,
// so the file always ends under the name it has in the site folder. A
// refused rename fails the job like a refused upload.

#include "core/FolderItem.h"
#include "ftp/FTPQueue.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class UploadFileAndCreateDirectory : public FTPQueue
{
public:
    using MessageFunction = std::function<void(const FTPResponsePtr &reply)>;
    using FolderSet = std::shared_ptr<QSet<QString>>;

    UploadFileAndCreateDirectory();

    // Prepares the upload of file, which must lie below siteFolder, to the
    // same relative place below remoteRoot, and queues its first step. A
    // file that does not lie below siteFolder is refused: nothing is
    // queued, Failed and Result are set and the message function is told;
    // the answer is then false.
    virtual bool UploadFile(const QString &remoteRoot, const FolderItem &siteFolder, const FolderItem &file);

    void SetMessageFunction(MessageFunction function) { myMessage = std::move(function); }
    // Remote folders known to exist in this session (absolute paths as the
    // MKD names them); this job adds those it creates or finds. The owner
    // keeps one set per login.
    void SetKnownFolders(FolderSet folders) { myKnown = std::move(folders); }

    // The remote root, beginning and ending with "/".
    const QString &RemoteRoot() const { return myRemotePath; }
    // The file's remote path, once UploadFile has run.
    const QString &TargetPath() const { return myTarget; }
    // Where the server holds the file after a successful job: the target
    // path (a "_" put for a leading blank has been renamed back). After a
    // failed rename, the path the upload used.
    const QString &StoredPath() const { return myStored; }

protected:
    void Event_DirectoryCreated(const QString &path) override;
    void Event_FileComplete(const QString &remotePath, const std::optional<FolderItem> &file, const QByteArray &data,
                            bool customMode, bool isText, bool upload, bool resumed,
                            const QString &storedPath) override;
    void Event_RenameSuccess(const QString &oldPath, const QString &newPath) override;
    void Event_ProtocolError(const FTPResponsePtr &reply) override;

private:
    void DoUploadNextSegment();
    void FolderExists();
    void Fail(const FTPResponsePtr &reply, bool tell);

    FolderItem localFile;
    QString myRemotePath;
    QStringList relPathItems;
    QString currPath;
    bool CreatingFolder = false;
    bool Renaming = false;
    QString myTarget;
    QString myStored;
    MessageFunction myMessage;
    FolderSet myKnown;
};
