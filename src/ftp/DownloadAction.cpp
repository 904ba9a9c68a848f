/*
 * Runs as a small state machine kept in State: a CWD when the file's folder differs from the
 * session's, then RETR, then a return to the starting folder through FTPModule::ChangeDirectories.
 * The RETR goes out as an FTPTransfer that carries the local file and the text mode, and for a
 * resume also the offset and the restart flag.
 */
#include "ftp/DownloadAction.h"

#include "ftp/FTPModule.h"
#include "ftp/FTPTransfer.h"

DownloadAction::DownloadAction(const QString &path, const std::optional<FolderItem> &file, bool customMode,
                               bool isText, bool resume, qint64 offset)
{
    Initialize();
    myPath = path;
    myFile = file;
    myCustom = customMode;
    // Outside custom mode the transfer type follows the path's extension, and the isText argument
    // is dropped.
    myText = customMode ? isText : FTPModule::IsTextFile(path);
    myResume = resume;
    myOffset = offset;
}

void DownloadAction::Event_Initialize()
{
    SetTask(QStringLiteral("Downloading File..."));
    SetName(QStringLiteral("DOWNLOAD"));
}

FTPCommandPtr DownloadAction::retrieval(QString &statusText)
{
    SetState(QStringLiteral("RETR"));
    statusText = QStringLiteral("Transferring ") + FTPModule::Quote(myName);
    auto transfer = std::make_shared<FTPTransfer>(QStringLiteral("RETR"), myName);
    transfer->SetFile(myFile);
    transfer->SetIsText(myText);
    if (myResume) {
        transfer->SetOffset(myOffset);
        transfer->SetRestart(true);
    }
    return transfer;
}

bool DownloadAction::goBack(FTPStatus &status, FTPCommandPtr &next)
{
    SetState(QStringLiteral("INIT"));
    return FTPModule::ChangeDirectories(myInitial, status.CurrentDirectory(), next);
}

FTPCommandPtr DownloadAction::Event_SendCommand(FTPStatus &status, QString &statusText)
{
    const QString current = status.CurrentDirectory();
    // Name and parent folder are worked out against the session's current folder each time; when
    // they already match, RETR goes out at once and no CWD is sent.
    myName = FTPModule::NameFromPath(myPath);
    const QString directory = FTPModule::ParentDirectory(myPath, current);
    if (FTPModule::MatchDirectory(directory, current))
        return retrieval(statusText);
    // Remembers where the session stood, so that goBack can return there after the RETR.
    myInitial = current;
    statusText = QStringLiteral("Changing Directories");
    SetState(QStringLiteral("CWD"));
    return std::make_shared<FTPCommand>(QStringLiteral("CWD"), directory);
}

bool DownloadAction::Event_GotResponse(FTPStatus &status, const FTPCommandPtr &, const FTPResponsePtr &reply,
                                       FTPCommandPtr &next, QString &statusText)
{
    // A missing reply counts as code 0, which fails the CWD.
    const int code = reply ? reply->Code() : 0;
    const QString state = State();
    if (state == u"CWD") {
        if (code != 250) {
            FailWith(reply);
            return false;
        }
        // After a successful CWD the RETR follows within the same action; returning true has it
        // sent.
        next = retrieval(statusText);
        return true;
    }
    if (state == u"RETR") {
        // The reply's data is kept even when the transfer failed.
        if (reply)
            myData = reply->Data();
        if (!FTPResponse::TransferSucceeded(code))
            FailWith(reply);
        // The return to the starting folder runs after success and failure alike; FailWith keeps
        // the first failing reply, so that later reply does not replace it.
        return goBack(status, next);
    }
    // Any other state, including INIT after the return, ends the action.
    return false;
}
