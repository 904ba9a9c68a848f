/*
 * Forwards SmoothResize unchanged and packs rectangles as four native-order qint16 fields: left
 * 10, top 20, width 100, height 50 give 20, 10, 70, 110.
 */
#include "controls/SmoothWindow.h"


void SmoothWindow::SmoothResize(int widthChange, int heightChange, int unused)
{
    WindowMenuWindow::SmoothResize(widthChange, heightChange, unused);
}

QByteArray SmoothWindow::MakeRect(int left, int top, int width, int height)
{
    const qint16 fields[4] = {static_cast<qint16>(top), static_cast<qint16>(left),
                              static_cast<qint16>(top + height), static_cast<qint16>(left + width)};
    return QByteArray(reinterpret_cast<const char *>(fields), sizeof fields);
}
