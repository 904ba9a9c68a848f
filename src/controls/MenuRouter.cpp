/*
 * Routes menu commands by entry name, case-insensitively, to handlers registered per owner object.
 * The search walks from the focused widget up to its window, tries built-in edit commands on the
 * focused text control, and ends with application-wide handlers registered under a null owner. An
 * enabling pass enables each leaf entry that something in that chain would serve, then runs the
 * registered enablers and each entry's Event_EnableMenu. Passes are merged through a zero-delay
 * timer and are started by focus changes, window activation, modified key presses and opening a
 * submenu. All state lives in one function-local static.
 */
#include "controls/MenuRouter.h"

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace {

struct RouterState
{
    QPointer<MenuBar> bar;
    // owner (nullptr: the application) -> lower-cased name -> handler
    QHash<QObject *, QHash<QString, MenuRouter::Handler>> handlers;
    QHash<QObject *, MenuRouter::Enabler> enablers;
    // Windows are remembered so that setting a menu bar later can still give them its shortcuts.
    QList<QPointer<QWidget>> attached;
    // passPending merges repeated requests into one queued pass, and inPass stops a pass from
    // starting inside another.
    bool passPending = false;
    bool inPass = false;
    bool filterInstalled = false;
};

RouterState &state()
{
    static RouterState s;
    return s;
}

// Watches the application for the moments when menu states must be current.
class RouterAgent : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            const auto *key = static_cast<QKeyEvent *>(event);
            // The pass runs at once so entry states are current before a modified key can trigger
            // a shortcut.
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                MenuRouter::EnableMenuItems();
            break;
        }
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
                MenuRouter::RequestEnableMenuItems();
            break;
        default:
            break;
        }
        // Events are only observed, never consumed.
        return false;
    }
};

void ensureWatching()
{
    RouterState &s = state();
    // The filter is installed once and only after the application object exists.
    if (s.filterInstalled || !qApp)
        return;
    s.filterInstalled = true;
    auto *agent = new RouterAgent(qApp);
    qApp->installEventFilter(agent);
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        QObject::connect(app, &QApplication::focusChanged, agent,
                         [](QWidget *, QWidget *) { MenuRouter::RequestEnableMenuItems(); });
}

// Keys are lower-cased so that handler lookup ignores letter case, as entry name lookup does.
QString key(const QString &name) { return name.toLower(); }

void watchOwner(QObject *owner)
{
    if (!owner)
        return;
    RouterState &s = state();
    // The destroyed connection is made only the first time an owner appears, and it drops the
    // owner's handlers and enabler.
    if (s.handlers.contains(owner) || s.enablers.contains(owner))
        return;
    QObject::connect(owner, &QObject::destroyed, qApp, [owner] {
        state().handlers.remove(owner);
        state().enablers.remove(owner);
    });
}

const MenuRouter::Handler *findHandler(QObject *owner, const QString &name)
{
    RouterState &s = state();
    auto it = s.handlers.constFind(owner);
    if (it == s.handlers.constEnd())
        return nullptr;
    auto h = it->constFind(key(name));
    // This points into the hash, so callers copy the handler before calling it, since a handler
    // may change the hash.
    return h == it->constEnd() ? nullptr : &h.value();
}

