#pragma once

// One entry of File > Open Recent: a remembered site folder, captioned with
// its name. Choosing it opens the folder again; an entry whose folder has gone
// removes itself the next time the menus are enabled.

#include "controls/MenuItem.h"
#include "core/FolderItem.h"

#include <optional>

class RecentMenuItem : public MenuItem
{
    Q_OBJECT
public:
    // A folder that is missing gives an entry that is placed in no menu;
    // otherwise the entry goes to the top of the Open Recent submenu.
    explicit RecentMenuItem(const std::optional<FolderItem> &folder, QObject *parent = nullptr);

    const std::optional<FolderItem> &File() const { return pFile; }
    bool Placed() const { return ParentItem() != nullptr; }

    bool Event_Action() override;
    void Event_EnableMenu() override;
    bool ActsForItself() const override { return true; }

private:
    std::optional<FolderItem> pFile;
};
