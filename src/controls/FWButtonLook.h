#pragma once

// The pictures of the two heads-up buttons (the capsule push button and the
// menu button that hangs from the top of its area): each state's picture is
// rendered from the caption, the control's size in points and the scale
// factor, so that it is crisp on a double-resolution display. Rendering
// happens only when a button opens, gets a caption or a width; painting draws
// a ready picture.

#include <QImage>
#include <QString>

namespace FWButtonLook {

enum class State { Normal, Pressed, Disabled };
enum class Shape { Capsule, HangingMenu };

// One state picture: Integer(max(points, 1) x scale) pixels on each side.
// The caption is 11 points at any scale, bold, white, centred, shortened in
// the middle (measured bold) when it is too wide (the normal picture 8
// pixels earlier).
// defaultFont draws the caption in a new picture's font instead of textFont.
QImage Render(State state, Shape shape, const QSize &points, double scale, const QString &caption,
              const QString &textFont, bool defaultFont = false);

// The family behind a font name: "System" and "SmallSystem" (any letter case)
// or an empty name are the application's user-interface font.
QString FontFamily(const QString &textFont);

}  // namespace FWButtonLook
