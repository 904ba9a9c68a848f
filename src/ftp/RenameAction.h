/*
 * Declares the rename operation, which takes the old and new paths at construction and shows them
 * read-only through RenameFrom and RenameTo.
 */
#pragma once

// Renames or moves a remote item: RNFR (350), then RNTO (250).

#include "ftp/FTPAction.h"

class RenameAction : public FTPAction
{
public:
    RenameAction(const QString &oldPath, const QString &newPath);

    const QString &RenameFrom() const { return OldPath; }
    const QString &RenameTo() const { return NewPath; }

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    // Set once by the constructor; each is sent as given, in RNFR and RNTO.
    QString OldPath;
    QString NewPath;
};
