/*
 * Sends the caller's command unchanged and ends at its first reply without judging its code.
 */
#include "ftp/RawAction.h"

RawAction::RawAction(const FTPCommandPtr &command, const QString &task, const QString &status)
{
    Initialize();
    myCommand = command;
    myStatus = status;
    // An empty task falls back to a default text.
    SetTask(task.isEmpty() ? QStringLiteral("Sending Raw Command") : task);
}

void RawAction::Event_Initialize()
{
    SetName(QStringLiteral("RAW"));
}

FTPCommandPtr RawAction::Event_SendCommand(FTPStatus &, QString &statusText)
{
    // The command's text for people: a password stays masked.
    statusText = myStatus.isEmpty() && myCommand ? myCommand->Text() : myStatus;
    return myCommand;
}

bool RawAction::Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &, FTPCommandPtr &,
                                  QString &)
{
    // No code fails here: even an error reply is left for the caller.
    return false;
}
