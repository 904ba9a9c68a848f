/*
 * Keeps the path and kind given at construction; the kind alone chooses the command, and the
 * path's last part is used only for the status text.
 */
#pragma once

// Removes a remote file (DELE) or an empty remote folder (RMD). Accepts 250.

#include "ftp/FTPAction.h"

class DeleteAction : public FTPAction
{
public:
    DeleteAction(const QString &path, bool isDirectory);

    const QString &RemotePath() const { return myPath; }
    bool IsDirectory() const { return myDirectory; }

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    // The full remote path, sent unchanged as the command's argument.
    QString myPath;
    // True chooses RMD, false chooses DELE.
    bool myDirectory = false;
    QString myName;
};
