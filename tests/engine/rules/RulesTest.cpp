// The rule model: the nine conditions, every rule kind's action, the built-in
// rule list with its switches, and the rules' XML form.
#include "core/Preferences.h"
#include "core/TransportManager.h"
#include "engine/css/ColorShortener.h"
#include "engine/rules/BGColor.h"
#include "engine/rules/CustomParseCondition.h"
#include "engine/rules/QualifyURLs.h"
#include "engine/rules/RelativeLinks.h"
#include "engine/rules/RemoveAttribute.h"
#include "engine/rules/RemoveTag.h"
#include "engine/rules/ReplaceAttribute.h"
#include "engine/rules/ReplaceTag.h"
#include "engine/rules/SkipContent.h"
#include "engine/rules/StyleAttribute.h"
#include "engine/rules/mConditions.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <ostream>

#include <functional>
#include <memory>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// Runs rule on one tag text; answers the code, the new tag text ("(unset)"
// when the rule did not match) and leaves the attributes in attrsOut.
struct Outcome
{
    int32_t code;
    QString newTag;
    HTMLParse::Attributes attrs;
};

// The text is parsed into a fresh HTMLParse, and the tag, its attributes, its RawText and newTag
// go to DoAction. The rule's attribute edits and its new tag are visible in the Outcome
// afterwards. newTag starts as "(unset)" so that a rule that never writes it can be told apart
// from one that writes an empty tag.
Outcome run(ParseCondition &rule, const QString &text, bool xhtml = false, const RuleContext &context = {})
{
    HTMLParse tag;
    Outcome out;
    out.attrs = tag.ParseTag(text);
    out.newTag = QStringLiteral("(unset)");
    out.code = rule.DoAction(tag, out.attrs, tag.RawText, out.newTag, xhtml, context);
    return out;
}

// Each test starts from fresh preferences and an empty global rule list. LoadDefaultConditions
// appends to that list and SetIsChecked writes to the preferences, so without the reset counts
// such as 39 and 28 would depend on which tests ran before.
class Rules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences::ResetForTesting();
        Preferences::TestSetup();
        mConditions::ClearConditionsForTesting();
    }
};

// ---- Conditions -------------------------------------------------------------

struct ConditionCase
{
    // The raw code goes to SetCondition, so codes outside 1 to 9 can be tried as well. The string
    // fields fill the rule, and each row sets only the ones its condition reads. `matches` says
    // whether DoAction should write a new tag.
    int32_t condition;
    const char *tagName;
    const char *attribute;
    const char *value;
    const char *inTagContent;
    const char *text;
    bool matches;
};

TEST_F(Rules, TheNineConditions)
{
    // Condition 9 needs TagNames and has its own test below. Letter case is ignored throughout:
    // "AUTHOR" matches "author" and "DATA-X" matches "data-x". In the condition 5 rows, "h"
    // matches "<H1>" but "h1" does not match "<h>", because the tag name must begin with the
    // rule's text and not the other way round.
    const ConditionCase cases[] = {
        // 1: attribute value equals (absent reads "***")
        {1, "", "name", "author", "", "<meta name=AUTHOR content=x>", true},
        {1, "", "name", "author", "", "<meta name=authors>", false},
        {1, "", "name", "***", "", "<meta content=x>", true},
        {1, "", "name", "***", "", "<meta name=x>", false},
        // 2: has attribute (letter case ignored, bare attributes count)
        {2, "", "href", "", "", "<a HREF=x>", true},
        {2, "", "checked", "", "", "<input checked>", true},
        {2, "", "href", "", "", "<a name=x>", false},
        // 3: name equals
        {3, "b", "", "", "", "<B>", true},
        {3, "b", "", "", "", "</b>", true},
        {3, "b", "", "", "", "<br>", false},
        // 4: name contains
        {4, "quote", "", "", "", "<blockquote>", true},
        {4, "quote", "", "", "", "<q>", false},
        // 5: name begins with; never a conditional comment or server-side include
        {5, "!--", "", "", "", "<!-- note -->", true},
        {5, "!--", "", "", "", "<!--[if IE]><p>x</p><![endif]-->", false},
        {5, "!--", "", "", "", "<!--[IF lt IE 9]><script src=a.js></script><![endif]-->", false},
        {5, "!--", "", "", "", "<!--<![endif]-->", false},
        {5, "!--", "", "", "", "<!--#include virtual=\"/footer.html\" -->", false},
        {5, "h", "", "", "", "<H1>", true},
        {5, "h1", "", "", "", "<h>", false},
        // 6: name equals and attribute value equals
        {6, "meta", "http-equiv", "content-type", "", "<META HTTP-EQUIV=\"Content-Type\" content=x>", true},
        {6, "meta", "http-equiv", "content-type", "", "<link http-equiv=content-type>", false},
        {6, "meta", "http-equiv", "content-type", "", "<meta http-equiv=refresh>", false},
        // 7: the whole tag text contains
        {7, "", "", "", "data-x", "<div DATA-X=1>", true},
        {7, "", "", "", "data-x", "<div data-y=1>", false},
        // 8: name equals and has attribute
        {8, "html", "xmlns", "", "", "<html xmlns=\"http://www.w3.org/1999/xhtml\">", true},
        {8, "html", "xmlns", "", "", "<html lang=en>", false},
        {8, "html", "xmlns", "", "", "<body xmlns=x>", false},
        // a code outside 1 to 9 never matches
        {0, "a", "", "", "", "<a>", false},
        {10, "a", "", "", "", "<a>", false},
    };
    // A new rule for each row, so no field set for one row carries into the next.
    for (const ConditionCase &c : cases) {
        CustomParseCondition rule;
        rule.SetCondition(c.condition);
        rule.TagName = q(c.tagName);
        rule.Attribute = q(c.attribute);
        rule.Value = q(c.value);
        rule.InTagContent = q(c.inTagContent);
        const Outcome out = run(rule, q(c.text));
        // CustomParseCondition answers 0 whether or not it matches, so a match can only be seen
        // through newTag.
        EXPECT_EQ(out.code, 0);
        // On a match the new tag text is set, even though the kind answers 0.
        EXPECT_EQ(out.newTag != QStringLiteral("(unset)"), c.matches)
            << "condition " << c.condition << " on " << c.text;
    }
}

