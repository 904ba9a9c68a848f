#pragma once

// File > Open Recent: the site folders the user opened, the most recently
// added on top. The submenu's entries are the list; it outlives the process
// under the setting "RecentItems" (written by Store, read by Restore).
// A folder is listed once, by its canonical path (letter case counts).

#include "core/FolderItem.h"

#include <QList>

#include <optional>

class RecentMenuItem;

namespace RecentFilesManager {

// Puts the folder on top unless it is listed already, then trims the list to
// MaximumRecentFiles (removing at most one entry).
void Add(const std::optional<FolderItem> &folder);
// "MaxRecentFiles"; a value below 1 (absent, zero, negative, not a number) is
// replaced by 10 in the settings first.
int MaximumRecentFiles();
// Writes the listed folders, top first, under "RecentItems" (in memory).
void Store();
// Lists the folders stored under "RecentItems" that still exist, in the
// stored order.
void Restore();
// Removes every entry; the settings change at the next Store.
void Clear();

// The entries, top first.
QList<RecentMenuItem *> Entries();

}  // namespace RecentFilesManager
