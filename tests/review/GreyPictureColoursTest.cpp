// A grey JPEG with a colour profile, re-encoded by the run's JPEG step, as
// the web engine shows it beside its source: the greys must stay within a
// few levels. The engine turns the picture's greys into screen colours
// through its profile; without the profile it would show the stored values
// as they are.
#include "support/ColourProfiles.h"
#include "support/TestEnv.h"

#include "review/PageSnapshot.h"
#include "run/ImageOptimizers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageWriter>
#include <QSignalSpy>
#include <QUrl>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Checks that a grey picture with a colour profile keeps its on-screen greys after the JPEG step.
// For each profile gamma, it writes a grey-band JPEG with that profile and re-encodes it with
// OptimizeJPEGFile. It then loads the source and re-encoded copies into separate PageSnapshots,
// waits until every snapshot has emitted Rendered, and compares the mean grey of each band. It
// also compares the source's shown greys with the stored greys, so a profile the engine ignored
// would fail the test instead of passing trivially.
constexpr int kWidth = 256;
constexpr int kHeight = 64;
constexpr int kBands = 16;

QByteArray greyJPEG(const QByteArray &profile)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The source is written at quality 95 so it starts close to the generated bands before the
    // re-encode at 70.
    writer.setQuality(95);
    writer.write(testenv::GreyBands(kWidth, kHeight));
    // The profile is added to the already encoded bytes, so the writer's output is what carries
    // it.
    return testenv::WithICCProfile(data, profile);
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
        // With bandWidth 256/16 = 16, each band samples columns b*16+4 to b*16+11 and rows 8 to
        // 55: 8 × 48 = 384 pixels, away from the neighbouring bands and the picture's edges. count
        // advances in the inner loop's header.
        for (int y = 8; y < kHeight - 8; ++y)
            for (int x = b * bandWidth + 4; x < (b + 1) * bandWidth - 4; ++x, ++count)
                sum += qGray(shot.pixel(x, y));
        greys.push_back(sum / count);
    }
    return greys;
}

}  // namespace

TEST(GreyPictureColoursTest, AGreyPictureShowsTheSameGreysAfterItsJPEGStep)
{
    const QString dir = testenv::makeDir(QStringLiteral("grey-pictures"));
    struct Picture
    {
        const char *name;
        double gamma;  // of its profile
    };
    // Gamma 1.0 and gamma 1.8 profiles each give one source page and one re-encoded page.
    const Picture pictures[] = {{"linear", 1.0}, {"gamma-1.8", 1.8}};
    struct Pair
    {
        const Picture *picture;
        std::unique_ptr<PageSnapshot> source, optimised;
        std::unique_ptr<QSignalSpy> sourceShot, optimisedShot;
    };
    std::vector<Pair> pairs;
    for (const Picture &p : pictures) {
        const QString name = QLatin1String(p.name);
        testenv::writeFile(dir + u'/' + name + QStringLiteral(".jpg"), greyJPEG(testenv::GreyProfile(p.gamma)));
        const QString out = dir + QStringLiteral("/optimised-") + name + QStringLiteral(".jpg");
        QString error, kept;
        // A result above zero counts as re-encoded; on failure the error and kept texts are
        // printed with the picture's name.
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
        // Both spies are attached before Load, so a Rendered emitted early is still counted.
        Pair pair{&p, std::make_unique<PageSnapshot>(), std::make_unique<PageSnapshot>(), nullptr, nullptr};
        pair.sourceShot = std::make_unique<QSignalSpy>(pair.source.get(), &PageSnapshot::Rendered);
        pair.optimisedShot = std::make_unique<QSignalSpy>(pair.optimised.get(), &PageSnapshot::Rendered);
        pair.source->Load(QUrl::fromLocalFile(source));
        pair.optimised->Load(QUrl::fromLocalFile(optimised));
        // The snapshots and spies live on the heap, so moving the pair into the vector leaves each
        // spy watching the same object.
        pairs.push_back(std::move(pair));
    }

    // Every picture, however busy the machine.
    const QDeadlineTimer deadline(240000);
    auto allShot = [&] {
        return std::all_of(pairs.begin(), pairs.end(),
                           [](const Pair &p) { return !p.sourceShot->isEmpty() && !p.optimisedShot->isEmpty(); });
    };
    // Each pass waits up to 100 ms for events, within the 240 second deadline.
    while (!allShot() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(allShot()) << "not every page was pictured";

    for (const Pair &p : pairs) {
        // The first argument of the first Rendered emission is the page picture, with the image at
        // the top left because the body's margin is 0.
        const QImage before = p.sourceShot->first().first().value<QImage>();
        const QImage after = p.optimisedShot->first().first().value<QImage>();
        ASSERT_GE(before.width(), kWidth) << p.picture->name;
        ASSERT_GE(after.height(), kHeight) << p.picture->name;
        const std::vector<double> shown = bandGreys(before);
        const std::vector<double> now = bandGreys(after);
        double shift = 0;
        QString bands;
        for (int b = 0; b < kBands; ++b) {
            // shift is the largest difference over the bands: for example, 120.0 before and 122.5
            // after gives 2.5, within the 3-level limit.
            shift = std::max(shift, std::abs(now[b] - shown[b]));
            bands += QStringLiteral(" %1->%2").arg(shown[b], 0, 'f', 1).arg(now[b], 0, 'f', 1);
        }
        // The stored greys as they are, to see that the profile matters.
        const std::vector<double> stored = bandGreys(testenv::GreyBands(kWidth, kHeight).convertToFormat(QImage::Format_RGB32));
        double profileEffect = 0;
        for (int b = 0; b < kBands; ++b)
            profileEffect = std::max(profileEffect, std::abs(shown[b] - stored[b]));
        std::printf("%s: largest shift %.1f levels (the profile moves greys by up to %.1f)\n", p.picture->name, shift,
                    profileEffect);
        // At least one band must differ from the stored value by more than 5 levels; otherwise the
        // comparison below would not show that the profile is kept.
        EXPECT_GT(profileEffect, 5) << p.picture->name << ": the engine must show the greys through the profile";
        EXPECT_LE(shift, 3.0) << p.picture->name << ", band greys before and after:" << qPrintable(bands);
    }
}