// Only the keys of TagNames are used here. "<IMG" matching "img" shows that letter case is
// ignored. "</a>" does not match "a", which shows the name compared is the raw name with its
// slash.
TEST_F(Rules, ConditionNineTestsTheRawName)
{
    CustomParseCondition rule;
    rule.SetCondition(ConditionCode::TagNameInSet);
    rule.TagNames.insert(QStringLiteral("a"), QString());
    rule.TagNames.insert(QStringLiteral("img"), QString());
    EXPECT_NE(run(rule, QStringLiteral("<a href=x>")).newTag, QStringLiteral("(unset)"));
    EXPECT_NE(run(rule, QStringLiteral("<IMG src=x>")).newTag, QStringLiteral("(unset)"));
    EXPECT_EQ(run(rule, QStringLiteral("</a>")).newTag, QStringLiteral("(unset)"));
    // Without names it matches nothing (and does not fail).
    CustomParseCondition empty;
    empty.SetCondition(ConditionCode::TagNameInSet);
    EXPECT_EQ(run(empty, QStringLiteral("<a>")).newTag, QStringLiteral("(unset)"));
}

// Condition 3 matched both "<b>" and "</b>" above. With EndTagOnly set, the start tag of html is
// left alone and only its end tag is removed.
TEST_F(Rules, EndTagOnlySeesEndTagsOnly)
{
    RemoveTag rule;
    rule.SetCondition(ConditionCode::TagNameEquals);
    rule.TagName = QStringLiteral("html");
    rule.EndTagOnly = true;
    EXPECT_EQ(run(rule, QStringLiteral("<html lang=en>")).code, 0);
    EXPECT_EQ(run(rule, QStringLiteral("</HTML>")).code, ActionCode::RemoveTag);
}

// On a match the writer rebuilds the tag. The name takes the rule's spelling ("B" becomes "b"),
// attribute names keep theirs, and quotes that a value does not need are dropped. With xhtml true
// the quotes are kept.
TEST_F(Rules, MatchWritesUnderTheRulesSpelling)
{
    CustomParseCondition rule;
    rule.SetCondition(ConditionCode::TagNameEquals);
    rule.TagName = QStringLiteral("b");
    EXPECT_EQ(run(rule, QStringLiteral("<B CLASS=\"x\">")).newTag, QStringLiteral("<b CLASS=x>"));
    // A rule without a name writes the tag under its own name.
    CustomParseCondition any;
    any.SetCondition(ConditionCode::HasAttribute);
    any.Attribute = QStringLiteral("id");
    EXPECT_EQ(run(any, QStringLiteral("<DIV id='a'>")).newTag, QStringLiteral("<DIV id=a>"));
    // The XHTML flag reaches the writer.
    EXPECT_EQ(run(any, QStringLiteral("<div id=a>"), true).newTag, QStringLiteral("<div id=\"a\">"));
}

// ---- Actions ----------------------------------------------------------------

TEST_F(Rules, RemoveTagEmptiesEverything)
{
    // RemoveTag's action code is 1, and the removed tag's attributes are cleared as well.
    RemoveTag rule;
    EXPECT_EQ(rule.MyAction(), 1);
    rule.SetCondition(ConditionCode::TagNameEquals);
    rule.TagName = QStringLiteral("meta");
    const Outcome out = run(rule, QStringLiteral("<meta name=author content=\"Jo\">"));
    EXPECT_EQ(out.code, ActionCode::RemoveTag);
    EXPECT_TRUE(out.attrs.isEmpty());
}

// The attribute name matches regardless of case: "XMLNS" is removed for the rule's "xmlns" and is
// gone from the attributes. The code stays 2 even when nothing was there to remove, as the
// "<html>" case shows under condition 3.
TEST_F(Rules, RemoveAttribute)
{
    RemoveAttribute rule;
    EXPECT_EQ(rule.MyAction(), 2);
    rule.SetCondition(ConditionCode::TagWithAttribute);
    rule.TagName = QStringLiteral("html");
    rule.Attribute = QStringLiteral("xmlns");
    const Outcome out = run(rule, QStringLiteral("<html XMLNS=\"http://www.w3.org/1999/xhtml\" lang=\"en\">"));
    EXPECT_EQ(out.code, ActionCode::AttributeRemoved);
    EXPECT_EQ(out.newTag, QStringLiteral("<html lang=en>"));
    EXPECT_FALSE(out.attrs.hasKey(u"xmlns"));
    // Nothing to remove still answers 2.
    rule.SetCondition(ConditionCode::TagNameEquals);
    EXPECT_EQ(run(rule, QStringLiteral("<html>")).code, ActionCode::AttributeRemoved);
}

// SkipContent answers RawSection (3) and leaves the attributes exactly as parsed.
TEST_F(Rules, SkipContentChangesNothing)
{
    SkipContent rule;
    EXPECT_EQ(rule.MyAction(), 3);
    rule.SetCondition(ConditionCode::TagNameEquals);
    rule.TagName = QStringLiteral("script");
    const Outcome out = run(rule, QStringLiteral("<script type=\"text/javascript\">"));
    EXPECT_EQ(out.code, ActionCode::RawSection);
    EXPECT_EQ(out.attrs.valueOr(u"type", {}), QStringLiteral("text/javascript"));
}

// The new name replaces the old one in end tags too, and the slash is kept ("</Strong>" becomes
// "</b>").
TEST_F(Rules, ReplaceTagRenamesStartAndEndTags)
{
    ReplaceTag rule;
    EXPECT_EQ(rule.MyAction(), 4);
    rule.SetCondition(ConditionCode::TagNameEquals);
    rule.TagName = QStringLiteral("strong");
    rule.ReplaceTagNameWith = QStringLiteral("b");
    Outcome out = run(rule, QStringLiteral("<STRONG class=\"x\">"));
    EXPECT_EQ(out.code, ActionCode::TagRewritten);
    EXPECT_EQ(out.newTag, QStringLiteral("<b class=x>"));
    out = run(rule, QStringLiteral("</Strong>"));
    EXPECT_EQ(out.code, ActionCode::TagRewritten);
    EXPECT_EQ(out.newTag, QStringLiteral("</b>"));
}

