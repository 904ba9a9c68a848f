#pragma once

// The application's one menu bar: File, Edit, Window and Help with their named
// entries. Behaviour is bound to the entries by name elsewhere (MenuRouter);
// a few entries are item classes that act for themselves.

#include "controls/MenuBar.h"

#include <functional>

class MenuBar1 : public MenuBar
{
    Q_OBJECT
public:
    // The shared instance, built on first use and made the application's menu
    // bar (MenuRouter::SetApplicationMenuBar).
    static MenuBar1 *Shared();

    // Lets a later library supply the class of one entry (for instance the
    // update check's own item for "HelpCheckForUpdates"); call before Shared().
    using ItemFactory = std::function<MenuItem *()>;
    static void RegisterItemClass(const QString &name, ItemFactory factory);

    explicit MenuBar1(QObject *parent = nullptr);

private:
    void Untitled0();  // File
    void Untitled1();  // Edit
    void Untitled2();  // Window
    void Untitled3();  // Help
};
