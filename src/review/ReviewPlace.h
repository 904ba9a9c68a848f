#pragma once

// Where a review window stands between uses: its height, width, left and top
// as integer settings "<prefix>_Height", "_Width", "_Left" and "_Top".
//
// A stored place is checked against the screens before it is used, by the
// check installed at start-up (the one the main window uses for its own
// place). Without a check, or without a stored left and top, only the size
// is restored and the window system places the window.

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace ReviewPlace {

// Answers the rectangle to use for a wanted one, given the window's minimum size.
using ScreenCheck = std::function<QRect(const QRect &wanted, const QSize &minimum)>;
void SetScreenCheck(ScreenCheck check);

// Applies the stored size and place (each value read with the window's
// current one as its default; a value of another kind counts as none).
void Restore(QWidget *window, const QString &prefix);
// Stores the window's size and place (in memory; saved with the settings).
void Store(const QWidget *window, const QString &prefix);

}  // namespace ReviewPlace
