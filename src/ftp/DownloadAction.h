#pragma once

// Fetches one remote file into a local file or into memory, afresh or from
// an offset: a CWD into the file's folder when the session is not there, the
// RETR (the connection sends REST right before it for a resumed download),
// and a CWD back to the folder it started in.
//
// The connection writes a download into "<file>.part" and puts it in place
// of the file only once the server has confirmed the transfer, so nothing is
// deleted before and a failed download leaves the old file as it was.

#include "core/FolderItem.h"
#include "ftp/FTPAction.h"

#include <QByteArray>

#include <optional>

class DownloadAction : public FTPAction
{
public:
    // With customMode false the transfer type follows the remote name's
    // extension (FTPModule::IsTextFile) and isText is ignored.
    DownloadAction(const QString &path, const std::optional<FolderItem> &file, bool customMode, bool isText,
                   bool resume, qint64 offset);

    const std::optional<FolderItem> &File() const { return myFile; }
    const QString &Path() const { return myPath; }
    bool Resumed() const { return myResume; }
    bool CustomMode() const { return myCustom; }
    bool IsText() const { return myText; }
    // The downloaded bytes of a download into memory.
    const QByteArray &Data() const { return myData; }
    qint64 Offset() const { return myOffset; }

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    FTPCommandPtr retrieval(QString &statusText);
    bool goBack(FTPStatus &status, FTPCommandPtr &next);

    QString myPath;
    std::optional<FolderItem> myFile;
    bool myResume = false;
    bool myCustom = false;
    QString myName;
    QString myInitial;
    bool myText = false;
    QByteArray myData;
    qint64 myOffset = 0;
};
