#pragma once

// Drawing helpers shared by the custom-drawn controls.

#include <QColor>

class QPainter;
class QPaintDevice;

namespace mGraphics {

// Vertical two-colour gradient: fills the lines top, top + 1, ..., top + height
// (height + 1 lines, both ends included), each from x1 to x2 inclusive, with a
// per-channel linear blend from startColor on the first line to endColor on
// the last. Every line is a one-unit-high filled rectangle, so the result is
// crisp at any device pixel ratio. A height of 0 fills the single line top in
// startColor; a negative height fills nothing. The painter's pen is left in
// the colour of the last line drawn.
void gradient(QPainter &g, int x1, int x2, int top, int height,
              const QColor &startColor, const QColor &endColor);

// Short form: the long form with x1 = -1 and x2 = the logical width of the
// painter's device plus 5.
void gradient(QPainter &g, int top, int height,
              const QColor &startColor, const QColor &endColor);

// The colour of line i (0 = top, height = bottom) of a gradient of the given
// height, as the fill above computes it.
QColor blend(const QColor &startColor, const QColor &endColor, int i, int height);

// The width of a paint device in drawing units (device pixels divided by the
// device pixel ratio for pictures; a widget's own width for widgets).
int logicalWidth(const QPaintDevice *device);

}  // namespace mGraphics
