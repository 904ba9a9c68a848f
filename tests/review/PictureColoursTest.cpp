// Pictures with colour profiles or colour chunks, through the run's JPEG and
// PNG steps, as the web engine shows them beside their sources: the colours
// must stay within a few levels. The engine turns a picture's stored values
// into screen colours through its profile; without the profile it would show
// them as they are.
#include "support/ColourProfiles.h"
#include "support/PicturedPages.h"
#include "support/TestEnv.h"

#include "engine/FileKinds.h"
#include "review/PageSnapshot.h"
#include "run/FileProcessor.h"
#include "run/ImageOptimizers.h"
#include "run/PNGVollard.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QSignalSpy>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 64;
constexpr int kBands = 16;

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    writer.write(image);
    return data;
}

QByteArray greyJPEG(const QByteArray &profile)
{
    return testenv::WithICCProfile(encoded(testenv::GreyBands(kWidth, kHeight), "jpeg"), profile);
}

// The mean grey of the middle of each band of the picture at the page's top
// left corner.
std::vector<double> bandGreys(const QImage &shot)
{
    std::vector<double> greys;
    const int bandWidth = kWidth / kBands;
    for (int b = 0; b < kBands; ++b) {
        double sum = 0;
        int count = 0;
        for (int y = 8; y < kHeight - 8; ++y)
            for (int x = b * bandWidth + 4; x < (b + 1) * bandWidth - 4; ++x, ++count)
                sum += qGray(shot.pixel(x, y));
        greys.push_back(sum / count);
    }
    return greys;
}

// The mean of each channel in the middle of each band of the picture whose
// top lies at top.
std::vector<std::array<double, 3>> bandColours(const QImage &shot, int top)
{
    std::vector<std::array<double, 3>> colours;
    const int bandWidth = kWidth / kBands;
    for (int b = 0; b < kBands; ++b) {
        std::array<double, 3> sum{};
        int count = 0;
        for (int y = top + 8; y < top + kHeight - 8; ++y)
            for (int x = b * bandWidth + 4; x < (b + 1) * bandWidth - 4; ++x, ++count) {
                const QRgb p = shot.pixel(x, y);
                sum[0] += qRed(p);
                sum[1] += qGreen(p);
                sum[2] += qBlue(p);
            }
        for (double &s : sum)
            s /= count;
        colours.push_back(sum);
    }
    return colours;
}

// The largest difference of one channel of one band.
double largestShift(const std::vector<std::array<double, 3>> &a, const std::vector<std::array<double, 3>> &b)
{
    double shift = 0;
    for (int band = 0; band < kBands; ++band)
        for (int c = 0; c < 3; ++c)
            shift = std::max(shift, std::abs(a[band][c] - b[band][c]));
    return shift;
}

}  // namespace

TEST(PictureColoursTest, AGreyPictureShowsTheSameGreysAfterItsJPEGStep)
{
    const QString dir = testenv::makeDir(QStringLiteral("grey-pictures"));
    struct Picture
    {
        const char *name;
        double gamma;  // of its profile
    };
    const Picture pictures[] = {{"linear", 1.0}, {"gamma-1.8", 1.8}};
    testenv::PicturedPairs pairs;
    for (const Picture &p : pictures) {
        const QString name = QLatin1String(p.name);
        testenv::writeFile(dir + u'/' + name + QStringLiteral(".jpg"), greyJPEG(testenv::GreyProfile(p.gamma)));
        const QString out = dir + QStringLiteral("/optimised-") + name + QStringLiteral(".jpg");
        QString error, kept;
        ASSERT_GT(mConditions::OptimizeJPEGFile(FolderItem(dir + u'/' + name + QStringLiteral(".jpg")), FolderItem(out),
                                                70, false, &error, &kept),
                  0)
            << p.name << ": the picture must be re-encoded " << qPrintable(error + kept);
        const QByteArray html = "<!DOCTYPE html><html><body style=\"margin:0;background:#fff\"><img src=\"%1\"></body></html>";
        const QString source = testenv::writeFile(dir + u'/' + name + QStringLiteral(".html"),
                                                  QString::fromLatin1(html).arg(name + QStringLiteral(".jpg")).toUtf8());
        const QString optimised =
            testenv::writeFile(dir + QStringLiteral("/optimised-") + name + QStringLiteral(".html"),
                               QString::fromLatin1(html).arg(QStringLiteral("optimised-") + name + QStringLiteral(".jpg")).toUtf8());
        pairs.push_back(std::make_unique<testenv::PicturedPair>(name, source, optimised));
    }

    ASSERT_TRUE(testenv::waitForPictures(pairs)) << "not every page was pictured";

    for (const auto &p : pairs) {
        const std::string name = p->name.toStdString();
        const QImage before = p->before();
        const QImage after = p->after();
        ASSERT_GE(before.width(), kWidth) << name;
        ASSERT_GE(after.height(), kHeight) << name;
        const std::vector<double> shown = bandGreys(before);
        const std::vector<double> now = bandGreys(after);
        double shift = 0;
        QString bands;
        for (int b = 0; b < kBands; ++b) {
            shift = std::max(shift, std::abs(now[b] - shown[b]));
            bands += QStringLiteral(" %1->%2").arg(shown[b], 0, 'f', 1).arg(now[b], 0, 'f', 1);
        }
        // The stored greys as they are, to see that the profile matters.
        const std::vector<double> stored = bandGreys(testenv::GreyBands(kWidth, kHeight).convertToFormat(QImage::Format_RGB32));
        double profileEffect = 0;
        for (int b = 0; b < kBands; ++b)
            profileEffect = std::max(profileEffect, std::abs(shown[b] - stored[b]));
        std::printf("%s: largest shift %.1f levels (the profile moves greys by up to %.1f)\n", name.c_str(), shift,
                    profileEffect);
        EXPECT_GT(profileEffect, 5) << name << ": the engine must show the greys through the profile";
        EXPECT_LE(shift, 3.0) << name << ", band greys before and after:" << qPrintable(bands);
    }
}

