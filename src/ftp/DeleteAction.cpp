/*
 * Sends one RMD or DELE for a remote path and fails on any reply other than 250; it never asks for
 * a second command.
 */
#include "ftp/DeleteAction.h"

#include "ftp/FTPModule.h"

DeleteAction::DeleteAction(const QString &path, bool isDirectory)
{
    Initialize();
    myPath = path;
    myDirectory = isDirectory;
    // The name is what follows the last '/', for example "b.txt" from "/a/b.txt", or the whole
    // path when it has no '/' (lastIndexOf gives -1, plus 1 is 0); it serves only the status text.
    myName = path.mid(path.lastIndexOf(u'/') + 1);
    SetTask(isDirectory ? QStringLiteral("Deleting Directory...") : QStringLiteral("Deleting File..."));
}

void DeleteAction::Event_Initialize()
{
    SetName(QStringLiteral("DELETE"));
}

FTPCommandPtr DeleteAction::Event_SendCommand(FTPStatus &, QString &statusText)
{
    statusText = QStringLiteral("Deleting ") + FTPModule::Quote(myName);
    return std::make_shared<FTPCommand>(myDirectory ? QStringLiteral("RMD") : QStringLiteral("DELE"), myPath);
}

bool DeleteAction::Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &reply, FTPCommandPtr &,
                                     QString &)
{
    if (!reply || reply->Code() != 250)
        FailWith(reply);
    // Returning false ends the action after this single reply, whether it succeeded or failed.
    return false;
}
