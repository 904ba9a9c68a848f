/*
 * Turns the widget's mouse, wheel, key, focus and menu events into the canvas's own signals.
 * Handlers answer through a bool pointer, and that answer decides whether Qt treats the event as
 * accepted. A left press counts only when a MouseDown handler claims it. Only then do moves report
 * as drags and does the release reach Event_MouseUp. That is where double clicks are detected, by
 * time and distance.
 */
#include "review/DoubleClickCanvas.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include <cstdlib>

DoubleClickCanvas::DoubleClickCanvas(QWidget *parent) : DoubleBufferCanvas(parent)
{
    setMouseTracking(true);
}

qint64 DoubleClickCanvas::Ticks() const
{
    // One clock is shared by every canvas and starts on the first call. For example, 500 ms after
    // that gives 1000 + 30 = 1030 sixtieths of a second.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // Never 0, so that a first click right after start is not paired with
    // the "no click yet" time.
    return 1000 + clock.elapsed() * 60 / 1000;
}

qint64 DoubleClickCanvas::DoubleClickTicks() const
{
    // Converts the system interval into the same sixtieths, truncating. For example, 400 ms gives
    // 24.
    return qint64(QApplication::doubleClickInterval()) * 60 / 1000;
}

bool DoubleClickCanvas::Event_MouseDown(int x, int y)
{
    bool result = false;
    Q_EMIT MouseDown(x, y, &result);
    return result;
}

void DoubleClickCanvas::Event_MouseUp(int x, int y)
{
    const qint64 now = Ticks();
    // For example, a release at tick 1030 pairs with one at 1010 if the limit is 24 and it lies
    // within 5 pixels on each axis.
    if (lastClickTicks != 0 && now - lastClickTicks <= DoubleClickTicks() && std::abs(x - lastClickX) <= 5
        && std::abs(y - lastClickY) <= 5) {
        // The double-click handler may delete the canvas. If it does, no field is touched
        // afterwards.
        QPointer<DoubleClickCanvas> self(this);
        Q_EMIT doDoubleClick();
        if (!self)
            return;
    }
    // This is recorded even after a double click, so a quick third click pairs with the second.
    lastClickTicks = now;
    lastClickX = x;
    lastClickY = y;
    Q_EMIT MouseUp(x, y);
}

void DoubleClickCanvas::mousePressEvent(QMouseEvent *event)
{
    mTaken = false;
    // The contextual menu comes through contextMenuEvent; no drag begins.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    // When no handler claims the press, it is left to the parent, and the matching move and
    // release events are ignored here.
    mTaken = Event_MouseDown(p.x(), p.y());
    event->setAccepted(mTaken);
}

void DoubleClickCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (mTaken && (event->buttons() & Qt::LeftButton))
        Q_EMIT MouseDrag(p.x(), p.y());
    else if (event->buttons() == Qt::NoButton)
        Q_EMIT MouseMove(p.x(), p.y());
}

void DoubleClickCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!mTaken || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    mTaken = false;
    const QPoint p = event->position().toPoint();
    Event_MouseUp(p.x(), p.y());
}

void DoubleClickCanvas::wheelEvent(QWheelEvent *event)
{
    bool result = false;
    // One wheel notch is 120 units, so a notch away from the user gives a step of -1.
    const QPointF steps = QPointF(event->angleDelta()) / -120.0;
    Q_EMIT MouseWheel(steps.x(), steps.y(), &result);
    event->setAccepted(result);
}

void DoubleClickCanvas::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    bool result = false;
    Q_EMIT ContextualMenu(&menu, event->pos().x(), event->pos().y(), &result);
    event->setAccepted(result);
    if (!result)
        return;
    // The menu runs its own event loop, during which the canvas may be destroyed.
    QPointer<DoubleClickCanvas> self(this);
    QAction *chosen = ShowMenu(menu, event->globalPos());
    if (self)
        Q_EMIT ContextualMenuAction(chosen);
}

QAction *DoubleClickCanvas::ShowMenu(QMenu &menu, const QPoint &screenPoint)
{
    // When PopUp is set, it supplies the chosen action in place of showing the menu.
    if (PopUp)
        return PopUp(menu, screenPoint);
    return menu.exec(screenPoint);
}

void DoubleClickCanvas::keyPressEvent(QKeyEvent *event)
{
    bool result = false;
    Q_EMIT KeyDown(event, &result);
    event->setAccepted(result);
}

void DoubleClickCanvas::focusInEvent(QFocusEvent *event)
{
    DoubleBufferCanvas::focusInEvent(event);
    update();
    Q_EMIT GotFocus();
}
