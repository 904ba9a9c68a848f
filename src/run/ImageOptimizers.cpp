#include "run/ImageOptimizers.h"

#include "platform/LargeBlocks.h"
#include "run/OutputFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <zlib.h>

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
            facts.grey = colourType == 0 || colourType == 4;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            facts.hasAlpha = true;
        } else if (std::memcmp(type, "acTL", 4) == 0) {
            facts.animated = true;
        } else if (std::memcmp(type, "sRGB", 4) == 0) {
            facts.sRGB = true;
        } else if (std::memcmp(type, "gAMA", 4) == 0 || std::memcmp(type, "cHRM", 4) == 0) {
            facts.gammaOrChromaticities = true;
        } else if (std::memcmp(type, "iCCP", 4) == 0) {
            facts.iccpChunk = bytes.mid(dataAt, qsizetype(length));
        } else if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
            break;  // the chunks of interest come before the image data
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

namespace {

// Walks the marker segments of JPEG data up to its scan: visit(marker, at,
// length) for each, at its 0xFF and length as its header gives it (the
// length bytes and what follows), until visit answers false. Stops where
// the data is no JPEG, the image ends, or a marker does not stand where one
// must.
template <typename Visit>
void forEachSegment(const QByteArray &bytes, Visit visit)
{
    const auto *u = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || u[0] != 0xFF || u[1] != 0xD8)
        return;
    qsizetype pos = 2;
    while (pos + 1 < n) {
        if (u[pos] != 0xFF)
            return;  // not a marker where one must stand
        const unsigned char marker = u[pos + 1];
        if (marker == 0xFF) {
            ++pos;  // a fill byte before the marker
            continue;
        }
        // Markers without a segment: the restart markers and TEM.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || pos + 4 > n)
            return;  // the image ends or its scan begins
        const qsizetype length = (qsizetype(u[pos + 2]) << 8) | u[pos + 3];
        if (length < 2 || !visit(marker, pos, length))
            return;
        pos += 2 + length;
    }
}

}  // namespace

int JPEGComponents(const QByteArray &bytes)
{
    const auto *u = reinterpret_cast<const unsigned char *>(bytes.constData());
    int components = 0;
    forEachSegment(bytes, [&](unsigned char marker, qsizetype at, qsizetype length) {
        // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC): length, sample
        // precision, height, width, then the number of components. An ICC
        // profile of print colours may come first, in many segments.
        if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
            return true;
        components = length >= 8 && at + 9 < bytes.size() ? int(u[at + 9]) : 0;
        return false;
    });
    return components;
}

namespace {

// The segments of a JPEG before its scan that hold pieces of an ICC profile
// (APP2, "ICC_PROFILE" and a NUL), each [start, end), in their order; and
// where a segment put right after the start marker and a JFIF segment goes.
struct ProfileSegments
{
    QList<QPair<qsizetype, qsizetype>> spans;
    qsizetype afterJFIF = 2;
};

const QByteArray &profileSegmentName()
{
    static const QByteArray kName("ICC_PROFILE\0", 12);
    return kName;
}

ProfileSegments profileSegments(const QByteArray &bytes)
{
    const QByteArray &kName = profileSegmentName();
    ProfileSegments found;
    forEachSegment(bytes, [&](unsigned char marker, qsizetype at, qsizetype length) {
        if (at + 2 + length > bytes.size())
            return false;
        if (marker == 0xE0 && at == 2)
            found.afterJFIF = at + 2 + length;
        if (marker == 0xE2 && length >= 2 + 14 && bytes.mid(at + 4, kName.size()) == kName)
            found.spans.append({at, at + 2 + length});
        return true;
    });
    return found;
}

// The encoded JPEG data with segments (whole APP2 segments of a profile) in
// place of the profile segments it holds.
void replaceProfileSegments(QByteArray &encoded, const QByteArray &segments)
{
    const ProfileSegments to = profileSegments(encoded);
    QByteArray out;
    out.reserve(encoded.size() + segments.size());
    out.append(encoded.constData(), to.afterJFIF);
    out.append(segments);
    qsizetype copied = to.afterJFIF;
    for (const auto &[start, end] : to.spans) {
        if (start >= copied) {
            out.append(encoded.constData() + copied, start - copied);
            copied = end;
        }
    }
    out.append(encoded.constData() + copied, encoded.size() - copied);
    encoded = std::move(out);
}

// The profile bytes an APP2 segment holds at most, and the segments a
// profile may take (their count is one byte).
constexpr qsizetype kProfilePiece = 65535 - 2 - 14;
constexpr qsizetype kLargestProfile = kProfilePiece * 255;

// The colour components the data a profile describes has, by the colour
// space of its header; 0 for any other space.
int componentsOf(const QByteArray &profile)
{
    const QByteArray space = profile.mid(16, 4);
    if (space == "GRAY")
        return 1;
    if (space == "RGB ")
        return 3;
    if (space == "CMYK")
        return 4;
    return 0;
}

// The ICC profile held in the data of a PNG's iCCP chunk (a name of 1 to 79
// bytes, a NUL, compression method 0 and a zlib stream), when it reads as
// one: its header's size is its length, and its signature is there. Empty
// otherwise, and when it is larger than JPEG data can carry.
QByteArray profileOfICCP(const QByteArray &chunk)
{
    const qsizetype nul = chunk.indexOf('\0');
    if (nul < 1 || nul > 79 || nul + 2 > chunk.size() || chunk.at(nul + 1) != 0)
        return {};
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData() + nul + 2));
    z.avail_in = uInt(chunk.size() - nul - 2);
    QByteArray profile;
    int status = Z_OK;
    // Grown as the stream gives more, never beyond what JPEG data carries.
    while (status == Z_OK && profile.size() <= kLargestProfile) {
        const qsizetype had = profile.size();
        profile.resize(std::min(std::max<qsizetype>(had * 2, 4096), kLargestProfile + 1));
        z.next_out = reinterpret_cast<Bytef *>(profile.data() + had);
        z.avail_out = uInt(profile.size() - had);
        status = inflate(&z, Z_NO_FLUSH);
        profile.resize(profile.size() - qsizetype(z.avail_out));  // a stream cut short: Z_BUF_ERROR
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END || profile.size() < 132 || profile.size() > kLargestProfile
        || readBE32(profile.constData()) != quint32(profile.size()) || profile.mid(36, 4) != "acsp")
        return {};
    return profile;
}

}  // namespace

