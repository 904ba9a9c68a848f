/*
 * Builds one Open Recent entry. When its folder exists, the entry inserts itself at the top of the
 * submenu. Choosing it reopens that folder, and the entry closes itself once the folder has gone.
 */
#include "app/RecentMenuItem.h"

#include "app/AppShell.h"
#include "controls/MenuRouter.h"


RecentMenuItem::RecentMenuItem(const std::optional<FolderItem> &folder, QObject *parent) : MenuItem(parent)
{
    AutoEnable = false;
    if (!folder || folder->isNull() || !folder->exists())
        return;
    pFile = folder;
    SetText(folder->name().isEmpty() ? folder->path() : folder->name());
    if (MenuItem *submenu = MenuRouter::FindItem(QStringLiteral("FileOpenRecent")))
        submenu->Insert(0, this);
}

bool RecentMenuItem::Event_Action()
{
    AppShell::instance().RestoreDocument(pFile, false);
    return true;
}

void RecentMenuItem::Event_EnableMenu()
{
    if (pFile && pFile->exists())
        Enable();
    else
        Close();
}
