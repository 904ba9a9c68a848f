#include "run/ImageOptimizers.h"

#include "platform/LargeBlocks.h"
#include "run/OutputFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <cstdlib>
#include <cstring>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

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

QByteArray EncodeJPEG(const QImage &image, int quality, qsizetype expectedSize)
{
    if (image.isNull())
        return {};
    QByteArray data;
    if (expectedSize > 0)
        data.reserve(expectedSize);
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qBound(0, quality, 100));
    writer.setOptimizedWrite(true);
    if (!writer.write(image))
        return {};
    return data;
}

namespace {

// The pixels of the pictures a worker decodes, kept for its next picture:
// a photograph's pixels take tens of megabytes, and fresh memory is fetched
// page by page on first touch, which costs more than decoding into it, the
// more so the more workers fetch at once. The block only grows; it goes when
// the worker's thread ends.
class PixelBlock
{
public:
    PixelBlock() = default;
    PixelBlock(const PixelBlock &) = delete;
    PixelBlock &operator=(const PixelBlock &) = delete;
    ~PixelBlock() { release(); }

    // Room for bytes, or nullptr when none can be had.
    uchar *get(size_t bytes)
    {
        if (bytes <= m_size)
            return m_data;
        release();
        constexpr size_t kHuge = 2 * 1024 * 1024;
        const size_t size = (bytes + kHuge - 1) & ~(kHuge - 1);
#ifdef Q_OS_LINUX
        void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        platform::LargeBlocks::Advise(p, qsizetype(size));
#else
        void *p = std::malloc(size);
        if (!p)
            return nullptr;
#endif
        m_data = static_cast<uchar *>(p);
        m_size = size;
        return m_data;
    }

private:
    void release()
    {
        if (!m_data)
            return;
#ifdef Q_OS_LINUX
        ::munmap(m_data, m_size);
#else
        std::free(m_data);
#endif
        m_data = nullptr;
        m_size = 0;
    }

    uchar *m_data = nullptr;
    size_t m_size = 0;
};

// Bytes per line as QImage lays out a picture of this width and format.
qsizetype lineBytes(int width, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return ((qsizetype(width) * depth + 31) >> 5) << 2;
}

}  // namespace

QByteArray RecodeJPEG(const QByteArray &bytes, int quality)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The reader decodes into a picture that has its size and format, and
    // makes a new one otherwise: the worker's block serves as that picture.
    // The picture is a new object each time, so nothing of the last one's
    // settings (resolution, texts, colour space) carries over.
    // The reader checks its allocation limit only when it makes a picture of
    // its own, so the block is used only for pictures within that limit; a
    // larger one takes the plain path and is refused as a plain decode is,
    // and a forged header never makes the worker map a huge block.
    QImage picture;
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (!size.isEmpty() && (format == QImage::Format_RGB32 || format == QImage::Format_Grayscale8)) {
        const qsizetype perLine = lineBytes(size.width(), format);
        const qsizetype limit = qsizetype(QImageReader::allocationLimit()) << 20;
        // perLine * height <= limit, without the product overflowing.
        if (limit == 0 || perLine <= limit / size.height()) {
            static thread_local PixelBlock block;
            if (uchar *pixels = block.get(size_t(perLine) * size_t(size.height())))
                picture = QImage(pixels, size.width(), size.height(), perLine, format);
        }
    }
    if (!reader.read(&picture))
        return {};
    // A JPEG has no transparency: a picture with an alpha channel (a PNG under
    // a .jpg name) would turn opaque.
    if (picture.isNull() || picture.hasAlphaChannel())
        return {};
    return EncodeJPEG(picture, quality, bytes.size());
}

bool LooksCompletePNG(const QByteArray &bytes)
{
    static const QByteArray kEnd = QByteArray::fromHex("0000000049454e44ae426082");
    return bytes.size() > 8 + 12 && std::memcmp(bytes.constData(), kSignature, 8) == 0
        && bytes.endsWith(kEnd);
}

int JPEGComponents(const QByteArray &bytes)
{
    const auto *u = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || u[0] != 0xFF || u[1] != 0xD8)
        return 0;
    qsizetype pos = 2;
    while (pos + 1 < n) {
        if (u[pos] != 0xFF)
            return 0;  // not a marker where one must stand
        const unsigned char marker = u[pos + 1];
        if (marker == 0xFF) {
            ++pos;  // a fill byte before the marker
            continue;
        }
        pos += 2;
        // Markers without a segment: the restart markers and TEM.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (marker == 0xD9 || marker == 0xDA || pos + 2 > n)
            return 0;  // the image ends or its scan begins before any frame header
        const qsizetype length = (qsizetype(u[pos]) << 8) | u[pos + 1];
        if (length < 2)
            return 0;
        // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC): length, sample
        // precision, height, width, then the number of components.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return length >= 8 && pos + 7 < n ? int(u[pos + 7]) : 0;
        pos += length;  // an ICC profile of print colours may come first, in many segments
    }
    return 0;
}

QString WhyKeptAsItIs(const QByteArray &jpeg)
{
    if (JPEGComponents(jpeg) == 4)
        return QStringLiteral("This picture is kept as it is because its colours are stored for print (CMYK). "
                              "Each browser turns such colours into screen colours in its own way, so a "
                              "re-compressed copy would not look the same.");
    return {};
}

}  // namespace ImageOptimizers

namespace mConditions {

qint64 OptimizeJPEGFile(const FolderItem &source, const FolderItem &destination, int quality,
                        bool measureOnly, QString *error, QString *kept)
{
    QFile in(source.path());
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray original = in.readAll();
    in.close();
    if (const QString why = ImageOptimizers::WhyKeptAsItIs(original); !why.isEmpty()) {
        if (kept)
            *kept = why;
        return 0;
    }
    const QByteArray encoded = ImageOptimizers::RecodeJPEG(original, quality);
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
