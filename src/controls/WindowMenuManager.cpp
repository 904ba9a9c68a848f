/*
 * Keeps a front-first list of the application's top-level windows and carries out the Window
 * menu's commands with it. An application-wide event filter, installed once by StartTracking,
 * moves a window forward when it is activated or first shown, and BringToFront does the same for
 * windows it raises. WindowsFrontToBack prunes that list and appends visible windows it never saw;
 * menu items, Bring All To Front and placement all read the order through it.
 */
#include "controls/WindowMenuManager.h"

#include "controls/MenuRouter.h"
#include "controls/WindowMenuItem.h"
#include "controls/WindowMenuWindow.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

// Popups, tooltips, splash screens, the desktop, subwindows and foreign windows are neither
// tracked nor listed.
bool isOrdinaryTopLevel(const QWidget *w)
{
    if (!w || !w->isWindow())
        return false;
    const Qt::WindowType t = w->windowType();
    return t != Qt::Popup && t != Qt::ToolTip && t != Qt::SplashScreen && t != Qt::Desktop
           && t != Qt::SubWindow && t != Qt::ForeignWindow;
}

struct Stacking
{
    QList<QPointer<QWidget>> order;  // front first
    bool tracking = false;
};

Stacking &stacking()
{
    static Stacking s;
    return s;
}

void moveToFront(QWidget *w)
{
    auto &order = stacking().order;
    // Removing the window before prepending keeps each window in the list once, and dead entries
    // go in the same pass.
    order.removeIf([w](const QPointer<QWidget> &p) { return p.isNull() || p == w; });
    order.prepend(w);
}

class StackingAgent : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!isOrdinaryTopLevel(w))
            return false;
        // Activation always moves a window forward, but a Show only adds windows not yet listed,
        // so reshowing a background window keeps its place.
        if (event->type() == QEvent::WindowActivate) {
            moveToFront(w);
        } else if (event->type() == QEvent::Show) {
            bool known = false;
            for (const auto &p : std::as_const(stacking().order))
                known = known || p == w;
            if (!known)
                moveToFront(w);  // a window that appears comes up in front
        }
        return false;
    }
};

}  // namespace

namespace WindowMenuManager {

void StartTracking()
{
    Stacking &s = stacking();
    // Before a QApplication exists this does nothing and leaves tracking off, so a later call can
    // still start it; the filter is parented to qApp and goes with it.
    if (s.tracking || !qApp)
        return;
    s.tracking = true;
    qApp->installEventFilter(new StackingAgent(qApp));
}

WindowMenuItem *Add(QWidget *window)
{
    StartTracking();
    if (!window)
        return nullptr;
    return new WindowMenuItem(window);
}

int FrameOf(const QWidget *window)
{
    if (!window)
        return WindowMenuWindow::DocumentFrame;
    if (auto *wmw = qobject_cast<const WindowMenuWindow *>(window))
        return wmw->Frame();
    switch (window->windowType()) {
    case Qt::Tool:
        // A stays-on-top tool window counts as global floating, and any other tool window as
        // floating.
        return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? WindowMenuWindow::GlobalFloatingFrame
                                                                        : WindowMenuWindow::FloatingFrame;
    case Qt::Sheet:
        return WindowMenuWindow::SheetFrame;
    case Qt::Drawer:
        return WindowMenuWindow::DrawerFrame;
    default:
        return WindowMenuWindow::DocumentFrame;
    }
}

bool IsPassedOver(const QWidget *window)
{
    const int f = FrameOf(window);
    return f == WindowMenuWindow::FloatingFrame || f == WindowMenuWindow::GlobalFloatingFrame
           || f == WindowMenuWindow::SheetFrame || f == WindowMenuWindow::DrawerFrame;
}

QList<QWidget *> WindowsFrontToBack()
{
    StartTracking();
    QList<QWidget *> out;
    auto &order = stacking().order;
    order.removeIf([](const QPointer<QWidget> &p) { return p.isNull(); });
    for (const auto &p : std::as_const(order))
        if (p->isVisible() && isOrdinaryTopLevel(p))
            out.append(p);
    // Windows shown before tracking began come behind the known ones.
    const auto all = QApplication::topLevelWidgets();
    for (QWidget *w : all)
        if (w->isVisible() && isOrdinaryTopLevel(w) && !out.contains(w))
            out.append(w);
    return out;
}

void BringToFront(QWidget *window)
{
    if (!window)
        return;
    StartTracking();
    // Only the minimized bit is cleared, so a maximized state survives the restore.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))  // it has no stacking to change
        window->raise();
    window->activateWindow();
    // The list is updated here without waiting for the activation event, and the menus are asked
    // to refresh their check marks.
    moveToFront(window);
    MenuRouter::RequestEnableMenuItems();
}

void Zoom(WindowMenuWindow *window)
{
    if (!window)
        return;
    // Both branches read the old flag, which is flipped only afterwards; zooming saves the
    // geometry and maximizes, unzooming restores normal state and then the saved geometry.
    if (window->IsZoomed) {
        window->showNormal();
        window->SetLeft(window->OldLeft);
        window->SetTop(window->OldTop);
        window->SetWidth(window->OldWidth);
        window->SetHeight(window->OldHeight);
    } else {
        window->OldLeft = window->Left();
        window->OldTop = window->Top();
        window->OldWidth = window->Width();
        window->OldHeight = window->Height();
        window->showMaximized();
    }
    window->IsZoomed = !window->IsZoomed;
}

void Minimize(QWidget *window)
{
    if (!window)
        return;
    // A WindowMenuWindow follows its own minimize-button setting; another widget is refused only
    // when it customizes its title bar without a minimize button.
    bool collapsable = true;
    if (auto *wmw = qobject_cast<WindowMenuWindow *>(window))
        collapsable = wmw->MinimizeButton();
    else if (window->windowFlags().testFlag(Qt::CustomizeWindowHint))
        collapsable = window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint);
    if (collapsable)
        window->showMinimized();
}

