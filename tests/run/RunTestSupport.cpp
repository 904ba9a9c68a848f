/*
 * Builds the inputs and drivers the run tests share: seeded pictures, encoded image bytes, JPEG
 * and PNG data with extra segments or chunks spliced in, and a snapshot of a folder tree.
 * `runSite` starts a `THoptimize` thread on a listed site and spins a local event loop until
 * `runFinished` arrives or a time cap expires. It collects every row record, failure trail and the
 * summary into a `RunOutcome`. `recordOf` then looks up a single row in that outcome by its
 * relative path.
 */
#include "RunTestSupport.h"

#include "engine/FileKinds.h"
#include "run/PNGVollard.h"
#include "run/RunControl.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>


namespace runtest {

QImage photo(int width, int height, bool alpha, quint32 seed)
{
    // The same seed always gives the same pixels, so sizes compare from run to run.
    // `Format_ARGB32` is not premultiplied, so `qRgba` values are stored as given.
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Noise is 0..23 per pixel; the `& 0xff` below wraps sums past 255, e.g. width 32, x
            // 31: 31*255/32 = 247, plus noise 20 gives 267, which wraps to 11.
            const int noise = int(random.bounded(24));
            // The transparent band covers rows strictly between a third and a half of the height:
            // for height 32 that is rows 11 to 15.
            const int a = alpha && y > height / 3 && y < height / 2 ? 40 : 255;
            line[x] = qRgba((x * 255 / width + noise) & 0xff, (y * 255 / height + noise) & 0xff,
                            ((x + y) * 127 / (width + height) + noise) & 0xff, a);
        }
    }
    return image;
}

QImage flat(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(30, 120, 200));
    return image;
}

QByteArray encode(const QImage &image, const char *format, int quality, bool optimized)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A negative quality leaves the writer's own default.
    if (quality >= 0)
        writer.setQuality(quality);
    writer.setOptimizedWrite(optimized);
    // A failed write only marks the test failed; whatever reached the buffer, possibly nothing, is
    // still returned.
    EXPECT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    return data;
}

QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    // APP1 "Exif": big-endian TIFF header, one IFD with the orientation tag.
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" "0001" "011200030000000100")
                      + char(orientation) + QByteArray::fromHex("0000" "00000000");
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The big-endian length field counts its own two bytes and the payload, but not the `ffe1`
    // marker.
    const int length = payload.size() + 2;
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment += char((length >> 8) & 0xff);
    segment += char(length & 0xff);
    segment += payload;
    // The first two bytes are the JPEG start marker, so the new segment becomes the first segment
    // after it.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

namespace {

quint32 crc32Of(const QByteArray &bytes)
{
    // Reflected CRC-32 as PNG chunks carry it. `0u - (crc & 1u)` is all ones when the low bit is
    // set and zero otherwise, so the polynomial is applied without a branch.
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    // The length counts only the data: 8 data bytes give `00 00 00 08` and a 20-byte chunk in all.
    const quint32 n = quint32(data.size());
    out += char(n >> 24);
    out += char(n >> 16);
    out += char(n >> 8);
    out += char(n);
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    // The CRC covers the type and the data, not the length field.
    const quint32 crc = crc32Of(body);
    out += char(crc >> 24);
    out += char(crc >> 16);
    out += char(crc >> 8);
    out += char(crc);
    return out;
}

}  // namespace

QByteArray animatedPNG(const QImage &frame)
{
    const QByteArray png = encode(frame, "png");
    // Signature and header chunk first (8 + 25 bytes), then the animation
    // control chunk, then the rest as Qt wrote it.
    QByteArray actl;
    actl += QByteArray::fromHex("00000002" "00000000");
    // An animation control chunk has to come before the image data, so it goes straight after the
    // header chunk rather than at the end of the file.
    return png.left(33) + chunk("acTL", actl) + png.mid(33);
}

QMap<QString, QString> hashTree(const QString &root)
{
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Strips the root and one separator: root `/t/site` and path `/t/site/a/b.png` give
        // `a/b.png`. The map is sorted by key, so two snapshots compare regardless of walk order.
        const QString rel = path.mid(root.size() + 1);
        // Links are tested first because `isDir` follows them and would report a link to a folder
        // as `/`. Without `FollowSymlinks` the iterator does not descend into linked folders.
        if (info.isSymLink()) {
            out.insert(rel, QStringLiteral("-> ") + info.symLinkTarget());
        } else if (info.isDir()) {
            out.insert(rel, QStringLiteral("/"));
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            // The modification time is kept alongside the hash, so rewriting a file with identical
            // bytes still shows as a change.
            out.insert(rel, QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex())
                                + QLatin1Char(' ') + QString::number(info.lastModified().toMSecsSinceEpoch()));
        }
    }
    return out;
}

RunSettings defaultSettings()
{
    RunSettings s;
    s.optipngPath = PNGVollard::Locate(false);
    s.fileType = [](const QString &extension) { return mConditions::GetFileType(extension); };
    return s;
}

RunOutcome runSite(const QString &site, const QString &finalFolder, const RunSettings &settings, int workers,
                   std::atomic<bool> *stop, int stopAfterFiles)
{
    RunOutcome outcome;
    THoptimize thread;
    QEventLoop loop;
    // The context object is `loop` on the test's thread, so signals from the run thread arrive
    // queued. They are handled only while `loop.exec()` runs, which is when `outcome`, captured by
    // reference, is alive.
    QObject::connect(&thread, &THoptimize::rowDone, &loop,
                     [&](const FileRecord &r) { outcome.records.push_back(r); });
    QObject::connect(&thread, &THoptimize::runFailed, &loop,
                     [&](const QString &trail) { outcome.failures << trail; });
    QObject::connect(&thread, &THoptimize::runFinished, &loop, [&](const RunSummary &s) {
        outcome.summary = s;
        // Counted rather than flagged, so a test can check that the run finished exactly once.
        ++outcome.finishedSignals;
        loop.quit();
    });
    if (stop && stopAfterFiles >= 0) {
        // Pressed on the run's own thread, right as the file is committed.
        QObject::connect(
            &thread, &THoptimize::progressChanged, &thread,
            [stop, stopAfterFiles](int progress, const QString &, qint64) {
                if (progress >= stopAfterFiles)
                    stop->store(true);
            },
            Qt::DirectConnection);
    }
    RunJob job;
    job.OriginalFolder = FolderItem(site);
    job.FinalFolder = FolderItem(finalFolder);
    job.rows = RunControl::ListSite(FolderItem(site));
    job.settings = settings;
    job.workers = workers;
    job.StopThread = stop;
    EXPECT_TRUE(thread.Start(std::move(job)));
    // A four-minute cap so a run that never finishes cannot hang the test. The summary then stays
    // default-built, and `wait()` still blocks until the thread ends.
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);
    loop.exec();
    thread.wait();
    // Deliver what is still queued (nothing should be: runFinished comes last).
    QCoreApplication::processEvents();
    return outcome;
}

const FileRecord &recordOf(const RunOutcome &outcome, const QString &rel)
{
    // Returns the first record with that path when there are duplicates.
    for (const FileRecord &r : outcome.records)
        if (r.relativePath == rel)
            return r;
    ADD_FAILURE() << "no record for " << qPrintable(rel);
    // A static empty record keeps the returned reference valid after a failure; `ADD_FAILURE` does
    // not stop the test.
    static const FileRecord none;
    return none;
}

}  // namespace runtest
