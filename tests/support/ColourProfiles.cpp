#include "support/ColourProfiles.h"

#include <QRandomGenerator>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace testenv {

namespace {

void put32(QByteArray &out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xff);
}

void put16(QByteArray &out, quint16 v)
{
    out += char(v >> 8);
    out += char(v & 0xff);
}

quint32 fixed16(double v)
{
    return quint32(qint32(std::lround(v * 65536.0)));
}

void pad(QByteArray &out)
{
    while (out.size() % 4)
        out += '\0';
}

// A profile of the display class in version 2.1 with the connection space
// XYZ: the header and the tag table before the tags themselves, a
// description (name), a white point and a copyright among them.
QByteArray assembleProfile(const char *colourSpace, const QByteArray &name,
                           const std::vector<std::pair<const char *, QByteArray>> &more)
{
    QByteArray desc("desc\0\0\0\0", 8);
    put32(desc, quint32(name.size() + 1));
    desc += name + '\0';
    desc += QByteArray(4 + 4 + 2 + 1 + 67, '\0');  // no Unicode or ScriptCode text
    QByteArray white("XYZ \0\0\0\0", 8);
    put32(white, fixed16(0.9642));
    put32(white, fixed16(1.0));
    put32(white, fixed16(0.8249));
    const QByteArray copyright("text\0\0\0\0No copyright, made by a test\0", 8 + 29);
    std::vector<std::pair<const char *, QByteArray>> tags{{"desc", desc}, {"wtpt", white}};
    tags.insert(tags.end(), more.begin(), more.end());
    tags.emplace_back("cprt", copyright);

    QByteArray table;
    QByteArray data;
    const int tableSize = 4 + 12 * int(tags.size());
    for (const auto &[signature, tag] : tags) {
        table += signature;
        put32(table, quint32(128 + tableSize + data.size()));
        put32(table, quint32(tag.size()));
        data += tag;
        pad(data);
    }
    QByteArray header;
    put32(header, quint32(128 + tableSize + data.size()));
    header += QByteArray(4, '\0');                                  // preferred CMM
    put32(header, 0x02100000);                                      // version 2.1
    header += "mntr" + QByteArray(colourSpace, 4) + "XYZ ";         // class, colour space, connection space
    header += QByteArray("\x07\xe8\0\x01\0\x01\0\0\0\0\0\0", 12);  // 2024-01-01
    header += "acsp";
    header += QByteArray(4 + 4 + 4 + 4 + 8 + 4, '\0');  // platform, flags, maker, model, attributes, intent
    put32(header, fixed16(0.9642));                      // the connection space's illuminant, D50
    put32(header, fixed16(1.0));
    put32(header, fixed16(0.8249));
    header += QByteArray(4 + 16 + 28, '\0');  // creator, profile ID, reserved
    QByteArray count;
    put32(count, quint32(tags.size()));
    return header + count + table + data;
}

}  // namespace

QByteArray GreyProfile(double gamma)
{
    QByteArray curve("curv\0\0\0\0", 8);
    if (gamma > 0) {
        put32(curve, 1);
        put16(curve, quint16(std::lround(gamma * 256.0)));
    } else {
        put32(curve, 1024);
        for (int i = 0; i < 1024; ++i) {
            const double v = i / 1023.0;
            const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            put16(curve, quint16(std::lround(linear * 65535.0)));
        }
    }
    const QByteArray name = gamma > 0 ? QByteArray("Grey, gamma ") + QByteArray::number(gamma) : QByteArray("Grey, sRGB curve");
    return assembleProfile("GRAY", name, {{"kTRC", curve}});
}

QByteArray TableProfile()
{
    // A lut16Type: three channels in and out, a grid of two points a side
    // (the corners of the cube), the identity matrix.
    QByteArray lut("mft2\0\0\0\0\x03\x03\x02\0", 12);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            put32(lut, fixed16(row == column ? 1.0 : 0.0));
    const int entries = 256;
    put16(lut, entries);
    put16(lut, 2);
    for (int channel = 0; channel < 3; ++channel)  // the tone curves, gamma 1.8
        for (int i = 0; i < entries; ++i)
            put16(lut, quint16(std::lround(std::pow(i / double(entries - 1), 1.8) * 65535.0)));
    // The wide primaries of ProPhoto RGB, as D50 XYZ, where 0x8000 is 1.
    const double toXYZ[3][3] = {{0.7977, 0.1352, 0.0313}, {0.2880, 0.7119, 0.0001}, {0.0, 0.0, 0.8249}};
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b)
                for (const auto &row : toXYZ)
                    put16(lut, quint16(std::lround((row[0] * r + row[1] * g + row[2] * b) * 32768.0)));
    for (int channel = 0; channel < 3; ++channel) {
        put16(lut, 0);
        put16(lut, 65535);
    }
    return assembleProfile("RGB ", "RGB as a table", {{"A2B0", lut}});
}

