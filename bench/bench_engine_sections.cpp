// Speed of the section passes on large inputs, and of the external
// JavaScript compressor with one resident helper against one process per
// script.
#include "engine/script/compressor/JavaScriptCompressor.h"
#include "engine/sections/SectionOptimizer.h"

#include <benchmark/benchmark.h>

#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Repeats the chunk with %1 set to a running index, so functions are named update0, update1 and so
// on; the loop stops once the size reaches the bound, so the text overshoots by less than one
// chunk, which the reserve already covers.
QString makeJavaScript(qsizetype bytes)
{
    // The chunk mixes what a minifier must handle: comments of both kinds, strings holding // and
    // commas, a regex literal with escaped slashes, a template literal, and "- -1 + +value", where
    // dropping the spaces would turn the pairs into -- and ++ operators.
    static const QString chunk = QStringLiteral(
        "/* A block comment\n * over several lines */\n"
        "function update%1( element , value ) {\n"
        "    var text = \"value = \" + value + ' , done'; // a line comment\n"
        "    var pattern = /[a-z]+\\/\\d*/g , url = \"http://example.com/a//b\";\n"
        "    if ( pattern.test( text ) ) {\n"
        "        element.innerHTML = `<b>${ value + 1 }</b>  item`;\n"
        "    }\n"
        "    return value - -1 + +value ;\n"
        "}\n\n");
    QString out;
    out.reserve(bytes + chunk.size());
    for (int i = 0; out.size() < bytes; ++i)
        out += chunk.arg(i);
    return out;
}

QString makeCSS(qsizetype bytes)
{
    // Numbered like the script chunk; it carries spaces around punctuation, an upper-case colour,
    // a data URL, four padding longhands, a font list split over lines and a media query.
    static const QString chunk = QStringLiteral(
        "/* section %1 */\n"
        ".box%1 , .box%1 :hover {\n"
        "    color : #FFFFFF ;\n"
        "    background : url(data:image/png;base64,iVBORw0KGgo=) no-repeat ;\n"
        "    padding-top : 0 ; padding-right : 0 ; padding-bottom : 0 ; padding-left : 0 ;\n"
        "    font-family : \"Helvetica Neue\" ,\n        Arial , sans-serif ;\n"
        "}\n"
        "@media screen and (max-width : 600px) {\n"
        "    .box%1 { margin-top : 1px ; margin-right : 2px ; margin-bottom : 1px ; margin-left : 2px }\n"
        "}\n\n");
    QString out;
    out.reserve(bytes + chunk.size());
    for (int i = 0; out.size() < bytes; ++i)
        out += chunk.arg(i);
    return out;
}

mConditions::SectionSettings builtInOnly()
{
    // Only the compressor switch is changed from the defaults, so these benchmarks measure the
    // built-in passes alone.
    mConditions::SectionSettings s;
    s.UseCompressor = false;
    return s;
}

void BM_JavaScript500KB(benchmark::State &state)
{
    const QString js = makeJavaScript(500 * 1024);
    const mConditions::SectionSettings s = builtInOnly();
    // The same text goes through the script pass on every iteration; bytes are reported as its
    // length in UTF-16 units, as in the style benchmark below.
    for (auto _ : state)
        benchmark::DoNotOptimize(mConditions::ProcessSectionText("script", QString(), js, false, s));
    state.SetBytesProcessed(state.iterations() * js.size());
}
BENCHMARK(BM_JavaScript500KB)->Unit(benchmark::kMillisecond);

void BM_CSS300KB(benchmark::State &state)
{
    const QString css = makeCSS(300 * 1024);
    const mConditions::SectionSettings s = builtInOnly();
    for (auto _ : state)
        benchmark::DoNotOptimize(mConditions::ProcessSectionText("style", QString(), css, false, s));
    state.SetBytesProcessed(state.iterations() * css.size());
}
BENCHMARK(BM_CSS300KB)->Unit(benchmark::kMillisecond);

