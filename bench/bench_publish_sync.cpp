// Whole-site publishing (FTPSync) of a generated site of a few hundred files
// in a few folders into an empty folder of the local test server (pyftpdlib
// on 127.0.0.1), beside lftp's "mirror -R" of the same tree to the same
// server as the yardstick.
//
// Google Benchmark runs each on its own:  bench_publish_sync
// Interleaved pairs (publish, lftp, publish, lftp, ...) with the median of
// each and of the ratio:                  bench_publish_sync --interleaved 9
// One tool once, for an outside timer:    bench_publish_sync --once publish|lftp
// "publish" is the connection alone; "window" publishes as a user does, from
// the publishing window (offscreen), with its status line and progress bar:
//                                         bench_publish_sync --interleaved 9 window

#include "../tests/support/FtpTestServer.h"

#include "../tests/publish/FakeKeyring.h"

#include "core/Preferences.h"
#include "controls/TextFieldUndo.h"
#include "publish/FTPSync.h"
#include "publish/PublishPrompts.h"
#include "publish/WNDFTPUpload.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct Folder
{
    const char *name;
    const char *extension;
    int count;
    int minBytes;
    int maxBytes;
};

// 300 files: pages, styles, scripts and pictures, as an optimised site has.
constexpr Folder kFolders[] = {
    {"", "html", 24, 3000, 24000},
    {"blog", "html", 90, 2000, 16000},
    {"blog/2024", "html", 40, 2000, 16000},
    {"css", "css", 14, 1500, 30000},
    {"js", "js", 22, 2000, 60000},
    {"img", "png", 60, 800, 90000},
    {"img/photos", "jpg", 50, 8000, 120000},
};

struct Fixture
{
    QTemporaryDir root;
    QTemporaryDir local;
    std::unique_ptr<testenv::FtpTestServer> server;
    QString site;
    int files = 0;
    qint64 bytes = 0;
    int runs = 0;

    // Starts the server first, then writes the site; it returns false when the server does not
    // start or any file is not written whole, and server is already set by then, so main can print
    // the server's error.
    bool setUp()
    {
        testenv::FtpTestServer::Options options;
        options.root = root.path();
        // BENCH_FTP_TRANSCRIPT=file keeps every command the server received.
        options.transcript = qEnvironmentVariable("BENCH_FTP_TRANSCRIPT");
        server = std::make_unique<testenv::FtpTestServer>(options);
        if (!server->start())
            return false;
        site = local.path() + QStringLiteral("/site");
        // BENCH_SITE_SCALE=n makes every file n times as large.
        const int scale = std::max(1, qEnvironmentVariableIntValue("BENCH_SITE_SCALE"));
        // A fixed seed, so every run writes the same sizes and the same bytes, and timings from
        // different runs compare.
        quint32 seed = 12345;
        // A linear congruential step, wrapping modulo 2^32 through unsigned overflow; the low 8
        // bits are shifted away, leaving 24 bits per draw.
        const auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (const Folder &folder : kFolders) {
            // An empty name puts that folder's files at the top of the site itself.
            const QString dir = site + (folder.name[0] ? QStringLiteral("/") + QLatin1String(folder.name) : QString());
            QDir().mkpath(dir);
            for (int i = 0; i < folder.count; ++i) {
                // A size from minBytes up to but not including maxBytes, times the scale. For
                // example, for css a draw of 100 after the modulo gives 1500 + 100 = 1600 bytes,
                // or 3200 with BENCH_SITE_SCALE=2.
                const int size =
                    scale * (folder.minBytes + static_cast<int>(next() % (folder.maxBytes - folder.minBytes)));
                QByteArray data(size, Qt::Uninitialized);
                // Pages, styles and scripts get lowercase letters with a newline after every 60
                // (position 60 of each 61), while png and jpg files get bytes of any value.
                const bool text = std::strcmp(folder.extension, "png") != 0 && std::strcmp(folder.extension, "jpg") != 0;
                for (int b = 0; b < size; ++b)
                    data[b] = text ? (b % 61 == 60 ? '\n' : char('a' + next() % 26)) : char(next());
                // Names run file0, file1, … in each folder, e.g. blog/file7.html.
                QFile f(QStringLiteral("%1/file%2.%3").arg(dir).arg(i).arg(QLatin1String(folder.extension)));
                if (!f.open(QIODevice::WriteOnly) || f.write(data) != size)
                    return false;
                ++files;
                bytes += size;
            }
        }
        return true;
    }