TEST_F(Rules, ReplaceAttributeValue)
{
    ReplaceAttribute rule;
    EXPECT_EQ(rule.MyAction(), 5);
    rule.SetCondition(ConditionCode::TagWithAttributeValue);
    rule.TagName = QStringLiteral("meta");
    rule.Attribute = QStringLiteral("http-equiv");
    rule.Value = QStringLiteral("X-UA-Compatible");
    // Inside the class ReplaceAttribute, its own name refers to the class itself, so the field
    // inherited from ParseCondition has to be qualified to be reached.
    rule.ParseCondition::ReplaceAttribute = QStringLiteral("content");
    rule.ReplaceAttributeValueWith = QStringLiteral("IE=edge");
    Outcome out = run(rule, QStringLiteral("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=8\">"));
    EXPECT_EQ(out.code, ActionCode::ValueReplaced);
    // The new value contains "=", so the writer keeps its quotes, while "X-UA-Compatible" loses
    // them.
    EXPECT_EQ(out.newTag, QStringLiteral("<meta http-equiv=X-UA-Compatible content=\"IE=edge\">"));
    // A missing attribute is not added, and the answer is still 5.
    out = run(rule, QStringLiteral("<meta http-equiv=\"X-UA-Compatible\">"));
    EXPECT_EQ(out.code, ActionCode::ValueReplaced);
    EXPECT_FALSE(out.attrs.hasKey(u"content"));
    EXPECT_EQ(out.newTag, QStringLiteral("<meta http-equiv=X-UA-Compatible>"));
}

// The value is trimmed and then shortened with GetOptimizedColor. A value of only blanks is stored
// unchanged. The code is 4 in both cases.
TEST_F(Rules, BGColor)
{
    BGColor rule;
    EXPECT_EQ(rule.MyAction(), 4);
    rule.SetCondition(ConditionCode::HasAttribute);
    rule.Attribute = QStringLiteral("bgcolor");
    Outcome out = run(rule, QStringLiteral("<td bgcolor=\" #FF0000 \">"));
    EXPECT_EQ(out.code, ActionCode::TagRewritten);
    EXPECT_EQ(out.attrs.valueOr(u"bgcolor", {}), mConditions::GetOptimizedColor(QStringLiteral("#FF0000")));
    // Only blanks: the value stays as it was.
    out = run(rule, QStringLiteral("<td bgcolor=\"   \">"));
    EXPECT_EQ(out.code, ActionCode::TagRewritten);
    EXPECT_EQ(out.attrs.valueOr(u"bgcolor", {}), QStringLiteral("   "));
}

// The exact optimised text is not pinned here. It must be shorter than the trimmed input, keep its
// properties and lose the final ";".
TEST_F(Rules, StyleAttribute)
{
    StyleAttribute rule;
    EXPECT_EQ(rule.MyAction(), 4);
    rule.SetCondition(ConditionCode::HasAttribute);
    rule.Attribute = QStringLiteral("style");
    Outcome out = run(rule, QStringLiteral("<p style=\"color : red ;  margin : 0 ; \">"));
    EXPECT_EQ(out.code, ActionCode::TagRewritten);
    const QString style = out.attrs.valueOr(u"style", {});
    EXPECT_FALSE(style.endsWith(u';')) << style.toStdString();
    EXPECT_TRUE(style.contains(QStringLiteral("red"))) << style.toStdString();
    EXPECT_TRUE(style.contains(QStringLiteral("margin"))) << style.toStdString();
    EXPECT_LT(style.size(), QStringLiteral("color : red ;  margin : 0 ;").size());
    // Empty after trimming: stored empty.
    out = run(rule, QStringLiteral("<p style=\"  \">"));
    EXPECT_EQ(out.code, ActionCode::TagRewritten);
    EXPECT_TRUE(out.attrs.hasKey(u"style"));
    // The fallback "x" separates an attribute stored empty from one that was dropped.
    EXPECT_EQ(out.attrs.valueOr(u"style", QStringLiteral("x")), QString());
    // Quotes inside the style survive the writer.
    out = run(rule, QStringLiteral("<p style='font-family: \"Open Sans\"'>"));
    EXPECT_TRUE(out.newTag.contains(QStringLiteral("\"Open Sans\""))) << out.newTag.toStdString();
    // When the value holds double quotes, the writer puts it in single quotes rather than writing
    // references.
    EXPECT_TRUE(out.newTag.startsWith(QStringLiteral("<p style='"))) << out.newTag.toStdString();
}

// The value is the text a browser reads, character references decoded; it
// is written back so that it reads the same.
TEST_F(Rules, StyleAttributeReadsTheValueAsTheBrowserDoes)
{
    StyleAttribute rule;
    rule.SetCondition(ConditionCode::HasAttribute);
    rule.Attribute = QStringLiteral("style");
    // Each row goes through decoding, optimising and writing back. "&quot;A , B&quot;" becomes "A
    // , B" in double quotes, written inside single quotes. "#FF0000" shrinks to "red". "&#x263A;"
    // comes back as the page wrote it. "&hearts;" is not decoded, so that value keeps its original
    // spacing.
    const std::pair<const char *, const char *> cases[] = {
        {"<p style=\"font-family:&quot;A , B&quot;\">", "<p style='font-family:\"A , B\"'>"},
        {"<p style=\"font-family:&quot; DejaVu Sans&quot;, serif;\">", "<p style='font-family:\" DejaVu Sans\",serif'>"},
        {"<p style=\"content:&quot;&amp;lt;&quot;\">", "<p style='content:\"&amp;lt;\"'>"},
        {"<p style=\"color : #FF0000 ; background:url(a.png?x=1&y=2) ;\">",
         "<p style=\"color:red;background:url(a.png?x=1&y=2)\">"},
        {"<p style=\"content:'&#x263A;' ; font-family:&#39;x&#39;\">", "<p style=\"content:'&#x263A;';font-family:'x'\">"},
        {"<p style=\"font-family:&hearts;x\">", "<p style=\"font-family:&hearts;x\">"},
        // The blank and the ";" an escape holds.
        {"<p style=\"font-family:a\\ \">", "<p style=\"font-family:a\\&#x20;\">"},
        {"<p style=\"font-family:a\\;\">", "<p style=\"font-family:a\\;\">"},
        {"<p style=\"width:calc(1px;\">", "<p style=\"width:calc(1px;\">"},
        // A no-break space is no white space to CSS.
        {"<p style=\" width:10px\u00a0 \">", "<p style=\"width:10px\u00a0\">"},
        {"<p style=\"\u00a0width:10px;\">", "<p style=\"\u00a0width:10px\">"},
        {"<p style=\"--x: a , b ;color : red\">", "<p style=\"--x: a , b ;color:red\">"},
        // A value with a reference this program does not read stays as
        // written: the blanks at its end, which the writer would trim, as
        // references.
        {"<p style=\"&NewLine;list-style-type:a\\ \">", "<p style=\"&NewLine;list-style-type:a\\&#x20;\">"},
        {"<p style=\" color : red&semi; content:'x\t\n\">", "<p style=\"color : red&semi; content:'x&#x9;&#xA;\">"},
        {"<p style=\"font-family:&hearts; x \">", "<p style=\"font-family:&hearts; x&#x20;\">"},
    };
    for (const auto &[tag, expected] : cases)
        EXPECT_EQ(run(rule, q(tag)).newTag, q(expected)) << tag;
}