// A PNG without transparency becomes JPEG data only where the JPEG shows its
// colours. A profile Qt cannot read (one that gives the colours as a table)
// goes with the JPEG byte for byte. Gamma and chromaticities have no place
// in a JPEG, and the engine reads a grey profile in a JPEG but not in a PNG:
// such pictures stay PNGs, with their colour chunks.
TEST(PictureColoursTest, APNGShowsTheSameColoursAfterItsStep)
{
    const QString site = testenv::makeDir(QStringLiteral("png-site"));
    const QString mirror = testenv::makeDir(QStringLiteral("png-mirror"));
    const QImage greyBands = testenv::GreyBands(kWidth, kHeight);
    const QImage colourBands = testenv::ColourBands(kWidth, kHeight);
    const QByteArray grey = encoded(greyBands, "png");
    const QByteArray colour = encoded(colourBands, "png");
    using testenv::WithPNGChunk;
    struct Picture
    {
        const char *name;
        QByteArray png;
        bool chunksMatter;  // the engine shows other colours than the stored values
    };
    const Picture pictures[] = {
        {"grey, a grey profile", WithPNGChunk(grey, "iCCP", testenv::ICCPChunkData(testenv::GreyProfile(1.0))), false},
        {"grey, gamma 1.8", WithPNGChunk(grey, "gAMA", testenv::GammaChunkData(1 / 1.8)), true},
        {"colour, a profile as a table", WithPNGChunk(colour, "iCCP", testenv::ICCPChunkData(testenv::TableProfile())),
         true},
        {"colour, gamma 2.2", WithPNGChunk(colour, "gAMA", testenv::GammaChunkData(1 / 2.2)), false},
        {"colour, wide primaries and gamma 1",
         WithPNGChunk(WithPNGChunk(colour, "cHRM", testenv::WideChromaticitiesChunkData()), "gAMA",
                      testenv::GammaChunkData(1.0)),
         true},
    };
    RunSettings settings;
    settings.optipngPath = PNGVollard::Locate(false);
    settings.fileType = [](const QString &extension) { return mConditions::GetFileType(extension); };
    const FileProcessor processor{FolderItem(site), FolderItem(mirror), settings};
    const QByteArray start = "<!DOCTYPE html><html><body style=\"margin:0;background:#fff\">";
    QByteArray sourcePage = start, optimisedPage = start;
    int index = 0;
    for (const Picture &p : pictures) {
        const QString file = QStringLiteral("%1.png").arg(index);
        testenv::writeFile(site + u'/' + file, p.png);
        const FileRecord rec = processor.doOptimizeFile(RunRow(site + u'/' + file, false), index++);
        ASSERT_EQ(rec.outcome, RowOutcome::Optimized) << p.name << ": " << qPrintable(rec.errorText);
        sourcePage += "<img style=\"display:block\" src=\"" + QUrl::fromLocalFile(site + u'/' + file).toEncoded() + "\">";
        optimisedPage += "<img style=\"display:block\" src=\"" + QUrl::fromLocalFile(mirror + u'/' + file).toEncoded() + "\">";
    }
    const QString pages = testenv::makeDir(QStringLiteral("png-pages"));
    const testenv::PicturedPair pair(QStringLiteral("pictures"),
                                     testenv::writeFile(pages + QStringLiteral("/source.html"), sourcePage),
                                     testenv::writeFile(pages + QStringLiteral("/optimised.html"), optimisedPage));
    // Both pages, however busy the machine.
    ASSERT_TRUE(testenv::waitForPictures(pair));
    const QImage before = pair.before();
    const QImage after = pair.after();
    ASSERT_GE(before.height(), kHeight * index);
    ASSERT_GE(after.height(), kHeight * index);

    for (int k = 0; k < index; ++k) {
        const Picture &p = pictures[k];
        const bool isGrey = QLatin1String(p.name).startsWith(QLatin1String("grey"));
        const auto shown = bandColours(before, k * kHeight);
        const double shift = largestShift(bandColours(after, k * kHeight), shown);
        const QImage stored = isGrey ? greyBands.convertToFormat(QImage::Format_RGB32) : colourBands;
        const double chunksEffect = largestShift(bandColours(stored, 0), shown);
        std::printf("%s: largest shift %.1f levels (the colour chunks move colours by up to %.1f)\n", p.name, shift,
                    chunksEffect);
        if (p.chunksMatter) {
            EXPECT_GT(chunksEffect, 5) << p.name << ": the engine must show the colours through the chunks";
        }
        // JPEG's own loss in these saturated colours comes near 3 levels.
        EXPECT_LE(shift, isGrey ? 3.0 : 5.0) << p.name;
    }
}
