#pragma once

// A drawn vertical scroll bar in the heads-up look for a list whose own
// scroll bars are off. Its value starts at 1 and scrolls the bound list so
// that row value - 1 is at the top; the thumb (the "widget") is sized from
// the list's rows, the row height and the control's height. When every row
// fits, the scroller hides itself and widens the list by its own width; when
// they stop fitting it shows itself and narrows the list again.
//
// The thumb travels from y = 4 to y = height - 8. Every division is guarded:
// no rows, a row height of 0 or a control too short for its thumb never
// divide by zero (the scroller then hides, or its value stays 1).
//
// The thumb also follows the bound list when the list scrolls by itself (keys,
// a removed row), at the place the thumb's own rule gives that first row.

#include <QPointer>
#include <QWidget>

class MegaListbox;

class cScroller : public QWidget
{
    Q_OBJECT
public:
    explicit cScroller(QWidget *parent = nullptr);

    int WidgetHeight = 40;   // thumb height; -1 while hidden because all rows fit
    int WidgetTop = 0;       // y of the thumb's top edge
    int OriginalY = 0;       // y of the last press
    int pagestep = 10;       // stored only

    // Positions: the bound list's rows + 1, or the stored maximum without a list.
    int Maximum() const;
    void Maximum(int maximum);
    int Value() const { return mValue; }
    // Stores the value, raises ValueChanged and scrolls the bound list; the
    // thumb does not move.
    void Value(int value);
    // The bound list's default row height when it has one, else the stored one.
    int RowHeight() const;
    void RowHeight(int height) { mRowHeight = height; }
    MegaListbox *BoundList() const { return MyListBox; }

    // Paints the whole control into g (logical coordinates of the control).
    void redraw(QPainter &g);
    bool isWithinOriginalY(int y) const;
    void ResizeWidget();
    bool DoMouseWheel(int delta);
    void BindListbox(MegaListbox *list);
    void ListRowsChanged();
    bool SetValue(int top);
    void SetWidgetTop(int top);

    // Thumb pixels for a turn of the wheel: the system's lines per notch (3 by
    // default) times one row's travel, at least one pixel per notch.
    int WheelTravel(double notches) const;
    // Places the thumb for the bound list's first visible row.
    void FollowList();

Q_SIGNALS:
    void ValueChanged(int previous, int value);
    void HideScrollBar();
    void ShowScrollBar();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool InWidget(int x, int y) const;
    // The value the thumb's place gives: 1 at the top of its band.
    int ValueFromThumb() const;
    // top moved into the thumb's band (4 to height - 8).
    int TopInBand(int top) const;
    // Thumb travel per position; 0 when the control is too short.
    double Step() const;
    void ScrollList(int row);

    int mMaximum = 0;
    int mValue = 0;
    int LastY = 0;
    int mRowHeight = 0;
    QPointer<MegaListbox> MyListBox;
    QMetaObject::Connection mFollow;
    bool mTracking = false;
    bool mScrollingList = false;
    double mWheelRest = 0;
};