// A trailing slash is added only to a path whose last segment has no dot: "docs/guide" becomes
// "docs/guide/" but "page.html" stays. mailto, javascript and tel values, queries, fragments,
// empty values and values already ending in "/" are left alone.
TEST_F(Rules, QualifyURLs)
{
    QualifyURLs rule;
    EXPECT_EQ(rule.MyAction(), 4);
    rule.SetCondition(ConditionCode::HasAttribute);
    rule.Attribute = QStringLiteral("href");
    struct Row
    {
        const char *href;
        const char *after;
    } rows[] = {
        {"about", "about/"},
        {"docs/guide", "docs/guide/"},
        {"http://example.com/docs", "http://example.com/docs/"},
        {"page.html", "page.html"},
        {"docs/", "docs/"},
        {"", ""},
        {"mailto:jo", "mailto:jo"},
        {"javascript:go", "javascript:go"},
        {"tel:123", "tel:123"},
        {"search?q=1", "search?q=1"},
        {"#top", "#top"},
        {"docs#intro", "docs#intro"},
    };
    for (const Row &row : rows) {
        HTMLParse tag;
        // "<a>" only supplies a tag. The href is put into attrs directly, so values such as an
        // empty one go in without being parsed.
        tag.ParseTag(QStringLiteral("<a>"));
        HTMLParse::Attributes attrs;
        attrs.insert(QStringLiteral("href"), q(row.href));
        QString newTag;
        // The code is TagRewritten on every row, whether or not the value changed.
        EXPECT_EQ(rule.DoAction(tag, attrs, tag.RawText, newTag, false, {}), ActionCode::TagRewritten);
        EXPECT_EQ(attrs.valueOr(u"href", {}), q(row.after)) << row.href;
    }
}

TEST_F(Rules, RelativeLinks)
{
    RelativeLinks rule;
    // MyAction reports 0, yet DoAction answers NoChange or TagRewritten depending on whether a
    // domain is set.
    EXPECT_EQ(rule.MyAction(), 0);
    rule.SetCondition(ConditionCode::HasAttribute);
    rule.Attribute = QStringLiteral("href");
    const QString text = QStringLiteral("<a href=\"http://www.example.com/a/b.html?x=1\">");

    // Without a domain: -1 and nothing changes.
    Outcome out = run(rule, text);
    EXPECT_EQ(out.code, ActionCode::NoChange);
    EXPECT_EQ(out.attrs.valueOr(u"href", {}), QStringLiteral("http://www.example.com/a/b.html?x=1"));

    RuleContext context;
    context.DomainName = QStringLiteral("www.example.com");
    out = run(rule, text, false, context);
    EXPECT_EQ(out.code, ActionCode::TagRewritten);
    // The scheme and host are dropped and the path and query kept.
    EXPECT_EQ(out.attrs.valueOr(u"href", {}), QStringLiteral("/a/b.html?x=1"));

    struct Row
    {
        const char *text;
        const char *key;
        const char *after;
    } rows[] = {
        {"<a href=\"b.html\">", "href", "b.html"},
        {"<a href=\"http://other.com/x.html\">", "href", "http://other.com/x.html"},
        // Only mentioning the domain does not make a link internal.
        {"<a href=\"http://other.com/?ref=www.example.com\">", "href", "http://other.com/?ref=www.example.com"},
        {"<a href=\"mailto:me@www.example.com\">", "href", "mailto:me@www.example.com"},
        {"<a href=\"HTTP://WWW.EXAMPLE.COM\">", "href", "/"},
        // "href" is tried first; "src" stays as it is.
        {"<x href=\"http://www.example.com/h\" src=\"http://www.example.com/s\">", "src", "http://www.example.com/s"},
        {"<x href=\"http://www.example.com/h\" src=\"http://www.example.com/s\">", "href", "/h"},
        {"<img src=\"http://www.example.com/i.png\">", "src", "/i.png"},
    };
    // Every tag name contains the empty string, so with condition 4 and no TagName the rule runs
    // on every row below.
    rule.SetCondition(ConditionCode::TagNameContains);  // matches every tag
    rule.TagName = QString();
    for (const Row &row : rows) {
        out = run(rule, q(row.text), false, context);
        // The code is TagRewritten even where the value is left unchanged.
        EXPECT_EQ(out.code, ActionCode::TagRewritten) << row.text;
        EXPECT_EQ(out.attrs.valueOr(q(row.key), {}), q(row.after)) << row.text;
    }

    // The domain set for the program reaches rules through the settings snapshot.
    mConditions::SetDomainName(QStringLiteral("www.example.com"));
    EXPECT_EQ(RuleContext::FromPreferences().DomainName, QStringLiteral("www.example.com"));
    QString newTag;
    HTMLParse tag;
    auto attrs = tag.ParseTag(text);
    // No context is passed here. The domain still applies because this call falls back on the
    // settings snapshot shown above.
    EXPECT_EQ(rule.DoAction(tag, attrs, text, newTag, false), ActionCode::TagRewritten);
    EXPECT_EQ(newTag, QStringLiteral("<a href=\"/a/b.html?x=1\">"));
}

TEST_F(Rules, CustomParseConditionAnswersZero)
{
    CustomParseCondition rule;
    EXPECT_EQ(rule.MyAction(), 0);
    rule.SetCondition(ConditionCode::TagNameEquals);
    rule.TagName = QStringLiteral("p");
    const Outcome out = run(rule, QStringLiteral("<p  class='c'>"));
    EXPECT_EQ(out.code, 0);
    // A match alone normalises the tag: the double blank becomes one and the quotes around "c" are
    // dropped.
    EXPECT_EQ(out.newTag, QStringLiteral("<p class=c>"));
}

// ---- Switches ---------------------------------------------------------------

