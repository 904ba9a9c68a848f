#pragma once

// The Window menu's work: listing windows, Zoom, Minimize, Bring All To Front,
// Next Window and the choice of a window's screen. It keeps the stacking order
// of the application's top-level windows (front first), learned from their
// activation, since the window system gives no portable way to ask.

#include <QList>
#include <QRect>

class QWidget;
class WindowMenuWindow;
class WindowMenuItem;

namespace WindowMenuManager {

// Lists window in the Window menu; returns its entry (nullptr without a Window menu).
WindowMenuItem *Add(QWidget *window);
void Zoom(WindowMenuWindow *window);
void Minimize(QWidget *window);
void BringAllToFront();
void NextWindow();
int FindBestScreen(QWidget *window);
int FindBestScreen(const QRect &window, const QList<QRect> &screens);

// The frame kind of any top-level widget (0 document, 3 floating, 7 global
// floating, 8 sheet, 10 drawer).
int FrameOf(const QWidget *window);
bool IsPassedOver(const QWidget *window);  // floating, sheet or drawer

// Starts following the stacking order (the first window base does it).
void StartTracking();

// Visible top-level windows of the application, front first.
QList<QWidget *> WindowsFrontToBack();
// Moves window to the front of the stacking order (and raises and activates it).
void BringToFront(QWidget *window);

}  // namespace WindowMenuManager
