// Which elements a page's style sheets may give white space that keeps line
// ends: every element a rule can reach must be found (missing one changes
// how the optimised page looks); rules for other boxes, and values that
// collapse white space, find nothing.
#include "engine/html/WhiteSpaceStyles.h"

#include "engine/html/TagRenames.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// One element to ask about: its tag name, its class attribute as written (space-separated names),
// its id, and whether some rule in the sheet must reach it.
struct Probe
{
    const char *name;
    const char *classes;
    const char *id;
    bool keeps;
};

// A sheet, a short note on what it shows (printed when a check fails), and the elements tried
// against it.
struct SheetCase
{
    const char *what;
    const char *sheet;
    std::vector<Probe> probes;
};

// Only the last compound of each selector is matched, so ".a .b" finds any element with class b
// whatever its ancestors, and a div with only class a finds nothing. Likewise, in "ul >
// li.c:hover" the li needs class c, and the class list "x c" is split so that c is found.
TEST(WhiteSpaceStylesTest, RulesFindTheElementsTheyStyle)
{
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
    // Each case gets a new WhiteSpaceStyles, so rules from one sheet never carry into the probes
    // of the next.
    for (const SheetCase &c : cases) {
        // No page file and no site folder: the sheet text given to AddSheet is all there is to
        // read.
        WhiteSpaceStyles styles(std::nullopt, std::nullopt);
        styles.AddSheet(QString::fromUtf8(c.sheet));
        for (const Probe &p : c.probes)
            EXPECT_EQ(styles.Matches(QString::fromUtf8(p.name), QString::fromUtf8(p.classes), QString::fromUtf8(p.id)),
                      p.keeps)
                << c.what << ": " << p.name << " class " << p.classes << " id " << p.id;
    }
}

// LayoutOf returns a bit set of Layout values for an element. For example, "inline flow-root"
// counts as InlineBlock, display: contents as InlineBox, and var() or unset as any of the four box
// kinds but not GeneratedContent. Generated content with an empty string or none counts for
// nothing.
TEST(WhiteSpaceStylesTest, LayoutRulesSayWhatTheyDoToTheElementsTheyStyle)
{
    using L = WhiteSpaceStyles::Layout;
    // All five Layout bits, passed as the last argument of LayoutOf in the cases below.
    constexpr uint8_t any = L::InlineBox | L::InlineBlock | L::BlockBox | L::NoBox | L::GeneratedContent;
    struct Case
    {
        const char *what;
        const char *sheet;
        const char *name;
        const char *classes;
        uint8_t layout;
    };
    // In the hr case only hr is asked about, so the td rule in the same sheet must add nothing to
    // its answer.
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
        EXPECT_EQ(styles.LayoutOf(QString::fromUtf8(c.name), QString::fromUtf8(c.classes), u"", any), c.layout)
            << c.what;
    }
    // LayoutOfStyle reads one style attribute. Here &#58; is read as ":" and gives NoBox, while
    // &colon; is not known and may stand for anything, so the value may be any box kind.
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

// pre and textarea keep their line ends with no rule at all, so rules that only reach them add
// nothing and the set stays empty.
TEST(WhiteSpaceStylesTest, ElementsThatKeepTheirLinesAnywayNeedNoRule)
{
    WhiteSpaceStyles styles(std::nullopt, std::nullopt);
    styles.AddSheet(QStringLiteral("pre { white-space: pre-wrap } textarea.x { white-space: pre }"));
    EXPECT_TRUE(styles.IsEmpty());
}

// Fifty thousand levels each of @media, nested rules and :is() must all be read to an end. The
// rule after the deep @media is still found. The deep .c rules declare no white-space, so class c
// reaches nothing. The selector nesting is too deep to read, so every element matches.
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

// TypesNamed takes a mask of the tag renames' names and returns those that the sheet's selectors
// name as element types. The expected mask is built by OR-ing TagRenames::Bit of each listed name,
// so an empty list gives 0.
TEST(WhiteSpaceStylesTest, SheetsNameTheElementTypesTheirSelectorsHold)
{
    const struct
    {
        const char *what;
        const char *sheet;
        const char *named;  // the names of the tag renames' table named as types
    } cases[] = {
        {"a type", "code { color: #e83e8c; font-size: 87.5% }", "code"},
        {"a selector list", "cite, code, tt { font-family: monospace }", "cite code tt"},
        {"in a compound and after combinators", "code.xref, a code, p>kbd+samp~em { font-weight: bold }",
         "code kbd samp em"},
        {"inside :is(), :not(), :where(), :has() and ::slotted()",
         ":is(p, strong) b:not(i):where(dfn) {} p:has(> var) {} ::slotted(address) {}",
         "strong b i dfn var address"},
        {"a namespace before the type", "svg|tt, *|kbd {}", "tt kbd"},
        {"escapes and letter case", "c\\6f de {} SAMP {} \\65m {}", "code samp em"},
        {"nested rules", ".x { color: red; & strong { } } .y { cite { } }", "strong cite"},
        {"inside conditions, @scope and @supports selector()",
         "@media print { em {} } @scope (kbd) { .a {} } @supports selector(samp) { .b {} }", "em kbd samp"},
        {"classes, ids, attribute tests and pseudo-classes are no types",
         ".code, #kbd, [title=samp], [em], :lang(i), a:is(.b) {}", ""},
        {"declarations, comments and strings are no selectors",
         "/* code {} */ .a { content: 'kbd'; font: 12px b; grid-area: i }", ""},
        {"siblings counted by a type the table does not hold", "span:first-of-type, li:nth-last-of-type(2) {}", ""},
        {"siblings counted by their own type, whatever it is", ".n:first-of-type {}",
         "b strong i em cite dfn var tt code kbd samp address"},
    };
    for (const auto &c : cases) {
        WhiteSpaceStyles styles(std::nullopt, std::nullopt);
        styles.AddSheet(QString::fromUtf8(c.sheet));
        // For example, "cite code tt" sets three bits.
        uint16_t named = 0;
        for (const QString &name : QString::fromUtf8(c.named).split(u' ', Qt::SkipEmptyParts))
            named |= TagRenames::Bit(name);
        // In the last case, :first-of-type with no type counts siblings by the element's own type,
        // so every name in the table counts as named.
        EXPECT_EQ(styles.TypesNamed(TagRenames::kAllNames), named) << c.what;
    }
    // A style element in SVG is read with its references: one that holds
    // them may name anything.
    WhiteSpaceStyles svg(std::nullopt, std::nullopt);
    // With true as the second argument, the text is read with its character references, so
    // "&#99;ode" could name any type and the whole mask comes back.
    svg.AddSheet(QStringLiteral("&#99;ode {}"), true);
    EXPECT_EQ(svg.TypesNamed(TagRenames::kAllNames), TagRenames::kAllNames);
}