TEST_F(Rules, PreferenceNameAndSwitch)
{
    RemoveTag rule;
    rule.DisplayName = QStringLiteral("Remove <META NAME='author'");
    // The key is DisplayName without blanks and angle brackets: "Remove <META NAME='author'"
    // becomes "RemoveMETANAME='author'".
    EXPECT_EQ(rule.PreferenceName(), QStringLiteral("RemoveMETANAME='author'"));
    // Before anything is stored, IsChecked returns the default it is given.
    EXPECT_FALSE(rule.IsChecked(false));
    EXPECT_TRUE(rule.IsChecked(true));
    rule.SetIsChecked(true);
    // The stored key is looked up regardless of letter case.
    EXPECT_TRUE(Preferences::BooleanValue(QStringLiteral("removemetaname='AUTHOR'"), false));
    rule.SetIsChecked(false);
    EXPECT_FALSE(rule.IsChecked(true));

    SkipContent other;
    other.OtherName = QStringLiteral("Skip PHP code 2");
    // OtherName gives the key only while DisplayName is empty. Once DisplayName is set it takes
    // over, and with neither set the key is empty.
    EXPECT_EQ(other.PreferenceName(), QStringLiteral("SkipPHPcode2"));
    other.DisplayName = QStringLiteral("Shown < name >");
    EXPECT_EQ(other.PreferenceName(), QStringLiteral("Shownname"));
    EXPECT_EQ(SkipContent().PreferenceName(), QString());
}

// ---- Built-in rules -----------------------------------------------------------

struct BuiltIn
{
    const char *kind;
    int32_t condition;
    const char *tagName;
    const char *attribute;
    const char *value;
    const char *key;
    bool on;
    int32_t action;
};

// One row per built-in rule, in list order, with each rule's kind as GetConditionType reports it.
// 28 of the 39 rows are switched on; the other 11 are the content-type meta, the seven end-tag
// removals, both domain rules and QualifyURLs.
const BuiltIn kBuiltIns[39] = {
    {"RemoveTag", 6, "meta", "name", "author", "RemoveMETANAME='author'", true, 1},
    {"RemoveTag", 6, "meta", "name", "formatter", "RemoveMETANAME='formatter'", true, 1},
    {"RemoveTag", 6, "meta", "name", "generator", "RemoveMETANAME='generator'", true, 1},
    {"RemoveTag", 6, "meta", "name", "copyright", "RemoveMETANAME='copyright'", true, 1},
    {"RemoveTag", 6, "meta", "http-equiv", "content-type", "RemoveMETAHTTP-EQUIV='content-type'", false, 1},
    {"RemoveTag", 6, "meta", "name", "iWeb-Build", "RemoveiWebBuildDateMetaTag", true, 1},
    {"ReplaceAttribute", 6, "meta", "http-equiv", "X-UA-Compatible", "ImproveInternetExplorerCompatibility", true, 5},
    {"RemoveTag", 3, "html", "", "", "Remove/HTML", false, 1},
    {"RemoveTag", 3, "body", "", "", "Remove/BODY", false, 1},
    {"RemoveTag", 3, "colgroup", "", "", "Remove/COLGROUP", false, 1},
    {"RemoveTag", 3, "dd", "", "", "Remove/DD", false, 1},
    {"RemoveTag", 3, "dt", "", "", "Remove/DT", false, 1},
    {"RemoveTag", 3, "li", "", "", "Remove/LI", false, 1},
    {"RemoveTag", 3, "option", "", "", "Remove/OPTION", false, 1},
    {"RemoveTag", 5, "!--This file created", "", "", "Remove!--Thisfilecreated...", true, 1},
    {"RemoveTag", 5, "!--last modified ", "", "", "Remove!--lastmodified...", true, 1},
    {"RemoveTag", 5, "!--", "", "", "RemoveallHTMLcomments", true, 1},
    {"ReplaceTag", 3, "strong", "", "", "ReplaceSTRONGwithb", true, 4},
    {"ReplaceTag", 3, "address", "", "", "ReplaceADDRESSwithI", true, 4},
    {"ReplaceTag", 3, "cite", "", "", "ReplaceCITEwithI", true, 4},
    {"ReplaceTag", 3, "code", "", "", "ReplaceCODEwithTT", true, 4},
    {"ReplaceTag", 3, "dfn", "", "", "ReplaceDFNwithI", true, 4},
    {"ReplaceTag", 3, "em", "", "", "ReplaceEMwithI", true, 4},
    {"ReplaceTag", 3, "kbd", "", "", "ReplaceKBDwithTT", true, 4},
    {"ReplaceTag", 3, "samp", "", "", "ReplaceSAMPwithTT", true, 4},
    {"RemoveAttribute", 8, "html", "xmlns", "", "Removexmlnsattributefromhtml", true, 2},
    {"RemoveAttribute", 8, "html", "xml:lang", "", "Removexml:langattributefromhtml", true, 2},
    {"RelativeLinks", 2, "", "href", "", "Removedomainnamefrominternallinks(mustspecifydomainname)", false, 0},
    {"RelativeLinks", 2, "", "src", "", "Removedomainnamefrominternalimages(mustspecifydomainname)", false, 0},
    {"QualifyURLs", 2, "", "href", "", "QualifyURLs", false, 4},
    {"BGColor", 2, "", "bgcolor", "", "Optimizecolorvalues", true, 4},
    {"StyleAttribute", 2, "", "style", "", "Optimizestyleattributes", true, 4},
    {"SkipContent", 3, "script", "", "", "optimizescript", true, 3},
    {"SkipContent", 3, "noop", "", "", "Skipnoop", true, 3},
    {"SkipContent", 3, "?", "", "", "SkipPHPcode", true, 3},
    {"SkipContent", 3, "?php", "", "", "SkipPHPcode2", true, 3},
    {"SkipContent", 3, "%", "", "", "SkipASPcode", true, 3},
    {"SkipContent", 3, "style", "", "", "optimizestyle", true, 3},
    {"SkipContent", 3, "pre", "", "", "skippre", true, 3},
};

