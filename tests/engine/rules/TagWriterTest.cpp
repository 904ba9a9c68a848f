// The tag reader and writer held against each other: what a tag reads as,
// and what the writer makes of it.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/markup/HTMLParse.h"
#include "engine/rules/mConditions.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>

#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

struct Attr
{
    const char *name;
    const char *value;  // nullptr: written without a value
};

struct TagCase
{
    const char *text;
    const char *tagName;
    const char *actualName;
    bool ending, xhtml, comment;
    std::vector<Attr> attrs;
    const char *written;  // non-XHTML page, default switches
};

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

QString attrsAsText(const HTMLParse::Attributes &attrs)
{
    QString out;
    for (const auto &[key, value] : attrs) {
        out += key;
        out += value.isNull() ? QStringLiteral("(bare)") : QStringLiteral("=[") + value + QStringLiteral("]");
        out += u';';
    }
    return out;
}

QString expectedAttrs(const std::vector<Attr> &attrs)
{
    QString out;
    for (const Attr &a : attrs) {
        out += q(a.name);
        out += a.value ? QStringLiteral("=[") + q(a.value) + QStringLiteral("]") : QStringLiteral("(bare)");
        out += u';';
    }
    return out;
}

const TagCase kCases[] = {
    {"<a href=\"image.png\">", "a", "a", false, false, false, {{"href", "image.png"}}, "<a href=image.png>"},
    {"<p class=\"a b\">", "p", "p", false, false, false, {{"class", "a b"}}, "<p class=\"a b\">"},
    // An empty value is kept, and kept empty.
    {"<img src=\"image.png\" alt=\"\">", "img", "img", false, false, false, {{"src", "image.png"}, {"alt", ""}},
     "<img src=image.png alt=\"\">"},
    {"<br/>", "br", "br", false, true, false, {}, "<br />"},
    {"<br/ >", "br", "br", false, false, false, {}, "<br>"},
    {"</TD >", "/TD", "TD", true, false, false, {}, "</TD>"},
    // Attributes without a value stay, as bare names, wherever they stand.
    {"<td nowrap width=5>", "td", "td", false, false, false, {{"nowrap", nullptr}, {"width", "5"}},
     "<td nowrap width=5>"},
    {"<input type=\"text\" checked>", "input", "input", false, false, false, {{"type", "text"}, {"checked", nullptr}},
     "<input type=text checked>"},
    {"<input checked disabled type=checkbox>", "input", "input", false, false, false,
     {{"checked", nullptr}, {"disabled", nullptr}, {"type", "checkbox"}}, "<input checked disabled type=checkbox>"},
    {"<script async defer src=\"a.js\">", "script", "script", false, false, false,
     {{"async", nullptr}, {"defer", nullptr}, {"src", "a.js"}}, "<script async defer src=a.js>"},
    {"<font size = 2>", "font", "font", false, false, false, {{"size", "2"}}, "<font size=2>"},
    // A value is text of the page (a tooltip, a field's content): kept as written.
    {"<a title=\"a = b\">", "a", "a", false, false, false, {{"title", "a = b"}}, "<a title=\"a = b\">"},
    {"<meta content='text/html; charset=utf-8'>", "meta", "meta", false, false, false,
     {{"content", "text/html; charset=utf-8"}}, "<meta content=\"text/html; charset=utf-8\">"},
    {"<img src=image.png/>", "img", "img", false, true, false, {{"src", "image.png/"}}, "<img src=image.png/ />"},
    {"<!-- note -->", "!--", "!-- note --", false, false, true, {}, "<!-- note -->"},
    {"<!DOCTYPE html>", "!DOCTYPE", "!DOCTYPE html", false, false, true, {}, "<!DOCTYPE html>"},
    // A comment over several lines comes back exactly as it was.
    {"<!-- a\n\tb = c -->", "!--", "!-- a\n\tb = c --", false, false, true, {}, "<!-- a\n\tb = c -->"},
    // A value holding a double quote is written in single quotes.
    {"<a title='say \"hi\"'>", "a", "a", false, false, false, {{"title", "say \"hi\""}}, "<a title='say \"hi\"'>"},
    // ">" inside a quoted value does not end the tag.
    {"<a onclick=\"return a>b\" href=x>", "a", "a", false, false, false,
     {{"onclick", "return a>b"}, {"href", "x"}}, "<a onclick=\"return a>b\" href=x>"},
    {"<img alt='x > y' src=a.png>", "img", "img", false, false, false, {{"alt", "x > y"}, {"src", "a.png"}},
     "<img alt=\"x > y\" src=a.png>"},
    // Line breaks inside a value belong to it (a script in an event handler).
    {"<a onclick=\"f(); // go\ng();\"\n\thref=\"x\">", "a", "a", false, false, false,
     {{"onclick", "f(); // go\ng();"}, {"href", "x"}}, "<a onclick=\"f(); // go\ng();\" href=x>"},
    // Server code inside a value, with the value's own quotes inside it.
    {"<a href=\"<?php echo \"a.html\" ?>\">", "a", "a", false, false, false, {{"href", "<?php echo \"a.html\" ?>"}},
     "<a href=\"<?php echo \"a.html\" ?>\">"},
    // Server code where an attribute would stand is kept word for word.
    {"<input <?php echo $a / 2 ?> type=text>", "input", "input", false, false, false,
     {{"<?php echo $a / 2 ?>", nullptr}, {"type", "text"}}, "<input <?php echo $a / 2 ?> type=text>"},
    {"a href=x", "a", "a", false, false, false, {{"href", "x"}}, "<a href=x>"},
    // A browser follows the first of two attributes with one name; so does the reader.
    {"<a href=x HREF=y href=z>", "a", "a", false, false, false, {{"href", "x"}}, "<a href=x>"},
    {"<A HREF=\"x\" Class=\"c\">", "A", "A", false, false, false, {{"HREF", "x"}, {"Class", "c"}},
     "<A HREF=x Class=c>"},
    {"<input value=\"\">", "input", "input", false, false, false, {{"value", ""}}, "<input value=\"\">"},
    {"<a href=\"page.html?x=1#top\">", "a", "a", false, false, false, {{"href", "page.html?x=1#top"}},
     "<a href=\"page.html?x=1#top\">"},
    {"<a\n\thref=\"x\"\r\n  class=\"y\">", "a", "a", false, false, false, {{"href", "x"}, {"class", "y"}},
     "<a href=x class=y>"},
    {"<img src=\"a.png\" />", "img", "img", false, true, false, {{"src", "a.png"}}, "<img src=a.png />"},
    {"<input checked/>", "input", "input", false, true, false, {{"checked", nullptr}}, "<input checked />"},
    // An unclosed quote runs the value to the end of the tag.
    {"<a title=\"abc>", "a", "a", false, false, false, {{"title", "abc"}}, "<a title=abc>"},
    // "<" before a blank or a digit is text on a page, not a tag: given back as it was.
    {"< b >", "", "", false, false, false, {{"b", nullptr}}, "< b >"},
    {"<3 a = b>", "3", "3", false, false, false, {{"a", "b"}}, "<3 a = b>"},
};

