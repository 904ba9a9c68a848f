#pragma once

// Free functions over files and folders: the usable-item test, path texts,
// extensions, sizes for people, hidden items, packages, nested folder creation,
// moving (to the Trash, or under a new name), revealing in the file manager and
// the application's private temporary folder.
//
// "May be nil" arguments are std::optional<FolderItem>; an empty optional and a
// FolderItem without a path both count as nothing.

#include "core/FolderItem.h"

#include <QString>

#include <optional>

namespace FileCommands {

// The item is something and exists on disk.
bool FileIsOK(const std::optional<FolderItem> &item);

// Path texts. On this system a path is the absolute POSIX path, whatever the
// function's historic separator; a folder's path ends with "/". The three forms
// are kept apart because their callers differ (URL building, display, filters).
QString GetLongAbsolutePath(const FolderItem &item);
QString GetDisplayPath(const FolderItem &item);
QString GetLongAbsolutePathWithSlash(const FolderItem &item);

// "a.tar.gz" -> "gz", ".htaccess" -> "htaccess", "README" -> "", "a." -> "".
QString ExtractExtension(const QString &name);
// The extension of an existing item's name; "" for nothing, a missing item, or
// an extension of 10 or more characters. Letter case is kept.
QString ExtractExtension(const std::optional<FolderItem> &item);
QString Extension(const std::optional<FolderItem> &item);

// "512 b", "12 K", "1.53 MB", "2 GB": cut, never rounded.
QString FormatFileSize(double bytes);
// The number's plain text cut to that many decimals ("3.14159", 2 -> "3.14").
QString Trunc(double number, int decimals);

// The words for a file error code (see platform/FileSystemErrors.h); "" when
// the code has none.
QString GetFileSystemError(int code);
// Shows the code's text (after the context and a blank line, when there is a
// context); shows nothing for a code without a text.
void DisplayError(int code, const QString &context);

// Hidden items: a name starting with "." or a name listed (one per line) in the
// folder's ".hidden" file, whose text GetInvisibleFileNames reads (at most
// 9999 bytes; " " when the folder has no such file).
bool IsInvisibleFile(const std::optional<FolderItem> &item, const QString &hiddenNames);
QString GetInvisibleFileNames(const FolderItem &folder);

// Packages: an item whose extension is one of app, bundle, framework, rtfd,
// help, pkg, mpkg, component. This system has no bundle flag, so
// HasBundleBitSet is always false.
bool IsPackage(const std::optional<FolderItem> &item);
bool hasBundleExtensions(const std::optional<FolderItem> &item);
bool HasBundleBitSet(const std::optional<FolderItem> &item);
// A folder that is not a package (or the root folder).
bool IsRealDirectory(const std::optional<FolderItem> &item);

// Both exist and are the same item on disk (paths compared exactly, after
// resolving links).
bool Equal(const std::optional<FolderItem> &item, const std::optional<FolderItem> &other);

// Moves the item to the user's Trash (freedesktop trash), or, for an item on
// another file system, to the Trash at the top of that file system; nothing is
// renamed in place. In the Trash the item keeps its name unless that name is
// taken (then it is numbered) or too long for the Trash's index (then it is
// shortened, its extension kept); its index entry names where it was. On
// success inTrash gets the item's path in the Trash. On failure (also when no
// Trash folder can be made or its index cannot be written) the item is where
// it was and error says why. It always ends.
bool MoveToTrash(const std::optional<FolderItem> &item, QString *inTrash = nullptr, QString *error = nullptr);
// Puts an item that MoveToTrash moved to inTrash back at place, and removes
// its entry from the Trash's index.
bool TakeBackFromTrash(const QString &inTrash, const FolderItem &place);

// Makes every folder of relativePath below root; the last component (the file's
// own name) is not created. A file standing where a folder must go is renamed
// aside ("<name>_temp_<seconds>"). Refuses (false, nothing made) a path that is
// absolute or has a "." or ".." component, so nothing is made outside root.
bool CreateDirectoryStructure(const std::optional<FolderItem> &root, const QString &relativePath);

// The application's private temporary folder, "<system temp>/<name>-<uid>":
// created with mode 0700 when missing; an existing one is used only when it is
// a real folder (not a link) owned by this user and closed to everybody else.
// On failure the user is told why and nothing is returned.
std::optional<FolderItem> GetApplicationTemporaryFolder(const QString &folderName);

// The installed application: the folder that holds the executable and its
// Resources folder.
FolderItem getAppFile();

// Moves item into folder under newName; result receives the moved item.
// options is accepted for the callers' sake and has no effect here.
bool MoveObject(const FolderItem &item, const FolderItem &folder, const QString &newName,
                std::optional<FolderItem> &result, int options);

// Shows the item selected in the file manager (or opens its folder).
void RevealInFinder(const std::optional<FolderItem> &item);

}  // namespace FileCommands
