// The local broken-link check: which links are looked up, how they resolve,
// and the lines a page's error text gets.
#include "PageTestSupport.h"

#include "core/PreferenceKeys.h"
#include "engine/html/BrokenLinks.h"
#include "engine/html/HTMLPageParser.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

using pagetest::PageTest;

// Fixture with a small site folder whose files cover the link forms under test: a name with a
// blank (for %20), one with "&" (for &amp;), a style sheet and an image in sibling folders, and an
// empty folder. The page under test is docs/page.html, so relative links resolve from docs/.
class BrokenLinks : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        site = testenv::makeDir(QStringLiteral("site"));
        testenv::writeFile(site + QStringLiteral("/docs/page.html"), "<p>x</p>");
        testenv::writeFile(site + QStringLiteral("/docs/other page.html"), "x");
        testenv::writeFile(site + QStringLiteral("/docs/a&b.html"), "x");
        testenv::writeFile(site + QStringLiteral("/css/a.css"), "x");
        testenv::writeFile(site + QStringLiteral("/img/logo.png"), "x");
        // The empty folder lets both "sub" and "sub/" resolve to something that exists, though it
        // is not a file.
        QDir().mkpath(site + QStringLiteral("/docs/sub"));
        page = FolderItem(site + QStringLiteral("/docs/page.html"));
    }

    QString site;
    FolderItem page;
};

// Only these tag and attribute pairs are looked up: a link is reported only when it is a local
// path that does not exist. Anchors, queries, empty values, other schemes, "//" hosts, iframe and
// img with href all give 0. The broken text drops the query and fragment, e.g. "missing.html?x#y"
// gives "missing.html".
TEST_F(BrokenLinks, WhichLinksAreReported)
{
    const struct
    {
        const char *tag;
        const char *attribute;
        const char *link;
        // When set, CheckTag must return -1 and GetBrokenLink must hold this text. When null,
        // CheckTag must return 0.
        const char *broken;  // nullptr: not reported
    } cases[] = {
        {"a", "href", "other page.html", nullptr},
        {"a", "href", "other%20page.html", nullptr},
        {"a", "href", "a&amp;b.html", nullptr},
        {"a", "href", "page.html#top", nullptr},
        {"a", "href", "page.html?x=1", nullptr},
        {"a", "href", "sub", nullptr},
        {"a", "href", "sub/", nullptr},
        {"A", "HREF", "../css/a.css", nullptr},
        {"link", "href", "/css/a.css", nullptr},
        {"img", "src", "/img/logo.png", nullptr},
        {"a", "href", "#only-anchor", nullptr},
        {"a", "href", "?only=query", nullptr},
        {"a", "href", "", nullptr},
        {"a", "href", "http://example.com/missing.html", nullptr},
        {"a", "href", "mailto:x@example.com", nullptr},
        {"a", "href", "javascript:void(0)", nullptr},
        {"script", "src", "//cdn.example.com/x.js", nullptr},
        {"iframe", "src", "missing.html", nullptr},
        {"img", "href", "missing.png", nullptr},
        {"a", "href", "missing.html", "missing.html"},
        {"a", "href", "missing.html#x", "missing.html"},
        {"a", "href", "missing.html?x#y", "missing.html"},
        {"base", "href", "nowhere/", "nowhere/"},
        {"area", "href", "../gone.html", "../gone.html"},
        {"img", "src", "logo.png", "logo.png"},
        {"script", "src", "/js/gone.js", "/js/gone.js"},
        {"frame", "src", "f.html", "f.html"},
    };
    // One checker serves every case, so GetBrokenLink is read straight after the CheckTag that
    // returned -1.
    const std::unique_ptr<CheckLinks> checker = CheckLinks::ForPage(page, FolderItem(site));
    for (const auto &c : cases) {
        HTMLParse::Attributes attrs;
        attrs.insert(QString::fromLatin1(c.attribute), QString::fromLatin1(c.link));
        const int32_t code = checker->CheckTag(QString::fromLatin1(c.tag), attrs);
        if (c.broken) {
            EXPECT_EQ(code, -1) << c.tag << " " << c.link;
            EXPECT_EQ(checker->GetBrokenLink, QString::fromLatin1(c.broken)) << c.link;
        } else {
            EXPECT_EQ(code, 0) << c.tag << " " << c.link;
        }
    }
}