class TagTable : public ::testing::TestWithParam<TagCase>
{
protected:
    void SetUp() override
    {
        Preferences::ResetForTesting();
        Preferences::TestSetup();
    }
};

TEST_P(TagTable, ReadsAndWritesBack)
{
    const TagCase &c = GetParam();
    HTMLParse tag;
    const HTMLParse::Attributes attrs = tag.ParseTag(q(c.text));
    EXPECT_EQ(tag.TagName, q(c.tagName));
    EXPECT_EQ(tag.ActualTagName, q(c.actualName));
    EXPECT_EQ(tag.IsEndingTag, c.ending);
    EXPECT_EQ(tag.IsXHTMLTag, c.xhtml);
    EXPECT_EQ(tag.IsComment, c.comment);
    EXPECT_FALSE(tag.IsXMLDeclarationTag);
    EXPECT_EQ(attrsAsText(attrs), expectedAttrs(c.attrs));
    EXPECT_EQ(mConditions::RecreateTag(tag, attrs, tag.ActualTagName, false), q(c.written));
}

INSTANTIATE_TEST_SUITE_P(Tags, TagTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TagCase> &info) { return "Row" + std::to_string(info.index); });

QString rewrite(const QString &text, bool xhtml, TagWriterOptions options = {})
{
    HTMLParse tag;
    const auto attrs = tag.ParseTag(text);
    return mConditions::RecreateTag(tag, attrs, tag.ActualTagName, xhtml, options);
}

