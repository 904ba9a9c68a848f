#pragma once

// Where a window opens: every window of the program comes up wholly on one
// screen. A stored or default place is checked against the screens' usable
// areas (without panels and docks), always in the device-independent
// coordinates in which Qt gives both window and screen geometry, so that a
// place stored at one display scale is judged correctly at another.
//
// FitOnScreens is the one rule; the other functions apply it to a window:
// - a place that overlaps a screen is moved onto the screen it overlaps most,
//   by the least distance; one that overlaps none (a display that is gone) is
//   centred on the first screen given (the primary one);
// - a size larger than that screen shrinks to it, never below the minimum;
//   a window that cannot fit keeps its top-left corner (and so its title bar)
//   on the screen;
// - the window system's frame (title bar, borders) counts, when it is known.
//
// WindowMenuWindow places each window at its first showing: a window with a
// parent window centred over it (a sheet just below the parent's title bar),
// any other centred on the screen of the frontmost window, unless the window
// was given a place already; and at every showing it keeps the window on a
// screen. Windows with places of their own (a stored place, say) call PlaceAt.

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace WindowPlacement {

// The screens' usable areas, the primary screen first.
QList<QRect> ScreenAreas();

// The content rectangle that puts a window wanted at `wanted` wholly on one of
// `screens` (see above). Without screens, only the minimum size is applied.
QRect FitOnScreens(const QRect &wanted, const QSize &minimum, const QList<QRect> &screens,
                   const QMargins &frame = QMargins());

// The window system's frame around the window's content, when known.
QMargins FrameMargins(const QWidget *window);

// Puts window at wanted (its content rectangle), checked against the screens.
void PlaceAt(QWidget *window, const QRect &wanted);

// A window's size and place kept in the settings between uses, as the
// integers "<prefix>_Height", "_Width", "_Left" and "_Top".
// RestorePlace reads each value with the window's current one as its default
// (a value of another kind counts as none) and puts the window there, checked
// against the screens; without a stored left and top only the size is applied,
// and the window opens where it would have opened. StorePlace stores them (in
// memory; they are saved with the settings).
void RestorePlace(QWidget *window, const QString &prefix);
void StorePlace(const QWidget *window, const QString &prefix);
// Keeps window where it is when that is wholly on a screen.
void KeepOnScreens(QWidget *window);
// Centred on the screen of reference (the primary screen without one).
void CentreOnScreenOf(QWidget *window, const QWidget *reference);
// Centred over owner (as a dialog in front of it); on owner's screen when
// owner is not shown.
void CentreOver(QWidget *window, const QWidget *owner);
// As a sheet: centred across owner, its top at the top of owner's content.
void SheetOver(QWidget *window, const QWidget *owner);

}  // namespace WindowPlacement
