/*
 * Keeps the thumb and the bound list in step from both sides. Drags and the wheel move the thumb
 * and derive the value from its place. They then scroll the list to row value - 1. When the list
 * scrolls by itself, the connection made in BindListbox calls FollowList, which sets value and
 * thumb from the list's first row. mScrollingList and mTracking stop that connection from
 * answering the scroller's own scrolling or a drag under way. ResizeWidget sizes the thumb; when
 * fitting changes, it hides or shows the scroller and resizes the list.
 */
#include "controls/cScroller.h"

#include "controls/MegaListbox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

const QColor kBackground(0x2B2B2B);
const QColor kTrack(0x252525);
const QColor kBorder(0xC3C3C3);
const QColor kThumb(0xDDDDDD);

}  // namespace

cScroller::cScroller(QWidget *parent) : QWidget(parent) {}

int cScroller::Maximum() const
{
    return MyListBox ? MyListBox->ListCount() + 1 : mMaximum;
}

void cScroller::Maximum(int maximum)
{
    // std::abs(INT_MIN) overflows, so it maps to INT_MAX; other negatives turn positive (-5 gives
    // 5).
    mMaximum = maximum == INT_MIN ? INT_MAX : std::abs(maximum);
    ResizeWidget();
}

int cScroller::RowHeight() const
{
    if (MyListBox && MyListBox->DefaultRowHeight() >= 0)
        return MyListBox->DefaultRowHeight();
    return mRowHeight;
}

void cScroller::ScrollList(int row)
{
    if (!MyListBox)
        return;
    // The list shows its first row for -1 (right after binding).
    mScrollingList = true;
    MyListBox->SetScrollPosition(std::max(0, row));
    mScrollingList = false;
}

void cScroller::Value(int value)
{
    const int previous = mValue;
    mValue = value;
    Q_EMIT ValueChanged(previous, value);
    ScrollList(mValue - 1);
    update();
}

double cScroller::Step() const
{
    const int travel = height() - 12;
    if (travel <= 0)
        return 0;
    // Travel is the height less the 4 and 8 pixels at the band's ends: at height 112 with 51
    // positions, a position is about 1.96 pixels.
    return double(travel) / double(std::max(Maximum(), 1));
}

int cScroller::ValueFromThumb() const
{
    const double step = Step();
    if (step <= 0)
        return 1;
    // The inverse of FollowList's rule: with a step of 2, a thumb at 24 gives 11.
    return static_cast<int>(std::lround((WidgetTop - 4) / step)) + 1;
}

bool cScroller::isWithinOriginalY(int y) const
{
    return std::abs(y - OriginalY) <= 5;
}

bool cScroller::InWidget(int, int y) const
{
    return WidgetTop <= y && y <= WidgetTop + WidgetHeight;
}

void cScroller::ResizeWidget()
{
    const int H = height();
    const int rowHeight = RowHeight();
    const int maximum = Maximum();
    // Without rows or a row height nothing can be measured: all fits.
    double t = HUGE_VAL;
    if (rowHeight > 0 && maximum > 0)
        t = std::max(20.0, (double(H) / rowHeight) / maximum * H);
    if (H < t) {
        // Only a shown-to-hidden change signals and widens the list; the starting thumb height of
        // 40 counts as shown.
        if (WidgetHeight >= 0) {
            Q_EMIT HideScrollBar();
            if (MyListBox) {
                MyListBox->resize(MyListBox->width() + width(), MyListBox->height());
                setVisible(false);
            }
        }
        WidgetHeight = -1;
    } else {
        // Likewise only a hidden-to-shown change narrows the list, so a scroller that starts shown
        // narrows nothing at its first sizing.
        if (WidgetHeight == -1) {
            Q_EMIT ShowScrollBar();
            if (MyListBox) {
                MyListBox->resize(MyListBox->width() - width(), MyListBox->height());
                setVisible(true);
            }
        }
        WidgetHeight = static_cast<int>(t);
    }
    update();
}

bool cScroller::DoMouseWheel(int delta)
{
    return SetValue(WidgetTop + delta);
}

void cScroller::BindListbox(MegaListbox *list)
{
    // Dropping the old connection stops a previously bound list from moving the thumb.
    if (mFollow)
        disconnect(mFollow);
    MyListBox = list;
    if (list)
        mFollow = connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            if (!mScrollingList && !mTracking)
                FollowList();
        });
    // Value 0 scrolls the new list to row 0 (ScrollList clamps -1), and the thumb goes to the top.
    Value(0);
    WidgetTop = 4;
    ResizeWidget();
}

