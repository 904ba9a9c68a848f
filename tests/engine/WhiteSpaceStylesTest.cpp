// Which elements a page's style sheets may give white space that keeps line
// ends: every element a rule can reach must be found (missing one changes
// how the optimised page looks); rules for other boxes, and values that
// collapse white space, find nothing.
#include "engine/WhiteSpaceStyles.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// One element to test a sheet against. classes is the class attribute as the page writes it, with
// classes separated by blanks.
struct Probe
{
    const char *name;
    const char *classes;
    const char *id;
    // The result Matches must give for this element.
    bool keeps;
};

// A sheet and the elements checked against it. what is printed with any failing probe.
struct SheetCase
{
    const char *what;
    const char *sheet;
    std::vector<Probe> probes;
};

// Only the last compound selector of each rule decides which element it reaches. With ".a .b, ul >
// li.c:hover", span.b and an li having class c among others are found, but div.a is not.
// Pseudo-classes on the last compound are ignored.
TEST(WhiteSpaceStylesTest, RulesFindTheElementsTheyStyle)
{
    // Some cases to note. Rules on ::before, :after and ::marker style generated boxes, so they
    // find nothing, while ::first-line is the element's own text. In nested rules "&" is the outer
    // selector: ".n { .o & {} }" reaches .n, not .o. A var() value may be anything and counts as
    // keeping line ends. A no-break space belongs to the name around it. Class and id probes are
    // passed undecoded with character references, and still match.
    const SheetCase cases[] = {
        {"the last compound of each selector, whatever comes before it",
         ".a .b, ul > li.c:hover { white-space: pre-wrap }",
         {{"span", "b", "", true}, {"li", "x c", "", true}, {"li", "x", "", false}, {"div", "a", "", false}}},
        {"an id", "#top{white-space:pre-line}", {{"div", "", "top", true}, {"div", "", "other", false}}},
        {"a type in a namespace", "svg|text { white-space: pre }", {{"text", "", "", true}, {"tspan", "", "", false}}},
        {"the selectors inside :is()", ":is(.p, .q) { white-space: break-spaces }",
         {{"em", "q", "", true}, {"em", "r", "", false}}},
        {"only an attribute test: any element", "[data-x] { white-space: pre }", {{"b", "", "", true}}},
        {"generated content only", ".r::before, .s:after, .t::marker { white-space: pre }",
         {{"p", "r", "", false}, {"p", "s", "", false}, {"li", "t", "", false}}},
        {"the first line is the element's own text", ".f::first-line { white-space: pre }", {{"p", "f", "", true}}},
        {"inside conditions; other at-rules say nothing",
         "@media screen { @supports (display:grid) { .m { white-space: pre } } }\n"
         "@font-face { font-family: x; white-space: pre } @keyframes k { from { white-space: pre } }",
         {{"div", "m", "", true}, {"div", "", "", false}}},
        {"nested rules: & stands for the rule around it",
         ".n { color: red; .o & { white-space: pre } } .p { .q { white-space: pre-wrap } }",
         {{"div", "n", "", true}, {"div", "o", "", false}, {"div", "q", "", true}, {"div", "p", "", false}}},
        {"values that collapse white space", ".u { white-space: nowrap } .v { white-space: normal !important } "
                                             ".w { white-space: inherit } .x { white-space-collapse: collapse }",
         {{"p", "u", "", false}, {"p", "v", "", false}, {"p", "w", "", false}, {"p", "x", "", false}}},
        {"values that keep or may keep line ends",
         ".x { white-space: var(--ws) } .y { white-space-collapse: preserve-breaks } .z{white-space:preserve nowrap}",
         {{"p", "x", "", true}, {"p", "y", "", true}, {"p", "z", "", true}}},
        {"comments and strings are not rules",
         "/* .c1 { white-space: pre } */ .c2 { content: '} .c3 {'; white-space: pre }",
         {{"p", "c1", "", false}, {"p", "c2", "", true}, {"p", "c3", "", false}}},
        {"escaped class names", ".md\\:w { white-space: pre } .\\31 0 { white-space: pre }",
         {{"p", "md:w", "", true}, {"p", "10", "", true}, {"p", "md", "", false}}},
        {"letter case", "P.Big { WHITE-SPACE: PRE }", {{"p", "big", "", true}, {"div", "big", "", false}}},
        {"escaped property names and values",
         ".e{white\\-space:pre} .f{white-spac\\65:pre-wrap} .g{white-space:nowr\\61 p}",
         {{"p", "e", "", true}, {"p", "f", "", true}, {"p", "g", "", false}}},
        {"a property name spelt only with an escape", ".h { white\\2d space: pre }", {{"p", "h", "", true}}},
        {"a comment between two simple selectors joins them", ".a/**/.b, div/**/#c { white-space: pre }",
         {{"p", "a b", "", true}, {"p", "b", "", false}, {"div", "", "c", true}, {"span", "", "c", false}}},
        {"a no-break space is part of a name, not white space",
         ".m\u00A0{white-space:pre} .o{\u00A0white-space:pre}",
         {{"p", "m", "", false}, {"p", "m\u00A0", "", true}, {"p", "o", "", false}}},
        {"class and id values as the page writes them, character references and all",
         ".sig, #top { white-space: pre }", {{"div", "a&#32;sig", "", true}, {"div", "", "t&#111;p", true}}},
        {"slotted elements, parts and the content of details are real elements",
         ":host ::slotted(.s), slot::slotted(code) { white-space: pre } details::details-content { white-space: pre }",
         {{"span", "s", "", true}, {"code", "", "", true}, {"slot", "", "", false}, {"details", "", "", true}}},
        {"any element may be a part", "x-a::part(label) { white-space: pre-wrap }", {{"span", "", "", true}}},
    };
    for (const SheetCase &c : cases) {
        // Both optional constructor arguments are left empty, and each case gets a fresh object,
        // so one case's rules never reach another's probes.
        WhiteSpaceStyles styles(std::nullopt, std::nullopt);
        styles.AddSheet(QString::fromUtf8(c.sheet));
        for (const Probe &p : c.probes)
            EXPECT_EQ(styles.Matches(QString::fromUtf8(p.name), QString::fromUtf8(p.classes), QString::fromUtf8(p.id)),
                      p.keeps)
                << c.what << ": " << p.name << " class " << p.classes << " id " << p.id;
    }
}

