// Hostile and unlucky input: every character moves the tokenizers on, deep
// nesting stays within a bounded depth and keeps its section as written,
// text in an encoding without a byte-order mark is still read as written, and
// inputs that used to take quadratic time still give the same result.
#include "engine/html/PageTestSupport.h"

#include "engine/css/CSSOptimizer.h"
#include "engine/html/HTMLPageParser.h"
#include "engine/markup/TextEncoding.h"
#include "engine/script/ScriptPasses.h"
#include "engine/sections/SectionOptimizer.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace {

using pagetest::PageTest;

mConditions::SectionSettings builtInPasses()
{
    mConditions::SectionSettings s;
    s.UseCompressor = false;
    return s;
}

QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray out;
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        if (bigEndian)
            out.append(hi).append(lo);
        else
            out.append(lo).append(hi);
    }
    return out;
}

TEST(HostileCss, NulCharactersMoveEveryPassOn)
{
    const QString nul(QChar(0));
    const QString sheets[] = {
        QStringLiteral("a{b:") + nul + QStringLiteral("}"),  // the 7-byte file
        nul,
        nul + nul + QStringLiteral("{x:y}"),
        QStringLiteral("a{color:#ffffff") + nul + QStringLiteral("}"),
        QStringLiteral("p\\") + nul + QStringLiteral("{x:y}"),
        QStringLiteral("p{background:url(a") + nul + QStringLiteral(")}"),
    };
    for (const QString &sheet : sheets) {
        // Nothing to remove in these sheets: each pass keeps every NUL.
        EXPECT_EQ(mConditions::RemoveCSSComments(sheet), sheet);
        EXPECT_EQ(mConditions::CompactCSSWhiteSpace(sheet).count(QChar(0)), sheet.count(QChar(0)));
        EXPECT_EQ(mConditions::OptimizeCSS(sheet).count(QChar(0)), sheet.count(QChar(0)));
        EXPECT_EQ(mConditions::ShortenCSSColors(sheet).count(QChar(0)), sheet.count(QChar(0)));
        const QString out = mConditions::ProcessSectionText(QStringLiteral("style"), QString(), sheet, false,
                                                            builtInPasses());
        EXPECT_EQ(out.count(QChar(0)), sheet.count(QChar(0)));
    }
}

class HostilePage : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        dir = testenv::makeDir(QStringLiteral("hostile"));
    }
    // Optimises bytes as a file of kind and returns the output's bytes.
    QByteArray optimiseFile(const QString &name, const QByteArray &bytes, const QString &kind)
    {
        const QString in = testenv::writeFile(dir + QStringLiteral("/in/") + name, bytes);
        const QString out = dir + QStringLiteral("/out-") + name;
        HTMLPageParser parser;
        parser.OptimizeFile(FolderItem(in), FolderItem(out), kind);
        return testenv::readFile(out);
    }
    QString dir;
};

TEST_F(HostilePage, NulInStyleBlocksAndAttributesIsKept)
{
    const QString nul(QChar(0));
    const QString page = QStringLiteral("<style>a{b:") + nul + QStringLiteral("}</style>\n<p style=\"a:") + nul
                         + QStringLiteral("\">x</p>");
    HTMLPageParser parser;
    const QString out = parser.ParseString(page);
    EXPECT_EQ(out.count(QChar(0)), 2);
    EXPECT_TRUE(out.contains(QStringLiteral("<style>a{b:") + nul + QStringLiteral("}</style>")));
    EXPECT_EQ(optimiseFile(QStringLiteral("nul.css"), QByteArray("a{b:\0}", 6), QStringLiteral("CSS")),
              QByteArray("a{b:\0}", 6));
}