void BringAllToFront()
{
    // Each of count rounds raises the backmost window: with A, B, C front first it raises C, then
    // B, then A, ending as A, B, C with every one raised.
    const int count = static_cast<int>(WindowsFrontToBack().size());
    for (int i = 0; i < count; ++i) {
        const QList<QWidget *> windows = WindowsFrontToBack();
        if (windows.isEmpty())
            return;
        BringToFront(windows.last());
    }
}

void NextWindow()
{
    MenuItem *menu = MenuRouter::FindItem(QStringLiteral("WindowMenu"));
    if (!menu)
        return;
    WindowMenuItem *first = nullptr;
    WindowMenuItem *target = nullptr;
    // The checked entry marks the front window; the target is the item after it, or the first
    // window entry when that item is not a window entry.
    for (int i = 0; i < menu->Count(); ++i) {
        auto *item = qobject_cast<WindowMenuItem *>(menu->Item(i));
        if (!item)
            continue;
        if (!first)
            first = item;
        if (item->Checked()) {
            auto *next = qobject_cast<WindowMenuItem *>(menu->Item(i + 1));
            target = next ? next : first;
            break;
        }
    }
    if (target)
        target->ShowWindow();
}

int FindBestScreen(const QRect &window, const QList<QRect> &screens)
{
    if (screens.size() == 1)
        return 0;
    int bestOverlap = 0;
    int bestIndex = 0;
    // Only screens whose vertical span holds the window's top count, scored by horizontal overlap;
    // ties go to the higher index. With screens (0,0,1000×800) and (1000,0,1000×800) and a window
    // at left 900, width 400, the overlaps are 100 and 300, giving 1. No overlap gives 0.
    for (int i = static_cast<int>(screens.size()) - 1; i >= 0; --i) {
        const QRect &s = screens.at(i);
        if (s.top() <= window.top() && window.top() < s.top() + s.height()) {
            const int overlap = std::min(s.left() + s.width(), window.left() + window.width())
                                - std::max(s.left(), window.left());
            if (overlap > bestOverlap) {
                bestOverlap = overlap;
                bestIndex = i;
            }
        }
    }
    return bestIndex;
}

int FindBestScreen(QWidget *window)
{
    QList<QRect> rects;
    for (QScreen *s : QGuiApplication::screens())
        rects.append(s->geometry());
    // The result indexes QGuiApplication::screens(), and a null window gets 0.
    return window ? FindBestScreen(window->geometry(), rects) : 0;
}

}  // namespace WindowMenuManager