// The usual edit commands of plain text controls. With run false it only says
// whether the command applies now.
bool builtInTextCommand(QObject *target, const QString &name, bool run)
{
    const QString n = key(name);
    const QClipboard *clip = QGuiApplication::clipboard();
    const bool clipText = clip && clip->mimeData() && clip->mimeData()->hasText();
    if (auto *line = qobject_cast<QLineEdit *>(target)) {
        const bool writable = !line->isReadOnly();
        // Cut and copy need the Normal echo mode, so masked text is never put on the clipboard.
        const bool plain = line->echoMode() == QLineEdit::Normal;
        const bool sel = line->hasSelectedText();
        if (n == QLatin1String("editcut")) {
            if (!(writable && plain && sel)) return false;
            if (run) line->cut();
            return true;
        }
        if (n == QLatin1String("editcopy")) {
            if (!(plain && sel)) return false;
            if (run) line->copy();
            return true;
        }
        if (n == QLatin1String("editpaste")) {
            if (!(writable && clipText)) return false;
            if (run) line->paste();
            return true;
        }
        if (n == QLatin1String("editclear")) {
            if (!(writable && sel)) return false;
            if (run) line->del();
            return true;
        }
        if (n == QLatin1String("editselectall")) {
            if (line->text().isEmpty()) return false;
            if (run) line->selectAll();
            return true;
        }
        if (n == QLatin1String("editundo")) {
            if (!(writable && line->isUndoAvailable())) return false;
            if (run) line->undo();
            return true;
        }
        if (n == QLatin1String("editredo")) {
            if (!(writable && line->isRedoAvailable())) return false;
            if (run) line->redo();
            return true;
        }
        return false;
    }
    // QTextEdit and QPlainTextEdit share one set of rules; act runs the chosen command.
    QTextDocument *doc = nullptr;
    bool readOnly = true, sel = false, canPaste = false;
    std::function<void(const QString &)> act;
    if (auto *te = qobject_cast<QTextEdit *>(target)) {
        doc = te->document();
        readOnly = te->isReadOnly();
        sel = te->textCursor().hasSelection();
        canPaste = !readOnly && te->canPaste();
        act = [te](const QString &c) {
            if (c == QLatin1String("editcut")) te->cut();
            else if (c == QLatin1String("editcopy")) te->copy();
            else if (c == QLatin1String("editpaste")) te->paste();
            else if (c == QLatin1String("editclear")) te->textCursor().removeSelectedText();
            else if (c == QLatin1String("editselectall")) te->selectAll();
            else if (c == QLatin1String("editundo")) te->undo();
            else if (c == QLatin1String("editredo")) te->redo();
        };
    } else if (auto *pe = qobject_cast<QPlainTextEdit *>(target)) {
        doc = pe->document();
        readOnly = pe->isReadOnly();
        sel = pe->textCursor().hasSelection();
        canPaste = !readOnly && pe->canPaste();
        act = [pe](const QString &c) {
            if (c == QLatin1String("editcut")) pe->cut();
            else if (c == QLatin1String("editcopy")) pe->copy();
            else if (c == QLatin1String("editpaste")) pe->paste();
            else if (c == QLatin1String("editclear")) pe->textCursor().removeSelectedText();
            else if (c == QLatin1String("editselectall")) pe->selectAll();
            else if (c == QLatin1String("editundo")) pe->undo();
            else if (c == QLatin1String("editredo")) pe->redo();
        };
    } else {
        return false;
    }
    bool ok = false;
    if (n == QLatin1String("editcut") || n == QLatin1String("editclear")) ok = !readOnly && sel;
    else if (n == QLatin1String("editcopy")) ok = sel;
    else if (n == QLatin1String("editpaste")) ok = canPaste;
    else if (n == QLatin1String("editselectall")) ok = !doc->isEmpty();
    else if (n == QLatin1String("editundo")) ok = !readOnly && doc->isUndoAvailable();
    else if (n == QLatin1String("editredo")) ok = !readOnly && doc->isRedoAvailable();
    if (ok && run)
        act(n);
    return ok;
}

bool served(const QList<QObject *> &chain, const QString &name)
{
    for (QObject *o : chain) {
        if (findHandler(o, name))
            return true;
        // Built-in text commands count only for the widget that has focus, and application
        // handlers are checked last.
        if (o == QApplication::focusWidget() && builtInTextCommand(o, name, false))
            return true;
    }
    return findHandler(nullptr, name) != nullptr;
}

}  // namespace