TEST(HostileEncoding, UTF16WithoutMarkIsKnownByItsNulPattern)
{
    const QString text = QStringLiteral("p {\n  color : red;\n}\n/* \u00e9\u4e2d */\n");
    for (const bool bigEndian : {false, true}) {
        const QByteArray bytes = utf16(text, bigEndian);
        for (const bool declaration : {false, true}) {
            const TextEncoding::DecodedText d = TextEncoding::Decode(bytes, declaration);
            EXPECT_EQ(d.Encoding.Name, bigEndian ? QStringLiteral("UTF-16BE") : QStringLiteral("UTF-16LE"));
            EXPECT_TRUE(d.Encoding.ByteOrderMark.isEmpty());
            EXPECT_EQ(d.Text, text);
            EXPECT_EQ(TextEncoding::Encode(d.Text, d.Encoding).value_or(QByteArray()), bytes);
        }
    }
    // Text with a few NULs of its own is no UTF-16.
    const QByteArray stray("abc\0def\0ghijklmnop", 18);
    EXPECT_EQ(TextEncoding::Decode(stray, false).Encoding.Name, QStringLiteral("UTF-8"));
    // Neither is a run of NULs, or one character.
    EXPECT_EQ(TextEncoding::Decode(QByteArray(64, '\0'), false).Encoding.Name, QStringLiteral("UTF-8"));
    EXPECT_EQ(TextEncoding::Decode(QByteArray("a\0", 2), false).Encoding.Name, QStringLiteral("UTF-8"));
}

TEST_F(HostilePage, UTF16FilesWithoutMarkAreOptimisedInUTF16)
{
    const QByteArray sheet = utf16(QStringLiteral("p {\n  color : red;\n}\n"), false);
    EXPECT_EQ(optimiseFile(QStringLiteral("wide.css"), sheet, QStringLiteral("CSS")),
              utf16(QStringLiteral("p{color:red}"), false));
    const QByteArray page = utf16(QStringLiteral("<p>\n  x\n</p>\n"), true);
    EXPECT_EQ(optimiseFile(QStringLiteral("wide.html"), page, QStringLiteral("HTML")),
              utf16(QStringLiteral("<p>x</p>"), true));
}

TEST_F(HostilePage, NoByteIsLostFromAnOddLengthFile)
{
    // UTF-16 with a stray last byte, with and without a mark, and a page the
    // optimiser leaves as it is: what comes out is at least what went in.
    const QByteArray cases[] = {
        QByteArray("\xFE\xFF", 2) + utf16(QStringLiteral("<p>x</p>"), true) + QByteArray("\n"),
        utf16(QStringLiteral("<p>x</p>"), true) + QByteArray("\n"),
        QByteArray("\xFF\xFE", 2) + utf16(QStringLiteral("<p>x</p>"), false) + QByteArray("\n"),
        utf16(QStringLiteral("<p>x</p>"), false) + QByteArray("\0", 1),
    };
    int k = 0;
    for (const QByteArray &bytes : cases) {
        const QByteArray out = optimiseFile(QStringLiteral("odd%1.html").arg(k++), bytes, QStringLiteral("HTML"));
        EXPECT_EQ(out, bytes) << k;
        const TextEncoding::DecodedText d = TextEncoding::Decode(bytes);
        EXPECT_EQ(TextEncoding::Encode(d.Text, d.Encoding).value_or(QByteArray()), bytes) << k;
    }
}

TEST_F(HostilePage, DeepNestingKeepsTheSectionAsWritten)
{
    QString templates;
    while (templates.size() < 120 * 1024)
        templates += QStringLiteral("`${");
    QString interpolation = QStringLiteral(" echo ");
    while (interpolation.size() < 120 * 1024)
        interpolation += QStringLiteral("\"{$a[");

    EXPECT_EQ(mConditions::ProcessSectionText(QStringLiteral("script"), QString(), templates, false, builtInPasses()),
              templates);
    EXPECT_EQ(mConditions::ProcessSectionText(QStringLiteral("?php"), QString(), interpolation, false,
                                              builtInPasses()),
              interpolation);

    // In a page, only the section stays as written.
    HTMLPageParser parser;
    const QString page = QStringLiteral("<p>\n a\n</p>\n<script>") + templates + QStringLiteral("</script>\n<p>\n b\n</p>");
    const QString out = parser.ParseString(page);
    EXPECT_TRUE(out.startsWith(QStringLiteral("<p>a</p>")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("<p>b</p>")));
    EXPECT_TRUE(out.contains(QStringLiteral("<script>") + templates + QStringLiteral("</script>")));

    // Nesting of a sensible depth is still read: a "}" in a string of the
    // innermost code does not end the literal, which stays as written.
    const QString nested = QStringLiteral("var s = `a${ `b${ '}' }` }`  +  x ;");
    EXPECT_EQ(mConditions::ProcessSectionText(QStringLiteral("script"), QString(), nested, false, builtInPasses()),
              QStringLiteral("var s=`a${ `b${ '}' }` }`+x;"));
}

