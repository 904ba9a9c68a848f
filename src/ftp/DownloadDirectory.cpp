/*
 * Mirrors a remote folder into a local one. Each listed file is downloaded into the matching child
 * of the local folder, and each listed folder gets a local child folder and a nested job one level
 * deeper. Before nesting, the child's resolved path must exist as a folder and lie inside the
 * parent's resolved path; otherwise that entry is skipped with a reason.
 */
#include "ftp/DownloadDirectory.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder's real place, links resolved (empty when it does not exist).
QString canonical(const FolderItem &folder)
{
    return QFileInfo(folder.path()).canonicalFilePath();
}

}  // namespace

DownloadDirectory::DownloadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText)
    : DownloadDirectory(path, folder, customMode, isText, 0, QStringList())
{
}

DownloadDirectory::DownloadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText,
                                     int depth, const QStringList &ancestors)
    : FTPTreeJob(path, depth, ancestors)
    , myFolder(folder)
    , myCustom(customMode)
    , myText(isText)
{
    // The missing folder and its parents are made before Initialize starts the listing; a null
    // folder is left alone.
    if (!myFolder.isNull() && !myFolder.exists())
        QDir().mkpath(myFolder.path());
    Initialize();
}

void DownloadDirectory::Event_Initialize()
{
    SetName(QStringLiteral("DOWNLOAD"));
    GetDirectory();
    ListFiles(myPath, false);
}

void DownloadDirectory::ListedFile(const FTPListItem &item)
{
    DownloadFile(item.Path(), myFolder.child(item.Name()), myCustom, myText);
}

void DownloadDirectory::ListedFolder(const FTPListItem &item, const QStringList &nestedAncestors)
{
    const FolderItem child = myFolder.child(item.Name());
    // The result of mkdir is not checked: a folder that already exists is fine, and a failure
    // shows up in the checks below.
    QDir().mkdir(child.path());
    const QString base = canonical(myFolder);
    const QString real = canonical(child);
    if (real.isEmpty() || !QFileInfo(real).isDir()) {
        Skip(item.Path(), QStringLiteral("the local folder \"%1\" could not be made").arg(child.path()));
        return;
    }
    // A '/' is added so that "/dl/ab" does not pass as lying inside "/dl/a"; a base already ending
    // in '/' (the root) is used as it is, and an empty base skips the entry.
    if (base.isEmpty() || !real.startsWith(base.endsWith(u'/') ? base : base + u'/')) {
        Skip(item.Path(), QStringLiteral("the local folder \"%1\" leads outside \"%2\"").arg(child.path(), myFolder.path()));
        return;
    }
    Perform(std::shared_ptr<DownloadDirectory>(
        new DownloadDirectory(item.Path(), child, myCustom, myText, myDepth + 1, nestedAncestors)));
}
