// The tag reader's end of a tag: where a tag, comment or server block ends,
// as the reader reads the tag itself.
#include "core/Preferences.h"
#include "engine/markup/HTMLParse.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

struct EndCase
{
    const char *text;
    qsizetype end;  // -1: no end
};

TEST(FindTagEnd, HonoursQuotesCommentsAndServerCode)
{
    const EndCase cases[] = {
        {"<a href=x>rest", 9},
        {"<a href=\"x>y\">rest", 13},
        {"<a title='a>b' class=\"c>d\">z", 26},
        {"<a onclick=\"return a>b\">", 23},
        {"<p class=a\"b>c\">", 12},        // a quote inside an unquoted value opens nothing
        {"<a href=\"x\"\">rest", 12},      // a stray quote after a value opens nothing
        {"<a title=\"abc>text", 13},       // never closed: the first ">" ends the tag
        {"<a href=x", -1},
        {"<!-- a > b -->x", 13},
        {"<!-- a -> b -->x", 14},
        {"<!-->x", 4},
        {"<!--->x", 5},
        {"<!-- never closed >", -1},
        {"<!DOCTYPE html>x", 14},
        {"<?php if ($a > 1) ?>x", 19},
        {"<% if a > b %>x", 13},
        {"<a href=\"<?php echo \"x>\" ?>\">z", 28},
        {"<a href=<?php echo $u ?>>z", 24},
        {"<img\nsrc=\"a.png\"\nalt=\"1 > 0\"\n>", 29},
    };
    for (const EndCase &c : cases) {
        const QString text = q(c.text);
        EXPECT_EQ(HTMLParse::FindTagEnd(text, 0), c.end) << c.text;
    }
    // From a position inside a longer text.
    const QString page = QStringLiteral("<p>a <b title=\"1>0\">x</b>");
    EXPECT_EQ(HTMLParse::FindTagEnd(page, 5), page.indexOf(QStringLiteral("\">")) + 1);
    EXPECT_EQ(HTMLParse::FindTagEnd(page, 99), -1);
}

TEST(FindTagEnd, AgreesWithTheReader)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    const QString page = QStringLiteral("<a onclick=\"if (a > b) go()\" href=\"x.html\">link</a>");
    const qsizetype end = HTMLParse::FindTagEnd(page, 0);
    HTMLParse tag;
    const auto attrs = tag.ParseTag(QStringView(page).left(end + 1));
    EXPECT_EQ(attrs.valueOr(u"onclick", {}), QStringLiteral("if (a > b) go()"));
    EXPECT_EQ(attrs.valueOr(u"href", {}), QStringLiteral("x.html"));
}

}  // namespace
