#pragma once

// Re-encoding pictures as JPEG data, and what the run needs to know of a PNG
// before it decides between the PNG optimiser and a conversion to JPEG.

#include "core/FolderItem.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace ImageOptimizers {

struct PNGFacts
{
    bool valid = false;      // signature and header chunk are there
    bool hasAlpha = false;   // an alpha channel or a transparency chunk
    bool animated = false;   // an animation control chunk (APNG)
    // What says how its colours show: whether its samples are grey (colour
    // type 0 or 4), whether it has an sRGB chunk and a gAMA or cHRM chunk,
    // and the data of its iCCP chunk (empty without one).
    bool grey = false;
    bool sRGB = false;
    bool gammaOrChromaticities = false;
    QByteArray iccpChunk;
};

// Reads the chunk list up to the first image data; decodes nothing.
PNGFacts InspectPNG(const QByteArray &bytes);

// The colour profile that a JPEG copy of the PNG described by facts must
// carry to show its colours as a browser shows the PNG's: empty when the
// PNG's colours are sRGB's (no colour chunk, or an sRGB chunk), which a JPEG
// without a profile shows too; otherwise the RGB profile of its iCCP chunk,
// byte for byte. Nothing when no JPEG copy shows them the same: gamma or
// chromaticities without a profile (a JPEG has no place for them), a grey
// profile (the web engine reads one in a JPEG but not in a PNG, other
// browsers in both), a profile that does not fit the picture or cannot be
// read, or an sRGB chunk beside a profile (browsers differ in which counts).
std::optional<QByteArray> JPEGProfileOfPNG(const PNGFacts &facts);

// Puts the ICC profile into the JPEG data, in APP2 segments right after the
// start marker and JFIF segment, in place of any the encoder wrote. False,
// and jpeg unchanged, when it cannot go there: the profile is for another
// number of colour components than the data holds, or it is larger than the
// segments can hold.
bool PutColourProfile(QByteArray &jpeg, const QByteArray &profile);

// What a PNG's row says when it is kept a PNG because no JPEG copy shows its
// colours (JPEGProfileOfPNG gives nothing, or PutColourProfile fails).
QString KeptAsPNGReason();

// Decodes a picture held in memory, turned upright by its EXIF orientation.
// A null image when the bytes are no picture Qt can read.
QImage DecodeUpright(const QByteArray &bytes);

// The picture as JPEG data at quality (0..100), Huffman tables optimised.
// Empty when it cannot be encoded. expectedSize, when known, is room made
// for the data beforehand.
QByteArray EncodeJPEG(const QImage &image, int quality, qsizetype expectedSize = 0);

// The picture held in bytes decoded upright (as DecodeUpright does) and
// encoded again (as EncodeJPEG does), into the same data those two give.
// The pixels are decoded into a block the calling thread keeps for its next
// picture. Empty when the bytes are no picture, the picture has an alpha
// channel, or it cannot be encoded.
QByteArray RecodeJPEG(const QByteArray &bytes, int quality);

// True when the data ends with a complete PNG end chunk (an output cut short
// does not).
bool LooksCompletePNG(const QByteArray &bytes);

// The number of colour components of a JPEG, read from its frame header (SOF
// marker): 1 grey, 3 colour, 4 CMYK or YCCK. 0 when the data holds no frame
// header before its scan.
int JPEGComponents(const QByteArray &bytes);

// Gives the re-encoded JPEG data encoded the colour profile of the JPEG data
// source: source's ICC profile segments, byte for byte, in place of any the
// encoder wrote. The encoder writes only the profiles it can read (none of
// grey pictures), and without its profile a picture shows other colours.
// False when the profile cannot go with the new data, because that holds
// another number of colour components (a grey profile fits grey data
// only); encoded is then unchanged. A source without a profile leaves
// encoded as it is.
bool CarryColourProfile(const QByteArray &source, QByteArray &encoded);

// What a picture's row says when its profile could not go with a
// re-encoded copy (CarryColourProfile is false).
QString ProfileNotCarriedReason();

// Why a JPEG is left exactly as it is instead of being re-encoded, in the
// words the file's row shows; empty when it may be re-encoded. A picture in
// print colours (CMYK or YCCK) is converted to screen colours by each browser
// with its own colour management: no re-encoding keeps what visitors see.
QString WhyKeptAsItIs(const QByteArray &jpeg);

}  // namespace ImageOptimizers

namespace mConditions {

// Re-encodes the picture file source as JPEG at quality. With measureOnly the
// answer is the encoded size and nothing is written. Otherwise the data is
// written to destination only when it is strictly smaller than the source file;
// the answer is then the destination's length (dated like the source), and 0
// when nothing was written (destination untouched). A source that is no
// picture, or a picture with an alpha channel, gives 0. The picture keeps its orientation: the EXIF orientation is
// applied to the pixels, and its colour profile (ImageOptimizers::CarryColourProfile).
// A failed write gives 0 and sets *error. A picture that must stay as it is
// (ImageOptimizers::WhyKeptAsItIs, or a profile that cannot go with the new
// data) gives 0 in both modes and sets *kept to the reason.
qint64 OptimizeJPEGFile(const FolderItem &source, const FolderItem &destination, int quality,
                        bool measureOnly, QString *error = nullptr, QString *kept = nullptr);

}  // namespace mConditions
