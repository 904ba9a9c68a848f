// The whole run on a generated site of a few thousand files (pages, style
// sheets, scripts, PNG and JPEG pictures), beside a plain `cp -a` of the same
// tree as the floor of what any mirror of the site costs.

#include "engine/FileKinds.h"
#include "run/FileProcessor.h"
#include "run/PNGVollard.h"
#include "run/RunControl.h"
#include "run/THoptimize.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Number of section folders in the generated site; BM_ProcessKind also subtracts it from its row
// count so that it reports files alone.
constexpr int kFolders = 40;

// Encodes an image in memory through QImageWriter in the named format, such as "png" or "jpeg",
// and returns the encoded bytes; quality is passed on to the writer.
QByteArray encodeImage(const QImage &image, const char *format, int quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return data;
}

// Builds a w by h picture from a seeded generator, so equal seeds give equal pixels on every run.
// Each channel is a ramp in x, y or x+y plus noise from 0 to 15, wrapped to a byte by the mask.
// With alpha, pixels where (x + y) % 7 == 0 get alpha 90, so (3, 4) is partly transparent while
// (3, 3) stays opaque.
QImage picture(int w, int h, bool alpha, quint32 seed)
{
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(random.bounded(16));
            line[x] = qRgba((x * 4 + n) & 0xff, (y * 3 + n) & 0xff, (x + y + n) & 0xff,
                            alpha && (x + y) % 7 == 0 ? 90 : 255);
        }
    }
    return image;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Returns one HTML page of 40 rows. Each row holds a paragraph with runs of spaces, an HTML
// comment and a link to pageN.html. The head links style0.css and carries an inline style block.
QByteArray page(int i)
{
    QByteArray body;
    for (int p = 0; p < 40; ++p)
        body += "    <div class=\"row\">\n      <p>Paragraph " + QByteArray::number(p)
                + " of page " + QByteArray::number(i) + ",   with   some   text.</p>\n"
                  "      <!-- note " + QByteArray::number(p) + " -->\n      <a href=\"page" + QByteArray::number(p)
                + ".html\">next</a>\n    </div>\n";
    return "<!DOCTYPE html>\n<html>\n  <head>\n    <title>Page " + QByteArray::number(i)
           + "</title>\n    <link rel=\"stylesheet\" href=\"style0.css\">\n    <style>\n      body { color: #ffffff; }\n"
             "    </style>\n  </head>\n  <body>\n" + body + "  </body>\n</html>\n";
}

// Returns a style sheet of 60 rules, each with four margin declarations and one colour, written
// out on separate lines.
QByteArray styleSheet(int i)
{
    QByteArray css = "/* style sheet " + QByteArray::number(i) + " */\n";
    for (int r = 0; r < 60; ++r)
        css += ".c" + QByteArray::number(r) + " {\n    margin-top: 0px;\n    margin-right: 1px;\n"
               "    margin-bottom: 2px;\n    margin-left: 3px;\n    color: #aabbcc;\n}\n\n";
    return css;
}

// Returns a script of 40 functions, each with a line comment and a local variable, separated by
// blank lines.
QByteArray script(int i)
{
    QByteArray js = "// script " + QByteArray::number(i) + "\n";
    for (int f = 0; f < 40; ++f)
        js += "function f" + QByteArray::number(f) + "(a, b) {\n    // adds\n    var total = a + b;\n"
              "    return total * " + QByteArray::number(f) + ";\n}\n\n";
    return js;
}

// 40 folders of 30 pages, 10 style sheets, 10 scripts, 10 PNG (half with
// transparency) and 15 JPEG pictures: 3000 files.
struct GeneratedSite
{
    QTemporaryDir dir;
    QString site;
    int files = 0;

    // Each of the three pictures is encoded once, and the same bytes are written to every PNG or
    // JPEG of its kind, so the site holds only three distinct picture files. files counts every
    // write: 40 folders times (30 + 10 + 10 + 10 + 15) gives 3000.
    GeneratedSite()
    {
        site = dir.path() + QStringLiteral("/site");
        const QByteArray pngAlpha = encodeImage(picture(64, 64, true, 7), "png", 100);
        const QByteArray pngOpaque = encodeImage(picture(96, 72, false, 8), "png", 100);
        const QByteArray jpeg = encodeImage(picture(160, 120, false, 9), "jpeg", 95);
        for (int f = 0; f < kFolders; ++f) {
            const QString folder = site + QStringLiteral("/section%1").arg(f);
            QDir().mkpath(folder);
            for (int i = 0; i < 30; ++i, ++files)
                write(folder + QStringLiteral("/page%1.html").arg(i), page(i));
            for (int i = 0; i < 10; ++i, ++files)
                write(folder + QStringLiteral("/style%1.css").arg(i), styleSheet(i));
            for (int i = 0; i < 10; ++i, ++files)
                write(folder + QStringLiteral("/script%1.js").arg(i), script(i));
            // Odd indices get the 64 by 64 picture with transparency, even ones the 96 by 72
            // opaque picture.
            for (int i = 0; i < 10; ++i, ++files)
                write(folder + QStringLiteral("/image%1.png").arg(i), i % 2 ? pngAlpha : pngOpaque);
            for (int i = 0; i < 15; ++i, ++files)
                write(folder + QStringLiteral("/photo%1.jpg").arg(i), jpeg);
        }
    }
};

