/*
 * Uploads one local folder as a job of FTPTreeJob steps: PWD and MKD first, then a change into the
 * created folder, whose event runs ProcessFolder once to queue every child job and the return.
 * myFinished keeps the later change back, or one after an error, from queuing the children again.
 */
#include "ftp/UploadDirectory.h"

#include "ftp/FTPModule.h"

#include <QDir>
#include <QFileInfo>

UploadDirectory::UploadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText)
    : UploadDirectory(path, folder, customMode, isText, 0, QStringList())
{
}

UploadDirectory::UploadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText,
                                 int depth, const QStringList &ancestors)
    : FTPTreeJob(path, depth, ancestors)
    , myFolder(folder)
    , myCustom(customMode)
    , myText(isText)
{
    Initialize();
}

void UploadDirectory::Event_Initialize()
{
    SetName(QStringLiteral("UPLOAD"));
    GetDirectory();
    CreateDirectory(myPath);
}

void UploadDirectory::Event_DirectoryCreated(const QString &path)
{
    // Children are addressed under the path the server reported, not the one asked for.
    myPath = path;
    ChangeDirectory(path);
}

void UploadDirectory::Event_ChangedDirectory(const QString &, bool)
{
    if (!myFinished)
        ProcessFolder();
}

void UploadDirectory::Event_ProtocolError(const FTPResponsePtr &reply)
{
    myFinished = true;
    FTPTreeJob::Event_ProtocolError(reply);
}

void UploadDirectory::ProcessFolder()
{
    myFinished = true;
    // This folder's canonical path joins the ancestors handed to each sub-folder, so a link back
    // to an enclosing folder can be refused.
    const QString own = QFileInfo(myFolder.path()).canonicalFilePath();
    const QStringList nestedAncestors = NestedAncestors(own);
    const QFileInfoList children =
        QDir(myFolder.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo &child : children) {
        // Hidden and unreadable entries are dropped without a Skip report.
        if (child.fileName().startsWith(u'.') || !child.isReadable())
            continue;
        const QString remote = FTPModule::RelativeToAbsolute(myPath, child.fileName());
        if (child.isDir()) {
            if (MayDescend(remote, child.canonicalFilePath(), nestedAncestors))
                Perform(std::shared_ptr<UploadDirectory>(new UploadDirectory(
                    remote, FolderItem(child.absoluteFilePath()), myCustom, myText, myDepth + 1, nestedAncestors)));
        } else if (child.isFile()) {
            UploadFile(FolderItem(child.absoluteFilePath()), remote, myCustom, myText);
        } else {
            Skip(child.absoluteFilePath(), QStringLiteral("it is neither a file nor a folder"));
        }
    }
    ReturnToStart();
}
