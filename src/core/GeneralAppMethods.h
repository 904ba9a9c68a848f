#pragma once

// The display scale factor: device pixels per drawing point. Callers compare
// it with 1: above 1 means double-resolution artwork.

class QWindow;

namespace GeneralAppMethods {

// The primary screen's factor; 1.0 when there is no screen.
float ScalingFactor();
// The window's factor; a missing window, or a value outside 1..5, gives the
// primary screen's factor instead.
float ScalingFactor(const QWindow *window);
// The bounds test behind the window form: a factor from 1 to 5 is taken as it
// is, anything else falls back to the primary screen's.
float ScalingFactorWithin(double windowFactor);

}  // namespace GeneralAppMethods