TEST(TagWriter, XhtmlPageKeepsEveryQuote)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    EXPECT_EQ(rewrite(QStringLiteral("<a href=\"image.png\">"), true), QStringLiteral("<a href=\"image.png\">"));
    EXPECT_EQ(rewrite(QStringLiteral("<a href=image.png>"), true), QStringLiteral("<a href=\"image.png\">"));
    EXPECT_EQ(rewrite(QStringLiteral("<input checked=\"checked\" />"), true),
              QStringLiteral("<input checked=\"checked\" />"));
    EXPECT_EQ(rewrite(QStringLiteral("<a title='say \"hi\"'>"), true), QStringLiteral("<a title='say \"hi\"'>"));
}

TEST(TagWriter, XmlDeclaration)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    HTMLParse tag;
    const auto attrs = tag.ParseTag(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_EQ(tag.TagName, QStringLiteral("?xml"));
    EXPECT_TRUE(tag.IsXMLDeclarationTag);
    EXPECT_FALSE(tag.IsServerBlock);
    ASSERT_EQ(attrs.count(), 2);
    EXPECT_EQ(attrs.key(0), QStringLiteral("version"));
    EXPECT_EQ(attrs.key(1), QStringLiteral("encoding"));
    EXPECT_EQ(mConditions::RecreateTag(tag, attrs, tag.ActualTagName, true),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST(TagWriter, ServerBlocksComeBackVerbatim)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    const QString blocks[] = {QStringLiteral("<?php if ($a == 1) { echo \"x = y\"; } ?>"),
                              QStringLiteral("<? echo $a/2 ?>"), QStringLiteral("<% Response.Write(\"a = b\") %>"),
                              QStringLiteral("<%=x%>")};
    for (const QString &text : blocks) {
        HTMLParse tag;
        const auto attrs = tag.ParseTag(text);
        EXPECT_TRUE(tag.IsServerBlock) << text.toStdString();
        EXPECT_TRUE(attrs.isEmpty()) << text.toStdString();
        EXPECT_EQ(mConditions::RecreateTag(tag, attrs, tag.ActualTagName, false), text);
    }
    HTMLParse php;
    php.ParseTag(QStringLiteral("<?php echo 1 ?>"));
    EXPECT_EQ(php.TagName, QStringLiteral("?php"));
    // A rule's own spelling of the name does not make it reformat the code.
    EXPECT_EQ(mConditions::RecreateTag(php, {}, QStringLiteral("?PHP"), false), QStringLiteral("<?php echo 1 ?>"));
}

TEST(TagWriter, TrimSwitch)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    const QString text = QStringLiteral("<a title=\" x \">");
    EXPECT_EQ(rewrite(text, false, {true, true}), QStringLiteral("<a title=x>"));
    EXPECT_EQ(rewrite(text, false, {false, true}), QStringLiteral("<a title=\" x \">"));
    // A value of blanks only is trimmed to an empty value, which is still written.
    EXPECT_EQ(rewrite(QStringLiteral("<img alt=\"  \">"), false, {true, true}), QStringLiteral("<img alt=\"\">"));
    // A no-break space is content, not white space to trim.
    EXPECT_EQ(rewrite(QStringLiteral("<td title=\"\u00a0x\u00a0\n\">"), false, {true, true}),
              QStringLiteral("<td title=\"\u00a0x\u00a0\">"));
    // In a style, the blank an escape holds stays; a backslash that is itself
    // escaped holds none.
    EXPECT_EQ(rewrite(QStringLiteral("<li style=\" list-style-type:a\\  \">"), false, {true, true}),
              QStringLiteral("<li style=\"list-style-type:a\\ \">"));
    EXPECT_EQ(rewrite(QStringLiteral("<li style=\"font-family:a\\\\ \">"), false, {true, true}),
              QStringLiteral("<li style=\"font-family:a\\\\\">"));
    EXPECT_EQ(rewrite(QStringLiteral("<a title=\"a\\ \">"), false, {true, true}), QStringLiteral("<a title=\"a\\\">"));

    // The short form reads the switches from the settings.
    Preferences::SetBooleanValue(PreferenceKeys::TrimAttributeValues, false);
    HTMLParse tag;
    const auto attrs = tag.ParseTag(text);
    EXPECT_EQ(mConditions::RecreateTag(tag, attrs, tag.ActualTagName, false), QStringLiteral("<a title=\" x \">"));
}

