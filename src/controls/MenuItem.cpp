/*
 * Each menu entry is a QAction that keeps its own ordered child list and mirrors it into a submenu
 * created on first use. Triggering an entry always goes through MenuRouter::Dispatch. Captions and
 * the written shortcut form are translated into QAction separators and key sequences. The Quit
 * entry and two builder functions complete the set.
 */
#include "controls/MenuItem.h"

#include "controls/MenuRouter.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

MenuItem::MenuItem(QObject *parent) : QAction(parent)
{
    // Every trigger goes through the router, which runs Event_Action before any handlers bound by
    // name.
    connect(this, &QAction::triggered, this, [this] { MenuRouter::Dispatch(this); });
}

MenuItem::MenuItem(const QString &name, const QString &text, const QString &shortcut, QObject *parent)
    : MenuItem(parent)
{
    SetName(name);
    SetText(text);
    if (!shortcut.isEmpty())
        SetKeyboardShortcut(shortcut);
}

MenuItem::~MenuItem()
{
    if (mParentItem)
        mParentItem->mChildren.removeAll(this);
    // The submenu is created without a QObject parent, so the entry deletes it here.
    delete mMenu.data();
}

void MenuItem::SetText(const QString &text)
{
    mText = text;
    // The caption "-" makes the entry a separator with empty action text; mText still keeps "-".
    if (text == QLatin1String("-")) {
        setSeparator(true);
        setText(QString());
    } else {
        setSeparator(false);
        setText(text);
    }
}

QKeySequence MenuItem::SequenceFromShortcut(const QString &shortcut)
{
    if (shortcut.isEmpty())
        return QKeySequence();
    // The written form names the Command key; here Ctrl takes its place and
    // Option becomes Alt.
    QStringList parts = shortcut.split(QLatin1Char('+'));
    // "Cmd++" would split into an empty last part: that key is "+".
    if (shortcut.endsWith(QLatin1String("++"))) {
        while (!parts.isEmpty() && parts.last().isEmpty())
            parts.removeLast();
        parts.append(QStringLiteral("+"));
    }
    QStringList mapped;
    for (const QString &part : parts) {
        const QString p = part.trimmed();
        // Example: "Cmd+Option+S" becomes "Ctrl+Alt+S", while "Control" or "Ctrl" becomes "Meta".
        // Unknown parts pass through trimmed.
        if (p.compare(QLatin1String("Cmd"), Qt::CaseInsensitive) == 0
            || p.compare(QLatin1String("Command"), Qt::CaseInsensitive) == 0)
            mapped << QStringLiteral("Ctrl");
        else if (p.compare(QLatin1String("Option"), Qt::CaseInsensitive) == 0
                 || p.compare(QLatin1String("Alt"), Qt::CaseInsensitive) == 0)
            mapped << QStringLiteral("Alt");
        else if (p.compare(QLatin1String("Shift"), Qt::CaseInsensitive) == 0)
            mapped << QStringLiteral("Shift");
        else if (p.compare(QLatin1String("Ctrl"), Qt::CaseInsensitive) == 0
                 || p.compare(QLatin1String("Control"), Qt::CaseInsensitive) == 0)
            mapped << QStringLiteral("Meta");
        else
            mapped << p;
    }
    return QKeySequence(mapped.join(QLatin1Char('+')), QKeySequence::PortableText);
}

void MenuItem::SetKeyboardShortcut(const QString &shortcut)
{
    mShortcut = shortcut;
    setShortcut(SequenceFromShortcut(shortcut));
}

void MenuItem::SetChecked(bool on)
{
    // Checking makes the entry checkable, but unchecking leaves checkability unchanged.
    if (on && !isCheckable())
        setCheckable(true);
    setChecked(on);
}

MenuItem *MenuItem::Item(int index) const
{
    if (index < 0 || index >= mChildren.size())
        return nullptr;
    return mChildren.at(index);
}