// Without a site folder a root-relative link is not looked up and is not reported, even though no
// such file exists.
TEST_F(BrokenLinks, RootRelativeLinksNeedTheSiteFolder)
{
    const std::unique_ptr<CheckLinks> checker = CheckLinks::ForPage(page, std::nullopt);
    HTMLParse::Attributes attrs;
    attrs.insert(QStringLiteral("href"), QStringLiteral("/not/checked.css"));
    EXPECT_EQ(checker->CheckTag(QStringLiteral("link"), attrs), 0);
}

TEST_F(BrokenLinks, PageLinesNameLineAndColumnOfTheTagEnd)
{
    Preferences::SetBooleanValue(PreferenceKeys::CheckBrokenLinks, true);
    // With tag rewriting off, columns count the tags as written in the source.
    Preferences::SetBooleanValue(PreferenceKeys::OptimizeTags, false);
    HTMLPageParser parser;
    parser.MyFile = page;
    parser.ParseString(QStringLiteral("<p>one</p>\n<p>two</p>\n<img src=\"missing.png\">\n"
                                      "<p>x</p>  <img src=\"missing.png\"><a href=page.html>ok</a></a>"));
    EXPECT_EQ(parser.ErrorLog, QStringLiteral("Line 3 Column 23 - Error: Broken link missing.png\n"
                                              "Line 4 Column 33 - Error: Broken link missing.png\n"));
}

// Rewriting is left at its default here, so the column counts the tags as written out: 16 + 21 =
// 37.
TEST_F(BrokenLinks, ColumnsCountTheRewrittenTags)
{
    Preferences::SetBooleanValue(PreferenceKeys::CheckBrokenLinks, true);
    HTMLPageParser parser;
    parser.MyFile = page;
    parser.ParseString(QStringLiteral("<p   class=\"x\">a</p><img src=\"missing.png\">"));
    // "<p class=x>a</p>" is 16 characters, "<img src=missing.png>" 21 more.
    EXPECT_EQ(parser.ErrorLog, QStringLiteral("Line 1 Column 37 - Error: Broken link missing.png\n"));
}

// "<script src=\"gone.js\">" is 22 characters, hence column 22. The script's body and the later
// link add no line.
TEST_F(BrokenLinks, ScriptSourcesAreCheckedThoughTheirContentIsHandedOn)
{
    Preferences::SetBooleanValue(PreferenceKeys::CheckBrokenLinks, true);
    HTMLPageParser parser;
    parser.MyFile = page;
    parser.ParseString(QStringLiteral("<script src=\"gone.js\">\nvar a = 1;\n</script>\n<link rel=stylesheet href=\"/css/a.css\">"));
    EXPECT_EQ(parser.ErrorLog, QStringLiteral("Line 1 Column 22 - Error: Broken link gone.js\n"));
}

// CheckBrokenLinks is not set in this test, and the img is not reported.
TEST_F(BrokenLinks, OffByDefault)
{
    HTMLPageParser parser;
    parser.MyFile = page;
    parser.ParseString(QStringLiteral("<img src=\"missing.png\">"));
    EXPECT_TRUE(parser.ErrorLog.isEmpty());
}

// Without MyFile the relative x.html is reported: "<a href=\"x.html\">" ends at column 15. The
// http link is not reported.
TEST_F(BrokenLinks, WithoutPageFileRelativeLinksCannotBeFound)
{
    Preferences::SetBooleanValue(PreferenceKeys::CheckBrokenLinks, true);
    HTMLPageParser parser;
    parser.ParseString(QStringLiteral("<a href=\"x.html\">x</a><a href=\"http://e.com/\">y</a>"));
    EXPECT_EQ(parser.ErrorLog, QStringLiteral("Line 1 Column 15 - Error: Broken link x.html\n"));
}

}  // namespace
