#pragma once

// Changes the session into a folder (CWD; "/" for an empty path). Accepts 250.

#include "ftp/FTPAction.h"

class DirectoryAction : public FTPAction
{
public:
    explicit DirectoryAction(const QString &path);

    const QString &Path() const { return myPath; }

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    QString myPath;
    QString myName;
};
