#pragma once

// One entry of the application's menus. Every entry carries a fixed name by
// which handlers are bound to it (see MenuRouter); an entry with children
// shows them as a submenu. Captions keep their "&" access-key marks, and the
// caption "-" makes the entry a separator.

#include <QAction>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class QMenu;

class MenuItem : public QAction
{
    Q_OBJECT
public:
    explicit MenuItem(QObject *parent = nullptr);
    MenuItem(const QString &name, const QString &text, const QString &shortcut = QString(),
             QObject *parent = nullptr);
    ~MenuItem() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }

    // The caption as given ("&" marks and all); "-" turns the entry into a separator.
    QString Text() const { return mText; }
    void SetText(const QString &text);

    // Shortcut in the written form "Cmd+Shift+S" ("Cmd" is Ctrl here, "Option" is Alt).
    QString KeyboardShortcut() const { return mShortcut; }
    void SetKeyboardShortcut(const QString &shortcut);
    static QKeySequence SequenceFromShortcut(const QString &shortcut);

    bool AutoEnable = true;
    QVariant Tag;

    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool on) { setEnabled(on); }
    void Enable() { setEnabled(true); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool on);

    // Children, in display order.
    int Count() const { return static_cast<int>(mChildren.size()); }
    MenuItem *Item(int index) const;
    void Append(MenuItem *child);
    void Insert(int index, MenuItem *child);
    void Remove(int index);
    void Remove(MenuItem *child);
    int IndexOf(const MenuItem *child) const { return static_cast<int>(mChildren.indexOf(child)); }
    MenuItem *ParentItem() const { return mParentItem; }

    // The child of that name (not searching deeper), and the entry of that name
    // anywhere below this one; names compare without regard to letter case.
    MenuItem *Child(const QString &name) const;
    MenuItem *FindItem(const QString &name) const;

    // The submenu that shows the children; created on first use.
    QMenu *Submenu();

    // Removes the entry from its parent menu and deletes it later.
    void Close();

    // The entry's own behaviour, for entry classes that act by themselves.
    // Event_Action answers true when it has handled the command; false passes
    // the command on to the handlers bound to the entry's name.
    virtual bool Event_Action() { return false; }
    // Called in every enabling pass, after the application and windows.
    virtual void Event_EnableMenu() {}
    // True for entry classes with an Action of their own (they count as served).
    virtual bool ActsForItself() const { return false; }

private:
    QString mText;
    QString mShortcut;
    QList<MenuItem *> mChildren;
    QPointer<MenuItem> mParentItem;
    QPointer<QMenu> mMenu;
};

// Menu entries whose only difference on this platform is where a desktop that
// has an application menu would place them.
class AppleMenuItem : public MenuItem
{
    Q_OBJECT
public:
    using MenuItem::MenuItem;
};

class PrefsMenuItem : public MenuItem
{
    Q_OBJECT
public:
    using MenuItem::MenuItem;
};

// Quit: closes every window (each may refuse) and then leaves the event loop.
class QuitMenuItem : public MenuItem
{
    Q_OBJECT
public:
    using MenuItem::MenuItem;
    bool Event_Action() override;
    void Event_EnableMenu() override { Enable(); }
    bool ActsForItself() const override { return true; }
    // True while the Quit command is closing the windows: a window that would
    // otherwise play a closing animation closes at once.
    static bool Quitting();
};

namespace GlobalMethods {

// Builds a new entry and appends it to parent.
void AppendZRT(MenuItem *parent, const QString &text, const QVariant &tag, bool enabled,
               const QIcon &icon, bool checked, const QString &name, bool autoEnable);
// Appends a separator.
void AddSeparatorZRT(MenuItem *parent);

}  // namespace GlobalMethods