// The index i counts from 0, while the comments count rules from 1, so index 7 is rule 8.
TEST_F(Rules, BuiltInListExactly)
{
    mConditions::LoadDefaultConditions();
    const auto &list = mConditions::Conditions();
    ASSERT_EQ(list.size(), 39u);
    int on = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const ParseCondition &rule = *list[i];
        const BuiltIn &row = kBuiltIns[i];
        SCOPED_TRACE(testing::Message() << "rule " << (i + 1));
        EXPECT_EQ(rule.GetConditionType(), q(row.kind));
        EXPECT_EQ(rule.MyCondition(), row.condition);
        EXPECT_EQ(rule.MyAction(), row.action);
        EXPECT_EQ(rule.TagName, q(row.tagName));
        EXPECT_EQ(rule.Attribute, q(row.attribute));
        EXPECT_EQ(rule.Value, q(row.value));
        EXPECT_EQ(rule.PreferenceName(), q(row.key));
        // Rules 1 to 32 have a label; 33 to 39 only another name.
        EXPECT_EQ(rule.DisplayName.isEmpty(), i >= 32);
        EXPECT_EQ(rule.OtherName.isEmpty(), i < 32);
        EXPECT_EQ(rule.IsChecked(false), row.on);
        // Default-off rules write nothing: a missing key reads as off.
        EXPECT_EQ(Preferences::HasKey(q(row.key)), row.on);
        // Indices 7 to 13 are the seven "Remove/..." rules, which touch end tags only.
        EXPECT_EQ(rule.EndTagOnly, i >= 7 && i <= 13);
        // Indices 34 to 36 are the "?", "?php" and "%" server-code rules, the only ones with an
        // EndTag.
        EXPECT_EQ(rule.SearchWithinTag, i >= 34 && i <= 36);
        on += row.on ? 1 : 0;
    }
    EXPECT_EQ(on, 28);
    EXPECT_EQ(list[6]->ReplaceAttribute, QStringLiteral("content"));
    EXPECT_EQ(list[6]->ReplaceAttributeValueWith, QStringLiteral("IE=edge"));
    // Indices 17 to 24 are the eight ReplaceTag rules, in table order.
    const char *renamed[] = {"b", "i", "i", "tt", "i", "i", "tt", "tt"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(list[17 + i]->ReplaceTagNameWith, q(renamed[i]));
    EXPECT_EQ(list[34]->EndTag, QStringLiteral("?>"));
    EXPECT_EQ(list[35]->EndTag, QStringLiteral("?>"));
    EXPECT_EQ(list[36]->EndTag, QStringLiteral("%>"));
    EXPECT_TRUE(list[32]->EndTag.isEmpty());

    const mConditions::RuleSnapshot snapshot = mConditions::TakeRuleSnapshot();
    ASSERT_EQ(snapshot.Active.size(), 28u);
    // Active holds pointers into the list itself, not copies, in list order. The first and last
    // rules are both on by default.
    EXPECT_EQ(snapshot.Active.front(), list[0].get());
    EXPECT_EQ(snapshot.Active.back(), list[38].get());

    // Each call appends 39 more.
    mConditions::LoadDefaultConditions();
    // The list is not cleared first, so a second load holds two copies of every rule.
    EXPECT_EQ(mConditions::Conditions().size(), 78u);
}

TEST_F(Rules, SnapshotFollowsTheSettings)
{
    mConditions::LoadDefaultConditions();
    // One rule is switched off and another on, so the active count stays at 28 while its members
    // change.
    Preferences::SetBooleanValue(QStringLiteral("RemoveallHTMLcomments"), false);
    Preferences::SetBooleanValue(QStringLiteral("QualifyURLs"), true);
    Preferences::SetBooleanValue(QStringLiteral("Trim_Attribute_Values"), false);
    const auto snapshot = mConditions::TakeRuleSnapshot();
    EXPECT_EQ(snapshot.Active.size(), 28u);
    for (const ParseCondition *rule : snapshot.Active)
        EXPECT_NE(rule->PreferenceName(), QStringLiteral("RemoveallHTMLcomments"));
    // The writer's options come from the same settings: a stored false for Trim_Attribute_Values
    // is copied in, and RemoveUnneededAttributeQuotes keeps its default of true.
    EXPECT_FALSE(snapshot.Context.Writer.TrimAttributeValues);
    EXPECT_TRUE(snapshot.Context.Writer.RemoveUnneededAttributeQuotes);
    // A settings file that lacks a default-on key leaves that rule off.
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    EXPECT_TRUE(mConditions::TakeRuleSnapshot().Active.empty());
}

// What the switched-on built-in rules do to one tag, applied the way the page
// optimiser applies them: in order, a rewrite handed on, 1 and 3 ending the walk.
struct Applied
{
    QString text;  // the final tag text; empty when removed
    int32_t lastCode = 0;
};

// The attributes are parsed once and shared by every rule, so each rule sees the edits of the
// rules before it. The tag is not parsed again, so after a rename later rules still see the old
// name. Each rule gets the current text as raw text. Codes 2, 4 and 5 replace that text, 0 and
// NoChange leave it as it is, 1 clears it and stops, and 3 stops.
Applied applyBuiltIns(const QString &text)
{
    const auto snapshot = mConditions::TakeRuleSnapshot();
    HTMLParse tag;
    auto attrs = tag.ParseTag(text);
    Applied out{text, 0};
    for (ParseCondition *rule : snapshot.Active) {
        QString newTag;
        const int32_t code = rule->DoAction(tag, attrs, out.text, newTag, false, snapshot.Context);
        if (code == ActionCode::RemoveTag) {
            out.text.clear();
            out.lastCode = code;
            return out;
        }
        if (code == ActionCode::RawSection) {
            out.lastCode = code;
            return out;
        }
        if (code == 2 || code == 4 || code == 5) {
            out.text = newTag;
            out.lastCode = code;
        }
    }
    return out;
}

// Rows left unchanged with code 0 are handled by rules that are off by default or that exclude
// them: the content-type meta, "</html>", conditional comments, server includes and the absolute
// link. The html row loses both xmlns and xml:lang to two rules in turn.
TEST_F(Rules, BuiltInBehaviour)
{
    mConditions::LoadDefaultConditions();
    struct Row
    {
        const char *tag;
        const char *after;  // "" removed
        int32_t code;
    } rows[] = {
        {"<meta name=\"generator\" content=\"x\">", "", 1},
        {"<META NAME=\"Author\" CONTENT=\"x\">", "", 1},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html\">", "<meta http-equiv=\"Content-Type\" content=\"text/html\">", 0},
        {"<meta http-equiv=\"X-UA-Compatible\" content=\"IE=8\">", "<meta http-equiv=X-UA-Compatible content=\"IE=edge\">", 5},
        {"</html>", "</html>", 0},
        {"<!-- note -->", "", 1},
        {"<!--last modified: today-->", "", 1},
        {"<!--[if IE]><link rel=stylesheet href=ie.css><![endif]-->", "<!--[if IE]><link rel=stylesheet href=ie.css><![endif]-->", 0},
        {"<!--#include virtual=\"/menu.html\" -->", "<!--#include virtual=\"/menu.html\" -->", 0},
        {"<STRONG>", "<b>", 4},
        {"</strong>", "</b>", 4},
        {"<em class=\"x\">", "<i class=x>", 4},
        {"</code>", "</tt>", 4},
        {"<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">", "<html lang=en>", 2},
        {"<td bgcolor=\"#FFFFFF\">", nullptr, 4},
        {"<script type=\"text/javascript\">", "<script type=\"text/javascript\">", 3},
        {"<?php echo 1; ?>", "<?php echo 1; ?>", 3},
        {"<a href=\"http://example.com/x\">", "<a href=\"http://example.com/x\">", 0},
    };
    for (const Row &row : rows) {
        const Applied out = applyBuiltIns(q(row.tag));
        EXPECT_EQ(out.lastCode, row.code) << row.tag;
        // A null `after` leaves the exact optimised colour unchecked; only the code is tested.
        if (row.after)
            EXPECT_EQ(out.text, q(row.after)) << row.tag;
    }
}

