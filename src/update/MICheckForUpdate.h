#pragma once

// The Help menu's "Check For Update..." item: checks the update feed now and
// shows every outcome. While no update server is set the item is dimmed and
// says so.

#include "controls/MenuItem.h"

class MICheckForUpdate : public AppleMenuItem
{
    Q_OBJECT
public:
    using AppleMenuItem::AppleMenuItem;

    // Starts a check; the command is not marked as handled.
    bool Event_Action() override;
    void Event_EnableMenu() override;
    bool ActsForItself() const override { return true; }

    // The item's text while no update server is set.
    static QString kNoUpdateServer(const QString &language = QString());
};
