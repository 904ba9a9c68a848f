// Pages whose line ends a browser keeps (a style that keeps white space,
// listing), or drops where it would not drop a blank (after a break
// opportunity), or that hold a ">" in their text, and pages whose styles
// make white space render beside tags where it otherwise never does: each is
// optimised with the default switches and pictured beside its source by the
// page snapshots. The two pictures must be the same, pixel for pixel, and so
// must the text the page shows.
#include "engine/html/PageTestSupport.h"
#include "support/PicturedPages.h"
#include "support/TestEnv.h"

#include "engine/html/HTMLPageParser.h"
#include "review/PageSnapshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <vector>

namespace {

struct Form
{
    const char *name;
    const char *head;  // what the page's head adds
    const char *body;
};

const Form kForms[] = {
    {"pre-wrap-sheet", "<style>div.x { white-space: pre-wrap }</style>", "<div class=\"x\">a\nb</div>"},
    {"pre-sheet-indented", "<style>.sig { white-space: pre; font-family: monospace }</style>",
     "<div class=\"sig\">f(int a,\n      int b)\n\n        throws X</div>"},
    {"pre-line-attribute", "", "<p style=\"white-space: pre-line\">one\n\ntwo<br>\nthree</p>"},
    {"listing", "", "<div>\n  <listing>\n  a\n\n    b\n</listing>\n</div>"},
    {"wbr", "", "<p><span>a,<wbr>\nT</span></p>"},
    {"zero-width-space", "", "<p><span>a,\u200B\nT</span></p>"},
    {"text-ending-in-arrow", "", "<p>the ->\nand ->> operators</p>"},
    {"arrow-after-br", "", "<div>x<br>y ->\nz</div>"},
    {"linked-sheet", "<link rel=\"stylesheet\" href=\"style.css\">",
     "<div class=\"member-signature\"><span class=\"modifiers\">public</span>&nbsp;<span>send</span><wbr>"
     "<span class=\"parameters\">(HttpRequest&nbsp;request,\n BodyHandler&lt;T&gt;&nbsp;handler)</span>\n"
     "                  throws <span>IOException</span></div>"},
};

QByteArray page(const Form &form)
{
    return QByteArray("<!DOCTYPE html>\n<html>\n  <head>\n    <meta charset=\"utf-8\">\n"
                      "    <style>\n      body { font: 16px/1.4 sans-serif; margin: 8px }\n    </style>\n    ")
        + form.head + "\n  </head>\n  <body>\n    " + form.body + "\n  </body>\n</html>\n";
}

// Styles that show white space beside a tag after which the line pass takes
// it for never rendering (another display, generated content), tags of the
// head standing in running text, and sheets and elements the white-space
// reading must find. Written as whole pages: some leave out their body tag.
struct WholePage
{
    const char *name;
    const char *text;
};

#define PAGE_START "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style>body { font: 16px/1.4 sans-serif }</style>\n"

const WholePage kStyledPages[] = {
    {"br-hidden-by-element", PAGE_START "<style>br { display: none }</style>\n</head>\n<body>\n"
                             "<p>lorem<br>\nipsum</p>\n<p>lorem\n<br>ipsum</p>\n</body>\n</html>\n"},
    {"br-hidden-by-class", PAGE_START "<style>.small { display: none }</style>\n</head>\n<body>\n"
                           "<p>lorem<br class=\"small\">\nipsum</p>\n</body>\n</html>\n"},
    {"br-hidden-in-media", PAGE_START "<style>@media screen { p br { display: none } }</style>\n</head>\n<body>\n"
                           "<p>lorem<br>\nipsum</p>\n</body>\n</html>\n"},
    {"form-inline", PAGE_START "</head>\n<body>\n<div>Find:<form style=\"display:inline\">\n<input size=3>\n</form>go</div>\n"
                    "</body>\n</html>\n"},
    {"blocks-inline", PAGE_START "<style>h4 { display: inline } .run { display: inline }</style>\n</head>\n<body>\n"
                      "<div>a<div style=\"display:inline\">\nb\n</div>c</div>\n"
                      "<div>d<p class=\"run\">\ne\n</p>f</div>\n"
                      "<div><h4>\nNote:\n</h4>g</div>\n"
                      "<div>h<ul class=\"run\">\n<li style=\"display:inline\">i</li>\n</ul>j</div>\n"
                      "</body>\n</html>\n"},
    {"hr-inline-block", PAGE_START "</head>\n<body>\n<p>a<hr style=\"display:inline-block;width:20px\">\nb</p>\n"
                        "</body>\n</html>\n"},
    {"head-tags-in-running-text", PAGE_START "</head>\n<body>\n"
                                  "<p><span>a</span><meta itemprop=\"x\" content=\"1\">\n<span>b</span></p>\n"
                                  "<p><span>c</span><link itemprop=\"url\" href=\"#c\">\n<span>d</span></p>\n"
                                  "<p>e<style>.z { color: red }</style>\nf</p>\n</body>\n</html>\n"},
    {"generated-content-in-cell", PAGE_START "<style>td:after { content: \"\\2666\" }</style>\n</head>\n<body>\n"
                                  "<table>\n<tr>\n<td>Version\n</td>\n</tr>\n</table>\n</body>\n</html>\n"},
    {"generated-content-in-cell-left-open",
     PAGE_START "<style>th.sort:after { margin-left: .4em } th.sort.none:after { content: '\\2666' }</style>\n</head>\n"
                "<body>\n<table>\n<thead>\n<tr><th class='sort desc'>Date<th class='sort none'>Version\n</thead>\n"
                "<tbody>\n<tr><td>2022-12-28</td>\n<td>3.40.1</td></tr>\n</tbody>\n</table>\n</body>\n</html>\n"},
    {"sheet-under-base", PAGE_START "<base href=\"sub/\">\n<link rel=\"stylesheet\" href=\"keep.css\">\n</head>\n<body>\n"
                         "<div class=\"keep\">a\n    b</div>\n</body>\n</html>\n"},
    {"preloaded-sheet", PAGE_START "<link rel=\"preload\" as=\"style\" href=\"late.css\" onload=\"this.rel='stylesheet'\">\n"
                        "</head>\n<body>\n<div class=\"late\">a\n    b</div>\n</body>\n</html>\n"},
    {"slotted-and-part", PAGE_START "<style>#h::part(p) { white-space: pre }</style>\n</head>\n<body>\n"
                         "<div id=\"s\"><template shadowroot=\"open\"><style>::slotted(.k) { white-space: pre }</style>"
                         "<slot></slot></template><span class=\"k\">a\n    b</span></div>\n"
                         "<div id=\"h\"><template shadowroot=\"open\"><span part=\"p\">c\n    d</span></template></div>\n"
                         "</body>\n</html>\n"},
    {"svg-xml-space", PAGE_START "</head>\n<body>\n<svg width=\"300\" height=\"40\"><text x=\"0\" y=\"20\" "
                      "xml:space=\"preserve\">a\n    b</text></svg>\n</body>\n</html>\n"},
    {"body-rule-without-body-tag", "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<style>body { white-space: pre-wrap; "
                                   "font: 16px/1.4 sans-serif }</style>\n<p>a\n    b</p>\n\n\n<p>c\n\n\nd</p>\n"},
    {"root-rule-without-html-tag", "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<style>:root { white-space: pre-line; "
                                   "font: 16px/1.4 sans-serif }</style>\na\n    b\n\n\nc\n"},
    {"every-element-rule-without-body-tag", "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<style>* { white-space: pre }"
                                            "</style>\n<div>a\n    b</div>\ntext\n   after\n"},
    {"pre-inside-pre", PAGE_START "</head>\n<body>\n<pre><pre>a</pre>\n\n</pre>b\n</body>\n</html>\n"},
};

#undef PAGE_START

void optimiseAndPicture(const QString &dir, const QString &name, const QString &source, testenv::PicturedPairs &pairs)
{
    const QString optimised = dir + QStringLiteral("/optimised-") + name + QStringLiteral(".html");
    HTMLPageParser parser;
    parser.SiteFolder = FolderItem(dir);
    parser.OptimizeFile(FolderItem(source), FolderItem(optimised), QStringLiteral("HTML"));
    ASSERT_TRUE(parser.ErrorLog.isEmpty()) << name.toStdString() << ": " << parser.ErrorLog.toStdString();
    // The page was optimised (its head at least lost its line ends).
    ASSERT_LT(testenv::readFile(optimised).size(), testenv::readFile(source).size()) << name.toStdString();

    pairs.push_back(std::make_unique<testenv::PicturedPair>(name, source, optimised));
}

}  // namespace