// The site is generated on first use and shared by all benchmarks of the process, so its
// generation is never timed; its temporary directory goes away when the static is destroyed at
// exit.
GeneratedSite &generated()
{
    static GeneratedSite site;
    return site;
}

void BM_RunSite(benchmark::State &state)
{
    GeneratedSite &g = generated();
    const QString save = g.dir.path() + QStringLiteral("/save");
    RunSettings settings;
    settings.onlyOptimizedFiles = false;
    settings.optipngPath = PNGVollard::Locate(false);
    settings.fileType = [](const QString &e) { return mConditions::GetFileType(e); };
    // The site is listed once, outside the loop, so listing is not timed and every iteration works
    // from the same rows.
    const auto rows = RunControl::ListSite(FolderItem(g.site));
    qint64 saved = 0;
    for (auto _ : state) {
        // Clearing and recreating the output tree is left out of the timing, so each timed run
        // writes into an empty folder.
        state.PauseTiming();
        QDir(save).removeRecursively();
        QDir().mkpath(save + QStringLiteral("/site"));
        state.ResumeTiming();
        THoptimize thread;
        RunJob job;
        job.OriginalFolder = FolderItem(g.site);
        job.FinalFolder = FolderItem(save + QStringLiteral("/site"));
        job.rows = rows;
        job.settings = settings;
        // The worker count comes from the benchmark argument, 1 or 0 as registered below.
        job.workers = int(state.range(0));
        thread.Start(std::move(job));
        thread.wait();
        saved = thread.Summary().TotalSize;
    }
    state.counters["files"] = g.files;
    state.counters["saved_bytes"] = double(saved);
    // An invariant-rate counter multiplies files by the iterations and divides by the elapsed
    // time, which gives files per second for one run.
    state.counters["files_per_s"] = benchmark::Counter(double(g.files), benchmark::Counter::kIsIterationInvariantRate);
}

// One kind of file alone, on one thread: where a run's time goes.
void BM_ProcessKind(benchmark::State &state)
{
    static const char *const kSuffixes[] = {".html", ".css", ".js", ".png", ".jpg"};
    const QString suffix = QLatin1String(kSuffixes[state.range(0)]);
    state.SetLabel(suffix.toStdString());
    GeneratedSite &g = generated();
    const QString save = g.dir.path() + QStringLiteral("/kind");
    RunSettings settings;
    settings.onlyOptimizedFiles = false;
    settings.optipngPath = PNGVollard::Locate(false);
    std::vector<RunRow> rows;
    // Folder rows are kept beside the files of the chosen suffix, so the processor meets each
    // section folder before its files.
    for (const RunRow &row : RunControl::ListSite(FolderItem(g.site)))
        if (row.isFolder || row.sourcePath.endsWith(suffix))
            rows.push_back(row);
    QDir().mkpath(save);
    const FileProcessor processor(FolderItem(g.site), FolderItem(save), settings);
    // Each iteration hands every row, with its index, to doOptimizeFile on this thread;
    // DoNotOptimize keeps the result from being discarded.
    for (auto _ : state)
        for (size_t i = 0; i < rows.size(); ++i)
            benchmark::DoNotOptimize(processor.doOptimizeFile(rows[i], int(i)));
    // The 40 kept folder rows are taken off, so the counter shows the files of this kind alone.
    state.counters["files"] = double(rows.size() - kFolders);
}

void BM_CopyTreeWithCp(benchmark::State &state)
{
    GeneratedSite &g = generated();
    const QString target = g.dir.path() + QStringLiteral("/copy");
    for (auto _ : state) {
        state.PauseTiming();
        // The copy target is removed untimed, because cp -a into an existing folder would put the
        // site inside it instead.
        QDir(target).removeRecursively();
        state.ResumeTiming();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), g.site, target});
    }
    state.counters["files"] = g.files;
}

}  // namespace

// Iteration counts are fixed. BM_RunSite runs with arguments 1 and 0, and BM_ProcessKind runs once
// for each suffix index from 0 to 4.
BENCHMARK(BM_RunSite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ProcessKind)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CopyTreeWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // As the program does at its start, for the whole process.
    THoptimize::KeepFreedMemory(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
