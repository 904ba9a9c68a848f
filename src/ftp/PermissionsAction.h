#pragma once

// Changes a remote item's permission bits (SITE CHMOD). Accepts 200. The mode
// must be three or four octal digits; any other mode fails the operation
// before anything is sent.

#include "ftp/FTPAction.h"

class PermissionsAction : public FTPAction
{
public:
    PermissionsAction(const QString &path, const QString &permissions);

    const QString &RemotePath() const { return myPath; }
    const QString &NewPermissions() const { return myPermissions; }

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    QString myPath;
    QString myPermissions;
};
