/*
 * Sends a single MKD. On a 257 reply, it stores as Result the new folder's absolute path, taken
 * from the reply's message and resolved against the session's current directory.
 */
#include "ftp/MakeAction.h"

#include "ftp/FTPModule.h"

MakeAction::MakeAction(const QString &path)
{
    Initialize();
    myDirectory = path;
}

void MakeAction::Event_Initialize()
{
    SetName(QStringLiteral("MAKE"));
    SetTask(QStringLiteral("Creating New Directory..."));
}

FTPCommandPtr MakeAction::Event_SendCommand(FTPStatus &, QString &statusText)
{
    SetState(QStringLiteral("MKD"));
    statusText = QStringLiteral("Creating ") + FTPModule::Quote(myDirectory);
    return std::make_shared<FTPCommand>(QStringLiteral("MKD"), myDirectory);
}

bool MakeAction::Event_GotResponse(FTPStatus &status, const FTPCommandPtr &, const FTPResponsePtr &reply,
                                   FTPCommandPtr &, QString &)
{
    // Any other code, or no reply at all, fails the action; the MKD is not retried.
    if (!reply || reply->Code() != 257) {
        FailWith(reply);
        return false;
    }
    SetResult(FTPModule::RelativeToAbsolute(status.CurrentDirectory(),
                                            FTPModule::DirectoryFromResponse(reply->Message())));
    return false;
}
