// The whole run on a real documentation site (Debian's Python 3.11
// documentation, put into the build folder by scripts/fetch-bench-data.sh),
// side by side with the Go command-line minifier `minify -r -s` on the same
// tree, and the page engine alone, bytes in to bytes out, on one core.
//
// The run is the default text run: every setting at its default, pictures
// copied. With Java the resident compressor is started (and has compressed a
// first script) before the clock starts, as it is once the program is up; the
// results cache is emptied before each timed run, as for the first run after
// start-up.
//
// Every run's output is checked against bench/data/python-docs-output.txt:
// the digest of each file's output, with and without the compressor, as the
// engine wrote it when the record was made. A file whose source differs from
// the recorded one (another package version) is not checked.
//
//   bench_run_docs [benchmark options]          the benchmarks
//   bench_run_docs --run SITE OUT [--java]      one run, nothing else (for
//                                               timing the whole process;
//                                               with Java the helper is
//                                               started and practised first)
//   bench_run_docs --record SITE FILE           writes the digest record
//   bench_run_docs --site                       prints the tree's path
//
// The page benchmark also times @minify-html/node on the same pages when
// `node` can load it (NODE_PATH pointing at a node_modules that holds it).

#include "core/App.h"
#include "core/Preferences.h"
#include "engine/FileKinds.h"
#include "engine/HTMLPageParser.h"
#include "engine/JavaScriptCompressor.h"
#include "engine/TextEncoding.h"
#include "engine/mConditions.h"
#include "run/RunControl.h"
#include "run/THoptimize.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

QString siteFolder()
{
    const QString given = qEnvironmentVariable("TREVALON_DOCS_SITE");
    if (!given.isEmpty())
        return given;
    // The build folder holds bin/ (this program) and bench-data/.
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../bench-data/python3.11-doc/usr/share/doc/python3.11/html"));
}

bool siteThere(const QString &site)
{
    return QFileInfo(site + QStringLiteral("/index.html")).isFile();
}

void setUpEngine(bool java)
{
    Preferences::TestSetup();
    if (mConditions::Conditions().empty())
        mConditions::LoadDefaultConditions();
    App::instance().SetUpJavaScriptCompressor(java);
}

RunSettings textRunSettings()
{
    RunSettings settings;  // the defaults of the settings store
    settings.optimizePNG = false;
    settings.optimizeJPEG = false;
    settings.fileType = [](const QString &e) { return mConditions::GetFileType(e); };
    return settings;
}

// One run of the site into out (which must exist and be empty).
RunSummary runOnce(const QString &site, const QString &out, int workers = 0)
{
    THoptimize thread;
    RunJob job;
    job.OriginalFolder = FolderItem(site);
    job.FinalFolder = FolderItem(out);
    job.rows = RunControl::ListSite(FolderItem(site));
    job.settings = textRunSettings();
    job.workers = workers;
    thread.Start(std::move(job));
    thread.wait();
    return thread.Summary();
}

// The compressor as the program has it once it is up: its helper started
// and practised, nothing cached.
void warmCompressor()
{
    JavaScriptCompressor::shared().StartInBackground();
    JavaScriptCompressor::shared().WaitUntilReady();
    JavaScriptCompressor::shared().ClearCache();
}

QString digestOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("-");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex().left(32));
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QString recordPath()
{
    return QStringLiteral(TREVALON_SOURCE_DIR "/bench/data/python-docs-output.txt");
}

struct Recorded
{
    QString source, plain, java;
};

// path -> digests, from the record file.
std::map<QString, Recorded> readRecord()
{
    std::map<QString, Recorded> record;
    QFile f(recordPath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return record;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Three digests, then the path (which may hold blanks).
        const QStringList parts = line.split(u' ');
        if (parts.size() >= 4)
            record[parts.mid(3).join(u' ')] = {parts[0], parts[1], parts[2]};
    }
    return record;
}

