#include "run/ImageOptimizers.h"

#include "run/OutputFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>

namespace ImageOptimizers {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

quint32 readBE32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

}  // namespace

PNGFacts InspectPNG(const QByteArray &bytes)
{
    PNGFacts facts;
    const qsizetype n = bytes.size();
    if (n < 8 + 8 + 13 || std::memcmp(bytes.constData(), kSignature, 8) != 0)
        return facts;
    qsizetype pos = 8;
    bool sawHeader = false;
    while (pos + 8 <= n) {
        const quint32 length = readBE32(bytes.constData() + pos);
        const char *type = bytes.constData() + pos + 4;
        const qsizetype dataAt = pos + 8;
        if (qint64(length) > qint64(n - dataAt))
            break;
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            sawHeader = true;
            const auto colourType = static_cast<unsigned char>(bytes.at(dataAt + 9));
            facts.hasAlpha = facts.hasAlpha || colourType == 4 || colourType == 6;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            facts.hasAlpha = true;
        } else if (std::memcmp(type, "acTL", 4) == 0) {
            facts.animated = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
            break;  // both chunks of interest come before the image data
        }
        pos = dataAt + qsizetype(length) + 4;
    }
    facts.valid = sawHeader;
    return facts;
}

QImage DecodeUpright(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

QByteArray EncodeJPEG(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qBound(0, quality, 100));
    writer.setOptimizedWrite(true);
    if (!writer.write(image))
        return {};
    return data;
}

bool LooksCompletePNG(const QByteArray &bytes)
{
    static const QByteArray kEnd = QByteArray::fromHex("0000000049454e44ae426082");
    return bytes.size() > 8 + 12 && std::memcmp(bytes.constData(), kSignature, 8) == 0
        && bytes.endsWith(kEnd);
}

}  // namespace ImageOptimizers

namespace mConditions {

qint64 OptimizeJPEGFile(const FolderItem &source, const FolderItem &destination, int quality,
                        bool measureOnly, QString *error)
{
    QFile in(source.path());
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray original = in.readAll();
    in.close();
    const QImage picture = ImageOptimizers::DecodeUpright(original);
    // A JPEG has no transparency: a picture with an alpha channel (a PNG under
    // a .jpg name) would turn opaque.
    if (picture.isNull() || picture.hasAlphaChannel())
        return 0;
    const QByteArray encoded = ImageOptimizers::EncodeJPEG(picture, quality);
    if (encoded.isEmpty())
        return 0;
    if (measureOnly)
        return encoded.size();
    if (qint64(encoded.size()) >= qint64(original.size()))
        return 0;
    if (!OutputFile::WriteBytes(destination.path(), encoded, error))
        return 0;
    OutputFile::FinishOutput(source.path(), destination.path());
    return destination.size();
}

}  // namespace mConditions