// The inputs below once took time that grew with the square of their size;
// the tests make sure the faster scans read them as before.
TEST_F(HostilePage, ServerCodeThatNeverClosesInsideAnAttribute)
{
    QString opener = QStringLiteral("<a b=\"");
    for (int k = 0; k < 2000; ++k)
        opener += QStringLiteral("<?");
    HTMLPageParser parser;
    // Never closed at all: the rest of the page stays as written.
    EXPECT_EQ(parser.ParseString(opener), opener);
    // Closed by a quote and ">" later on.
    const QString page = QStringLiteral("<p>\n x\n</p>") + opener + QStringLiteral("\">y</a>\n<?php echo 1; ?>");
    const QString out = parser.ParseString(page);
    EXPECT_TRUE(out.startsWith(QStringLiteral("<p>x</p>") + opener + QStringLiteral("\">y</a>")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("?>")));
}

TEST_F(HostilePage, ManyKeptSectionsOnOneLine)
{
    QString line;
    for (int k = 0; k < 500; ++k)
        line += QStringLiteral("<?php echo %1; ?><b> x </b><script>var a%1 = 1;</script>").arg(k);
    const QString page = QStringLiteral("<p>\n  a\n</p>\n") + line + QStringLiteral("\n<p>\n  b\n</p>");
    HTMLPageParser parser;
    const QString out = parser.ParseString(page);
    EXPECT_TRUE(out.startsWith(QStringLiteral("<p>a</p>")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("<p>b</p>")));
    EXPECT_EQ(out.count(QStringLiteral("<?php")), 500);
    EXPECT_TRUE(out.contains(QStringLiteral("<script>var a499=1;</script>")));
}

TEST(HostileScripts, RegularExpressionScansThatFail)
{
    const mConditions::SectionSettings s = builtInPasses();
    auto script = [&](const QString &text) {
        return mConditions::ProcessSectionText(QStringLiteral("script"), QString(), text, false, s);
    };
    QString slashes;
    for (int k = 0; k < 3000; ++k)
        slashes += QStringLiteral("/[");
    // No regular expression closes on that line: it is punctuation only.
    EXPECT_EQ(script(QStringLiteral("x = ") + slashes), QStringLiteral("x=") + slashes);
    // A failed scan does not hide a regular expression later on its line.
    EXPECT_EQ(script(QStringLiteral("f(/[ , /b  c/)")), QStringLiteral("f(/[,/b  c/)"));
    EXPECT_EQ(script(QStringLiteral("a = [/[/]x /, 1]")), QStringLiteral("a=[/[/]x /,1]"));
    QString classes;
    for (int k = 0; k < 1000; ++k)
        classes += QStringLiteral("/[/]");
    EXPECT_EQ(script(classes + QStringLiteral("\nvar r = /a  b/;")), classes + QStringLiteral("\nvar r=/a  b/;"));
}

TEST(HostileScripts, ManyHeredocStarts)
{
    QString php = QStringLiteral(" $x  =  1;\n");
    for (int k = 0; k < 500; ++k)
        php += QStringLiteral("<<<a%1\n").arg(k);
    php += QStringLiteral("$y = <<<EOT\n  keep   this  \nEOT;\n$z  =  2;\n");
    const QString out = mConditions::ProcessPHPText(php);
    EXPECT_TRUE(out.startsWith(QStringLiteral("$x=1;")));
    EXPECT_TRUE(out.contains(QStringLiteral("<<<EOT\n  keep   this  \nEOT;")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("$z=2;")));
    // A heredoc closes at the first line that starts with its name alone.
    const QString two = QStringLiteral("$a = <<<ID\nIDX\n ID;\n$b  =  1;");
    EXPECT_EQ(mConditions::ProcessPHPText(two), QStringLiteral("$a=<<<ID\nIDX\n ID;\n$b=1;"));
}

}  // namespace
