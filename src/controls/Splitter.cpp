/*
 * Turns mouse drags into moves of the bar and of the sibling widgets beside it. A press stores an
 * anchor, and each move while pressed calls DragTo, which clamps the step against the window's
 * edges, passes it to VerticalSplit or HorizontalSplit, then emits Split. Open is emitted once, at
 * the first show or through EnsureOpened.
 */
#include "controls/Splitter.h"

#include "controls/mGraphics.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>

Splitter::Splitter(QWidget *parent) : QWidget(parent) {}

void Splitter::EnsureOpened()
{
    // mOpened keeps Open to a single emission however often the bar is shown.
    if (mOpened)
        return;
    mOpened = true;
    PickCursor();
    Q_EMIT Open();
}

void Splitter::showEvent(QShowEvent *event)
{
    EnsureOpened();
    QWidget::showEvent(event);
}

void Splitter::PickCursor()
{
    setCursor(IsVertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
}

void Splitter::enterEvent(QEnterEvent *event)
{
    PickCursor();
    QWidget::enterEvent(event);
}

bool Splitter::IsAvoidControl(const QWidget *control) const
{
    for (const QPointer<QWidget> &w : AvoidControls)
        if (w == control)
            return true;
    return false;
}

bool Splitter::DontAdjustWidthForVertical(const QWidget *control)
{
    // A scroll bar taller than wide keeps its width when a vertical bar moves; it is only shifted.
    return qobject_cast<const QScrollBar *>(control) && control->width() < control->height();
}

bool Splitter::IsProgressWheel(const QWidget *control)
{
    // A busy indicator: a progress bar without a range.
    auto *bar = qobject_cast<const QProgressBar *>(control);
    return bar && bar->minimum() == 0 && bar->maximum() == 0;
}

void Splitter::PressAt(int x, int y)
{
    mXAnchor = x;
    mYAnchor = y;
}

void Splitter::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    PressAt(p.x(), p.y());
    mPressed = true;
    event->accept();
}

void Splitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!mPressed)
        return;
    const QPoint p = event->position().toPoint();
    DragTo(p.x(), p.y());
}

void Splitter::mouseReleaseEvent(QMouseEvent *)
{
    mPressed = false;
}

void Splitter::DragTo(int x, int y)
{
    QWidget *win = window();
    // The bounds hold in the window's coordinates, whatever container holds the bar.
    const QPoint inWindow = win && win != this ? mapTo(win, QPoint(0, 0)) : pos();
    if (IsVertical()) {
        // The bar moves with each step, so the pointer in its own coordinates returns near the
        // anchor, and delta is the distance since the last step.
        int delta = x - mXAnchor;
        // Minimum bounds the bar's leading edge: at x 20 with Minimum 10, a delta of -30 becomes
        // -10.
        if (inWindow.x() + delta < Minimum)
            delta = Minimum - inWindow.x();
        const int ww = win ? win->width() : 0;
        // Maximum is a margin from the window's far edge: window width 500, Maximum 100, bar at
        // 350 and 5 wide, a delta of 100 becomes 45, leaving the bar's right edge at 400.
        if (ww - Maximum < inWindow.x() + width() + delta)
            delta = ww - Maximum - inWindow.x() - width();
        VerticalSplit(delta);
    } else {
        int delta = y - mYAnchor;
        if (inWindow.y() + delta < Minimum)
            delta = Minimum - inWindow.y();
        const int wh = win ? win->height() : 0;
        if (wh - Maximum < inWindow.y() + height() + delta)
            delta = wh - Maximum - inWindow.y() - height();
        HorizontalSplit(delta);
    }
    Q_EMIT Split();
}

QList<QWidget *> Splitter::Neighbours() const
{
    QList<QWidget *> out;
    QWidget *parent = parentWidget();
    if (!parent)
        return out;
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // Only siblings under the same parent count; separate windows and AvoidControls are never
        // moved or resized.
        if (w && w != this && !w->isWindow() && !IsAvoidControl(w))
            out.append(w);
    }
    return out;
}

// Sizes never go below zero, however far the bar travels.
void Splitter::VerticalSplit(int delta)
{
    for (QWidget *c : Neighbours()) {
        QRect g = c->geometry();
        // Only widgets lying wholly within the bar's vertical extent take part.
        if (!(g.top() >= y() && g.top() + g.height() <= y() + height()))
            continue;
        // Widgets right of the bar shift by delta and shrink by it, so their right edge stays put;
        // those left of it grow, keeping their left edge.
        if (g.left() > x()) {
            if (!DontAdjustWidthForVertical(c))
                g.setWidth(std::max(0, g.width() - delta));
            g.moveLeft(g.left() + delta);
        } else if (DontAdjustWidthForVertical(c)) {
            g.moveLeft(g.left() + delta);
        } else {
            g.setWidth(std::max(0, g.width() + delta));
        }
        c->setGeometry(g);
    }
    move(x() + delta, y());
}

void Splitter::HorizontalSplit(int delta)
{
    for (QWidget *c : Neighbours()) {
        QRect g = c->geometry();
        if (!(g.left() >= x() && g.left() + g.width() <= x() + width()))
            continue;
        // Widgets below shift down and shrink, keeping their bottom edge, except a busy indicator,
        // which keeps its height; widgets above grow.
        if (g.top() > y()) {
            if (!IsProgressWheel(c))
                g.setHeight(std::max(0, g.height() - delta));
            g.moveTop(g.top() + delta);
        } else {
            g.setHeight(std::max(0, g.height() + delta));
        }
        c->setGeometry(g);
    }
    move(x(), y() + delta);
}

void Splitter::DrawHandlePoint(QPainter &g, int x, int y)
{
    g.fillRect(x, y, 1, 1, QColor(0x33, 0x33, 0x33));
    g.fillRect(x + 1, y + 1, 1, 1, QColor(0xFF, 0xFF, 0xFF));
}

void Splitter::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    const int W = width(), H = height();
    if (!DrawTransparent) {
        mGraphics::gradient(g, 1, H - 2, QColor(0xFA, 0xFA, 0xFA), QColor(0xDF, 0xDF, 0xDF));
        g.setPen(QColor(0xA5, 0xA5, 0xA5));
        g.drawLine(0, 0, W, 0);
        g.drawLine(0, H - 1, W, H - 1);
    }
    if (isActiveWindow() && isEnabled()) {
        // Five dots four pixels apart run along the bar's long axis, each a dark pixel with a
        // white one below and to the right.
        const int cx = static_cast<int>(W / 2.0), cy = static_cast<int>(H / 2.0);
        DrawHandlePoint(g, cx, cy);
        if (IsVertical()) {
            for (int d : {-4, -8, 4, 8})
                DrawHandlePoint(g, cx, cy + d);
        } else {
            for (int d : {4, 8, -4, -8})
                DrawHandlePoint(g, cx + d, cy);
        }
    }
}
