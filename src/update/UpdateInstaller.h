#pragma once

// Installing a downloaded update. The program is installed as one folder (the
// executable with its Resources folder beside it), and an update replaces
// that whole folder:
//
// - the download goes to a private folder of this user (DownloadFolder);
// - the verified archive is unpacked into a fresh staging folder beside the
//   installation (NewStagingFolder), so that both lie on one file system;
// - Prepare checks the unpacked copy and keeps it as the pending update,
//   leaving the installation alone while the program runs;
// - at quit, FinishAtQuit swaps the staged folder and the installed one in
//   one step, moves the old copy to the Trash and starts the new program.
//
// Any failure leaves the old installation as it was. An installation that
// cannot be replaced (a folder this user may not change, or one that belongs
// to the system's package manager) is never touched; the caller offers the
// product page instead. Everything here runs on the GUI thread.

#include "core/FolderItem.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace UpdateInstaller {

// The installed program's folder and the executable's name within it.
FolderItem InstallationFolder();
QString ProgramName();

// Why the installation cannot be replaced by an update; "" when it can.
QString WhyNotReplaceable();
// True for a path that the system's package manager looks after.
bool IsSystemManaged(const QString &path);

// This user's private download folder (in the cache folder; mode 0700, owned
// by this user), made when missing. Nothing, with why, when it cannot be had.
std::optional<FolderItem> DownloadFolder(QString *why = nullptr);

// The Trash can take the old copy.
bool TrashUsable();

// A new, empty staging folder (mode 0700) beside the installation.
std::optional<FolderItem> NewStagingFolder(QString *why = nullptr);
// Removes a staging folder made by NewStagingFolder with all it holds;
// anything else is left alone.
void DiscardStagingFolder(const FolderItem &folder);

// Takes the unpacked copy (the one folder inside a staging folder) as the
// pending update once it holds the program and the installation can be
// replaced. Answers the program that will run after the update, and hands it
// to Ready(); nothing, with why, when the copy cannot be installed.
std::optional<FolderItem> Prepare(const FolderItem &unpacked, QString *why = nullptr);
bool HasPendingUpdate();
// Told of the program that Prepare made ready (the application keeps it to
// start it at quit).
std::function<void(const FolderItem &program)> &Ready();

// At quit: installs the pending update whose program is program and starts
// it. False, with the old installation in place, when anything fails.
bool FinishAtQuit(const FolderItem &program);

// The steps of a swap. Where the file system cannot exchange two folders in
// one step, the installed folder is moved aside into the staging folder and
// the staged one moved in; should that fail, the old one is moved back.
enum class SwapStep { Exchange, MoveAside, MoveIn, MoveBack };
// Swaps the staged folder and the installed one; answers where the old copy
// now is, or nothing (with error) when nothing was swapped.
std::optional<QString> SwapFolders(const QString &staged, const QString &installed, QString *error = nullptr);

// The public key that downloads must be signed with.
QByteArray TrustedKey();

// For tests: a stand-in program, their own signing key, and failures at a
// step of the swap.
struct TestHooks
{
    QString programName;                         // empty: the running executable's name
    QByteArray publicKey;                        // empty: the key built into the program
    std::function<int(SwapStep step)> failStep;  // an errno value fails that step; 0 lets it run
};
TestHooks &Hooks();

}  // namespace UpdateInstaller
