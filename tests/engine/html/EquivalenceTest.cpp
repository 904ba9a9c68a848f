// Real pages through the page optimiser with the default switches, both
// versions read by an HTML5 parser: the optimised page must keep every
// element, every attribute and the visible text with its word boundaries,
// bar what the default rules are meant to change.
#include "PageTestSupport.h"

#include "engine/html/HTMLPageParser.h"
#include "engine/markup/TextEncoding.h"

#include "support/TestEnv.h"

#include <gumbo.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using pagetest::PageTest;

// Gumbo gives names as UTF-8 C strings; they are lower-cased so both summaries compare alike.
QString lower(const char *s)
{
    return QString::fromUtf8(s).toLower();
}

// The renamings of the default rules.
QString renamed(const QString &tag)
{
    // Each pair maps a tag to the name the default rules give it. The original "em" and the
    // optimised "i" then summarise to the same element.
    static const std::pair<const char *, const char *> names[] = {
        {"strong", "b"}, {"address", "i"}, {"cite", "i"}, {"dfn", "i"},
        {"em", "i"},     {"code", "tt"},   {"kbd", "tt"}, {"samp", "tt"},
    };
    for (const auto &[from, to] : names) {
        if (tag == QLatin1String(from))
            return QString::fromLatin1(to);
    }
    return tag;
}

// Elements next to which white space never renders.
bool isBlock(const QString &tag)
{
    // Text gets a blank before and after each of these. So "a</p><p>b" and "a</p>\n<p>b" both read
    // "a b", and dropping white space between blocks is not counted as a loss.
    static const QStringList blocks = QStringLiteral(
        "html head body title meta link base style script div p h1 h2 h3 h4 h5 h6 ul ol li dl dt dd dir menu "
        "table thead tbody tfoot tr td th caption colgroup col form fieldset legend optgroup option blockquote "
        "pre hr br address article aside footer header nav section main figure figcaption details summary dialog "
        "center frameset frame noframes hgroup noscript")
                                          .split(u' ');
    return blocks.contains(tag);
}

// Known tags use Gumbo's normalised name. For unknown ones, such as noop, the name is cut from the
// original tag text, then lower-cased.
QString tagName(const GumboElement &e)
{
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return lower(gumbo_normalized_tagname(e.tag));
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, static_cast<qsizetype>(piece.length)).toLower();
}

