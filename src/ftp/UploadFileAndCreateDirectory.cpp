#include "ftp/UploadFileAndCreateDirectory.h"

#include "core/RelativePath.h"
#include "ftp/FTPModule.h"
#include "ftp/UploadAction.h"

UploadFileAndCreateDirectory::UploadFileAndCreateDirectory()
{
    Initialize();
}

bool UploadFileAndCreateDirectory::UploadFile(const QString &remoteRoot, const FolderItem &siteFolder,
                                              const FolderItem &file)
{
    myRemotePath = remoteRoot;
    if (!myRemotePath.startsWith(u'/'))
        myRemotePath.prepend(u'/');
    if (!myRemotePath.endsWith(u'/'))
        myRemotePath.append(u'/');
    localFile = file;

    // Only a file below the site folder has a place below the root: a path
    // that climbs ("..") or is empty would create folders or store the file
    // above it.
    QString relative;
    if (!siteFolder.isNull() && !file.isNull() && siteFolder.isDirectory())
        relative = RelativePath::CreateRelativePath(siteFolder, file, true);
    relPathItems = relative.split(u'/');
    const bool inside = !relative.isEmpty() && !relPathItems.contains(QStringLiteral(".."))
                        && !relPathItems.contains(QString());
    if (!inside) {
        relPathItems.clear();
        Fail(FTPResponse::Local(QStringLiteral("\"%1\" does not lie inside the site folder \"%2\"; it was not uploaded.")
                                    .arg(file.path(), siteFolder.path())),
             true);
        return false;
    }
    currPath = FTPModule::RelativeToAbsolute(myRemotePath, currPath);
    myTarget = FTPModule::RelativeToAbsolute(myRemotePath, relative);
    DoUploadNextSegment();
    return true;
}

void UploadFileAndCreateDirectory::DoUploadNextSegment()
{
    while (!relPathItems.isEmpty()) {
        currPath = FTPModule::RelativeToAbsolute(currPath, relPathItems.takeFirst());
        CreatingFolder = false;
        if (relPathItems.isEmpty()) {
            // The file's own name: custom mode off, so its extension picks
            // the transfer type. Every path here is absolute, so the session
            // stays in the file's folder: the next file there goes without
            // a change of folder, and none costs a change back.
            auto upload = std::make_shared<UploadAction>(currPath, localFile, QByteArray(), false, true, false);
            upload->SetStayInFolder(true);
            Perform(upload);
            return;
        }
        if (myKnown && myKnown->contains(currPath))
            continue;
        CreatingFolder = true;
        CreateDirectory(currPath);
        return;
    }
}

void UploadFileAndCreateDirectory::FolderExists()
{
    if (myKnown)
        myKnown->insert(currPath);
    CreatingFolder = false;
    DoUploadNextSegment();
}

void UploadFileAndCreateDirectory::Event_DirectoryCreated(const QString &)
{
    FolderExists();
}

void UploadFileAndCreateDirectory::Event_FileComplete(const QString &, const std::optional<FolderItem> &,
                                                      const QByteArray &, bool, bool, bool, bool,
                                                      const QString &storedPath)
{
    myStored = storedPath;
    if (!storedPath.isEmpty() && storedPath != myTarget) {
        // The server took the name with "_" for its leading blank: the file
        // goes back to its own name.
        Renaming = true;
        Rename(storedPath, myTarget);
        return;
    }
    DoUploadNextSegment();
}

void UploadFileAndCreateDirectory::Event_RenameSuccess(const QString &, const QString &newPath)
{
    if (!Renaming)
        return;
    Renaming = false;
    myStored = newPath;
}

void UploadFileAndCreateDirectory::Event_ProtocolError(const FTPResponsePtr &reply)
{
    const int code = reply ? reply->Code() : 0;
    if (CreatingFolder && (code == 550 || code == 250 || code == 521)) {
        FolderExists();
        return;
    }
    if (Renaming) {
        Renaming = false;
        if (code != 421) {
            const QString why = reply ? QStringLiteral("%1 %2").arg(code).arg(reply->Message()).trimmed() : QString();
            Fail(FTPResponse::Local(QStringLiteral("The file was stored as \"%1\" and could not be renamed to \"%2\": %3")
                                        .arg(myStored, myTarget, why)),
                 true);
            return;
        }
    }
    // The upload itself failed, or the session ends: nothing more is sent.
    // A 421 closes the connection, which reports it; 521 to the upload
    // passes without a message.
    Fail(reply, code != 421 && code != 521);
}

void UploadFileAndCreateDirectory::Fail(const FTPResponsePtr &reply, bool tell)
{
    CreatingFolder = false;
    relPathItems.clear();
    if (!Failed()) {
        SetFailed(true);
        SetResult(QVariant::fromValue(reply));
    }
    if (tell && myMessage)
        myMessage(reply);
}