TEST(TagWriter, QuoteRemovalSwitch)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    EXPECT_EQ(rewrite(QStringLiteral("<a href='x.html'>"), false, {true, false}),
              QStringLiteral("<a href=\"x.html\">"));
    Preferences::SetBooleanValue(PreferenceKeys::RemoveUnneededAttributeQuotes, false);
    HTMLParse tag;
    const auto attrs = tag.ParseTag(QStringLiteral("<a href=x.html>"));
    EXPECT_EQ(mConditions::RecreateTag(tag, attrs, tag.ActualTagName, false), QStringLiteral("<a href=\"x.html\">"));
}

TEST(TagWriter, QuotesChosenByValue)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    HTMLParse tag;
    tag.ParseTag(QStringLiteral("<a>"));
    struct Row
    {
        const char *value;
        const char *written;
    } rows[] = {
        {"a-b_c/d.e:f", "<a v=a-b_c/d.e:f>"},
        {"a b", "<a v=\"a b\">"},
        {"a=b", "<a v=\"a=b\">"},
        {"#fff", "<a v=\"#fff\">"},
        {"x;y", "<a v=\"x;y\">"},
        {"p?q", "<a v=\"p?q\">"},
        {"it's", "<a v=\"it's\">"},
        {"\xc3\xa9t\xc3\xa9", "<a v=\"\xc3\xa9t\xc3\xa9\">"},
        {"say \"hi\"", "<a v='say \"hi\"'>"},
        // Both kinds of quote: double quotes, the inner ones as a character reference.
        {"it's \"x\"", "<a v=\"it's &quot;x&quot;\">"},
        // Quotes inside server code are the code's: only the rest decides.
        {"<?php echo \"a.html\" ?>", "<a v=\"<?php echo \"a.html\" ?>\">"},
        {"say \"hi\" <?php echo 'x' ?>", "<a v='say \"hi\" <?php echo 'x' ?>'>"},
        {"it's \"x\" <% =\"y\" %>", "<a v=\"it's &quot;x&quot; <% =\"y\" %>\">"},
        {"a <?php echo \"b\"", "<a v=\"a <?php echo \"b\"\">"},
    };
    for (const Row &row : rows) {
        HTMLParse::Attributes attrs;
        attrs.insert(QStringLiteral("v"), q(row.value));
        EXPECT_EQ(mConditions::RecreateTag(tag, attrs, QStringLiteral("a"), false, {}), q(row.written)) << row.value;
    }
}

TEST(TagWriter, EndTagsGetNoAttributes)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    HTMLParse tag;
    tag.ParseTag(QStringLiteral("</p>"));
    HTMLParse::Attributes attrs;
    attrs.insert(QStringLiteral("class"), QStringLiteral("x"));
    EXPECT_EQ(mConditions::RecreateTag(tag, attrs, QStringLiteral("div"), false, {}), QStringLiteral("</div>"));
}

}  // namespace
