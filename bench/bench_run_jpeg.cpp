// The JPEG stage of a run: 30 photographs of 3 to 12 megapixels (gradients,
// texture and sensor-like noise; a few stored on their side with an EXIF
// orientation, as cameras and phones write them) re-encoded by a whole run
// with 1 and with 8 workers.
//
// `bench_run_jpeg --write DIR` runs the stage once with 1 and once with 8
// workers into DIR/w1 and DIR/w8 instead, so that outputs can be compared
// between workers and between builds.

#include "run/RunControl.h"
#include "run/THoptimize.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>

#include <sys/resource.h>

namespace {

constexpr int kPhotos = 30;

// An APP1 segment holding only an EXIF orientation (little-endian TIFF).
QByteArray orientationSegment(quint16 orientation)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto le16 = [&](quint16 v) { tiff += char(v & 0xff); tiff += char(v >> 8); };
    auto le32 = [&](quint32 v) { for (int k = 0; k < 4; ++k) tiff += char((v >> (8 * k)) & 0xff); };
    le16(1);                 // one entry
    le16(0x0112);            // Orientation
    le16(3);                 // SHORT
    le32(1);                 // one value
    le16(orientation);
    le16(0);
    le32(0);                 // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    return QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

QByteArray photo(int index)
{
    // Landscape and portrait frames of several sizes.
    static const QSize kSizes[] = {{2048, 1536}, {3000, 2000}, {4000, 3000}, {1536, 2048}, {2400, 1600}};
    const QSize size = kSizes[index % 5];
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(quint32(1000 + index));
    const double fx = 2.0 + index % 7, fy = 3.0 + index % 5;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double v = double(y) / size.height();
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width();
            const double wave = 0.5 + 0.5 * std::sin(6.283 * (fx * u + fy * v * v));
            const int noise = int(random.bounded(24)) - 12;
            line[x] = qRgb(qBound(0, int(40 + 180 * u * wave) + noise, 255),
                           qBound(0, int(60 + 150 * v) + noise, 255),
                           qBound(0, int(200 * wave * (1 - u)) + noise, 255));
        }
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    if (index % 6 == 5)
        data.insert(2, orientationSegment(index % 12 == 5 ? 6 : 8));
    return data;
}

struct Photos
{
    QTemporaryDir dir;
    QString site;
    qint64 bytes = 0;

    Photos()
    {
        site = dir.path() + QStringLiteral("/site");
        QDir().mkpath(site);
        for (int i = 0; i < kPhotos; ++i) {
            const QByteArray data = photo(i);
            QFile f(site + QStringLiteral("/photo%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
            f.write(data);
            bytes += data.size();
        }
    }
};

Photos &photos()
{
    static Photos p;
    return p;
}

RunSummary runStage(const QString &site, const QString &output, int workers)
{
    QDir(output).removeRecursively();
    QDir().mkpath(output);
    RunSettings settings;
    settings.onlyOptimizedFiles = false;
    settings.fileType = [](const QString &e) {
        return e.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0 ? QStringLiteral("JPEG") : QString();
    };
    THoptimize thread;
    RunJob job;
    job.OriginalFolder = FolderItem(site);
    job.FinalFolder = FolderItem(output);
    job.rows = RunControl::ListSite(FolderItem(site));
    job.settings = settings;
    job.workers = workers;
    thread.Start(std::move(job));
    thread.wait();
    return thread.Summary();
}

void BM_JPEGStage(benchmark::State &state)
{
    Photos &p = photos();
    const QString output = p.dir.path() + QStringLiteral("/out");
    qint64 saved = 0;
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state)
        saved = runStage(p.site, output, int(state.range(0))).TotalSize;
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double runs = double(state.iterations());
    // Over all threads of the process, per run of the stage.
    state.counters["page_faults"] = double(after.ru_minflt - before.ru_minflt) / runs;
    state.counters["cpu_s"] = (seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime)
                               - seconds(before.ru_stime)) / runs;
    state.counters["photos"] = kPhotos;
    state.counters["source_MB"] = double(p.bytes) / 1e6;
    state.counters["saved_MB"] = double(saved) / 1e6;
}
BENCHMARK(BM_JPEGStage)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

int writeOutputs(const QString &folder)
{
    Photos &p = photos();
    for (const int workers : {1, 8}) {
        const RunSummary s = runStage(p.site, folder + QStringLiteral("/w%1").arg(workers), workers);
        if (s.failed)
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // As the program does at its start, for the whole process.
    THoptimize::KeepFreedMemory(true);
    if (argc == 3 && QByteArray(argv[1]) == "--write")
        return writeOutputs(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
