#pragma once

// Where a review window stands between uses: its height, width, left and top
// as integer settings "<prefix>_Height", "_Width", "_Left" and "_Top".
//
// A stored place is checked against the screens before it is used (the rule
// every window of the program follows). Without a stored left and top, only
// the size is restored and the window opens where windows open by default.

#include <QString>

class QWidget;

namespace ReviewPlace {

// Applies the stored size and place (each value read with the window's
// current one as its default; a value of another kind counts as none).
void Restore(QWidget *window, const QString &prefix);
// Stores the window's size and place (in memory; saved with the settings).
void Store(const QWidget *window, const QString &prefix);

}  // namespace ReviewPlace
