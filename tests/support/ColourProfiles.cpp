#include "support/ColourProfiles.h"

#include <QRandomGenerator>

#include <cmath>
#include <map>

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

}  // namespace

QByteArray GreyProfile(double gamma)
{
    // The tags: description, white point, tone curve, copyright.
    QByteArray desc("desc\0\0\0\0", 8);
    const QByteArray name = gamma > 0 ? QByteArray("Grey, gamma ") + QByteArray::number(gamma) : QByteArray("Grey, sRGB curve");
    put32(desc, quint32(name.size() + 1));
    desc += name + '\0';
    desc += QByteArray(4 + 4 + 2 + 1 + 67, '\0');  // no Unicode or ScriptCode text
    QByteArray white("XYZ \0\0\0\0", 8);
    put32(white, fixed16(0.9642));
    put32(white, fixed16(1.0));
    put32(white, fixed16(0.8249));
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
    QByteArray copyright("text\0\0\0\0No copyright, made by a test\0", 8 + 29);
    const QByteArray *tags[] = {&desc, &white, &curve, &copyright};
    const char *signatures[] = {"desc", "wtpt", "kTRC", "cprt"};

    QByteArray table;
    QByteArray data;
    const int tableSize = 4 + 4 * 12;
    for (int k = 0; k < 4; ++k) {
        table += signatures[k];
        put32(table, quint32(128 + tableSize + data.size()));
        put32(table, quint32(tags[k]->size()));
        data += *tags[k];
        pad(data);
    }
    QByteArray header;
    put32(header, quint32(128 + tableSize + data.size()));
    header += QByteArray(4, '\0');           // preferred CMM
    put32(header, 0x02100000);               // version 2.1
    header += "mntrGRAYXYZ ";                // class, colour space, connection space
    header += QByteArray("\x07\xe8\0\x01\0\x01\0\0\0\0\0\0", 12);  // 2024-01-01
    header += "acsp";
    header += QByteArray(4 + 4 + 4 + 4 + 8 + 4, '\0');  // platform, flags, maker, model, attributes, intent
    put32(header, fixed16(0.9642));          // the connection space's illuminant, D50
    put32(header, fixed16(1.0));
    put32(header, fixed16(0.8249));
    header += QByteArray(4 + 16 + 28, '\0');  // creator, profile ID, reserved
    QByteArray count;
    put32(count, 4);
    return header + count + table + data;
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

}  // namespace testenv