// An empty QString when the attribute is absent, so comparisons on it simply fail.
QString attributeValue(const GumboElement &e, const char *name)
{
    const GumboAttribute *a = gumbo_get_attribute(&e.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

// Elements the default rules remove.
bool removedByRules(const GumboElement &e, const QString &tag)
{
    // Only meta elements whose name attribute, in any letter case, is one of these five are
    // treated as removed.
    if (tag != QLatin1String("meta"))
        return false;
    const QString name = attributeValue(e, "name").toLower();
    return name == QLatin1String("author") || name == QLatin1String("formatter") || name == QLatin1String("generator")
        || name == QLatin1String("copyright") || name == QLatin1String("iweb-build");
}

// The three parts compared between the original and optimised page. A difference in any one of
// them fails the corpus test.
struct Summary
{
    QStringList elements;  // "tag attr=value ..." in document order
    QString text;          // visible text, white space runs as one blank
    QStringList verbatim;  // the text of pre and textarea elements, exactly
};

// Concatenates text below the node with no collapsing of white space. Comments and other node
// types add nothing.
void collectText(const GumboNode *node, QString &out)
{
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA)
        out += QString::fromUtf8(node->v.text.text);
    else if (node->type == GUMBO_NODE_ELEMENT)
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            collectText(static_cast<const GumboNode *>(node->v.element.children.data[i]), out);
}

// Walks the tree depth first, adding an element entry for each kept element and appending text.
// Removed metas, scripts and styles end the walk of their subtree.
void summarise(const GumboNode *node, Summary &s)
{
    // Text is appended raw here; runs of white space are collapsed later, in summariseHtml.
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        s.text += QString::fromUtf8(node->v.text.text);
        return;
    case GUMBO_NODE_COMMENT:
        return;  // comments go by rule
    case GUMBO_NODE_DOCUMENT:
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        break;
    }
    const GumboVector *children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
        children = &node->v.document.children;
    } else {
        const GumboElement &e = node->v.element;
        const QString tag = tagName(e);
        // A removed meta contributes neither an entry nor any children.
        if (removedByRules(e, tag))
            return;
        QStringList attrs;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
            const QString name = QString::fromUtf8(a->name).toLower();
            // These two attributes of html are skipped, so their removal is not a difference.
            if (tag == QLatin1String("html") && (name == QLatin1String("xmlns") || name == QLatin1String("xml:lang")))
                continue;  // removed by rule
            // Values are trimmed, so blanks around a value that quoting changes do not count.
            QString value = QString::fromUtf8(a->value).trimmed();
            // Values the rules rewrite on purpose: style text, colours, the
            // compatibility mode.
            if (name == QLatin1String("style") || name == QLatin1String("bgcolor") || name == QLatin1String("color")
                || (tag == QLatin1String("meta") && name == QLatin1String("content")
                    && attributeValue(e, "http-equiv").compare(QLatin1String("X-UA-Compatible"), Qt::CaseInsensitive) == 0))
                value = QStringLiteral("*");
            // Entries are "name=value". Sorting below makes attribute order irrelevant, e.g. "b=2
            // a=1" and "a=1 b=2" match.
            attrs << name + u'=' + value;
        }
        attrs.sort();
        // Copies of an unclosed formatting element that the parser makes for
        // each run of text after it depend on white space between blocks:
        // parser artefacts, not elements of the page.
        const bool copy = node->parse_flags
            & (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED);
        // The no-optimise marker element is removed on purpose; its content stays.
        if (tag != QLatin1String("noop") && !copy)
            s.elements << (QStringList{renamed(tag)} + attrs).join(u' ');
        // Script and style keep their element entry but add no text and no block blanks.
        if (tag == QLatin1String("script") || tag == QLatin1String("style"))
            return;  // their text is the section optimiser's
        // Pre and textarea text goes both into the verbatim list, exactly, and into the collapsed
        // text through the walk below.
        if (tag == QLatin1String("pre") || tag == QLatin1String("textarea")) {
            QString verbatim;
            collectText(node, verbatim);
            s.verbatim << verbatim;
        }
        if (isBlock(tag))
            s.text += u' ';
        children = &e.children;
    }
    for (unsigned i = 0; i < children->length; ++i)
        summarise(static_cast<const GumboNode *>(children->data[i]), s);
    // The closing blank mirrors the one added before the children, so a block is separated on both
    // sides.
    if (node->type == GUMBO_NODE_ELEMENT && isBlock(tagName(node->v.element)))
        s.text += u' ';
}

// Parses the UTF-8 bytes, walks the document, frees the parse output, then collapses each run of
// the five CSS/HTML white-space characters to one blank and trims. E.g. "a\n<span>b" reads "a b".
Summary summariseHtml(const QString &html)
{
    const QByteArray utf8 = html.toUtf8();
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), utf8.size());
    Summary s;
    summarise(output->document, s);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    // Static, so the pattern is compiled once for all pages.
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\n\\r\\f]+"));
    s.text.replace(spaces, QStringLiteral(" "));
    s.text = s.text.trimmed();
    return s;
}

// The first difference of two lists, for a readable failure.
QString firstDifference(const QStringList &a, const QStringList &b)
{
    // Index and both entries of the first mismatch. If one list is a prefix of the other, only the
    // two lengths are reported.
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            return QStringLiteral("#%1: [%2] vs [%3]").arg(i).arg(a[i], b[i]);
    }
    return QStringLiteral("lengths %1 vs %2").arg(a.size()).arg(b.size());
}

