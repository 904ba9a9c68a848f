// The whole run on real sites put into the build folder by
// scripts/fetch-bench-data.sh (Debian's Python 3.11 documentation, and a
// script-heavy tree of browser libraries), side by side with the Go
// command-line minifier `minify -r -s` on the same tree, and the page engine
// alone, bytes in to bytes out, on one core.
//
// The run is the default text run: every setting at its default, pictures
// copied. With Java the resident compressor is started (and has compressed a
// first script) before the clock starts, as it is once the program is up; the
// results cache is emptied before each timed run, as for the first run after
// start-up.
//
// Every run's output is checked against bench/data/python-docs-output.txt
// (bench/data/scripts-site-output.txt for the script-heavy tree): the digest
// of each file's output, with and without the compressor, as the engine wrote
// it when the record was made. A file whose source differs from the recorded
// one (another package version) is not checked.
//
//   bench_run_docs [benchmark options]          the benchmarks
//   bench_run_docs --run SITE OUT [--java] [--renames-off]
//                                               one run, nothing else (for
//                                               timing the whole process;
//                                               with Java the helper is
//                                               started and practised first;
//                                               --renames-off switches the
//                                               tag-renaming rules off, as
//                                               the settings can)
//   bench_run_docs --first-run SITE OUT [--java] [--warm-cache] [--later N]
//                                               the first run after start-up:
//                                               the compressor is started as
//                                               the program starts it at
//                                               launch and prepared as a site
//                                               is opened, that work is
//                                               awaited, the kept results are
//                                               forgotten (unless --warm-cache:
//                                               a later session), then one
//                                               timed run; prints its seconds
//                                               and the outputs that differ
//                                               from the record (then N more
//                                               runs, nothing kept)
//   bench_run_docs --first-run ... --at-launch  the same with Go pressed as the
//                                               program starts: the helper is
//                                               still starting, and the seconds
//                                               count from the launch
//   bench_run_docs --first-runs SITE [--java] [--warm-cache] [--rounds N]
//                  [--also PROGRAM] [--at-launch]
//                                               that, each in a fresh process,
//                                               in turn with minify (and with
//                                               PROGRAM's --first-run, another
//                                               build of this benchmark)
//   bench_run_docs --record SITE FILE           writes the digest record
//   bench_run_docs --site [scripts]             prints the tree's path
//
// The page benchmark also times @minify-html/node on the same pages when
// `node` can load it (NODE_PATH pointing at a node_modules that holds it).

#include "core/App.h"
#include "core/Preferences.h"
#include "engine/FileKinds.h"
#include "engine/html/HTMLPageParser.h"
#include "engine/markup/TextEncoding.h"
#include "engine/rules/mConditions.h"
#include "engine/script/compressor/JavaScriptCompressor.h"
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

// The script-heavy tree.
QString scriptsFolder()
{
    const QString given = qEnvironmentVariable("TREVALON_SCRIPTS_SITE");
    if (!given.isEmpty())
        return given;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data/scripts-site"));
}

bool siteThere(const QString &site)
{
    return QFileInfo(site + QStringLiteral("/index.html")).isFile()
           || QFileInfo(site + QStringLiteral("/jquery-ui")).isDir();
}

void setUpEngine(bool java)
{
    Preferences::TestSetup();
    if (mConditions::Conditions().empty())
        mConditions::LoadDefaultConditions();
    App::instance().SetUpJavaScriptCompressor(java);
}