    // A new empty folder on the server for the next run.
    QString freshFolder(const char *tool)
    {
        // One counter is shared by every tool, so names such as /publish-1 and /lftp-2 never
        // repeat and no run finds another's files.
        const QString name = QStringLiteral("/%1-%2").arg(QLatin1String(tool)).arg(++runs);
        // Made straight on disk in the server's root, so each run starts with an empty, existing
        // folder.
        QDir().mkpath(root.path() + name);
        return name;
    }

    // Whether the server's folder holds every file of the site.
    bool complete(const QString &folder) const
    {
        int found = 0;
        qint64 sum = 0;
        QDirIterator it(root.path() + folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++found;
            sum += it.fileInfo().size();
        }
        // The file count must match exactly, while the total size need only reach the site's byte
        // count.
        return found == files && sum >= bytes;
    }
};

// Set by main once setUp succeeds; the run functions are plain function pointers with no context,
// so they read the site and server through it.
Fixture *fixture = nullptr;

bool publishOnce(QString *error)
{
    const QString folder = fixture->freshFolder("publish");
    FTPSync sync;
    bool done = false;
    bool ok = false;
    QString summary;
    QEventLoop loop;
    // The result is recorded in done as well as by quitting the loop, because the check before
    // exec needs it: if Done arrives while SyncFolders is still running, the loop is not entered
    // at all.
    QObject::connect(&sync, &FTPSync::Done, &loop, [&](bool succeeded, const QString &text) {
        done = true;
        ok = succeeded;
        summary = text;
        loop.quit();
    });
    // A ten-minute cap: if Done never comes, the loop ends with done false and the run counts as
    // failed.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    sync.SetTimeout(120);
    sync.SyncFolders(folder, FolderItem(fixture->site), QStringLiteral("127.0.0.1"), QStringLiteral("tester"),
                     QStringLiteral("secret"), false, fixture->server->port());
    if (!done)
        loop.exec();
    sync.DisconnectFromServer();
    // A run fails without Done, with Done reporting failure, or when the server's folder lacks
    // files or bytes.
    if (!done || !ok || !fixture->complete(folder)) {
        *error = QStringLiteral("publishing failed: ") + summary;
        return false;
    }
    return true;
}

// As a user publishes the whole site: the window, its fields, Upload, and
// the success message (answered by a handler) that closes it.
bool windowOnce(QString *error)
{
    const QString folder = fixture->freshFolder("window");
    bool told = false;
    PublishPrompts::Notice notice;
    QEventLoop loop;
    // Stands in for the window's closing message: whatever it says, it records the notice and ends
    // the wait. The check below reads the headline.
    PublishPrompts::SetTellHandler([&](QWidget *, const PublishPrompts::Notice &n) {
        told = true;
        notice = n;
        loop.quit();
    });
    // Points the window at the test server's own port before the window is shown and Upload is
    // clicked.
    WNDFTPUpload::ServerPort = fixture->server->port();
    WNDFTPUpload *w = WNDFTPUpload::Instance();
    w->ShowMe(FolderItem(fixture->site), nullptr, false, {});
    w->TXTServer->SetText(QStringLiteral("127.0.0.1"));
    w->TXTName->SetText(QStringLiteral("tester"));
    w->TXTPass->SetText(QStringLiteral("secret"));
    w->TXTDir->SetText(folder);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    w->BTNUpload->click();
    loop.exec();
    // Removed before this function's locals go out of scope, since the handler refers to them by
    // reference; a later prompt would otherwise reach dead objects.
    PublishPrompts::SetTellHandler(nullptr);
    if (WNDFTPUpload *open = WNDFTPUpload::Existing())
        open->close();
    // Lets the close take effect before the next run opens the window again.
    QCoreApplication::processEvents();
    if (!told || !notice.headline.contains(QStringLiteral("successfully")) || !fixture->complete(folder)) {
        *error = QStringLiteral("publishing from the window failed: ") + notice.headline + u' ' + notice.explanation;
        return false;
    }
    return true;
}

bool lftpOnce(QString *error)
{
    const QString folder = fixture->freshFolder("lftp");
    QProcess lftp;
    // ftp:ssl-allow no keeps lftp on plain FTP to this server.
    lftp.start(QStringLiteral("lftp"),
               {QStringLiteral("-e"),
                QStringLiteral("set ftp:ssl-allow no; mirror -R %1 %2; quit").arg(fixture->site, folder),
                QStringLiteral("-u"), QStringLiteral("tester,secret"),
                QStringLiteral("ftp://127.0.0.1:%1").arg(fixture->server->port())});
    // The same ten-minute cap; a non-zero exit or an incomplete folder fails the run, with lftp's
    // standard error as the message.
    if (!lftp.waitForFinished(600000) || lftp.exitCode() != 0 || !fixture->complete(folder)) {
        *error = QStringLiteral("lftp failed: ") + QString::fromLocal8Bit(lftp.readAllStandardError());
        return false;
    }
    return true;
}

