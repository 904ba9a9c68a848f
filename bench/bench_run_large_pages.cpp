// Very large pages through the page optimiser as a run handles them: read,
// decoded, optimised, encoded and written by a worker thread, with the run's
// memory settings. The pages are a real documentation page's body repeated
// to 4, 16, 36, 64 and 100 MB, optimised one after the other as a run does
// (bytes_per_second). Each size also reports, for the page alone in a fresh
// process, its speed (fresh_MBps) and the peak memory it took on top of what
// the process held before, as a multiple of the page's size (peak_per_page).
//
// `bench_run_large_pages --write DIR` writes the optimised pages to DIR
// (page4.html ...) instead, so that outputs can be compared between builds.

#include "core/Preferences.h"
#include "engine/rules/mConditions.h"
#include "run/PageOptimizer.h"
#include "run/THoptimize.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

namespace {

void setUp()
{
    Preferences::TestSetup();
    if (mConditions::Conditions().empty())
        mConditions::LoadDefaultConditions();
}

// The documentation page with its body repeated until the page holds about
// megabytes MB.
QByteArray largePage(int megabytes)
{
    QFile file(QStringLiteral(TREVALON_SOURCE_DIR "/tests/engine/data/corpus/python-policy.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray source = file.readAll();
    const qsizetype bodyStart = source.indexOf("<body>") + 6;
    const qsizetype bodyEnd = source.lastIndexOf("</body>");
    const QByteArray head = source.left(bodyStart);
    const QByteArray body = source.mid(bodyStart, bodyEnd - bodyStart);
    const QByteArray tail = source.mid(bodyEnd);
    const qsizetype target = qsizetype(megabytes) * 1024 * 1024;
    QByteArray page;
    page.reserve(target + body.size() + head.size() + tail.size());
    page += head;
    while (page.size() + body.size() + tail.size() <= target)
        page += body;
    page += tail;
    return page;
}

// Kilobytes from a line of /proc/self/status ("VmRSS:", "VmHWM:").
qint64 statusKilobytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// One page as a worker of the run optimises it.
void optimiseInWorker(const QString &source, const QString &output, const QString &site)
{
    std::thread worker([&] {
        QString log, failure;
        PageOptimizer::OptimizeFile(FolderItem(source), FolderItem(output), QStringLiteral("HTML"), FolderItem(site),
                                    false, &log, &failure);
    });
    worker.join();
}

struct PageFile
{
    QTemporaryDir dir;
    QString source;
    QString output;
    qint64 size = 0;

    explicit PageFile(int megabytes)
    {
        source = dir.filePath(QStringLiteral("page.html"));
        output = dir.filePath(QStringLiteral("out.html"));
        const QByteArray page = largePage(megabytes);
        QFile f(source);
        if (f.open(QIODevice::WriteOnly) && f.write(page) == page.size())
            size = page.size();
    }
};

// In a fresh process, as the first large page of a run meets it: the
// seconds the page takes and the memory it adds at its peak (kilobytes).
int measureOnce(int megabytes)
{
    setUp();
    const PageFile file(megabytes);
    if (file.size == 0)
        return 1;
    const qint64 before = statusKilobytes("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    optimiseInWorker(file.source, file.output, file.dir.path());
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 peak = statusKilobytes("VmHWM:");
    std::printf("%f %lld\n", seconds, static_cast<long long>(peak - before));
    return 0;
}

void BM_LargePage(benchmark::State &state)
{
    setUp();
    const int megabytes = int(state.range(0));
    const PageFile file(megabytes);
    if (file.size == 0) {
        state.SkipWithError("documentation page missing");
        return;
    }
    // The first page in a fresh process, measured by a child.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once"), QString::number(megabytes)});
    child.waitForFinished(-1);
    const QList<QByteArray> once = child.readAllStandardOutput().trimmed().split(' ');
    if (once.size() == 2) {
        state.counters["fresh_MBps"] = double(file.size) / 1e6 / once[0].toDouble();
        state.counters["peak_per_page"] = once[1].toDouble() * 1024.0 / double(file.size);
    }
    // Then page after page, with what the previous page left, as in a run.
    optimiseInWorker(file.source, file.output, file.dir.path());
    for (auto _ : state)
        optimiseInWorker(file.source, file.output, file.dir.path());
    state.SetBytesProcessed(state.iterations() * file.size);
    state.counters["page_MB"] = double(file.size) / 1e6;
    state.counters["out/in"] = double(QFileInfo(file.output).size()) / double(file.size);
}
BENCHMARK(BM_LargePage)->Arg(4)->Arg(16)->Arg(36)->Arg(64)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

int writeOutputs(const QString &folder)
{
    setUp();
    QDir().mkpath(folder);
    for (const int megabytes : {4, 16, 36, 64, 100}) {
        const QString source = folder + QStringLiteral("/source%1.html").arg(megabytes);
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(largePage(megabytes)) < 0)
            return 1;
        f.close();
        optimiseInWorker(source, folder + QStringLiteral("/page%1.html").arg(megabytes), folder);
        QFile::remove(source);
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
    if (argc == 3 && QByteArray(argv[1]) == "--once")
        return measureOnce(QByteArray(argv[2]).toInt());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