// The files of out whose output differs from the record; checked counts the
// files compared.
QStringList changedOutputs(const QString &site, const QString &out, bool java, int *checked)
{
    static const std::map<QString, Recorded> record = readRecord();
    QStringList changed;
    *checked = 0;
    for (const auto &[path, digests] : record) {
        if (digestOf(site + u'/' + path) != digests.source)
            continue;  // another version of the source
        ++*checked;
        if (digestOf(out + u'/' + path) != (java ? digests.java : digests.plain))
            changed << path;
    }
    return changed;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double minifySeconds(const QString &site, const QString &out)
{
    QElapsedTimer clock;
    clock.start();
    QProcess minify;
    minify.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    minify.setStandardOutputFile(QProcess::nullDevice());
    minify.start(QStringLiteral("minify"),
                 {QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("-o"), out + u'/', site + u'/'});
    if (!minify.waitForFinished(600000) || minify.exitStatus() != QProcess::NormalExit || minify.exitCode() != 0)
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

// Trevalon's run and minify's, in turn, on the same tree. java: 0 without
// the compressor, 1 with it as for the first run after start-up, 2 with it as
// for a later run (the compressor's results kept from the run before).
void BM_SiteSideBySide(benchmark::State &state)
{
    const bool java = state.range(0) != 0;
    const bool keepResults = state.range(0) == 2;
    const QString site = siteFolder();
    if (!siteThere(site)) {
        state.SkipWithError("The documentation tree is missing: run scripts/fetch-bench-data.sh BUILD_DIR");
        return;
    }
    setUpEngine(java);
    if (java) {
        if (!App::instance().JavaInstalled) {
            state.SkipWithError("Java or the compressor archive is missing");
            return;
        }
        warmCompressor();
        if (keepResults) {
            const QTemporaryDir before;
            runOnce(site, before.path());  // the run before
        }
    }
    QTemporaryDir scratch;
    std::vector<double> ours, theirs;
    int changed = 0, checked = 0;
    for (auto _ : state) {
        const QString out = scratch.path() + QStringLiteral("/trevalon");
        const QString other = scratch.path() + QStringLiteral("/minify");
        QDir(out).removeRecursively();
        QDir(other).removeRecursively();
        QDir().mkpath(out);
        if (!keepResults)
            JavaScriptCompressor::shared().ClearCache();

        QElapsedTimer clock;
        clock.start();
        const RunSummary summary = runOnce(site, out);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        if (summary.failed) {
            state.SkipWithError(summary.failureTrail.toStdString().c_str());
            return;
        }
        const double minify = minifySeconds(site, other);
        if (minify > 0)
            theirs.push_back(minify);
        if (ours.size() == 1) {
            const QStringList files = changedOutputs(site, out, java, &checked);
            changed = int(files.size());
            for (const QString &f : files.mid(0, 20))
                std::fprintf(stderr, "output changed: %s\n", qPrintable(f));
        }
    }
    state.counters["trevalon_s"] = median(ours);
    state.counters["minify_s"] = median(theirs);
    state.counters["ratio"] = theirs.empty() ? 0 : median(ours) / median(theirs);
    state.counters["files_checked"] = checked;
    state.counters["files_changed"] = changed;
    if (changed > 0)
        state.SkipWithError("The output differs from the recorded output (see above)");
}
BENCHMARK(BM_SiteSideBySide)->ArgName("java")->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

struct Pages
{
    std::vector<QByteArray> bytes;
    QStringList paths;
    qint64 total = 0;
};

const Pages &pages()
{
    static const Pages p = [] {
        Pages r;
        const QString site = siteFolder();
        for (const QString &path : filesBelow(site)) {
            if (!path.endsWith(QLatin1String(".html")))
                continue;
            QFile f(site + u'/' + path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            r.bytes.push_back(f.readAll());
            r.paths << site + u'/' + path;
            r.total += r.bytes.back().size();
        }
        return r;
    }();
    return p;
}

// Bytes in, bytes out, as the page file's road goes through the engine.
QByteArray optimisePage(const QByteArray &bytes)
{
    const TextEncoding::DecodedText decoded = TextEncoding::Decode(bytes, true);
    HTMLPageParser parser;
    const QString result = parser.ParseString(decoded.Text);
    return TextEncoding::Encode(result, decoded.Encoding).value_or(bytes);
}

// Seconds @minify-html/node takes for the same pages (in one Node process,
// its start-up left out), or a negative number when it cannot run.
double minifyHtmlNodeSeconds(const Pages &p)
{
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("pages.txt")));
    list.open(QIODevice::WriteOnly);
    list.write(p.paths.join(u'\n').toUtf8());
    list.close();
    QFile script(dir.filePath(QStringLiteral("time.js")));
    script.open(QIODevice::WriteOnly);
    script.write(R"(
const fs = require('fs');
const { minify } = require('@minify-html/node');
const pages = fs.readFileSync(process.argv[2], 'utf8').split('\n').map(p => fs.readFileSync(p));
const cfg = { minify_css: true, minify_js: true };
for (const p of pages) minify(p, cfg);  // warm-up
const rounds = 3;
const start = process.hrtime.bigint();
for (let r = 0; r < rounds; ++r) for (const p of pages) minify(p, cfg);
console.log(Number(process.hrtime.bigint() - start) / 1e9 / rounds);
)");
    script.close();
    QProcess node;
    node.start(QStringLiteral("node"), {script.fileName(), list.fileName()});
    if (!node.waitForFinished(600000) || node.exitCode() != 0)
        return -1;
    bool ok = false;
    const double seconds = node.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

void BM_PageEngineOneCore(benchmark::State &state)
{
    if (!siteThere(siteFolder())) {
        state.SkipWithError("The documentation tree is missing: run scripts/fetch-bench-data.sh BUILD_DIR");
        return;
    }
    setUpEngine(false);
    const Pages &p = pages();
    THoptimize::KeepFreedMemory(true);  // as during a run
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        for (const QByteArray &page : p.bytes)
            benchmark::DoNotOptimize(optimisePage(page));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    THoptimize::KeepFreedMemory(false);
    state.SetBytesProcessed(state.iterations() * p.total);
    state.counters["pages"] = double(p.bytes.size());
    const double node = minifyHtmlNodeSeconds(p);
    if (node > 0) {
        const double ours = double(p.total) * double(state.iterations()) / 1e6 / seconds;
        state.counters["trevalon_MBps"] = ours;
        state.counters["minify_html_node_MBps"] = double(p.total) / node / 1e6;
        state.counters["times_node"] = ours / (double(p.total) / node / 1e6);
    }
}
BENCHMARK(BM_PageEngineOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

int runCommand(const QStringList &args)
{
    if (args.size() >= 3 && args[0] == QLatin1String("--run")) {
        const bool java = args.contains(QStringLiteral("--java"));
        setUpEngine(java);
        if (java)
            warmCompressor();
        QDir().mkpath(args[2]);
        const RunSummary s = runOnce(args[1], args[2]);
        if (s.failed)
            std::fprintf(stderr, "%s\n", qPrintable(s.failureTrail));
        return s.failed ? 1 : 0;
    }
    if (args.size() >= 3 && args[0] == QLatin1String("--record")) {
        const QString site = args[1];
        QTemporaryDir scratch;
        const QString plain = scratch.path() + QStringLiteral("/plain");
        const QString java = scratch.path() + QStringLiteral("/java");
        QDir().mkpath(plain);
        QDir().mkpath(java);
        setUpEngine(false);
        runOnce(site, plain);
        setUpEngine(true);
        if (!App::instance().JavaInstalled)
            return 1;
        runOnce(site, java);
        QFile f(args[2]);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
            return 1;
        QTextStream stream(&f);
        stream << "# source, output without and with the compressor (SHA-256, first 128 bits), path\n";
        for (const QString &path : filesBelow(site))
            stream << digestOf(site + u'/' + path) << ' ' << digestOf(plain + u'/' + path) << ' '
                   << digestOf(java + u'/' + path) << ' ' << path << '\n';
        return 0;
    }
    if (!args.isEmpty() && args[0] == QLatin1String("--site")) {
        std::printf("%s\n", qPrintable(siteFolder()));
        return siteThere(siteFolder()) ? 0 : 1;
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rc = runCommand(app.arguments().mid(1));
    if (rc >= 0)
        return rc;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