// Readable is false once any sheet cannot be read. From then on, Matches finds every element and
// LayoutOf gives all five bits, since such a sheet could say anything.
TEST(WhiteSpaceStylesTest, ASheetThatCannotBeReadMayStyleEveryElement)
{
    using L = WhiteSpaceStyles::Layout;
    constexpr uint8_t any = L::InlineBox | L::InlineBlock | L::BlockBox | L::NoBox | L::GeneratedContent;
    // The site holds local.css, which names kbd, and remote-import.css, which imports from another
    // host; the page file itself is empty.
    const QString site = testenv::makeDir(QStringLiteral("sheets"));
    testenv::writeFile(site + QStringLiteral("/local.css"), ".a { color: red }\nkbd { color: blue }\n");
    testenv::writeFile(site + QStringLiteral("/remote-import.css"), "@import url(https://cdn.example/x.css);\n");
    const QString page = testenv::writeFile(site + QStringLiteral("/page.html"), "");
    const struct
    {
        const char *what;
        const char *base;  // a base element's href, or nullptr
        const char *link;  // a linked sheet
        const char *sheet; // or a style element's text
        bool readable;
    } cases[] = {
        {"a local sheet", nullptr, "local.css", nullptr, true},
        {"a link to nothing loads no sheet", nullptr, " ", nullptr, true},
        {"another host", nullptr, "https://cdn.example/bootstrap.min.css", nullptr, false},
        {"another host, its scheme left out", nullptr, "//cdn.example/b.css", nullptr, false},
        {"a data: link", nullptr, "data:text/css,br%7Bdisplay:none%7D", nullptr, false},
        {"a missing file", nullptr, "gone.css", nullptr, false},
        {"a local sheet that imports one from another host", nullptr, "remote-import.css", nullptr, false},
        {"an import from another host", nullptr, nullptr, "@import '//cdn.example/x.css';", false},
        {"an import of a missing file", nullptr, nullptr, "@import url(gone.css) screen;", false},
        {"a local sheet under a base on another host", "https://example.com/", "local.css", nullptr, false},
    };
    for (const auto &c : cases) {
        // With the page file and site folder given, linked paths are looked up relative to the
        // page.
        WhiteSpaceStyles styles{FolderItem(page), FolderItem(site)};
        // A base on another host turns even "local.css" into a link off the site, so it cannot be
        // read.
        if (c.base)
            styles.SetBase(QString::fromUtf8(c.base));
        if (c.link)
            styles.AddLinkedSheet(QString::fromUtf8(c.link));
        else
            styles.AddSheet(QString::fromUtf8(c.sheet));
        EXPECT_EQ(styles.Readable(), c.readable) << c.what;
        // What the line pass asks: a sheet that could say anything may keep
        // the line ends of every element and lay out every element otherwise.
        EXPECT_EQ(styles.Matches(u"span", u"", u""), !c.readable) << c.what;
        EXPECT_EQ(styles.LayoutOf(u"br", u"", u"", any), c.readable ? 0 : any) << c.what;
    }
    // The local sheet names kbd; without the page's file no sheet can be read.
    WhiteSpaceStyles local{FolderItem(page), FolderItem(site)};
    // A path starting with "/" is also found, and only kbd from its two rules is a type in the
    // table.
    local.AddLinkedSheet(QStringLiteral("/local.css"));
    EXPECT_EQ(local.TypesNamed(TagRenames::kAllNames), TagRenames::Bit(u"kbd"));
    // Without a page or site, a relative link has nowhere to resolve, so the sheet counts as
    // unreadable.
    WhiteSpaceStyles bare(std::nullopt, std::nullopt);
    bare.AddLinkedSheet(QStringLiteral("local.css"));
    EXPECT_FALSE(bare.Readable());
}

// KeepsLineEnds reads a style attribute's declarations. The name "white-space" used as a
// font-family value, or inside a comment, does not count. In the &quot; case the decoded quotes
// make a string, so the white-space text inside it is part of the font-family value, not a
// declaration of its own.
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
    // Each value is checked alone, and a failure prints the declaration text that gave the wrong
    // answer.
    for (const auto &[declarations, keeps] : cases)
        EXPECT_EQ(WhiteSpaceStyles::KeepsLineEnds(QString::fromUtf8(declarations)), keeps) << declarations;
}

}  // namespace
