#pragma once

// Changes the session into the parent folder (CDUP). Accepts 200 and 250.

#include "ftp/FTPAction.h"

class ParentAction : public FTPAction
{
public:
    ParentAction();

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;
};
