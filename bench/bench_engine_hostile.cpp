// Inputs that once took time growing with the square of their size, each at
// 100 KB and 400 KB: the time per byte must stay the same between the two.
//   KeptRangesOnOneLine     script sections and server code on one long line
//   RegexOpeners            a script line full of "/[" (no expression closes)
//   HeredocStarts           PHP with many "<<<a" lines that never close
//   ServerCodeInAttribute   <a b=" followed by many "<?" that never close
#include "core/Preferences.h"
#include "engine/html/HTMLPageParser.h"
#include "engine/rules/mConditions.h"
#include "engine/sections/SectionOptimizer.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

void setUp()
{
    Preferences::TestSetup();
    if (mConditions::Conditions().empty())
        mConditions::LoadDefaultConditions();
}

QString repeated(const QString &head, const QString &piece, qsizetype bytes)
{
    QString out = head;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes)
        out += piece;
    return out;
}

mConditions::SectionSettings builtInOnly()
{
    mConditions::SectionSettings s;
    s.UseCompressor = false;
    return s;
}

void runPage(benchmark::State &state, const QString &page)
{
    setUp();
    for (auto _ : state) {
        HTMLPageParser parser;
        benchmark::DoNotOptimize(parser.ParseString(page));
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}

void runSection(benchmark::State &state, const char *kind, const QString &text)
{
    const mConditions::SectionSettings s = builtInOnly();
    for (auto _ : state)
        benchmark::DoNotOptimize(mConditions::ProcessSectionText(QString::fromLatin1(kind), QString(), text, false, s));
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_KeptRangesOnOneLine(benchmark::State &state)
{
    runPage(state, repeated(QStringLiteral("<p>\n  x\n</p>\n"),
                            QStringLiteral("<script>var a = 1;</script> <% x %> <b>t</b> "),
                            state.range(0) * 1024));
}
BENCHMARK(BM_KeptRangesOnOneLine)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_RegexOpeners(benchmark::State &state)
{
    runSection(state, "script", repeated(QStringLiteral("x = "), QStringLiteral("/["), state.range(0) * 1024));
}
BENCHMARK(BM_RegexOpeners)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_HeredocStarts(benchmark::State &state)
{
    runSection(state, "?php", repeated(QStringLiteral(" $x = 1;\n"), QStringLiteral("<<<a\n"), state.range(0) * 1024));
}
BENCHMARK(BM_HeredocStarts)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_ServerCodeInAttribute(benchmark::State &state)
{
    runPage(state, repeated(QStringLiteral("<p>x</p>\n<a b=\""), QStringLiteral("<?"), state.range(0) * 1024));
}
BENCHMARK(BM_ServerCodeInAttribute)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