// The compressor as the program finds it beside itself, or nothing (and the
// benchmark skipped) when Java, the compressor or the helper is missing.
std::optional<JavaScriptCompressor::Setup> compressorSetup(benchmark::State &state, const QString &temporaryFolder)
{
    const QString resources = QCoreApplication::applicationDirPath() + QStringLiteral("/Resources");
    // canonicalFilePath gives an empty string when the path does not exist, which is how a missing
    // compressor is detected; the helper is checked with exists and Java is looked up on the
    // search path.
    const QString jar = QFileInfo(resources + QStringLiteral("/yc")).canonicalFilePath();
    const QString helper = resources + QStringLiteral("/resident-compressor.jar");
    if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty() || jar.isEmpty()
        || !QFileInfo::exists(helper)) {
        state.SkipWithError("Java, the compressor or the helper is missing");
        return std::nullopt;
    }
    JavaScriptCompressor::Setup setup;
    setup.javaProgram = QStringLiteral("java");
    setup.arguments = {QStringLiteral("-jar"), jar, QStringLiteral("--type"), QStringLiteral("js"), QStringLiteral("^0")};
    setup.compressorJar = jar;
    setup.helperJar = helper;
    setup.temporaryFolder = temporaryFolder;
    return setup;
}

// Ten different scripts of about 2 KB each, as a site's pages would hold them.
void BM_Compressor(benchmark::State &state)
{
    QTemporaryDir tmp;
    std::optional<JavaScriptCompressor::Setup> found = compressorSetup(state, tmp.path());
    if (!found)
        return;
    JavaScriptCompressor::Setup setup = *found;
    // Argument 0 runs one process per script, 1 the resident helper; the label set at the end
    // names which.
    setup.mode = state.range(0) ? JavaScriptCompressor::Mode::Resident : JavaScriptCompressor::Mode::PerScript;
    QStringList scripts;
    for (int i = 0; i < 10; ++i)
        scripts << makeJavaScript(2048).replace(QStringLiteral("update"), QStringLiteral("s%1_").arg(i))
                       .remove(QLatin1Char('`'));  // the compressor knows no template literals
    for (auto _ : state) {
        state.PauseTiming();
        // Construction and Shutdown sit outside the timing, and each iteration builds a new
        // compressor, so no iteration reuses one left running by the one before.
        JavaScriptCompressor compressor(setup);  // a fresh start: Java included in the figure
        state.ResumeTiming();
        for (const QString &script : scripts)
            benchmark::DoNotOptimize(compressor.compress(script));
        state.PauseTiming();
        compressor.Shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * scripts.size());
    state.SetLabel(setup.mode == JavaScriptCompressor::Mode::Resident ? "resident helper" : "one process per script");
}
// Two fixed iterations, and wall-clock time, since the work happens in Java processes whose CPU
// time this process's CPU clock does not count.
BENCHMARK(BM_Compressor)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A script the compressor has already seen, as on every page after the
// first: what is left is the cache and the check that the compressor's
// output keeps the script's directives where they were.
void BM_CompressedJavaScriptAgain500KB(benchmark::State &state)
{
    QTemporaryDir tmp;
    std::optional<JavaScriptCompressor::Setup> found = compressorSetup(state, tmp.path());
    if (!found)
        return;
    JavaScriptCompressor::Setup setup = *found;
    // The shared instance is configured here and shut down at the end of the function, before tmp,
    // which holds its temporary folder, is destroyed.
    JavaScriptCompressor::shared().configure(setup);
    // Functions that open with a directive, which the compressor drops; no
    // template literal, which it does not know.
    const QString js = makeJavaScript(500 * 1024)
                           .replace(QStringLiteral("`<b>${ value + 1 }</b>  item`"),
                                    QStringLiteral("'<b>' + (value + 1) + '</b>  item'"))
                           .replace(QStringLiteral(") {\n    var text"),
                                    QStringLiteral(") {\n    'use strict';\n    var text"));
    mConditions::SectionSettings s;
    s.UseCompressor = true;
    // The first call is outside the timing, so every timed call sees a script already sent once;
    // its output also feeds the label.
    const QString first = mConditions::ProcessSectionText("script", QString(), js, false, s);
    for (auto _ : state)
        benchmark::DoNotOptimize(mConditions::ProcessSectionText("script", QString(), js, false, s));
    state.SetBytesProcessed(state.iterations() * js.size());
    // The label shows the input length, the output length and how many "use strict" directives are
    // left in the output.
    state.SetLabel(QStringLiteral("%1 -> %2 bytes, %3 directives")
                       .arg(js.size())
                       .arg(first.size())
                       .arg(first.count(QStringLiteral("use strict")))
                       .toStdString());
    JavaScriptCompressor::shared().Shutdown();
}
BENCHMARK(BM_CompressedJavaScriptAgain500KB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // The application object is created first because applicationDirPath, used to find the
    // compressor, needs one.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
