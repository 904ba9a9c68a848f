// Whole pages through the page optimiser with the default switches: a 1 MB
// page of about 50 000 tags, a real documentation page, and an API reference
// page whose style sheet keeps the line ends of its signatures.
#include "core/Preferences.h"
#include "engine/html/HTMLPageParser.h"
#include "engine/markup/TextEncoding.h"
#include "engine/rules/mConditions.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

namespace {

// Loads the default conditions only when the list is empty, so calling this from each benchmark
// loads them once per process.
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
    // The size is counted in UTF-16 code units and checked only between blocks, so the body ends
    // up to one block past 1 048 576 characters; the block number goes into the id, the heading
    // and the link so no two blocks are identical.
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
    // Appended after the size check, so the final page is slightly longer than the loop's bound.
    page += QStringLiteral("</body>\n</html>\n");
    return page;
}

// A class's reference page as API documentation tools write it: a sheet of
// a few hundred rules, some keeping line ends (signatures), and members
// whose signatures run over several lines.
QString referencePage()
{
    QString sheet;
    // Forty numbered parts, each with a comment, a descendant-selector rule with a quoted font
    // name and a url(), hover and focus selectors on attributes, and a media query.
    for (int i = 0; i < 40; ++i) {
        const QString n = QString::number(i);
        sheet += QStringLiteral("/* Part ") + n + QStringLiteral(" of the layout */\n.summary-table") + n
            + QStringLiteral(" > div, .details") + n
            + QStringLiteral(" ul.block-list li {\n    margin: 0 0 14px 0;\n"
                             "    font-family: 'DejaVu Sans Mono', monospace;\n    background: url(\"images/bg")
            + n + QStringLiteral(".png\") no-repeat;\n}\na[href]:hover, a[name=\"x") + n
            + QStringLiteral("\"]:focus { color: #bb7a2a; text-decoration: none }\n"
                             "@media screen and (max-width: 800px) { .sub-title")
            + n + QStringLiteral(" { display: none } }\n");
    }
    // Under CSS, pre-wrap keeps spaces and line ends and pre-line keeps line ends; the signature
    // and extends-implements elements built below carry these classes, so their newlines and the
    // run of spaces before "throws" are part of what the page shows.
    sheet += QStringLiteral(".member-signature, .type-signature { white-space: pre-wrap; font-family: monospace }\n"
                            "div.block code, .extends-implements { white-space: pre-line }\n"
                            ".type-name-label, .caption span { white-space: nowrap }\n");
    QString page = QStringLiteral("<!DOCTYPE HTML>\n<html lang=\"en\">\n<head>\n<title>HttpClient</title>\n<style>\n")
        + sheet
        + QStringLiteral("</style>\n</head>\n<body class=\"class-declaration-page\">\n<main role=\"main\">\n"
                         "<div class=\"type-signature\"><span class=\"modifiers\">public abstract class </span>"
                         "<span class=\"element-name type-name-label\">HttpClient</span>\n"
                         "<span class=\"extends-implements\">extends Object\nimplements AutoCloseable</span></div>\n"
                         "<section class=\"method-details\">\n<ul class=\"member-list\">\n");
    // Four hundred members, each with entities, nested spans and links, and a signature whose
    // parameters and throws clause run over several lines.
    for (int i = 0; i < 400; ++i) {
        const QString n = QString::number(i);
        page += QStringLiteral("<li>\n<section class=\"detail\" id=\"send") + n + QStringLiteral("\">\n<h3>send") + n
            + QStringLiteral("</h3>\n<div class=\"member-signature\"><span class=\"modifiers\">public abstract</span>"
                             "&nbsp;<span class=\"type-parameters\">&lt;T&gt;</span>&nbsp;<span class=\"return-type\">"
                             "<a href=\"HttpResponse.html\" title=\"interface in java.net.http\">HttpResponse</a>"
                             "&lt;T&gt;</span>&nbsp;<span class=\"element-name\">send")
            + n
            + QStringLiteral("</span><wbr><span class=\"parameters\">(<a href=\"HttpRequest.html\">HttpRequest</a>"
                             "&nbsp;request,\n <a href=\"HttpResponse.BodyHandler.html\">HttpResponse.BodyHandler</a>"
                             "&lt;T&gt;&nbsp;responseBodyHandler)</span>\n"
                             "                                   throws <span class=\"exceptions\">IOException,\n"
                             "InterruptedException</span></div>\n"
                             "<div class=\"block\">Sends the given request using this client, blocking if\n"
                             " necessary to get the response. The returned <code>HttpResponse</code>\n"
                             " contains the response status, headers, and body.</div>\n"
                             "<dl class=\"notes\">\n<dt>Parameters:</dt>\n<dd><code>request</code> - the request</dd>\n"
                             "</dl>\n</section>\n</li>\n");
    }
    page += QStringLiteral("</ul>\n</section>\n</main>\n</body>\n</html>\n");
    return page;
}

void runPage(benchmark::State &state, const QString &page)
{
    setUp();
    qsizetype written = 0;
    for (auto _ : state) {
        // A new parser per iteration, so each parse starts from a parser in its initial state.
        HTMLPageParser parser;
        const QString out = parser.ParseString(page);
        written += out.size();
        // Passing the output's data to DoNotOptimize keeps the compiler from dropping the parse as
        // unused.
        benchmark::DoNotOptimize(out.constData());
    }
    // Bytes as the page's UTF-8 file holds them.
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
    // The ratio divides by the input's length in UTF-16 units, not its UTF-8 bytes: for example 2
    // iterations writing 1 600 000 units in all from a 1 000 000-unit page give 0.8, an output 80%
    // as long as the input.
    state.counters["out/in"] = double(written) / double(state.iterations()) / double(page.size());
}

void BM_BigPage(benchmark::State &state)
{
    // Static, so the page is built only on the first call of this function.
    static const QString page = bigPage();
    runPage(state, page);
}
BENCHMARK(BM_BigPage)->Unit(benchmark::kMillisecond);

void BM_DocumentationPage(benchmark::State &state)
{
    // The path is joined at compile time from a string macro; when the file cannot be opened the
    // benchmark is reported as skipped with an error and no iteration runs.
    QFile file(QStringLiteral(TREVALON_SOURCE_DIR "/tests/engine/data/corpus/python-policy.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("documentation page missing");
        return;
    }
    // The initialiser runs only on the first call that gets this far, so later calls open the file
    // but neither read nor decode it again.
    static const QString page = TextEncoding::Decode(file.readAll()).Text;
    runPage(state, page);
}
BENCHMARK(BM_DocumentationPage)->Unit(benchmark::kMillisecond);

void BM_ReferencePage(benchmark::State &state)
{
    static const QString page = referencePage();
    runPage(state, page);
}
BENCHMARK(BM_ReferencePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
