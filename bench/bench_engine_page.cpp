// Whole pages through the page optimiser with the default switches: a 1 MB
// page of about 50 000 tags, and a real documentation page.
#include "core/Preferences.h"
#include "engine/HTMLPageParser.h"
#include "engine/TextEncoding.h"
#include "engine/mConditions.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

namespace {

void setUp()
{
    Preferences::TestSetup();
    if (mConditions::Conditions().empty())
        mConditions::LoadDefaultConditions();
}

// About 500 characters and 24 tags per block, indented over lines as an
// editor writes them.
QString bigPage()
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
                                  "  <meta name=\"generator\" content=\"bench\">\n  <title>Big page</title>\n"
                                  "</head>\n<body>\n");
    int block = 0;
    while (page.size() < 1024 * 1024) {
        const QString n = QString::number(block++);
        page += QStringLiteral("  <div class=\"item\">\n"
                               "    <h2 id=\"s") + n + QStringLiteral("\">Section ") + n + QStringLiteral("</h2>\n"
                               "    <p>Some <strong>important</strong> text that runs over\n"
                               "       two lines, with a <a href=\"page") + n + QStringLiteral(".html\">link</a>"
                               " and <em>emphasis</em> in it.</p>\n"
                               "    <ul>\n"
                               "      <li><a href=\"docs/a.html\" title=\"The first one\">first entry</a></li>\n"
                               "      <li><code>second()</code> entry of the list</li>\n"
                               "    </ul>\n"
                               "    <!-- end of the entry's list -->\n"
                               "    <img src=\"images/pic.png\" alt=\"A picture\" width=\"120\" height=\"80\">\n"
                               "  </div>\n");
    }
    page += QStringLiteral("</body>\n</html>\n");
    return page;
}

void runPage(benchmark::State &state, const QString &page)
{
    setUp();
    qsizetype written = 0;
    for (auto _ : state) {
        HTMLPageParser parser;
        const QString out = parser.ParseString(page);
        written += out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    // Bytes as the page's UTF-8 file holds them.
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
    state.counters["out/in"] = double(written) / double(state.iterations()) / double(page.size());
}

void BM_BigPage(benchmark::State &state)
{
    static const QString page = bigPage();
    runPage(state, page);
}
BENCHMARK(BM_BigPage)->Unit(benchmark::kMillisecond);

void BM_DocumentationPage(benchmark::State &state)
{
    QFile file(QStringLiteral(TREVALON_SOURCE_DIR "/tests/engine/data/corpus/python-policy.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("documentation page missing");
        return;
    }
    static const QString page = TextEncoding::Decode(file.readAll()).Text;
    runPage(state, page);
}
BENCHMARK(BM_DocumentationPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
