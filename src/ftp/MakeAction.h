#pragma once

// Creates a remote folder (MKD). Accepts 257; its Result is the new folder's
// absolute path as the server named it.

#include "ftp/FTPAction.h"

class MakeAction : public FTPAction
{
public:
    explicit MakeAction(const QString &path);

    const QString &Directory() const { return myDirectory; }

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    QString myDirectory;
};