// LayoutOf gives a bit set of Layout flags for the named element. display:contents counts as
// InlineBox. var() and unset give all four box flags. Content that shows nothing gives 0, and so
// does a display set on a pseudo-element.
TEST(WhiteSpaceStylesTest, LayoutRulesSayWhatTheyDoToTheElementsTheyStyle)
{
    using L = WhiteSpaceStyles::Layout;
    // All five flags, passed to LayoutOf in every case below.
    constexpr uint8_t any = L::InlineBox | L::InlineBlock | L::BlockBox | L::NoBox | L::GeneratedContent;
    struct Case
    {
        const char *what;
        const char *sheet;
        const char *name;
        const char *classes;
        uint8_t layout;
    };
    // In the two-rule cases the probe meets only one rule, or both rules give the same flag. So
    // the expected value is a single flag: td with class g is block by both rules.
    const Case cases[] = {
        {"hidden by its name", "br { display: none }", "br", "", L::NoBox},
        {"hidden by a class inside a condition", "@media (max-width: 600px) { .m { display: none !important } }", "br",
         "m", L::NoBox},
        {"shown in the line", "form.f { display: inline }", "form", "f", L::InlineBox},
        {"in the line with insides of its own", "hr { display: inline-block } td { display: inline flow-root }", "hr",
         "", L::InlineBlock},
        {"two words", "td { display: inline flow-root }", "td", "", L::InlineBlock},
        {"a box apart", "td { display: block } .g { display: grid }", "td", "g", L::BlockBox},
        {"an element's contents only", "div { display: contents }", "div", "", L::InlineBox},
        {"values that may be anything", ".v { display: var(--d) } .w { display: unset }", "p", "v w",
         L::InlineBox | L::InlineBlock | L::BlockBox | L::NoBox},
        {"generated content beside the element", "td:after { content: \"X\" }", "td", "", L::GeneratedContent},
        {"generated content that shows nothing",
         ".c::after { content: \"\"; display: table } .d::before { content: none }", "div", "c d", 0},
        {"the display of generated content is its own", "p::before { display: inline }", "p", "", 0},
        {"a rule that says nothing of layout", "td { color: red; white-space: pre }", "td", "", 0},
        {"the element of a nested rule", ".n { & > li { display: inline } }", "li", "", L::InlineBox},
    };
    for (const Case &c : cases) {
        WhiteSpaceStyles styles(std::nullopt, std::nullopt);
        styles.AddSheet(QString::fromUtf8(c.sheet));
        // The id is empty throughout, so only name and class rules can apply.
        EXPECT_EQ(styles.LayoutOf(QString::fromUtf8(c.name), QString::fromUtf8(c.classes), u"", any), c.layout)
            << c.what;
    }
    // LayoutOfStyle reads a style attribute. "&#58;" counts as a colon. The unknown reference
    // "&colon;" could be anything, so it gives all four box flags. A declaration that says nothing
    // of display gives 0.
    const std::pair<const char *, uint8_t> attributes[] = {
        {"display:inline", L::InlineBox},
        {"color:red; DISPLAY : inline-block", L::InlineBlock},
        {"display&#58;none", L::NoBox},
        {"content:'x'; color: red", 0},
        {"display&colon;none", L::InlineBox | L::InlineBlock | L::BlockBox | L::NoBox},
    };
    for (const auto &[value, layout] : attributes)
        EXPECT_EQ(WhiteSpaceStyles::LayoutOfStyle(QString::fromUtf8(value)), layout) << value;
}