TEST_F(Rules, ServerBlocksAndCommentPrefixes)
{
    mConditions::LoadDefaultConditions();
    const auto &list = mConditions::Conditions();
    // A rule counts as matching when it writes newTag; its answer code is ignored.
    auto matches = [](ParseCondition &rule, const QString &text) {
        HTMLParse tag;
        auto attrs = tag.ParseTag(text);
        QString newTag = QStringLiteral("(unset)");
        rule.DoAction(tag, attrs, text, newTag, false, {});
        return newTag != QStringLiteral("(unset)");
    };
    // "<?php" is rule 36's, not rule 35's: condition 3 compares whole names.
    EXPECT_FALSE(matches(*list[34], QStringLiteral("<?php echo 1 ?>")));
    EXPECT_TRUE(matches(*list[35], QStringLiteral("<?php echo 1 ?>")));
    EXPECT_TRUE(matches(*list[34], QStringLiteral("<? echo 1 ?>")));
    EXPECT_TRUE(matches(*list[36], QStringLiteral("<% x %>")));
    // Rule 16 wants a blank after "last modified"; rule 17 takes every comment.
    EXPECT_FALSE(matches(*list[15], QStringLiteral("<!--last modified:x-->")));
    EXPECT_TRUE(matches(*list[15], QStringLiteral("<!--last modified x-->")));
    EXPECT_TRUE(matches(*list[16], QStringLiteral("<!--last modified:x-->")));
    EXPECT_TRUE(matches(*list[14], QStringLiteral("<!--This file created by hand-->")));
    // Rule 8 never drops the start tag of html.
    EXPECT_FALSE(matches(*list[7], QStringLiteral("<html>")));
    EXPECT_TRUE(matches(*list[7], QStringLiteral("</html>")));
}

TEST_F(Rules, DomainRulesDoNothingWithoutDomain)
{
    mConditions::LoadDefaultConditions();
    // Indices 27 and 28 are the two RelativeLinks rules, switched on here with no domain set.
    Preferences::SetBooleanValue(mConditions::Conditions()[27]->PreferenceName(), true);
    Preferences::SetBooleanValue(mConditions::Conditions()[28]->PreferenceName(), true);
    const Applied out = applyBuiltIns(QStringLiteral("<img src=\"http://example.com/a.png\">"));
    EXPECT_EQ(out.text, QStringLiteral("<img src=\"http://example.com/a.png\">"));
}

// ---- XML form -----------------------------------------------------------------

template <typename Rule>
void expectRoundTrip()
{
    // Every field is set, including OtherName, EndTag and SearchWithinTag, which the XML form
    // leaves out. Those fields therefore have to come back empty.
    Rule rule;
    rule.DisplayName = QStringLiteral("My <rule> & more");
    rule.Attribute = QStringLiteral("data-x");
    rule.InTagContent = QStringLiteral("needle");
    rule.ReplaceTagNameWith = QStringLiteral("span");
    rule.TagName = QStringLiteral("div");
    rule.Value = QStringLiteral("v \"1\"");
    rule.EndTagOnly = true;
    rule.SetCondition(ConditionCode::TagWithAttributeValue);
    rule.ReplaceAttributeValueWith = QStringLiteral("new");
    rule.ParseCondition::ReplaceAttribute = QStringLiteral("content");
    rule.OtherName = QStringLiteral("other");
    rule.EndTag = QStringLiteral("?>");
    rule.SearchWithinTag = true;
    // The switch is stored under the key derived from DisplayName. The Save that follows writes it
    // into the XML as isChecked.
    rule.SetIsChecked(true);

    const QString xml = TransportManager::Save(rule);
    // The switch comes back from the XML, not from what is in memory now.
    rule.SetIsChecked(false);

    const platform::XmlNode doc = platform::XmlNode::parse(xml);
    ASSERT_FALSE(doc.isNull()) << xml.toStdString();
    const auto item = TransportManager::DecodeTransportableItem(doc);
    ASSERT_TRUE(item) << xml.toStdString();
    const auto *back = dynamic_cast<const Rule *>(item.get());
    ASSERT_NE(back, nullptr) << xml.toStdString();
    EXPECT_EQ(back->Type(), 0);
    EXPECT_EQ(back->DisplayName, rule.DisplayName);
    EXPECT_EQ(back->Attribute, rule.Attribute);
    EXPECT_EQ(back->InTagContent, rule.InTagContent);
    EXPECT_EQ(back->ReplaceTagNameWith, rule.ReplaceTagNameWith);
    EXPECT_EQ(back->TagName, rule.TagName);
    EXPECT_EQ(back->Value, rule.Value);
    EXPECT_TRUE(back->EndTagOnly);
    EXPECT_EQ(back->MyAction(), rule.MyAction());
    EXPECT_EQ(back->MyCondition(), ConditionCode::TagWithAttributeValue);
    EXPECT_EQ(back->ReplaceAttributeValueWith, rule.ReplaceAttributeValueWith);
    EXPECT_EQ(back->ParseCondition::ReplaceAttribute, QStringLiteral("content"));
    // Not part of the XML form.
    EXPECT_TRUE(back->OtherName.isEmpty());
    EXPECT_TRUE(back->EndTag.isEmpty());
    EXPECT_FALSE(back->SearchWithinTag);
    EXPECT_TRUE(back->TagNames.isEmpty());
    // The switch was turned off after saving, so reading it as on proves that decoding wrote the
    // XML's isChecked back to the settings.
    EXPECT_TRUE(back->IsChecked(false));
}