bool CarryColourProfile(const QByteArray &source, QByteArray &encoded)
{
    const ProfileSegments from = profileSegments(source);
    if (from.spans.isEmpty())
        return true;
    if (JPEGComponents(encoded) != JPEGComponents(source))
        return false;
    QByteArray segments;
    for (const auto &[start, end] : from.spans)
        segments.append(source.constData() + start, end - start);
    replaceProfileSegments(encoded, segments);
    return true;
}

std::optional<QByteArray> JPEGProfileOfPNG(const PNGFacts &facts)
{
    if (facts.iccpChunk.isEmpty()) {
        if (facts.sRGB || !facts.gammaOrChromaticities)
            return QByteArray();
        return std::nullopt;
    }
    if (facts.sRGB || facts.grey)
        return std::nullopt;
    QByteArray profile = profileOfICCP(facts.iccpChunk);
    if (componentsOf(profile) != 3)
        return std::nullopt;
    return profile;
}

bool PutColourProfile(QByteArray &jpeg, const QByteArray &profile)
{
    if (profile.isEmpty() || profile.size() > kLargestProfile || componentsOf(profile) != JPEGComponents(jpeg))
        return false;
    const qsizetype count = (profile.size() + kProfilePiece - 1) / kProfilePiece;
    QByteArray segments;
    segments.reserve(profile.size() + count * (4 + 14));
    for (qsizetype k = 0; k < count; ++k) {
        const QByteArrayView piece = QByteArrayView(profile).sliced(k * kProfilePiece).first(
            std::min(kProfilePiece, profile.size() - k * kProfilePiece));
        const qsizetype length = 2 + 14 + piece.size();
        segments.append("\xff\xe2", 2);
        segments.append(char(length >> 8));
        segments.append(char(length & 0xff));
        segments.append(profileSegmentName());
        segments.append(char(k + 1));
        segments.append(char(count));
        segments.append(piece);
    }
    replaceProfileSegments(jpeg, segments);
    return true;
}

QString ProfileNotCarriedReason()
{
    return QStringLiteral("This picture is kept as it is because its colour profile does not fit a re-compressed "
                          "copy, which would show other colours.");
}

QString KeptAsPNGReason()
{
    return QStringLiteral("This picture stays a PNG because a JPEG copy would show other colours than its colour "
                          "profile or gamma gives.");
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
    QByteArray encoded = ImageOptimizers::RecodeJPEG(original, quality);
    if (encoded.isEmpty())
        return 0;
    if (!ImageOptimizers::CarryColourProfile(original, encoded)) {
        if (kept)
            *kept = ImageOptimizers::ProfileNotCarriedReason();
        return 0;
    }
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
