#pragma once

// Deletes a remote folder with the visible files and folders in it: PWD,
// the folder's listing, then for each listed entry in order a DELE (a file)
// or a nested DeleteDirectory (a folder), then the RMD of the folder and the
// change back. Links, hidden entries and unusable names are left alone, so
// the server may then refuse the RMD, which fails the job.
//
// Reported as DeleteSuccess(RemotePath, true), or ProtocolError with Result.

#include "ftp/FTPTreeJob.h"

class DeleteDirectory : public FTPTreeJob
{
public:
    explicit DeleteDirectory(const QString &path);

protected:
    void Event_Initialize() override;
    void ListedFile(const FTPListItem &item) override;
    void ListedFolder(const FTPListItem &item, const QStringList &nestedAncestors) override;
    void ListingWalked(const FTPListing &listing) override;

private:
    DeleteDirectory(const QString &path, int depth, const QStringList &ancestors);
};
