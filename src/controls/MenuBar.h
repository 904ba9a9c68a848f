#pragma once

// A tree of named menu entries that one or more windows show. The top-level
// entries are the menus; a window gets its own QMenuBar widget showing the same
// entries (one QAction per entry name, shared by every window).

#include "controls/MenuItem.h"

#include <QObject>

class QMenuBar;
class QWidget;

class MenuBar : public QObject
{
    Q_OBJECT
public:
    explicit MenuBar(QObject *parent = nullptr);
    ~MenuBar() override;

    // The invisible root whose children are the top-level menus.
    MenuItem *Root() const { return mRoot; }
    void Append(MenuItem *menu) { mRoot->Append(menu); }
    int Count() const { return mRoot->Count(); }
    MenuItem *Item(int index) const { return mRoot->Item(index); }

    // The entry of that name anywhere in the tree, or nullptr.
    MenuItem *FindItem(const QString &name) const { return mRoot->FindItem(name); }

    // Every entry of the tree, depth first in display order.
    QList<MenuItem *> AllItems() const;

    // A menu-bar widget for a window, showing the top-level menus.
    QMenuBar *CreateMenuBarWidget(QWidget *parent) const;

private:
    MenuItem *mRoot;
};
