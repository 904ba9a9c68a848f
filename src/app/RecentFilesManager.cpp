/*
 * Keeps the Open Recent list as the submenu's own items. Each RecentMenuItem puts itself at the
 * top of the submenu when it is built, and the functions here read, add, trim, save and clear
 * those items. The last two places of the submenu hold the separator and Clear Menu, so entries
 * are counted from the front. Store writes the entries to the preferences as a TransportableArray,
 * and Restore rebuilds them from it.
 */
#include "app/RecentFilesManager.h"

#include "app/RecentMenuItem.h"
#include "controls/MenuRouter.h"
#include "core/FileCommands.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportableValues.h"

#include <QFileInfo>

namespace RecentFilesManager {

namespace {

MenuItem *submenu()
{
    // Null when the menu bar has no such item; every function then does nothing.
    return MenuRouter::FindItem(QStringLiteral("FileOpenRecent"));
}

// The identity of a folder: its canonical path (links and ".." resolved),
// compared exactly, so two folders whose names differ only in letter case
// stay two entries.
QString identity(const FolderItem &folder)
{
    const QString canonical = QFileInfo(folder.path()).canonicalFilePath();
    // When the path cannot be resolved, for instance because it no longer exists,
    // canonicalFilePath is empty and the plain path is used instead.
    return canonical.isEmpty() ? folder.path() : canonical;
}

// The entries occupy every place but the last two (the separator and
// "Clear Menu").
int entryCount(MenuItem *menu)
{
    // A submenu with fewer than two items gives 0, not a negative count.
    return menu ? std::max(0, menu->Count() - 2) : 0;
}

void removeAt(MenuItem *menu, int index)
{
    if (MenuItem *item = menu->Item(index)) {
        menu->Remove(item);
        item->deleteLater();
    }
}

}  // namespace

QList<RecentMenuItem *> Entries()
{
    QList<RecentMenuItem *> entries;
    MenuItem *menu = submenu();
    for (int i = 0; i < entryCount(menu); ++i)
        if (auto *entry = qobject_cast<RecentMenuItem *>(menu->Item(i)))
            entries.append(entry);
    return entries;
}

int MaximumRecentFiles()
{
    if (Preferences::IntegerValue(PreferenceKeys::MaxRecentFiles, 0) < 1)
        Preferences::SetIntegerValue(PreferenceKeys::MaxRecentFiles, 10);
    return Preferences::IntegerValue(PreferenceKeys::MaxRecentFiles, 0);
}

void Add(const std::optional<FolderItem> &folder)
{
    MenuItem *menu = submenu();
    if (!menu || !FileCommands::FileIsOK(folder))
        return;
    const QString wanted = identity(*folder);
    // Entries whose folders no longer pass FileIsOK are skipped in the comparison, not removed.
    for (RecentMenuItem *entry : Entries())
        if (FileCommands::FileIsOK(entry->File()) && identity(*entry->File()) == wanted)
            return;
    auto *entry = new RecentMenuItem(folder);
    // The constructor leaves a missing folder unplaced; such an item is dropped here.
    if (!entry->Placed()) {
        entry->deleteLater();
        return;
    }
    const int max = MaximumRecentFiles();
    // With max 10 plus the two fixed items, twelve places make a full menu. After an insert brings
    // the count to 13, the entry at index 10 is removed; it is the oldest one.
    if (max + 2 < menu->Count())
        removeAt(menu, max);
}

void Store()
{
    auto array = std::make_shared<TransportableArray>();
    for (RecentMenuItem *entry : Entries())
        array->Append(std::make_shared<TransportableFolderItem>(entry->File()));
    Preferences::SetObjectValue(PreferenceKeys::RecentItems, array);
}

void Restore()
{
    const auto stored = Preferences::ObjectValue(PreferenceKeys::RecentItems);
    if (!stored || stored->Type() != TransportableType::Array)
        return;
    const auto *array = static_cast<const TransportableArray *>(stored.get());
    // Stepping from the last stored element to the first and inserting each at the top leaves the
    // first stored element on top.
    for (int n = array->Count() - 1; n >= 0; --n) {
        const auto element = array->Item(n);
        // Elements of any other type are skipped without ending the restore.
        if (!element || element->Type() != TransportableType::FolderItem)
            continue;
        const auto *file = static_cast<const TransportableFolderItem *>(element.get());
        auto *entry = new RecentMenuItem(file->Value);
        if (!entry->Placed())
            entry->deleteLater();
    }
}

void Clear()
{
    MenuItem *menu = submenu();
    // Removing from the highest index down keeps the lower indices valid while the menu shrinks;
    // the separator and Clear Menu stay.
    for (int n = entryCount(menu) - 1; n >= 0; --n)
        removeAt(menu, n);
}

}  // namespace RecentFilesManager