TEST(OptimisedPageRenderingTest, LineEndsLookAsInTheSource)
{
    pagetest::loadRules();
    pagetest::setDefaultSwitches();
    const QString dir = testenv::makeDir(QStringLiteral("forms"));
    testenv::writeFile(dir + QStringLiteral("/style.css"),
                       ".member-signature { white-space: pre-wrap; font-family: monospace }\n"
                       ".member-signature .parameters { display: inline-block; vertical-align: top; white-space: pre }\n");

    testenv::PicturedPairs pairs;
    for (const Form &form : kForms) {
        const QString name = QLatin1String(form.name);
        const QString source = testenv::writeFile(dir + u'/' + name + QStringLiteral(".html"), page(form));
        optimiseAndPicture(dir, name, source, pairs);
    }
    testenv::expectSameAsSources(pairs, testenv::Compare::Pictures);
}

TEST(OptimisedPageRenderingTest, WhiteSpaceThatStylesShowStaysWhereItShows)
{
    pagetest::loadRules();
    pagetest::setDefaultSwitches();
    const QString dir = testenv::makeDir(QStringLiteral("styled"));
    // The sheet of the page under a base link, the one it preloads, and a
    // sheet of the same name beside the page that keeps nothing.
    testenv::writeFile(dir + QStringLiteral("/sub/keep.css"), ".keep { white-space: pre }\n");
    testenv::writeFile(dir + QStringLiteral("/keep.css"), ".other { white-space: pre }\n");
    testenv::writeFile(dir + QStringLiteral("/late.css"), ".late { white-space: pre-wrap }\n");

    testenv::PicturedPairs pairs;
    for (const WholePage &p : kStyledPages) {
        const QString name = QLatin1String(p.name);
        const QString source = testenv::writeFile(dir + u'/' + name + QStringLiteral(".html"), QByteArray(p.text));
        optimiseAndPicture(dir, name, source, pairs);
    }
    testenv::expectSameAsSources(pairs, testenv::Compare::PicturesAndText);
}