// The decoders must be registered before DecodeTransportableItem can build these six kinds.
TEST_F(Rules, XmlRoundTripOfTheDecodableKinds)
{
    mConditions::RegisterRuleDecoders();
    expectRoundTrip<ReplaceTag>();
    expectRoundTrip<RemoveTag>();
    expectRoundTrip<QualifyURLs>();
    expectRoundTrip<CustomParseCondition>();
    expectRoundTrip<SkipContent>();
    expectRoundTrip<RelativeLinks>();
}

// Twelve children in a fixed order, including the spellings "attribute" and "isChecked". Booleans
// are written as "0" or "1" and codes as decimals: MyAction is "4" for ReplaceTag and MyCondition
// is the 3 set here. isChecked is "0" because the fresh settings hold no key for this rule.
TEST_F(Rules, XmlFormShape)
{
    ReplaceTag rule;
    rule.TagName = QStringLiteral("strong");
    rule.SetCondition(3);
    const platform::XmlNode element = rule.AsXMLElement();
    EXPECT_EQ(element.name(), QStringLiteral("ReplaceTag"));
    const char *children[] = {"DisplayName", "attribute",   "InTagContent", "ReplaceTagNameWith",
                              "TagName",     "Value",       "EndTagOnly",   "MyAction",
                              "MyCondition", "isChecked",   "ReplaceAttributeValueWith", "ReplaceAttribute"};
    ASSERT_EQ(element.childCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(element.child(i).name(), q(children[i]));
        // An empty field such as DisplayName still gets an empty text child.
        EXPECT_EQ(element.child(i).childCount(), 1) << children[i];  // a text node, also when empty
    }
    EXPECT_EQ(element.child(4).firstChildText(), QStringLiteral("strong"));
    EXPECT_EQ(element.child(6).firstChildText(), QStringLiteral("0"));
    EXPECT_EQ(element.child(7).firstChildText(), QStringLiteral("4"));
    EXPECT_EQ(element.child(8).firstChildText(), QStringLiteral("3"));
    EXPECT_EQ(element.child(9).firstChildText(), QStringLiteral("0"));
}

// Child names are matched regardless of letter case ("displayname", "MYCONDITION"). An empty
// TagName stays empty and unknown children are skipped. "7x" reads as 7, "abc" reads as 0 and
// "TRUE" reads as true. isChecked 1 is written to the settings under "Skipit", the key derived
// from the display name.
TEST_F(Rules, XmlReadingSkipsEmptyAndUnknownChildren)
{
    const QString xml = QStringLiteral(
        "<SkipContent><displayname>Skip it</displayname><TagName></TagName><MyAction>7x</MyAction>"
        "<MYCONDITION>abc</MYCONDITION><EndTagOnly>TRUE</EndTagOnly><Unknown>1</Unknown>"
        "<isChecked>1</isChecked></SkipContent>");
    const platform::XmlNode doc = platform::XmlNode::parse(xml);
    ASSERT_FALSE(doc.isNull());
    SkipContent rule(doc.firstChild());
    EXPECT_EQ(rule.DisplayName, QStringLiteral("Skip it"));
    EXPECT_TRUE(rule.TagName.isEmpty());
    EXPECT_EQ(rule.MyAction(), 7);
    EXPECT_EQ(rule.MyCondition(), 0);
    EXPECT_TRUE(rule.EndTagOnly);
    EXPECT_TRUE(Preferences::BooleanValue(QStringLiteral("Skipit"), false));

    // Without XML the kind's constructor values stay.
    SkipContent plain{platform::XmlNode()};
    // A null node changes nothing, so the action set by SkipContent's constructor remains.
    EXPECT_EQ(plain.MyAction(), ActionCode::RawSection);
}

// Save writes these four kinds, but the registered decoders do not build them, so decoding answers
// null.
TEST_F(Rules, KindsTheDecoderDoesNotBuild)
{
    mConditions::RegisterRuleDecoders();
    const std::function<std::shared_ptr<ParseCondition>()> makers[] = {
        [] { return std::make_shared<BGColor>(); },
        [] { return std::make_shared<StyleAttribute>(); },
        [] { return std::make_shared<RemoveAttribute>(); },
        [] { return std::make_shared<ReplaceAttribute>(); },
    };
    for (const auto &make : makers) {
        const auto rule = make();
        const platform::XmlNode doc = platform::XmlNode::parse(TransportManager::Save(*rule));
        EXPECT_EQ(TransportManager::DecodeTransportableItem(doc), nullptr) << rule->GetConditionType().toStdString();
    }
}

TEST_F(Rules, RuleStoredInTheSettingsFile)
{
    const QString dir = testenv::makeDir(QStringLiteral("rules"));
    // The settings go to a file in a test folder. The override is set again after the reset so
    // that Load reads the same file.
    Preferences::SetPreferencesFileOverride(dir + QStringLiteral("/settings.xml"));
    mConditions::RegisterRuleDecoders();

    auto rule = std::make_shared<ReplaceTag>();
    rule->DisplayName = QStringLiteral("Replace b");
    rule->TagName = QStringLiteral("b");
    rule->ReplaceTagNameWith = QStringLiteral("strong");
    rule->SetCondition(3);
    rule->SetIsChecked(true);
    Preferences::SetObjectValue(QStringLiteral("MyRule"), rule);
    ASSERT_TRUE(Preferences::Save()) << Preferences::LastError().toStdString();

    Preferences::ResetForTesting();
    Preferences::SetPreferencesFileOverride(dir + QStringLiteral("/settings.xml"));
    ASSERT_TRUE(Preferences::Load()) << Preferences::LastError().toStdString();
    // ObjectValue gives back a rule built from the saved XML by the registered decoders.
    const auto item = Preferences::ObjectValue(QStringLiteral("MyRule"));
    const auto *back = dynamic_cast<const ReplaceTag *>(item.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->TagName, QStringLiteral("b"));
    EXPECT_EQ(back->ReplaceTagNameWith, QStringLiteral("strong"));
    EXPECT_EQ(back->MyAction(), ActionCode::TagRewritten);
    // Loading the rule also restores its switch under "Replaceb", the key taken from its display
    // name.
    EXPECT_TRUE(Preferences::BooleanValue(QStringLiteral("Replaceb"), false));
    // A decoded rule is a settings value; it does not join the rule list.
    EXPECT_TRUE(mConditions::Conditions().empty());
}

}  // namespace
