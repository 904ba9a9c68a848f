/*
 * Each listed file is handed to Delete, and each listed folder gets a nested DeleteDirectory one
 * level deeper with the ancestors FTPTreeJob passes in. After the listing is walked, an RMD of the
 * folder is queued under the path the listing reports.
 */
#include "ftp/DeleteDirectory.h"

#include "ftp/DeleteAction.h"

DeleteDirectory::DeleteDirectory(const QString &path)
    : DeleteDirectory(path, 0, QStringList())
{
}

DeleteDirectory::DeleteDirectory(const QString &path, int depth, const QStringList &ancestors)
    : FTPTreeJob(path, depth, ancestors)
{
    Initialize();
}

void DeleteDirectory::Event_Initialize()
{
    SetName(QStringLiteral("DELETE"));
    GetDirectory();
    ListFiles(myPath, false);
}

void DeleteDirectory::ListedFile(const FTPListItem &item)
{
    Delete(item.Path(), false);
}

void DeleteDirectory::ListedFolder(const FTPListItem &item, const QStringList &nestedAncestors)
{
    // Built with new rather than make_shared because this constructor is private, and make_shared
    // cannot reach it.
    Perform(std::shared_ptr<DeleteDirectory>(new DeleteDirectory(item.Path(), myDepth + 1, nestedAncestors)));
}

void DeleteDirectory::ListingWalked(const FTPListing &listing)
{
    // The folder as the server named it when it listed it.
    Perform(std::make_shared<DeleteAction>(listing.Path(), true));
}