// The rules that rename tags (strong to b...) switched off, as a user
// switches them off in the settings.
void switchOffRenames()
{
    for (const mConditions::ParseConditionPtr &rule : mConditions::Conditions())
        if (rule->GetConditionType() == QLatin1String("ReplaceTag"))
            rule->SetIsChecked(false);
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

// The compressor as the program has it once it is up and a site is open:
// its helper started and prepared for the run, nothing cached.
void warmCompressor()
{
    JavaScriptCompressor::shared().StartInBackground();
    JavaScriptCompressor::shared().PrepareForRun();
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

bool isScriptsTree(const QString &site)
{
    return QDir(site).dirName() == QLatin1String("scripts-site");
}

QString recordPath(const QString &site)
{
    return isScriptsTree(site) ? QStringLiteral(TREVALON_SOURCE_DIR "/bench/data/scripts-site-output.txt")
                               : QStringLiteral(TREVALON_SOURCE_DIR "/bench/data/python-docs-output.txt");
}

struct Recorded
{
    QString source, plain, java;
};

// path -> digests, from the record file.
std::map<QString, Recorded> readRecord(const QString &site)
{
    std::map<QString, Recorded> record;
    QFile f(recordPath(site));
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
    const std::map<QString, Recorded> record = readRecord(site);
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
// the compressor, 1 with it and nothing kept (the results are forgotten
// before each run, but the helper has compressed the runs before: the warmed
// state), 2 with it as for a later run (the compressor's results kept from
// the run before). tree: 0 the Python docs, 1 the script-heavy tree.
void BM_SiteSideBySide(benchmark::State &state)
{
    const bool java = state.range(0) != 0;
    const bool keepResults = state.range(0) == 2;
    const QString site = state.range(1) == 0 ? siteFolder() : scriptsFolder();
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
BENCHMARK(BM_SiteSideBySide)
    ->ArgNames({"java", "tree"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        for (const QByteArray &page : p.bytes)
            benchmark::DoNotOptimize(optimisePage(page));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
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

// The program's launch and the site opened, as far as the compressor goes:
// the Java setup, the helper started and left to its start-up work, then
// prepared for the run as the site is opened; all that is awaited (the user
// looks at the site's list) unless Go is pressed at once.
void launchCompressor(bool java, bool await = true)
{
    setUpEngine(java);
    if (App::instance().JavaInstalled) {
        JavaScriptCompressor::shared().StartInBackground();
        if (await)
            JavaScriptCompressor::shared().WaitUntilReady();
        JavaScriptCompressor::shared().PrepareForRun();
    }
    if (await)
        JavaScriptCompressor::shared().WaitUntilReady();
}

// One first run after start-up in this process; prints "run_s=SECONDS
// changed=N checked=N". atLaunch: Go pressed as the program starts (the
// helper still starting); the seconds count from the launch.
int firstRun(const QString &site, const QString &out, bool java, bool warmCache, int laterRuns = 0,
             bool atLaunch = false)
{
    QDir(out).removeRecursively();
    QElapsedTimer launch;
    launch.start();
    if (atLaunch) {
        setUpEngine(java);
        if (!warmCache)
            JavaScriptCompressor::shared().ClearCache();
    }
    launchCompressor(java, !atLaunch);
    const double readySeconds = double(launch.nsecsElapsed()) / 1e9;
    if (java && !App::instance().JavaInstalled) {
        std::fprintf(stderr, "Java or the compressor archive is missing\n");
        return 1;
    }
    if (!warmCache && !atLaunch)
        JavaScriptCompressor::shared().ClearCache();
    QDir().mkpath(out);
    QElapsedTimer clock;
    clock.start();
    const RunSummary summary = runOnce(site, out);
    const double seconds = double((atLaunch ? launch : clock).nsecsElapsed()) / 1e9;
    if (summary.failed) {
        std::fprintf(stderr, "%s\n", qPrintable(summary.failureTrail));
        return 1;
    }
    int checked = 0;
    const QStringList changed = changedOutputs(site, out, java, &checked);
    for (const QString &f : changed.mid(0, 20))
        std::fprintf(stderr, "output changed: %s\n", qPrintable(f));
    std::printf("run_s=%.4f changed=%d checked=%d java_calls=%d disk_hits=%d ready_s=%.3f practice_rounds=%d",
                seconds, int(changed.size()), checked,
                JavaScriptCompressor::shared().helperCalls() + JavaScriptCompressor::shared().processCalls(),
                JavaScriptCompressor::shared().diskHits(), readySeconds, JavaScriptCompressor::shared().practiceRounds());
    // The Java side's peak memory (resident), when a helper runs.
    if (const qint64 pid = JavaScriptCompressor::shared().helperProcessId()) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    std::printf(" helper_peak_mb=%lld", line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024);
    }
    // Later runs in the same process, nothing kept: how far the first is
    // from the warmed state.
    for (int again = 0; again < laterRuns; ++again) {
        if (!warmCache)
            JavaScriptCompressor::shared().ClearCache();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        clock.restart();
        runOnce(site, out);
        std::printf(" later_s=%.4f", double(clock.nsecsElapsed()) / 1e9);
    }
    std::printf("\n");
    return 0;
}

struct FirstRunResult
{
    double seconds = -1;
    int changed = 0;
    int javaCalls = 0;
};

FirstRunResult firstRunIn(const QString &program, const QString &site, const QString &out, bool java, bool warmCache,
                          bool atLaunch = false)
{
    QDir(out).removeRecursively();
    QStringList args = {QStringLiteral("--first-run"), site, out};
    if (java)
        args << QStringLiteral("--java");
    if (warmCache)
        args << QStringLiteral("--warm-cache");
    if (atLaunch)
        args << QStringLiteral("--at-launch");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, args);
    FirstRunResult r;
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return r;
    const QString line = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    for (const QString &part : line.split(u' ')) {
        const QString value = part.section(u'=', 1);
        if (part.startsWith(QLatin1String("run_s=")))
            r.seconds = value.toDouble();
        else if (part.startsWith(QLatin1String("changed=")))
            r.changed = value.toInt();
        else if (part.startsWith(QLatin1String("java_calls=")))
            r.javaCalls = value.toInt();
    }
    return r;
}

// Rounds of: this build's first run, the other build's (when given), minify;
// each in a fresh process.
int firstRuns(const QString &site, bool java, bool warmCache, int rounds, const QString &also, bool atLaunch)
{
    if (!QFileInfo(site).isDir()) {
        std::fprintf(stderr, "The tree is missing: run scripts/fetch-bench-data.sh BUILD_DIR\n");
        return 1;
    }
    QTemporaryDir scratch;
    // The kept results go to a cache folder of this sitting's own.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("cache"))));
    const QString self = QCoreApplication::applicationFilePath();
    const QString out = scratch.filePath(QStringLiteral("out"));
    if (warmCache) {
        // The session before, which leaves its results.
        firstRunIn(self, site, out, java, false);
        if (!also.isEmpty())
            firstRunIn(also, site, out, java, false);
    }
    std::vector<double> ours, theirs, other;
    int changed = 0;
    for (int round = 0; round < rounds; ++round) {
        const FirstRunResult r = firstRunIn(self, site, out, java, warmCache, atLaunch);
        FirstRunResult o;
        if (!also.isEmpty())
            o = firstRunIn(also, site, out, java, warmCache, atLaunch);
        QDir(out).removeRecursively();
        const double m = minifySeconds(site, out);
        std::printf("round %d: trevalon %.3f s (to Java: %d, outputs changed: %d)", round + 1, r.seconds, r.javaCalls,
                    r.changed);
        if (!also.isEmpty())
            std::printf(", other %.3f s (outputs changed: %d)", o.seconds, o.changed);
        std::printf(", minify %.3f s\n", m);
        std::fflush(stdout);
        if (r.seconds > 0)
            ours.push_back(r.seconds);
        if (o.seconds > 0)
            other.push_back(o.seconds);
        if (m > 0)
            theirs.push_back(m);
        changed = std::max(changed, r.changed);
    }
    std::printf("median: trevalon %.3f s, minify %.3f s, ratio %.2f", median(ours), median(theirs),
                theirs.empty() ? 0.0 : median(ours) / median(theirs));
    if (!also.isEmpty())
        std::printf("; other %.3f s, ratio %.2f", median(other), theirs.empty() ? 0.0 : median(other) / median(theirs));
    std::printf("\n");
    return changed > 0 ? 2 : 0;
}

int runCommand(const QStringList &args)
{
    if (args.size() >= 3 && args[0] == QLatin1String("--first-run"))
    {
        const qsizetype laterAt = args.indexOf(QStringLiteral("--later"));
        return firstRun(args[1], args[2], args.contains(QStringLiteral("--java")),
                        args.contains(QStringLiteral("--warm-cache")),
                        laterAt > 0 && laterAt + 1 < args.size() ? args[laterAt + 1].toInt() : 0,
                        args.contains(QStringLiteral("--at-launch")));
    }
    if (args.size() >= 2 && args[0] == QLatin1String("--first-runs")) {
        const qsizetype roundsAt = args.indexOf(QStringLiteral("--rounds"));
        const qsizetype alsoAt = args.indexOf(QStringLiteral("--also"));
        const int rounds = roundsAt > 0 && roundsAt + 1 < args.size() ? args[roundsAt + 1].toInt() : 5;
        const QString also = alsoAt > 0 && alsoAt + 1 < args.size() ? args[alsoAt + 1] : QString();
        return firstRuns(args[1], args.contains(QStringLiteral("--java")), args.contains(QStringLiteral("--warm-cache")),
                         std::max(1, rounds), also, args.contains(QStringLiteral("--at-launch")));
    }
    if (args.size() >= 3 && args[0] == QLatin1String("--run")) {
        const bool java = args.contains(QStringLiteral("--java"));
        setUpEngine(java);
        if (args.contains(QStringLiteral("--renames-off")))
            switchOffRenames();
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
        const QString site = args.size() > 1 && args[1] == QLatin1String("scripts") ? scriptsFolder() : siteFolder();
        std::printf("%s\n", qPrintable(site));
        return siteThere(site) ? 0 : 1;
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // As the program does at its start, for the whole process.
    THoptimize::KeepFreedMemory(true);
    const int rc = runCommand(app.arguments().mid(1));
    if (rc >= 0)
        return rc;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
