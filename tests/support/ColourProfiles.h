#pragma once

// Colour profiles made on the spot for the picture tests: a grey profile as
// the ICC format writes one, and JPEG data carrying a profile as cameras and
// editors store it (APP2 "ICC_PROFILE" segments after the JFIF segment).

#include <QByteArray>
#include <QImage>

namespace testenv {

// An ICC profile (version 2.1, display class) for grey pictures: its tone
// curve is the power gamma, or with gamma 0 the curve of sRGB as a table.
QByteArray GreyProfile(double gamma);

// The profile's bytes as the JPEG data carries them, put back together from
// its APP2 segments; empty when it carries none.
QByteArray ICCProfileOf(const QByteArray &jpeg);

// The JPEG data with profile in APP2 segments of at most pieceSize bytes of
// profile each, right after the start marker and the JFIF segment. Any
// profile the data carried is taken out first.
QByteArray WithICCProfile(const QByteArray &jpeg, const QByteArray &profile, int pieceSize = 65519);

// A grey picture with detail: bands of even greys from dark grey to white,
// with noise, so that a JPEG of it can be made smaller.
QImage GreyBands(int width, int height);

}  // namespace testenv