// One whole-site publish per iteration, by once (ours, through the window,
// or lftp).
void BM_WholeSite(benchmark::State &state, bool (*once)(QString *))
{
    QString error;
    for (auto _ : state) {
        // The first failure stops this benchmark and marks it with the error, without timing any
        // further iterations.
        if (!once(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    // Every iteration moves the whole site, so throughput is the iteration count times its bytes.
    state.SetBytesProcessed(state.iterations() * fixture->bytes);
    state.counters["files"] = fixture->files;
}

// This process's processor time so far, in milliseconds.
double cpuMs()
{
    rusage usage{};
    // RUSAGE_SELF counts this process's threads but not children such as lftp, so the figure
    // covers our publishing alone.
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Sorts a copy and returns the middle value, or the mean of the two middle ones: {3, 1, 4, 2}
// gives (2 + 3) / 2 = 2.5. It needs at least one value; main always passes one pair or more.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int interleaved(int pairs, bool window)
{
    const auto ourRun = window ? windowOnce : publishOnce;
    std::vector<double> ours, theirs, ratios;
    QString error;
    std::printf("%d files, %lld bytes, server port %d\n", fixture->files, static_cast<long long>(fixture->bytes),
                fixture->server->port());
    // Each pair runs ours and then lftp straight after, so both meet the same machine state. A
    // ratio above 1 means ours took longer.
    for (int i = 0; i < pairs; ++i) {
        QElapsedTimer timer;
        // Processor time is taken around our run only, so it leaves out lftp's process.
        const double cpuBefore = cpuMs();
        timer.start();
        if (!ourRun(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const double a = timer.nsecsElapsed() / 1e6;
        const double cpu = cpuMs() - cpuBefore;
        timer.restart();
        if (!lftpOnce(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const double b = timer.nsecsElapsed() / 1e6;
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
        std::printf("pair %2d: publish %8.1f ms (processor %6.1f ms)   lftp mirror -R %8.1f ms   ratio %.2f\n", i + 1,
                    a, cpu, b, a / b);
        std::fflush(stdout);
    }
    std::printf("median: publish %.1f ms   lftp mirror -R %.1f ms   ratio %.2f (min %.2f, max %.2f)\n", median(ours),
                median(theirs), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}

}  // namespace

// Five fixed iterations each, timed on the wall clock, since the work happens in the server, in
// lftp and while waiting in event loops, not in this thread's processor time.
BENCHMARK_CAPTURE(BM_WholeSite, Publish, publishOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_WholeSite, PublishFromTheWindow, windowOnce)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_WholeSite, LftpMirror, lftpOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    // The window mode stores its (empty) account list: never in the real
    // settings.
    QTemporaryDir home;
    // Settings and data go to a temporary home that is removed on exit.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    // Offscreen unless the caller chose a platform, so the window mode runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Preferences::TestSetup();
    // The window stores passwords in this fake, not in the system keyring.
    WNDFTPUpload::Keyring = std::make_shared<FakeKeyring>();
    Fixture f;
    if (!f.setUp()) {
        std::fprintf(stderr, "The test FTP server did not start or the site could not be written: %s\n",
                     qPrintable(f.server ? f.server->error() : QString()));
        return 1;
    }
    fixture = &f;
    // --interleaved [PAIRS] [window]: 9 pairs by default; a PAIRS that is 0 or not a number
    // becomes 1 through atoi and max.
    if (argc >= 2 && std::strcmp(argv[1], "--interleaved") == 0)
        return interleaved(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 9,
                           argc >= 4 && std::strcmp(argv[3], "window") == 0);
    if (argc >= 3 && std::strcmp(argv[1], "--once") == 0) {
        QString error;
        // Any name other than lftp or window runs the connection-only publish.
        const bool ok = std::strcmp(argv[2], "lftp") == 0     ? lftpOnce(&error)
                        : std::strcmp(argv[2], "window") == 0 ? windowOnce(&error)
                                                              : publishOnce(&error);
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(error));
        return ok ? 0 : 1;
    }
    // With no mode given, Google Benchmark reads its own flags and runs the three registered
    // benchmarks.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
