#pragma once

// Asks for the current folder (PWD). Accepts 257; the connection records the
// folder in the session before the operation sees the reply.

#include "ftp/FTPAction.h"

class PathAction : public FTPAction
{
public:
    PathAction();

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;
};
