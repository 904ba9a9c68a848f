/*
 * Builds QMenuBar widgets from an invisible root entry's top-level children and flattens the entry
 * tree, depth first, for passes over every entry.
 */
#include "controls/MenuBar.h"

#include <QMenu>
#include <QMenuBar>

MenuBar::MenuBar(QObject *parent) : QObject(parent), mRoot(new MenuItem(this))
{
    mRoot->SetName(QStringLiteral("MenuBar"));
}

MenuBar::~MenuBar() = default;

// Pre-order walk: each entry is listed before its children.
static void collect(const MenuItem *item, QList<MenuItem *> &out)
{
    for (int i = 0; i < item->Count(); ++i) {
        MenuItem *child = item->Item(i);
        out.append(child);
        collect(child, out);
    }
}

QList<MenuItem *> MenuBar::AllItems() const
{
    QList<MenuItem *> out;
    collect(mRoot, out);
    return out;
}

QMenuBar *MenuBar::CreateMenuBarWidget(QWidget *parent) const
{
    auto *bar = new QMenuBar(parent);
    for (int i = 0; i < mRoot->Count(); ++i)
        bar->addAction(mRoot->Item(i));
    return bar;
}
