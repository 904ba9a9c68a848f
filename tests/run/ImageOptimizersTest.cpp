#include "RunTestSupport.h"
#include "support/TestEnv.h"

#include "run/ImageOptimizers.h"
#include "run/PNGVollard.h"
#include "support/ColourProfiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QScopeGuard>

#include <optional>
#include <thread>
#include <vector>

using namespace runtest;

namespace {

QDateTime mtime(const QString &path) { return QFileInfo(path).lastModified(); }

void setOldDate(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
}

// A stand-in for the optimiser that misbehaves on purpose.
QString fakeOptimizer(const QString &name, const QByteArray &script)
{
    const QString path = testenv::writeFile(testenv::makeDir(name) + QStringLiteral("/optipng"),
                                            "#!/bin/sh\n" + script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

TEST(PNGFactsTest, TellsAlphaTransparencyAndAnimationApart)
{
    const QImage rgb = photo(16, 16, false);
    const QImage argb = photo(16, 16, true);
    QImage palette = rgb.convertToFormat(QImage::Format_Indexed8);
    QImage paletteWithClear = palette;
    paletteWithClear.setColor(0, qRgba(0, 0, 0, 0));

    struct Case { const char *name; QByteArray bytes; bool valid, alpha, animated; };
    const Case cases[] = {
        {"rgb", encode(rgb, "png"), true, false, false},
        {"rgba", encode(argb, "png"), true, true, false},
        {"palette", encode(palette, "png"), true, false, false},
        {"palette with a clear entry", encode(paletteWithClear, "png"), true, true, false},
        {"animated", animatedPNG(rgb), true, false, true},
        {"jpeg", encode(rgb, "jpeg"), false, false, false},
        {"cut short", encode(rgb, "png").left(20), false, false, false},
    };
    for (const Case &c : cases) {
        const ImageOptimizers::PNGFacts facts = ImageOptimizers::InspectPNG(c.bytes);
        EXPECT_EQ(facts.valid, c.valid) << c.name;
        EXPECT_EQ(facts.hasAlpha, c.alpha) << c.name;
        EXPECT_EQ(facts.animated, c.animated) << c.name;
    }
    EXPECT_TRUE(ImageOptimizers::LooksCompletePNG(encode(rgb, "png")));
    const QByteArray png = encode(rgb, "png");
    EXPECT_FALSE(ImageOptimizers::LooksCompletePNG(png.left(png.size() - 5)));
}

// A JPEG copy of a PNG shows its colours only where a profile in the JPEG
// says what the PNG's chunks say: nothing for sRGB's colours, the PNG's own
// RGB profile byte for byte. Gamma and chromaticities have no place in a
// JPEG, a browser reads a grey profile in a JPEG but not in a PNG, and a
// profile that does not fit or cannot be read is read by no browser the same
// way in both: such a PNG has no JPEG copy.
TEST(PNGFactsTest, AJPEGCopyCarriesThePNGsColoursOrThereIsNone)
{
    using testenv::ICCPChunkData;
    using testenv::WithPNGChunk;
    const QByteArray colour = encode(photo(32, 32, false), "png");
    const QByteArray grey = encode(testenv::GreyBands(32, 32), "png");
    const QByteArray table = testenv::TableProfile();
    const QByteArray srgb = WithPNGChunk(WithPNGChunk(colour, "gAMA", testenv::GammaChunkData(1 / 2.2)), "sRGB",
                                         QByteArray(1, '\0'));
    QByteArray wrongLength = table;
    wrongLength[3] = char(wrongLength[3] + 1);
    QByteArray brokenStream = ICCPChunkData(table);
    brokenStream.chop(9);
    QByteArray otherMethod = ICCPChunkData(table);
    otherMethod[12] = 1;
    struct Case
    {
        const char *name;
        QByteArray png;
        std::optional<QByteArray> profile;
    };
    const Case cases[] = {
        {"no colour chunk", colour, QByteArray()},
        {"grey, no colour chunk", grey, QByteArray()},
        {"sRGB with its gamma", srgb, QByteArray()},
        {"an RGB profile", WithPNGChunk(colour, "iCCP", ICCPChunkData(table)), table},
        {"an RGB profile and a gamma it overrides",
         WithPNGChunk(WithPNGChunk(colour, "iCCP", ICCPChunkData(table)), "gAMA", testenv::GammaChunkData(1.0)), table},
        {"gamma", WithPNGChunk(colour, "gAMA", testenv::GammaChunkData(1 / 2.2)), std::nullopt},
        {"chromaticities", WithPNGChunk(colour, "cHRM", testenv::WideChromaticitiesChunkData()), std::nullopt},
        {"grey, gamma", WithPNGChunk(grey, "gAMA", testenv::GammaChunkData(1 / 1.8)), std::nullopt},
        {"grey, a grey profile", WithPNGChunk(grey, "iCCP", ICCPChunkData(testenv::GreyProfile(1.0))), std::nullopt},
        {"grey, an RGB profile", WithPNGChunk(grey, "iCCP", ICCPChunkData(table)), std::nullopt},
        {"colour, a grey profile", WithPNGChunk(colour, "iCCP", ICCPChunkData(testenv::GreyProfile(1.0))), std::nullopt},
        {"sRGB beside a profile", WithPNGChunk(srgb, "iCCP", ICCPChunkData(table)), std::nullopt},
        {"a profile whose length is not its size", WithPNGChunk(colour, "iCCP", ICCPChunkData(wrongLength)), std::nullopt},
        {"a profile cut short", WithPNGChunk(colour, "iCCP", brokenStream), std::nullopt},
        {"a profile of an unknown compression", WithPNGChunk(colour, "iCCP", otherMethod), std::nullopt},
    };
    for (const Case &c : cases) {
        const ImageOptimizers::PNGFacts facts = ImageOptimizers::InspectPNG(c.png);
        ASSERT_TRUE(facts.valid) << c.name;
        EXPECT_EQ(ImageOptimizers::JPEGProfileOfPNG(facts), c.profile) << c.name;
    }

    // Put into JPEG data in place of the encoder's own, in pieces where it is
    // larger than a segment holds.
    QImage wide = photo(64, 64, false);
    wide.setColorSpace(QColorSpace::ProPhotoRgb);
    QByteArray jpeg = encode(wide, "jpeg", 70);
    ASSERT_FALSE(testenv::ICCProfileOf(jpeg).isEmpty()) << "the encoder writes the profile it has";
    const QByteArray large = table + QByteArray(150000, 'x');
    ASSERT_TRUE(ImageOptimizers::PutColourProfile(jpeg, large));
    EXPECT_EQ(testenv::ICCProfileOf(jpeg), large);
    EXPECT_EQ(jpeg.count(QByteArray("ICC_PROFILE\0", 12)), 3);
    EXPECT_EQ(ImageOptimizers::JPEGComponents(jpeg), 3);
    EXPECT_FALSE(ImageOptimizers::DecodeUpright(jpeg).isNull());
    // A profile for other components, or one no segments can hold: nothing.
    const QByteArray greyJPEG = encode(testenv::GreyBands(32, 32), "jpeg", 70);
    QByteArray unchanged = greyJPEG;
    EXPECT_FALSE(ImageOptimizers::PutColourProfile(unchanged, table));
    EXPECT_EQ(unchanged, greyJPEG);
    unchanged = jpeg;
    EXPECT_FALSE(ImageOptimizers::PutColourProfile(unchanged, table + QByteArray(255 * 65519, 'x')));
    EXPECT_EQ(unchanged, jpeg);
    EXPECT_FALSE(ImageOptimizers::KeptAsPNGReason().contains(u':')) << "the errors window cuts a message at a colon";
}

TEST(OptimizeJPEGFileTest, WritesOnlyWhenSmallerAndDatesTheOutput)
{
    const QString dir = testenv::makeDir(QStringLiteral("jpeg"));
    const QString big = testenv::writeFile(dir + QStringLiteral("/big.jpg"), encode(photo(200, 150, false), "jpeg", 100));
    const QString small = testenv::writeFile(dir + QStringLiteral("/small.jpg"), encode(photo(200, 150, false), "jpeg", 5));
    setOldDate(big);
    setOldDate(small);

    // Smaller at 70: written, dated like the source, answered with its length.
    const QString out = dir + QStringLiteral("/out.jpg");
    const qint64 written = mConditions::OptimizeJPEGFile(FolderItem(big), FolderItem(out), 70, false);
    ASSERT_GT(written, 0);
    EXPECT_EQ(written, QFileInfo(out).size());
    EXPECT_LT(written, QFileInfo(big).size());
    EXPECT_EQ(mtime(out), mtime(big));
    EXPECT_FALSE(QImage(out).isNull());

    // Not smaller: nothing written, an earlier output keeps content and date.
    const QString earlier = testenv::writeFile(dir + QStringLiteral("/earlier.jpg"), "earlier");
    const QDateTime earlierDate = mtime(earlier);
    EXPECT_EQ(mConditions::OptimizeJPEGFile(FolderItem(small), FolderItem(earlier), 100, false), 0);
    EXPECT_EQ(testenv::readFile(earlier), QByteArray("earlier"));
    EXPECT_EQ(mtime(earlier), earlierDate);

    // Measure only: the encoded size even when larger, and no file touched.
    const QString untouched = dir + QStringLiteral("/measured.jpg");
    EXPECT_GT(mConditions::OptimizeJPEGFile(FolderItem(small), FolderItem(untouched), 100, true), QFileInfo(small).size());
    EXPECT_FALSE(QFileInfo::exists(untouched));

    // Not a picture: 0 in both modes.
    const QString text = testenv::writeFile(dir + QStringLiteral("/text.jpg"), "no picture here");
    EXPECT_EQ(mConditions::OptimizeJPEGFile(FolderItem(text), FolderItem(untouched), 70, false), 0);
    EXPECT_EQ(mConditions::OptimizeJPEGFile(FolderItem(text), FolderItem(untouched), 70, true), 0);
    EXPECT_FALSE(QFileInfo::exists(untouched));
}

// Four-component JPEGs made with libjpeg at quality 95 (48x32, a green and a
// navy half, the Adobe marker that such files carry): one stored as CMYK, one
// as YCCK.
QByteArray printColoursJPEG(const char *name)
{
    return testenv::readFile(QStringLiteral(TREVALON_TEST_DATA "/") + QLatin1String(name));
}

// A JPEG with an APPn segment of size bytes put in after its start marker, as
// an embedded colour profile stands.
QByteArray withSegment(const QByteArray &jpeg, unsigned char marker, int size)
{
    QByteArray segment("\xff");
    segment.append(char(marker));
    segment.append(char((size + 2) >> 8)).append(char((size + 2) & 0xff));
    segment.append(QByteArray(size, '\xff'));  // fill bytes where markers would stand
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST(JPEGComponentsTest, AreReadFromTheFrameHeader)
{
    const QByteArray colour = encode(photo(40, 30, false), "jpeg", 90);
    const QByteArray grey = encode(photo(40, 30, false).convertToFormat(QImage::Format_Grayscale8), "jpeg", 90);
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(photo(40, 30, false)));
    }
    ASSERT_GT(progressive.indexOf("\xff\xc2"), 0) << "a progressive frame header (SOF2)";
    const QByteArray cmyk = printColoursJPEG("cmyk.jpg");
    const qsizetype frame = cmyk.indexOf("\xff\xc0");
    ASSERT_GT(frame, 0) << "the fixture must have a baseline frame header";
    struct Case { const char *name; QByteArray bytes; int components; };
    const Case cases[] = {
        {"colour", colour, 3},
        {"grey", grey, 1},
        {"cmyk", cmyk, 4},
        {"ycck", printColoursJPEG("ycck.jpg"), 4},
        {"cmyk after a 60 KB profile", withSegment(cmyk, 0xE2, 60000), 4},
        {"progressive colour", progressive, 3},
        {"cut short before the frame header", cmyk.left(frame + 4), 0},
        {"a scan before any frame header", QByteArray("\xff\xd8\xff\xda\x00\x02", 6), 0},
        {"png", encode(photo(8, 8, false), "png"), 0},
        {"nothing", QByteArray(), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImageOptimizers::JPEGComponents(c.bytes), c.components) << c.name;
}

// Browsers each turn print colours into screen colours their own way: a
// re-encoded copy (three components, the print profile still attached) shows
// other colours. Such a picture stays byte for byte as it is, in both modes,
// and the caller learns why.
TEST(OptimizeJPEGFileTest, APictureInPrintColoursIsKeptAsItIs)
{
    const QString dir = testenv::makeDir(QStringLiteral("print"));
    for (const char *name : {"cmyk.jpg", "ycck.jpg"}) {
        const QString source = testenv::writeFile(dir + QLatin1Char('/') + QLatin1String(name), printColoursJPEG(name));
        ASSERT_FALSE(QImage(source).isNull()) << name << " must be a picture Qt reads";
        const QString out = dir + QStringLiteral("/out-") + QLatin1String(name);
        for (bool measureOnly : {false, true}) {
            QString error, kept;
            EXPECT_EQ(mConditions::OptimizeJPEGFile(FolderItem(source), FolderItem(out), 70, measureOnly, &error, &kept), 0)
                << name;
            EXPECT_TRUE(kept.contains(QLatin1String("CMYK"))) << name << ": " << qPrintable(kept);
            EXPECT_FALSE(kept.contains(u':')) << "the errors window cuts a message at a colon";
            EXPECT_TRUE(error.isEmpty()) << name;
            EXPECT_FALSE(QFileInfo::exists(out)) << name;
        }
    }
}

// The encoder writes only the profiles it can read, and no grey one: a grey
// picture without its profile shows other greys. The re-encoded copy carries
// the source's profile segments byte for byte, in one piece or in many, grey
// or colour; a profile that cannot fit the new data leaves the picture as it
// is, and the caller learns why.
TEST(OptimizeJPEGFileTest, ThePictureKeepsItsColourProfile)
{
    const QString dir = testenv::makeDir(QStringLiteral("profiles"));
    QImage colour = photo(320, 240, false, 3);
    colour.setColorSpace(QColorSpace::DisplayP3);
    struct Case
    {
        const char *name;
        QByteArray source;
        int components;
    };
    const QByteArray grey = encode(testenv::GreyBands(256, 64), "jpeg", 95);
    const Case cases[] = {
        {"grey, gamma 1", testenv::WithICCProfile(grey, testenv::GreyProfile(1.0)), 1},
        {"grey, sRGB curve in pieces", testenv::WithICCProfile(grey, testenv::GreyProfile(0), 700), 1},
        {"colour", encode(colour, "jpeg", 95), 3},
        {"colour, a profile the encoder cannot read",
         testenv::WithICCProfile(encode(photo(320, 240, false, 4), "jpeg", 95), testenv::GreyProfile(1.0)), 3},
    };
    for (const Case &c : cases) {
        const QByteArray profile = testenv::ICCProfileOf(c.source);
        ASSERT_FALSE(profile.isEmpty()) << c.name;
        const QString source = testenv::writeFile(dir + QStringLiteral("/source.jpg"), c.source);
        const QString out = dir + QStringLiteral("/out.jpg");
        QFile::remove(out);
        QString error, kept;
        const qint64 written = mConditions::OptimizeJPEGFile(FolderItem(source), FolderItem(out), 70, false, &error, &kept);
        ASSERT_GT(written, 0) << c.name << ": " << qPrintable(error + kept);
        const QByteArray result = testenv::readFile(out);
        EXPECT_EQ(ImageOptimizers::JPEGComponents(result), c.components) << c.name;
        EXPECT_EQ(testenv::ICCProfileOf(result), profile) << c.name;
        // The segments as the source wrote them: the same count, the same bytes.
        EXPECT_EQ(result.count(QByteArray("ICC_PROFILE\0", 12)), c.source.count(QByteArray("ICC_PROFILE\0", 12)))
            << c.name;
        EXPECT_EQ(mConditions::OptimizeJPEGFile(FolderItem(source), FolderItem(out), 70, true), written) << c.name;
    }

    // A grey profile cannot go with colour data, nor a colour one with grey.
    const QByteArray greySource = testenv::WithICCProfile(grey, testenv::GreyProfile(1.0));
    QByteArray colourData = encode(photo(64, 64, false), "jpeg", 70);
    const QByteArray before = colourData;
    EXPECT_FALSE(ImageOptimizers::CarryColourProfile(greySource, colourData));
    EXPECT_EQ(colourData, before);
    QByteArray plain = grey;
    EXPECT_TRUE(ImageOptimizers::CarryColourProfile(grey, plain)) << "no profile, nothing to carry";
    EXPECT_EQ(plain, grey);
    const QString reason = ImageOptimizers::ProfileNotCarriedReason();
    EXPECT_FALSE(reason.contains(u':')) << "the errors window cuts a message at a colon";
}

TEST(OptimizeJPEGFileTest, KeepsThePicturesOrientation)
{
    const QString dir = testenv::makeDir(QStringLiteral("orientation"));
    // Stored 200 wide and 100 high, shown rotated a quarter turn (EXIF 6).
    const QByteArray stored = withExifOrientation(encode(photo(200, 100, false), "jpeg", 100), 6);
    const QString source = testenv::writeFile(dir + QStringLiteral("/turned.jpg"), stored);
    {
        QImageReader shown(source);
        shown.setAutoTransform(true);
        ASSERT_EQ(shown.read().size(), QSize(100, 200)) << "the fixture must carry its orientation";
    }
    const QString out = dir + QStringLiteral("/out.jpg");
    ASSERT_GT(mConditions::OptimizeJPEGFile(FolderItem(source), FolderItem(out), 60, false), 0);
    QImageReader shown(out);
    shown.setAutoTransform(true);
    EXPECT_EQ(shown.read().size(), QSize(100, 200));
}

// A worker decodes each photograph into pixels it keeps for the next one.
// Whatever came before, each picture must come out as a fresh decode and
// encode makes it: larger, smaller and same-sized pictures one after the
// other, grey and colour, turned by their EXIF orientation, with and without
// a resolution, a comment and a colour profile of their own. And the same
// from one worker as from many at once.
TEST(RecodeJPEGTest, EachPictureComesOutAsAFreshDecodeAndEncodeMakeIt)
{
    auto described = [](QImage image, int dotsPerMeter, const QString &comment, bool profile) {
        if (dotsPerMeter > 0) {
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
        }
        if (!comment.isEmpty())
            image.setText(QStringLiteral("Description"), comment);
        if (profile)
            image.setColorSpace(QColorSpace::DisplayP3);
        return image;
    };
    const QImage grey = photo(300, 200, false, 4).convertToFormat(QImage::Format_Grayscale8);
    const QList<QByteArray> pictures = {
        encode(described(photo(640, 480, false, 1), 5906, QStringLiteral("first"), true), "jpeg", 95),
        encode(described(photo(320, 240, false, 2), 3780, QStringLiteral("second"), true), "jpeg", 90),
        encode(photo(320, 240, false, 3), "jpeg", 90),
        encode(grey, "jpeg", 90),
        withExifOrientation(encode(photo(400, 300, false, 5), "jpeg", 92), 6),
        encode(described(photo(320, 240, false, 6), 0, QStringLiteral("last"), false), "jpeg", 80),
        withExifOrientation(encode(photo(640, 480, false, 7), "jpeg", 92), 3),
        encode(photo(801, 599, false, 8), "jpeg", 85),
        encode(grey, "jpeg", 60),
    };
    QList<QByteArray> expected;
    for (const QByteArray &bytes : pictures) {
        const QImage picture = ImageOptimizers::DecodeUpright(bytes);
        ASSERT_FALSE(picture.isNull());
        expected.append(ImageOptimizers::EncodeJPEG(picture, 70));
        ASSERT_FALSE(expected.back().isEmpty());
    }

    // One worker, twice over, so that every picture meets the pixels of
    // another before it.
    for (int round = 0; round < 2; ++round)
        for (qsizetype k = 0; k < pictures.size(); ++k)
            EXPECT_EQ(ImageOptimizers::RecodeJPEG(pictures[k], 70), expected[k]) << "picture " << k;

    // Many workers at once, each starting at another picture.
    constexpr int kWorkers = 6;
    QList<QList<QByteArray>> results(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (qsizetype i = 0; i < pictures.size() * 2; ++i)
                results[w].append(ImageOptimizers::RecodeJPEG(pictures[(w + i) % pictures.size()], 70));
        });
    for (std::thread &t : workers)
        t.join();
    for (int w = 0; w < kWorkers; ++w)
        for (qsizetype i = 0; i < results[w].size(); ++i)
            EXPECT_EQ(results[w][i], expected[(w + i) % pictures.size()]) << "worker " << w << ", picture " << i;

    // No picture, and a picture with transparency, give nothing.
    EXPECT_TRUE(ImageOptimizers::RecodeJPEG(QByteArray("not a picture"), 70).isEmpty());
    EXPECT_TRUE(ImageOptimizers::RecodeJPEG(encode(photo(64, 64, true), "png"), 70).isEmpty());

    // A picture larger than the reader may allocate is refused by a plain
    // decode, and so by the recode too, even though the worker's block
    // (grown by the pictures above) would hold it.
    const int limit = QImageReader::allocationLimit();
    const auto restoreLimit = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
    QImageReader::setAllocationLimit(1);  // megabytes; 640x480 pixels take 1.2
    const QByteArray large = encode(photo(640, 480, false, 9), "jpeg", 90);
    const QByteArray plain = ImageOptimizers::EncodeJPEG(ImageOptimizers::DecodeUpright(large), 70);
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_EQ(ImageOptimizers::RecodeJPEG(large, 70), plain);
}

TEST(PNGVollardTest, OptimisesWithTheRealProgramAndDatesTheOutput)
{
    const PNGVollard optimiser;
    ASSERT_TRUE(optimiser.IsAvailable()) << "optipng must be linked into the Resources folder";
    EXPECT_TRUE(optimiser.Manual().contains(QLatin1String("optipng"), Qt::CaseInsensitive));

    const QString dir = testenv::makeDir(QStringLiteral("png"));
    // An uncompressed-looking picture that optipng can shrink.
    const QString source = testenv::writeFile(dir + QStringLiteral("/-o2 odd name.png"), encode(photo(64, 64, true), "png", 100));
    setOldDate(source);
    const QString out = dir + QStringLiteral("/out.png");
    QString error;
    ASSERT_TRUE(optimiser.Optimize(FolderItem(source), FolderItem(out), &error)) << qPrintable(error);
    EXPECT_EQ(mtime(out), mtime(source));
    EXPECT_EQ(QImage(out).convertToFormat(QImage::Format_ARGB32), QImage(source).convertToFormat(QImage::Format_ARGB32));
    EXPECT_LE(QFileInfo(out).size(), QFileInfo(source).size());
    // No scratch file is left beside the output.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(PNGVollardTest, AFailureLeavesTheEarlierOutputAndSaysWhy)
{
    const QString dir = testenv::makeDir(QStringLiteral("fail"));
    const QString source = testenv::writeFile(dir + QStringLiteral("/a.png"), encode(photo(32, 32, true), "png"));
    const QString out = testenv::writeFile(dir + QStringLiteral("/out.png"), "earlier output");

    struct Case { const char *name; QString program; };
    const Case cases[] = {
        {"not a PNG for the real program", QString()},
        {"non-zero exit with an output", fakeOptimizer(QStringLiteral("f1"), "cp \"$5\" \"$3\"; exit 3\n")},
        {"killed", fakeOptimizer(QStringLiteral("f2"), "cp \"$5\" \"$3\"; kill -9 $$\n")},
        {"output cut short", fakeOptimizer(QStringLiteral("f3"), "head -c 100 \"$5\" > \"$3\"\n")},
        {"writes nothing", fakeOptimizer(QStringLiteral("f4"), "exit 0\n")},
        {"missing program", dir + QStringLiteral("/no-such-optipng")},
    };
    for (const Case &c : cases) {
        QString src = source;
        if (c.program.isEmpty())
            src = testenv::writeFile(dir + QStringLiteral("/text.png"), "this is no picture");
        const PNGVollard optimiser(c.program.isEmpty() ? PNGVollard::Locate(false) : c.program);
        QString error;
        EXPECT_FALSE(optimiser.Optimize(FolderItem(src), FolderItem(out), &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(testenv::readFile(out), QByteArray("earlier output")) << c.name;
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("optipng")).size(), 0) << c.name;
    }
}
