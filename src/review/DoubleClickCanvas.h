#pragma once

// A drawing surface that recognises double-clicks itself: two mouse-ups
// within the system's double-click interval and at most 5 pixels apart on
// each axis raise doDoubleClick (before the second MouseUp); a third quick
// click counts again. A contextual click never starts a drag and is not
// counted.
//
// Its mouse events reach the holder as signals: MouseDown (answer true to
// take the mouse, so that MouseDrag and MouseUp follow), MouseDrag, MouseUp,
// MouseMove (no button pressed), MouseWheel (in wheel steps, positive down
// and right; answer true when handled), ContextualMenu (fill the menu and
// answer true to show it), ContextualMenuAction (the entry chosen, nullptr
// when none) and KeyDown (answer true when handled; otherwise
// the key goes on to the holder's parents).

#include "controls/DoubleBufferCanvas.h"

#include <QKeyEvent>

#include <functional>

class QAction;
class QMenu;

class DoubleClickCanvas : public DoubleBufferCanvas
{
    Q_OBJECT
public:
    explicit DoubleClickCanvas(QWidget *parent = nullptr);

    // Shows a pop-up menu at a screen point and answers the chosen entry;
    // tests replace it (the default runs the menu).
    static inline std::function<QAction *(QMenu &menu, const QPoint &screenPoint)> PopUp;
    static QAction *ShowMenu(QMenu &menu, const QPoint &screenPoint);

Q_SIGNALS:
    void doDoubleClick();
    void MouseDown(int x, int y, bool *result);
    void MouseUp(int x, int y);
    void MouseDrag(int x, int y);
    void MouseMove(int x, int y);
    void MouseWheel(double deltaX, double deltaY, bool *result);
    void ContextualMenu(QMenu *menu, int x, int y, bool *result);
    void ContextualMenuAction(QAction *chosen);
    void KeyDown(QKeyEvent *event, bool *result);
    void GotFocus();

protected:
    virtual bool Event_MouseDown(int x, int y);
    virtual void Event_MouseUp(int x, int y);
    // Time in ticks (sixtieths of a second); tests replace it.
    virtual qint64 Ticks() const;
    virtual qint64 DoubleClickTicks() const;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

    qint64 lastClickTicks = 0;
    int lastClickX = 0;
    int lastClickY = 0;

private:
    bool mTaken = false;
};
