/*
 * Sends one CWD to the given path and fails on any reply other than 250.
 */
#include "ftp/DirectoryAction.h"

#include "ftp/FTPModule.h"

DirectoryAction::DirectoryAction(const QString &path)
{
    Initialize();
    // An empty path becomes the root "/" before the name is taken from it.
    myPath = path.isEmpty() ? QStringLiteral("/") : path;
    myName = FTPModule::NameFromPath(myPath);
}

void DirectoryAction::Event_Initialize()
{
    SetTask(QStringLiteral("Changing Directories"));
    SetName(QStringLiteral("DIRECTORY"));
}

FTPCommandPtr DirectoryAction::Event_SendCommand(FTPStatus &, QString &statusText)
{
    // When the path yields no name, the status text drops the quoted part.
    statusText = myName.isEmpty() ? QStringLiteral("Switching")
                                  : QStringLiteral("Switching to ") + FTPModule::Quote(myName);
    return std::make_shared<FTPCommand>(QStringLiteral("CWD"), myPath);
}

bool DirectoryAction::Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &reply,
                                        FTPCommandPtr &, QString &)
{
    if (!reply || reply->Code() != 250)
        FailWith(reply);
    // Returning false ends the action after its only reply.
    return false;
}