QMenu *MenuItem::Submenu()
{
    if (!mMenu) {
        mMenu = new QMenu();
        mMenu->setTitle(text());
        setMenu(mMenu.data());
        // Menus show up to date states however they are opened.
        connect(mMenu.data(), &QMenu::aboutToShow, this, [] { MenuRouter::EnableMenuItems(); });
        // The submenu title follows later caption changes through QAction::changed.
        connect(this, &QAction::changed, mMenu.data(), [this] {
            if (mMenu)
                mMenu->setTitle(text());
        });
    }
    return mMenu;
}

void MenuItem::Append(MenuItem *child)
{
    Insert(Count(), child);
}

void MenuItem::Insert(int index, MenuItem *child)
{
    if (!child || child == this)
        return;
    // An entry belongs to one parent at a time, so it is first detached from any previous one.
    if (child->mParentItem)
        child->mParentItem->Remove(child);
    index = qBound(0, index, Count());
    QMenu *menu = Submenu();
    // The neighbour is read before the list insert, so the submenu's order matches mChildren.
    QAction *before = index < Count() ? mChildren.at(index) : nullptr;
    mChildren.insert(index, child);
    child->mParentItem = this;
    // The QObject parent is set only when the child has none, so an existing owner keeps it.
    if (!child->parent())
        child->setParent(this);
    menu->insertAction(before, child);
}

void MenuItem::Remove(int index)
{
    if (MenuItem *child = Item(index))
        Remove(child);
}

void MenuItem::Remove(MenuItem *child)
{
    // The child is detached but not deleted; a non-child is ignored.
    if (!child || !mChildren.removeOne(child))
        return;
    if (mMenu)
        mMenu->removeAction(child);
    child->mParentItem = nullptr;
}

MenuItem *MenuItem::Child(const QString &name) const
{
    for (MenuItem *child : mChildren)
        if (child->Name().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

MenuItem *MenuItem::FindItem(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (MenuItem *child : mChildren) {
        // Depth first in display order, where a child's name is checked before its subtree; the
        // first match wins.
        if (child->Name().compare(name, Qt::CaseInsensitive) == 0)
            return child;
        if (MenuItem *found = child->FindItem(name))
            return found;
    }
    return nullptr;
}

void MenuItem::Close()
{
    if (mParentItem)
        mParentItem->Remove(this);
    deleteLater();
}

namespace {
// Set only while Quit is closing windows; Quitting() exposes it.
bool quitInProgress = false;
}

bool QuitMenuItem::Quitting()
{
    return quitInProgress;
}

bool QuitMenuItem::Event_Action()
{
    quitInProgress = true;
    QApplication::closeAllWindows();
    quitInProgress = false;
    const auto windows = QApplication::topLevelWidgets();
    // Any visible ordinary window left open means some window refused, so the application keeps
    // running. Popups and tooltips are ignored.
    for (QWidget *w : windows)
        if (w->isVisible() && w->isWindow() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip))
            return true;  // a window refused to close: stay
    QCoreApplication::quit();
    // Returns true in both cases, so name-bound Quit handlers never run.
    return true;
}

namespace GlobalMethods {

void AppendZRT(MenuItem *parent, const QString &text, const QVariant &tag, bool enabled, const QIcon &icon,
               bool checked, const QString &name, bool autoEnable)
{
    if (!parent)
        return;
    // The parent is also the QObject owner.
    auto *item = new MenuItem(parent);
    if (!icon.isNull())
        item->setIcon(icon);
    item->SetText(text);
    item->Tag = tag;
    // AutoEnable stays false while the entry is set up, and the requested value is applied last.
    item->AutoEnable = false;
    item->SetEnabled(enabled);
    if (checked)
        item->SetChecked(true);
    item->SetName(name);
    item->AutoEnable = autoEnable;
    parent->Append(item);
}

void AddSeparatorZRT(MenuItem *parent)
{
    if (!parent)
        return;
    auto *item = new MenuItem(parent);
    item->SetText(QStringLiteral("-"));
    // A separator is disabled; the enabling pass skips separators.
    item->AutoEnable = false;
    item->SetEnabled(false);
    parent->Append(item);
}

}  // namespace GlobalMethods