namespace MenuRouter {

void SetApplicationMenuBar(MenuBar *bar)
{
    RouterState &s = state();
    s.bar = bar;
    ensureWatching();
    // Shortcuts of the new bar's entries are added to every window still alive that asked earlier.
    for (const QPointer<QWidget> &w : std::as_const(s.attached))
        if (w)
            AttachShortcuts(w);
    RequestEnableMenuItems();
}

MenuBar *ApplicationMenuBar() { return state().bar; }

MenuItem *FindItem(const QString &name)
{
    MenuBar *bar = state().bar;
    return bar ? bar->FindItem(name) : nullptr;
}

void AddMenuHandler(QObject *owner, const QString &name, Handler handler)
{
    ensureWatching();
    watchOwner(owner);
    state().handlers[owner].insert(key(name), std::move(handler));
    RequestEnableMenuItems();
}

void RemoveMenuHandler(QObject *owner, const QString &name)
{
    auto it = state().handlers.find(owner);
    if (it != state().handlers.end())
        it->remove(key(name));
    RequestEnableMenuItems();
}

bool HasMenuHandler(QObject *owner, const QString &name) { return findHandler(owner, name) != nullptr; }

void SetEnableMenuItems(QObject *owner, Enabler enabler)
{
    ensureWatching();
    watchOwner(owner);
    if (enabler)
        state().enablers.insert(owner, std::move(enabler));
    else
        state().enablers.remove(owner);
}

QList<QObject *> CommandChain()
{
    QList<QObject *> chain;
    QWidget *active = QApplication::activeWindow();
    QWidget *focus = QApplication::focusWidget();
    // The chain runs from the focus widget up to its window, but only if focus lies in the active
    // window or there is none. Otherwise it holds just the active window, or is empty.
    if (focus && (!active || focus->window() == active)) {
        for (QWidget *w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget())
            chain.append(w);
    } else if (active) {
        chain.append(active);
    }
    return chain;
}

bool Dispatch(MenuItem *item)
{
    if (!item)
        return false;
    QPointer<MenuItem> guard(item);
    if (item->Event_Action())
        return true;
    // Event_Action may delete the entry, and then there is no name left to dispatch.
    if (!guard)
        return false;
    return Dispatch(item->Name());
}

bool Dispatch(const QString &name)
{
    if (name.isEmpty())
        return false;
    bool handled = false;
    const QList<QObject *> chain = CommandChain();
    QList<QPointer<QObject>> guarded;
    for (QObject *o : chain)
        guarded.append(o);
    // A handler that returns false lets the next object in the chain try, and the chain is held in
    // guarded pointers because handlers may destroy widgets.
    for (const QPointer<QObject> &o : guarded) {
        if (!o)
            continue;
        if (const Handler *h = findHandler(o, name)) {
            const Handler copy = *h;  // the handler may unbind itself
            if (copy && copy()) {
                handled = true;
                break;
            }
        }
        if (o == QApplication::focusWidget() && builtInTextCommand(o, name, true)) {
            handled = true;
            break;
        }
    }
    if (!handled) {
        if (const Handler *h = findHandler(nullptr, name)) {
            const Handler copy = *h;
            handled = copy && copy();
        }
    }
    // A command may change what is available, so a fresh pass is queued.
    RequestEnableMenuItems();
    return handled;
}

void EnableMenuItems()
{
    RouterState &s = state();
    // Clearing this even when returning early makes any queued timer call a no-op.
    s.passPending = false;
    if (s.inPass || !s.bar)
        return;
    s.inPass = true;
    const QList<MenuItem *> items = s.bar->AllItems();
    const QList<QObject *> chain = CommandChain();
    for (MenuItem *item : items) {
        if (item->isSeparator())
            continue;
        // An entry with children is always enabled so its submenu can open.
        if (item->Count() > 0) {
            item->setEnabled(true);
            continue;
        }
        // A leaf with AutoEnable false is disabled here on every pass unless an enabler or
        // Event_EnableMenu enables it again.
        item->setEnabled(item->AutoEnable && (item->ActsForItself() || served(chain, item->Name())));
    }
    if (auto it = s.enablers.constFind(nullptr); it != s.enablers.constEnd() && *it)
        (*it)();
    // The window first, the focused control last.
    for (auto c = chain.crbegin(); c != chain.crend(); ++c) {
        auto it = s.enablers.constFind(*c);
        if (it != s.enablers.constEnd() && *it) {
            const Enabler copy = *it;
            copy();
        }
    }
    // Entries are guarded because an enabler or Event_EnableMenu may delete one.
    QList<QPointer<MenuItem>> guarded;
    for (MenuItem *item : items)
        guarded.append(item);
    for (const QPointer<MenuItem> &item : guarded)
        if (item)
            item->Event_EnableMenu();
    s.inPass = false;
}

void RequestEnableMenuItems()
{
    RouterState &s = state();
    if (s.passPending || !qApp)
        return;
    s.passPending = true;
    // The pass runs only if no direct pass has cleared the flag in the meantime.
    QTimer::singleShot(0, qApp, [] {
        if (state().passPending)
            EnableMenuItems();
    });
}

void AttachShortcuts(QWidget *window)
{
    if (!window)
        return;
    ensureWatching();
    RouterState &s = state();
    s.attached.removeIf([](const QPointer<QWidget> &w) { return w.isNull(); });
    bool known = false;
    for (const QPointer<QWidget> &w : std::as_const(s.attached))
        known = known || w == window;
    if (!known)
        s.attached.append(window);
    if (!s.bar)
        return;
    // Each entry with a shortcut becomes an action of the window, so its shortcut works in that
    // window; entries already added are skipped.
    for (MenuItem *item : s.bar->AllItems())
        if (!item->shortcut().isEmpty() && !window->actions().contains(item))
            window->addAction(item);
}

}  // namespace MenuRouter
