/*
 * Sends CDUP once and ends at the first reply; any code other than 200 or 250 fails the operation
 * with that reply.
 */
#include "ftp/ParentAction.h"

ParentAction::ParentAction()
{
    Initialize();
}

void ParentAction::Event_Initialize()
{
    SetTask(QStringLiteral("Changing Directories"));
    SetName(QStringLiteral("PARENT"));
}

FTPCommandPtr ParentAction::Event_SendCommand(FTPStatus &, QString &statusText)
{
    statusText = QStringLiteral("Switching to Parent Directory");
    return std::make_shared<FTPCommand>(QStringLiteral("CDUP"), QString());
}

bool ParentAction::Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &reply, FTPCommandPtr &,
                                     QString &)
{
    // A missing reply reads as code 0, so it fails too.
    const int code = reply ? reply->Code() : 0;
    if (code != 200 && code != 250)
        FailWith(reply);
    return false;
}
