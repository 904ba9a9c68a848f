#pragma once

// Sends a command the caller built and ends at its first reply, whatever the
// code: the caller judges the reply (CustomSuccess carries it).

#include "ftp/FTPAction.h"

class RawAction : public FTPAction
{
public:
    RawAction(const FTPCommandPtr &command, const QString &task, const QString &status);

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    FTPCommandPtr myCommand;
    QString myStatus;
};
