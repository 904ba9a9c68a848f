// Attribute values as a browser reads them: the character references decoded
// as an HTML parser decodes them in an attribute (the parser of the page
// tests is the judge), and written back so that the parser reads the same.
#include "engine/markup/CharacterReferences.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <QString>

namespace {

using CharacterReferences::DecodeAttributeValue;
using CharacterReferences::EncodeAttributeValue;

// The value an HTML parser reads from title="raw".
QString parsed(const QString &raw)
{
    const QByteArray page = "<p title=\"" + raw.toUtf8() + "\">";
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, page.constData(), page.size());
    const GumboNode *body = static_cast<const GumboNode *>(output->root->v.element.children.data[1]);
    const GumboNode *p = static_cast<const GumboNode *>(body->v.element.children.data[0]);
    const GumboAttribute *title = gumbo_get_attribute(&p->v.element.attributes, "title");
    const QString value = QString::fromUtf8(title->value);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return value;
}

TEST(CharacterReferences, DecodedAsAnHtmlParserDecodesAnAttribute)
{
    const char *const raws[] = {
        "font-family:&quot;A , B&quot;", "a&amp;b&lt;c&gt;d&apos;e", "&amp=x &ampx &amp", "&nbsp;&nbsp&copy=&copy",
        "x=1&y=2&lang=en", "&#39;&#x27;&#X27&#34x", "&#;&#x;&#xg;", "&;&", "&hellip;&mdash;&AMP;&QUOT",
        "&#x1F600;&#128512;", "&eacute;&Eacute&yuml;",
    };
    for (const char *raw : raws) {
        const std::optional<QString> read = DecodeAttributeValue(QString::fromUtf8(raw));
        ASSERT_TRUE(read.has_value()) << raw;
        EXPECT_EQ(read->toStdString(), parsed(QString::fromUtf8(raw)).toStdString()) << raw;
    }
    // References it cannot be sure of leave the value to be kept as written.
    for (const char *raw : {"&hearts;", "&Amp;", "&notit;", "&#128;", "&#0;", "&#xD800;", "&#x110000;"})
        EXPECT_FALSE(DecodeAttributeValue(QString::fromUtf8(raw)).has_value()) << raw;
}

// The text an HTML parser reads from <svg><style>raw</style></svg>, where
// text is read with its references and CDATA sections.
QString parsedText(const QString &raw)
{
    const QByteArray page = "<svg><style>" + raw.toUtf8() + "</style></svg>";
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, page.constData(), page.size());
    const GumboNode *body = static_cast<const GumboNode *>(output->root->v.element.children.data[1]);
    const GumboNode *svg = static_cast<const GumboNode *>(body->v.element.children.data[0]);
    const GumboNode *style = static_cast<const GumboNode *>(svg->v.element.children.data[0]);
    QString text;
    for (unsigned k = 0; k < style->v.element.children.length; ++k) {
        const GumboNode *child = static_cast<const GumboNode *>(style->v.element.children.data[k]);
        text += QString::fromUtf8(child->v.text.text);
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return text;
}

TEST(CharacterReferences, TextInForeignContentReadAndWrittenAsTheParserReadsIt)
{
    using CharacterReferences::DecodeText;
    using CharacterReferences::EncodeText;
    for (const char *raw : {"font-family:&quot; A&quot;", "&amp=x &amp &copy=1 &apos;", "a > b &#38; c", "x & y &; &#;"}) {
        const std::optional<QString> read = DecodeText(QString::fromUtf8(raw));
        ASSERT_TRUE(read.has_value()) << raw;
        EXPECT_EQ(read->toStdString(), parsedText(QString::fromUtf8(raw)).toStdString()) << raw;
    }
    // An old name read at the start of a longer one ("&notin" is "\u00acin"
    // in text), or a name it does not know: nothing.
    for (const char *raw : {"&notin", "&ampx", "&notin;", "&hearts;"})
        EXPECT_FALSE(DecodeText(QString::fromUtf8(raw)).has_value()) << raw;
    for (const char *value : {"a<b &amp; &copy=1 &notin & x", "\u263a\n<!-- -->", "]]> <![CDATA[ x"}) {
        const QString written = EncodeText(QString::fromUtf8(value), QString());
        EXPECT_EQ(parsedText(written).toStdString(), std::string(value)) << written.toStdString();
    }
}

TEST(CharacterReferences, WrittenBackToReadTheSame)
{
    struct Case
    {
        const char *value;
        const char *raw;       // how the page wrote the attribute
        const char *written;
    };
    const Case cases[] = {
        {"url(a.png?x=1&y=2)", "url(a.png?x=1&y=2)", "url(a.png?x=1&y=2)"},
        {"a&amp;b &lt; & &#1; &copy &copy=", "", "a&amp;amp;b &amp;lt; & &amp;#1; &amp;copy &copy="},
        {"\u263a \u00e9", "&#x263A; \u00e9", "&#x263A; \u00e9"},
        {"\U0001F600", "&#x1F600;", "&#x1F600;"},
        {" a\\ ", "", "&#x20;a\\&#x20;"},
    };
    for (const Case &c : cases) {
        const QString written = EncodeAttributeValue(QString::fromUtf8(c.value), QString::fromUtf8(c.raw));
        EXPECT_EQ(written.toStdString(), std::string(c.written)) << c.value;
        EXPECT_EQ(parsed(written).toStdString(), std::string(c.value)) << c.value;
    }
}

}  // namespace
