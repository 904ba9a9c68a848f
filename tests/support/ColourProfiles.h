#pragma once

// Colour profiles made on the spot for the picture tests: a grey profile as
// the ICC format writes one, JPEG data carrying a profile as cameras and
// editors store it (APP2 "ICC_PROFILE" segments after the JFIF segment), and
// PNG data with colour chunks (iCCP, gAMA, cHRM, sRGB).

#include <QByteArray>
#include <QImage>

namespace testenv {

// An ICC profile (version 2.1, display class) for grey pictures: its tone
// curve is the power gamma, or with gamma 0 the curve of sRGB as a table.
QByteArray GreyProfile(double gamma);

// An ICC profile for RGB pictures that gives their colours as a table (an
// A2B0 tag, as many version 4 profiles and those of scanners and cameras
// do): the wide primaries of ProPhoto RGB behind tone curves of gamma 1.8.
// Qt reads no such profile.
QByteArray TableProfile();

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

// The same in colour: bands of many hues and lightnesses.
QImage ColourBands(int width, int height);

// The PNG data with a chunk of type (four letters) and data put in right
// after its header chunk.
QByteArray WithPNGChunk(const QByteArray &png, const char *type, const QByteArray &data);

// A grey PNG of 8 bits a sample (Qt writes one of a Grayscale8 picture)
// written as a palette of greys instead: colour samples as the PNG tells it,
// grey pixels when decoded.
QByteArray AsPaletteOfGreys(const QByteArray &greyPNG);

// The data of a PNG's iCCP chunk that holds profile.
QByteArray ICCPChunkData(const QByteArray &profile);

// The data of a PNG's gAMA chunk: the picture's samples are its light to
// the power of exponent (1/2.2 for the common gamma of 2.2).
QByteArray GammaChunkData(double exponent);

// The data of a PNG's cHRM chunk with the wide primaries of Adobe RGB and
// the white of daylight (D65).
QByteArray WideChromaticitiesChunkData();

}  // namespace testenv
