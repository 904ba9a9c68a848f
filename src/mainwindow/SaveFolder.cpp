/*
 * Answers the output root by trying, in turn, the stored preference, an existing
 * Documents/Trevalon folder, and a newly made one.
 */
#include "mainwindow/SaveFolder.h"

#include "core/FileCommands.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/FileSystemErrors.h"
#include "platform/MessagePrompt.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace SaveFolder {

std::optional<FolderItem> GetSaveFolder()
{
    const std::optional<FolderItem> stored =
        Preferences::FolderItemValue(PreferenceKeys::SaveLocation, std::nullopt);
    // The stored folder is used only while FileIsOK accepts it; otherwise it is passed over but
    // stays stored.
    if (FileCommands::FileIsOK(stored))
        return stored;

    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no Documents location, the home folder stands in.
    if (documents.isEmpty())
        documents = QDir::homePath();
    const FolderItem folder = FolderItem(documents).child(QStringLiteral("Trevalon"));
    if (folder.exists())
        return folder;

    // Documents itself may be missing on a fresh account: make the whole path.
    QDir().mkpath(documents);
    // errno is cleared so that the code read after a failed mkdir belongs to that call.
    errno = 0;
    // A failed mkdir is not an error when the folder exists afterwards; only a folder that is
    // still missing is reported.
    if (::mkdir(QFile::encodeName(folder.path()).constData(), 0777) != 0 && !folder.exists()) {
        const int code = platform::fileErrorCodeFromErrno(errno);
        platform::showMessage(
            QStringLiteral("An error occurred while creating a folder to save your optimized files too."),
            FileCommands::GetFileSystemError(code));
        return std::nullopt;
    }
    return folder;
}

}  // namespace SaveFolder
