#pragma once

#include "controls/WindowMenuWindow.h"

#include <QByteArray>

// The publishing window's base: a WindowMenuWindow with a builder of the
// 8-byte rectangle record (top, left, bottom, right as 16-bit integers).
class SmoothWindow : public WindowMenuWindow
{
    Q_OBJECT
public:
    using WindowMenuWindow::WindowMenuWindow;

    void SmoothResize(int widthChange, int heightChange, int unused) override;
    static QByteArray MakeRect(int left, int top, int width, int height);
    // The title-bar buttons stay as they are.
    void MinimizeButton(bool) {}
    using WindowMenuWindow::MinimizeButton;
};
