#pragma once

// Stores one local file, or a text held in memory, under a remote path: a CWD
// into the parent folder when the session is not there, STOR (or APPE to
// continue an earlier upload), and a CWD back to the folder it started in
// (unless told to stay: a caller that names every path in full saves the way
// back and, for the next file in that folder, the way there).
// A refused CWD is no failure: the upload then names the full path from the
// folder it is in. After a CWD, a name that begins with a blank is stored
// with "_" in its place.
//
// A refused APPE falls back to SIZE, then STOR from the size the server
// reported (the connection sends REST right before the STOR).
//
// A binary upload the server confirmed is checked: SIZE asks how many bytes
// the server holds, and a size that differs from the local one fails the
// upload with the two sizes as its reason. A server that does not answer
// SIZE with a size is trusted on its confirmation (one that does not know
// the command is not asked again in the session). A text upload is not
// checked: its line ends change on the way.

#include "core/FolderItem.h"
#include "ftp/FTPAction.h"

#include <QByteArray>

#include <optional>

class UploadAction : public FTPAction
{
public:
    // With customMode false the transfer type follows the local file's
    // extension, and an upload from memory goes in binary.
    UploadAction(const QString &path, const std::optional<FolderItem> &file, const QByteArray &data, bool customMode,
                 bool isText, bool resume);

    const QString &RemotePath() const { return myPath; }
    const std::optional<FolderItem> &LocalFile() const { return myFile; }
    bool ResumeTransfer() const { return myResume; }
    bool CustomMode() const { return myCustom; }
    bool IsText() const { return myText; }
    const QByteArray &RawData() const { return myData; }
    // The absolute remote path the data went to: RemotePath resolved against
    // the folder the upload started in, with the "_" of the leading-blank
    // rule when it was applied. Empty until the transfer command is made.
    const QString &StoredPath() const { return myStored; }
    // Whether the session stays in the file's folder after the transfer.
    void SetStayInFolder(bool stay) { myStay = stay; }
    // When the transfer command that stored the data went out and when the
    // server confirmed it (ms since the epoch; 0 before): the server wrote
    // the file between the two.
    qint64 StoreSentAt() const { return mySentAt; }
    qint64 StoreConfirmedAt() const { return myConfirmedAt; }

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    FTPCommandPtr transfer(const QString &word, QString &statusText);
    // The server confirmed the transfer: check its size, or go back.
    bool stored(const FTPCommandPtr &store, FTPStatus &status, FTPCommandPtr &next);
    bool goBack(FTPStatus &status, FTPCommandPtr &next);

    std::optional<FolderItem> myFile;
    QString myPath;
    bool myResume = false;
    bool myCustom = false;
    QString myName;
    QString myDirectory;
    QString myInitial;
    bool myText = false;
    QByteArray myData;
    // The name the STOR or APPE used (a bare name, or the full path when the
    // CWD was refused); the fallback of a resumed upload keeps to it.
    QString myTarget;
    QString myStored;
    bool myStay = false;
    qint64 mySentAt = 0;
    qint64 myConfirmedAt = 0;
};