// pre and textarea keep line ends without any rule, so rules for them add nothing and the set
// stays empty.
TEST(WhiteSpaceStylesTest, ElementsThatKeepTheirLinesAnywayNeedNoRule)
{
    WhiteSpaceStyles styles(std::nullopt, std::nullopt);
    styles.AddSheet(u"pre { white-space: pre-wrap } textarea.x { white-space: pre }");
    EXPECT_TRUE(styles.IsEmpty());
}

// Each nesting is 50000 levels deep, and sheets add up in one object. A rule after deep @media
// nesting is still read, so .b matches. Deeply nested .c blocks with no declarations find nothing.
// A selector nested too deeply to read is taken to reach every element, so p.x matches.
TEST(WhiteSpaceStylesTest, DeepNestingEndsAndReadsTheRulesAroundIt)
{
    const int depth = 50000;
    const QString media = QStringLiteral("@media screen{").repeated(depth) + QStringLiteral(".a{white-space:pre}")
        + QStringLiteral("}").repeated(depth) + QStringLiteral(" .b{white-space:pre}");
    const QString nested = QStringLiteral(".c{").repeated(depth) + QStringLiteral("}").repeated(depth);
    const QString selectors = QStringLiteral(":is(").repeated(depth) + QStringLiteral(".d")
        + QStringLiteral(")").repeated(depth) + QStringLiteral("{white-space:pre}");
    WhiteSpaceStyles styles(std::nullopt, std::nullopt);
    styles.AddSheet(media);
    EXPECT_TRUE(styles.Matches(u"p", u"b", u""));
    styles.AddSheet(nested);
    EXPECT_FALSE(styles.Matches(u"p", u"c", u""));
    // Too deep to read: taken for every element, the safe reading.
    styles.AddSheet(selectors);
    EXPECT_TRUE(styles.Matches(u"p", u"x", u""));
}

// KeepsLineEnds reads a style attribute's declarations as a browser would. CSS escapes and
// character references are resolved first. Comments and text inside quotes are not declarations.
// The empty string gives false.
TEST(WhiteSpaceStylesTest, StyleAttributes)
{
    const std::pair<const char *, bool> cases[] = {
        {"white-space:pre", true},
        {"color:red; White-Space : pre-wrap !important", true},
        {"white-space: nowrap", false},
        {"font-family: white-space", false},
        {"/* white-space: pre */ color: red", false},
        {"", false},
        // What a browser reads: escapes and character references are read first.
        {"white\\-space:pre", true},
        {"white-space:&#112;re", true},
        {"white-space:&#110;owrap", false},
        {"&#119;hite-space:pre-line", true},
        {"white-space&#58;pre", true},
        {"font-family:&quot;a;white-space:pre&quot;", false},
        // A reference this program does not know may stand for anything (":").
        {"white-space&colon;pre", true},
    };
    for (const auto &[declarations, keeps] : cases)
        EXPECT_EQ(WhiteSpaceStyles::KeepsLineEnds(QString::fromUtf8(declarations)), keeps) << declarations;
}

}  // namespace
