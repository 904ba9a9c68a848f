/*
 * Computes where windows go on screen. Every placement ends in PlaceAt, which fits the wanted
 * rectangle, frame included, onto the available area of one screen. Centring over an owner or the
 * front window, sheets, and positions saved in Preferences all build a rectangle and hand it to
 * PlaceAt. The front window comes from the Window menu's stacking order.
 */
#include "controls/WindowPlacement.h"

#include "controls/WindowMenuManager.h"
#include "core/Preferences.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

// The visible window nearest the front other than window (and its own
// children windows), or nullptr.
const QWidget *frontWindowBesides(const QWidget *window)
{
    const QList<QWidget *> windows = WindowMenuManager::WindowsFrontToBack();
    for (const QWidget *w : windows) {
        if (w == window)
            continue;
        bool ownChild = false;
        // Windows owned by window at any depth are skipped too, so a window is not centred on its
        // own child.
        for (const QWidget *p = w->parentWidget(); p && !ownChild; p = p->parentWidget())
            ownChild = p == window;
        if (!ownChild)
            return w;
    }
    return nullptr;
}

QScreen *screenOf(const QWidget *reference)
{
    QScreen *screen = reference ? reference->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The window's frame rectangle moved so that its centre is at centre.
QRect framedAround(const QWidget *window, const QPoint &centre)
{
    QRect framed = window->geometry().marginsAdded(WindowPlacement::FrameMargins(window));
    framed.moveCenter(centre);
    return framed;
}

}  // namespace

namespace WindowPlacement {

QList<QRect> ScreenAreas()
{
    QList<QRect> areas;
    QScreen *primary = QGuiApplication::primaryScreen();
    // The primary screen comes first, so it is the fallback and wins ties in FitOnScreens.
    if (primary)
        areas.append(primary->availableGeometry());
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        if (screen != primary)
            areas.append(screen->availableGeometry());
    return areas;
}

QRect FitOnScreens(const QRect &wanted, const QSize &minimum, const QList<QRect> &screens, const QMargins &frame)
{
    QRect r(wanted.topLeft(), wanted.size().expandedTo(minimum));
    if (screens.isEmpty())
        return r;

    // The screen that shows most of the window.
    int best = -1;
    qint64 bestShown = 0;
    const QRect framed = r.marginsAdded(frame);
    for (int i = 0; i < screens.size(); ++i) {
        const QRect shown = screens.at(i).intersected(framed);
        const qint64 area = qint64(shown.width()) * shown.height();
        // A strict comparison gives ties to the earlier screen; a window touching no screen leaves
        // best at -1 and is centred on screen 0.
        if (area > bestShown) {
            bestShown = area;
            best = i;
        }
    }
    const QRect area = screens.at(std::max(best, 0));

    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    // The size is capped to what fits inside the frame, then raised back to the minimum, so the
    // minimum wins where both cannot hold.
    r.setSize(r.size().boundedTo(room).expandedTo(minimum));
    QRect f = r.marginsAdded(frame);
    if (best < 0)
        f.moveCenter(area.center());
    // Right and bottom first: a window larger than the screen keeps its
    // top-left corner, and with it the title bar, on the screen.
    if (f.right() > area.right())
        f.moveRight(area.right());
    if (f.bottom() > area.bottom())
        f.moveBottom(area.bottom());
    if (f.left() < area.left())
        f.moveLeft(area.left());
    if (f.top() < area.top())
        f.moveTop(area.top());
    // For a frameless 100×100 window wanted at (1900, 50) on area (0,0,1920×1080), the right edge
    // 1999 is pulled to 1919, giving (1820, 50).
    return f.marginsRemoved(frame);
}

QMargins FrameMargins(const QWidget *window)
{
    const QWindow *handle = window ? window->windowHandle() : nullptr;
    // Before the window has a native handle, for instance before its first show, the margins are
    // zero.
    return handle ? handle->frameMargins() : QMargins();
}

void PlaceAt(QWidget *window, const QRect &wanted)
{
    if (!window)
        return;
    const QRect placed = FitOnScreens(wanted, window->minimumSize(), ScreenAreas(), FrameMargins(window));
    // Set also when unchanged: the window then counts as placed.
    if (placed != window->geometry() || !window->testAttribute(Qt::WA_Moved))
        window->setGeometry(placed);
}

static QString placeKey(const QString &prefix, const char *part)
{
    return prefix + QLatin1Char('_') + QLatin1String(part);
}

void RestorePlace(QWidget *window, const QString &prefix)
{
    if (!window)
        return;
    const QRect current = window->geometry();
    const QSize minimum = window->minimumSize();
    // Keys are prefix, underscore and part, so prefix Editor reads Editor_Height; missing sizes
    // default to the current ones and never drop below the minimum.
    const int height = std::max(minimum.height(), Preferences::IntegerValue(placeKey(prefix, "Height"), current.height()));
    const int width = std::max(minimum.width(), Preferences::IntegerValue(placeKey(prefix, "Width"), current.width()));
    // INT_MIN marks a position never stored; then only the size is restored, and WA_Moved stays
    // unset, so the first show places the window.
    const int left = Preferences::IntegerValue(placeKey(prefix, "Left"), INT_MIN);
    const int top = Preferences::IntegerValue(placeKey(prefix, "Top"), INT_MIN);
    if (left == INT_MIN || top == INT_MIN) {
        window->resize(width, height);
        return;
    }
    PlaceAt(window, QRect(left, top, width, height));
}

void StorePlace(const QWidget *window, const QString &prefix)
{
    if (!window)
        return;
    // The client geometry is stored without the frame, which matches what RestorePlace passes to
    // PlaceAt.
    const QRect g = window->geometry();
    Preferences::SetIntegerValue(placeKey(prefix, "Height"), g.height());
    Preferences::SetIntegerValue(placeKey(prefix, "Width"), g.width());
    Preferences::SetIntegerValue(placeKey(prefix, "Left"), g.left());
    Preferences::SetIntegerValue(placeKey(prefix, "Top"), g.top());
}

void KeepOnScreens(QWidget *window)
{
    if (window)
        PlaceAt(window, window->geometry());
}

void CentreOnScreenOf(QWidget *window, const QWidget *reference)
{
    if (!window)
        return;
    if (!reference)
        reference = frontWindowBesides(window);
    const QScreen *screen = screenOf(reference);
    if (!screen) {
        KeepOnScreens(window);
        return;
    }
    // The frame rectangle is centred on the screen's available area, then the frame is removed for
    // PlaceAt.
    const QRect framed = framedAround(window, screen->availableGeometry().center());
    PlaceAt(window, framed.marginsRemoved(FrameMargins(window)));
}

// Centred over owner; as a sheet, its top at the top of owner's content.
static void placeOver(QWidget *window, const QWidget *owner, bool asSheet)
{
    if (!window)
        return;
    owner = owner ? owner->window() : nullptr;
    // With no owner, the front window's screen is used; with a hidden owner, the owner's own
    // screen is used.
    if (!owner || !owner->isVisible()) {
        CentreOnScreenOf(window, owner);
        return;
    }
    QRect framed = framedAround(window, owner->frameGeometry().center());
    // A sheet's frame top goes to the top of the owner's content area, just below the owner's
    // title bar.
    if (asSheet)
        framed.moveTop(owner->geometry().top());
    PlaceAt(window, framed.marginsRemoved(FrameMargins(window)));
}

void CentreOver(QWidget *window, const QWidget *owner)
{
    placeOver(window, owner, false);
}

void SheetOver(QWidget *window, const QWidget *owner)
{
    placeOver(window, owner, true);
}

}  // namespace WindowPlacement
