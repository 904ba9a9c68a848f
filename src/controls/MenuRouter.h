#pragma once

// Routing of menu commands by entry name.
//
// Handlers are bound to an entry's name by an owner: a control, a window, or
// the application (owner nullptr). A command goes first to the entry's own
// Action (entry classes that act for themselves), then along the chain from the
// focused control up through its parents to the active window, then to the
// application; the first handler that answers true ends it. Plain text
// controls without handlers of their own get the usual Cut, Copy, Paste,
// Delete, Select All, Undo and Redo.
//
// The enabling pass sets every entry's enabled state: an AutoEnable entry is
// enabled when something along the chain serves its name; then the
// application's, the window's and the focused controls' EnableMenuItems
// callbacks run, then every entry's own Event_EnableMenu. The pass runs before
// a menu opens, before a key with Ctrl/Alt/Meta is matched against the
// shortcuts, when the focus or the active window changes, and on request.

#include "controls/MenuBar.h"

#include <QString>

#include <functional>

class QWidget;

namespace MenuRouter {

using Handler = std::function<bool()>;
using Enabler = std::function<void()>;

// The application's menu bar; its entries' shortcuts work in every window
// attached with AttachShortcuts (every WindowMenuWindow attaches itself).
void SetApplicationMenuBar(MenuBar *bar);
MenuBar *ApplicationMenuBar();

// The entry of that name in the application's menu bar, or nullptr.
MenuItem *FindItem(const QString &name);

// Binds handler to the entry name for owner (nullptr: the application). A
// second binding of the same name by the same owner replaces the first. The
// bindings of an owner go away with it.
void AddMenuHandler(QObject *owner, const QString &name, Handler handler);
void RemoveMenuHandler(QObject *owner, const QString &name);
bool HasMenuHandler(QObject *owner, const QString &name);

// Binds owner's part of the enabling pass (nullptr: the application's).
void SetEnableMenuItems(QObject *owner, Enabler enabler);

// Routes the command of that entry; true when something handled it.
bool Dispatch(MenuItem *item);
bool Dispatch(const QString &name);

// The chain a command follows now: focused widget, its parents, the active
// window (the application is implied after the last one).
QList<QObject *> CommandChain();

// Runs the enabling pass now / soon (coalesced, on the event loop).
void EnableMenuItems();
void RequestEnableMenuItems();

// Makes the menu bar's shortcuts work while window is the active window.
void AttachShortcuts(QWidget *window);

}  // namespace MenuRouter