namespace {

// The APP2 segments of a profile, each [offset, end) in the data, with their
// sequence numbers; and where the first segment after the start marker and
// a JFIF segment begins.
struct Segments
{
    std::map<int, QByteArray> pieces;
    QList<QPair<qsizetype, qsizetype>> spans;
    qsizetype insertAt = 2;
};

Segments segmentsOf(const QByteArray &jpeg)
{
    Segments s;
    const auto *u = reinterpret_cast<const unsigned char *>(jpeg.constData());
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && u[pos] == 0xFF && u[pos + 1] != 0xDA) {
        const int marker = u[pos + 1];
        const qsizetype length = (qsizetype(u[pos + 2]) << 8) | u[pos + 3];
        if (marker == 0xE0 && pos == 2)
            s.insertAt = pos + 2 + length;
        if (marker == 0xE2 && length >= 16 && jpeg.mid(pos + 4, 12) == QByteArray("ICC_PROFILE\0", 12)) {
            s.pieces[u[pos + 16]] = jpeg.mid(pos + 18, length - 16);
            s.spans.append({pos, pos + 2 + length});
        }
        pos += 2 + length;
    }
    return s;
}

}  // namespace

QByteArray ICCProfileOf(const QByteArray &jpeg)
{
    QByteArray profile;
    for (const auto &[sequence, piece] : segmentsOf(jpeg).pieces)
        profile += piece;
    return profile;
}

QByteArray WithICCProfile(const QByteArray &jpeg, const QByteArray &profile, int pieceSize)
{
    const Segments s = segmentsOf(jpeg);
    QByteArray out = jpeg;
    for (qsizetype k = s.spans.size(); k-- > 0;)
        out.remove(s.spans[k].first, s.spans[k].second - s.spans[k].first);
    QByteArray segments;
    const int count = int((profile.size() + pieceSize - 1) / pieceSize);
    for (int k = 0; k < count; ++k) {
        const QByteArray piece = profile.mid(qsizetype(k) * pieceSize, pieceSize);
        segments += "\xff\xe2";
        put16(segments, quint16(2 + 14 + piece.size()));
        segments += QByteArray("ICC_PROFILE\0", 12);
        segments += char(k + 1);
        segments += char(count);
        segments += piece;
    }
    out.insert(s.insertAt, segments);
    return out;
}

QImage GreyBands(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    QRandomGenerator random(7);
    const int bands = 16;
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int band = x * bands / width;
            const int noise = int(random.bounded(9)) - 4;
            line[x] = uchar(qBound(0, 24 + band * 231 / (bands - 1) + (y % 8 < 4 ? noise : 0), 255));
        }
    }
    return image;
}

QImage ColourBands(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(11);
    const int bands = 16;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int band = x * bands / width;
            const int noise = y % 8 < 4 ? int(random.bounded(9)) - 4 : 0;
            const QColor c = QColor::fromHsv(band * 360 / bands, 60 + (band % 4) * 60, 90 + (band % 3) * 70 + noise);
            line[x] = c.rgb();
        }
    }
    return image;
}

namespace {

// A PNG chunk: its length, its type and data, and their CRC.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk;
    put32(chunk, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    quint32 crc = 0xffffffffu;
    for (const char c : body) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put32(chunk, ~crc);
    return chunk;
}

constexpr qsizetype kAfterHeader = 8 + 8 + 13 + 4;  // the signature and the header chunk

}  // namespace

QByteArray WithPNGChunk(const QByteArray &png, const char *type, const QByteArray &data)
{
    QByteArray out = png;
    out.insert(kAfterHeader, pngChunk(type, data));
    return out;
}

QByteArray AsPaletteOfGreys(const QByteArray &greyPNG)
{
    // One byte a pixel either way: the grey levels become the indexes of a
    // palette that holds every grey level.
    QByteArray header = greyPNG.mid(16, 13);
    header[9] = 3;
    QByteArray palette;
    for (int level = 0; level < 256; ++level)
        palette += QByteArray(3, char(level));
    return greyPNG.left(8) + pngChunk("IHDR", header) + pngChunk("PLTE", palette) + greyPNG.mid(kAfterHeader);
}

QByteArray ICCPChunkData(const QByteArray &profile)
{
    // qCompress puts the length before the zlib stream that PNG holds.
    return QByteArray("ICC profile\0\0", 13) + qCompress(profile).mid(4);
}

QByteArray GammaChunkData(double exponent)
{
    QByteArray data;
    put32(data, quint32(std::lround(exponent * 100000.0)));
    return data;
}

QByteArray WideChromaticitiesChunkData()
{
    QByteArray data;
    for (const double v : {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06})
        put32(data, quint32(std::lround(v * 100000.0)));
    return data;
}

}  // namespace testenv