void cScroller::ListRowsChanged()
{
    ResizeWidget();
}

bool cScroller::SetValue(int top)
{
    SetWidgetTop(top);
    Value(ValueFromThumb());
    return true;
}

int cScroller::TopInBand(int top) const
{
    if (top <= 4)
        return 4;
    if (top + WidgetHeight >= height() - 8)
        return height() - 8 - WidgetHeight;
    return top;
}

void cScroller::SetWidgetTop(int top)
{
    if (top != WidgetTop)
        WidgetTop = TopInBand(top);
}

int cScroller::WheelTravel(double notches) const
{
    const double pixels = notches * QApplication::wheelScrollLines() * Step();
    // One notch at 3 lines with a step of 2 gives 6 pixels; with a step of 0.1 it would give 0.3,
    // raised to 1 with the notch's sign.
    const double atLeast = std::copysign(std::max(std::abs(pixels), std::abs(notches)), notches);
    return static_cast<int>(std::lround(atLeast));
}

void cScroller::FollowList()
{
    if (!MyListBox)
        return;
    const int first = MyListBox->ScrollPosition();
    // Set directly, so no ValueChanged and no scrolling back of the list; first row 10 with a step
    // of 2 puts the thumb at 24.
    mValue = first + 1;
    SetWidgetTop(4 + static_cast<int>(std::lround(first * Step())));
    update();
}

void cScroller::redraw(QPainter &g)
{
    const int W = width();
    const int H = height();
    g.fillRect(QRect(0, 0, W, H), kBackground);
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(Qt::NoPen);
    g.setBrush(kTrack);
    g.drawRoundedRect(QRectF(1, 4, W - 2, H - 8), W / 2.0, W / 2.0);
    g.restore();
    g.fillRect(QRect(0, 0, W, 1), kBorder);
    g.fillRect(QRect(0, H - 1, W, 1), kBorder);
    g.fillRect(QRect(W - 1, 0, 1, H), kBorder);
    if (WidgetHeight >= 0) {
        g.save();
        g.setRenderHint(QPainter::Antialiasing, true);
        g.setPen(Qt::NoPen);
        g.setBrush(kThumb);
        const double radius = std::max(0.0, (W - 4) / 2.0);
        g.drawRoundedRect(QRectF(1, WidgetTop, W - 3, WidgetHeight), radius, radius);
        g.restore();
    }
}

void cScroller::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    redraw(g);
}

void cScroller::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const bool hit = event->button() == Qt::LeftButton && InWidget(p.x(), p.y());
    LastY = p.y();
    OriginalY = p.y();
    // A press on the track beside the thumb does nothing: there is no paging.
    mTracking = hit;
    // Anything but a left press on the thumb goes on to the parent.
    event->setAccepted(hit);
}

void cScroller::mouseMoveEvent(QMouseEvent *event)
{
    if (!mTracking) {
        event->ignore();
        return;
    }
    const int y = event->position().toPoint().y();
    const int H = height();
    const int delta = y - LastY;
    const bool stay = (WidgetTop <= 4 && y < WidgetTop + OriginalY)
                      || (H - 8 <= WidgetTop + WidgetHeight && y > WidgetTop + OriginalY);
    if (!stay)
        WidgetTop = TopInBand(WidgetTop + delta);
    mValue = ValueFromThumb();
    Q_EMIT ValueChanged(0, mValue);
    ScrollList(mValue - 1);
    // LastY moves on at every step, held thumb or not, so each delta counts only since the
    // previous move.
    LastY = y;
    update();
}

void cScroller::mouseReleaseEvent(QMouseEvent *event)
{
    mTracking = false;
    event->ignore();
}

void cScroller::wheelEvent(QWheelEvent *event)
{
    // Positive downwards; the parts of a notch that a touchpad reports add up.
    const double pixels = mWheelRest + (-event->angleDelta().y() / 120.0) * QApplication::wheelScrollLines()
                                           * std::max(Step(), 1.0);
    // Truncation toward zero keeps the rest's sign: 8 touchpad units upward at 3 lines and a step
    // of 1 give -0.2 pixel, kept until the parts add up to a whole one.
    const int whole = static_cast<int>(pixels);
    mWheelRest = pixels - whole;
    if (whole != 0)
        DoMouseWheel(whole);
    event->accept();
}