QString firstDifference(const QString &a, const QString &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    // Shows up to 80 characters of each text, starting 40 before the first differing position, or
    // at 0 when that is nearer the start.
    return QStringLiteral("at %1: [%2] vs [%3]").arg(i).arg(a.mid(std::max<qsizetype>(0, i - 40), 80),
                                                           b.mid(std::max<qsizetype>(0, i - 40), 80));
}

class Equivalence : public PageTest
{
};

// Each variant must be caught by a different part of the summary. Losing "\n" before span gives
// text "ab c x y". Losing the blank inside pre changes only verbatim, since pre's block blanks
// keep the text "a b c x y". Losing alt changes only the elements.
TEST(EquivalenceCheck, SeesWhatAPageMustNotLose)
{
    const QString page = QStringLiteral("<p>a\n<span>b</span> <em>c</em></p><pre> x\n y</pre><img src=a.png alt=\"\">");
    const Summary reference = summariseHtml(page);
    EXPECT_EQ(reference.text, QStringLiteral("a b c x y"));
    for (const QString &broken : {QStringLiteral("<p>a<span>b</span> <em>c</em></p><pre> x\n y</pre><img src=a.png alt=\"\">"),
                                  QStringLiteral("<p>a <span>b</span> <em>c</em></p><pre>x\n y</pre><img src=a.png alt=\"\">"),
                                  QStringLiteral("<p>a <span>b</span> <em>c</em></p><pre> x\n y</pre><img src=a.png>")}) {
        const Summary s = summariseHtml(broken);
        EXPECT_TRUE(s.text != reference.text || s.verbatim != reference.verbatim || s.elements != reference.elements)
            << broken.toStdString();
    }
    // Renamings and comments are what the rules do.
    const Summary renamed = summariseHtml(QStringLiteral("<p>a\n<span>b</span> <i>c</i><!-- x --></p><pre> x\n y</pre><img src=a.png alt=\"\">"));
    EXPECT_EQ(renamed.elements, reference.elements);
    EXPECT_EQ(renamed.text, reference.text);
}

TEST_F(Equivalence, CorpusPagesKeepElementsAttributesAndText)
{
    // The fixtures folder of this test executable.
    const QDir corpus(QStringLiteral(TREVALON_TEST_DATA "/corpus"));
    // Sorted by name, so pages are checked, and failures reported, in a fixed order.
    const QStringList pages = corpus.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    // Guards against an empty or misplaced fixtures folder passing with nothing checked.
    ASSERT_GE(pages.size(), 6);
    qsizetype before = 0;
    qsizetype after = 0;
    for (const QString &name : pages) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // The bytes are decoded through TextEncoding, so a page in any encoding it reads is
        // compared as text.
        const QString original = TextEncoding::Decode(file.readAll()).Text;
        HTMLPageParser parser;
        const QString optimised = parser.ParseString(original);
        EXPECT_TRUE(parser.ErrorLog.isEmpty()) << name.toStdString() << parser.ErrorLog.toStdString();
        // Sizes are summed in UTF-16 units over all pages; only the totals are compared at the
        // end.
        before += original.size();
        after += optimised.size();

        const Summary a = summariseHtml(original);
        const Summary b = summariseHtml(optimised);
        EXPECT_EQ(a.elements, b.elements) << name.toStdString() << ": "
                                          << firstDifference(a.elements, b.elements).toStdString();
        EXPECT_EQ(a.text, b.text) << name.toStdString() << ": " << firstDifference(a.text, b.text).toStdString();
        EXPECT_EQ(a.verbatim, b.verbatim) << name.toStdString() << ": "
                                          << firstDifference(a.verbatim, b.verbatim).toStdString();
    }
    // The pages do get smaller.
    EXPECT_LT(after, before);
}

}  // namespace
