/*
 * Sends PWD once and ends at the first reply, failing the operation unless the code is 257.
 */
#include "ftp/PathAction.h"

PathAction::PathAction()
{
    Initialize();
}

void PathAction::Event_Initialize()
{
    SetTask(QStringLiteral("Getting Directory"));
    SetName(QStringLiteral("PATH"));
}

FTPCommandPtr PathAction::Event_SendCommand(FTPStatus &, QString &statusText)
{
    statusText = QStringLiteral("Requesting");
    return std::make_shared<FTPCommand>(QStringLiteral("PWD"), QString());
}

bool PathAction::Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &reply, FTPCommandPtr &,
                                   QString &)
{
    // A missing reply fails as well; false is returned in both cases.
    if (!reply || reply->Code() != 257)
        FailWith(reply);
    return false;
}
