// The page optimiser: whole pages through the tag walk, the rules, the
// section hand-over and the line pass, with the default switches unless a
// case says otherwise.
#include "PageTestSupport.h"

#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/html/HTMLPageParser.h"
#include "engine/rules/ReplaceTag.h"
#include "engine/rules/mConditions.h"
#include "engine/script/ScriptEquivalence.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <QScopeGuard>
#include <QString>
#include <QStringList>

#include <utility>

namespace {

using pagetest::PageTest;

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// Builds a fresh parser for each call with no page file or site folder set, so no linked or
// imported sheet can be read. Only the preferences in force at the time of the call shape the
// result.
QString optimise(const QString &page)
{
    HTMLPageParser parser;
    return parser.ParseString(page);
}

// One whole-page case: a short description used as the test's printed name, the input page, and
// the exact text the optimiser must return.
struct GoldenCase
{
    // Printed by PrintTo and appended to each failure message, so a failing entry can be found in
    // its table.
    const char *what;
    const char *page;
    const char *expected;
};

// googletest finds this overload through the parameter's namespace and prints only the
// description, instead of dumping the struct's pointers, when it names a parameterised test or
// reports a failure.
void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.what;
}

// Joins the shared PageTest fixture with a GoldenCase parameter. Each table below is instantiated
// against this one fixture, so all four tables run the same test body.
class PageGolden : public PageTest, public ::testing::WithParamInterface<GoldenCase>
{
};

// Compares the whole output string, so a single extra or missing line end, quote or blank fails
// the case. No preference is changed here; the default switches apply.
TEST_P(PageGolden, DefaultSwitches)
{
    const GoldenCase &c = GetParam();
    // The description is streamed after the comparison so a failure names the entry as well as
    // showing the two strings.
    EXPECT_EQ(optimise(q(c.page)), q(c.expected)) << c.what;
}

// Each entry pairs a page with its exact expected output. Together they cover meta and comment
// removal, phrase-tag renames, attribute quoting, line joining, pre and textarea content, server
// code, and broken or unclosed input. For example, "<strong>a</strong>" comes out as "<b>a</b>",
// and the quoted value "two words" keeps its quotes because it holds a blank.
const GoldenCase kGolden[] = {
    {"meta tags named by the rules go, others stay",
     "<head>\n<meta name=\"author\" content=\"Me\">\n<meta name=\"Generator\" content=\"x\">\n"
     "<meta name=\"description\" content=\"A page\">\n</head>",
     "<head><meta name=description content=\"A page\"></head>"},
    {"comments go; a conditional comment and a server-side include stay",
     "<p>a<!-- note -->b</p>\n<!--[if IE]><link rel=\"stylesheet\" href=\"ie.css\"><![endif]-->\n"
     "<!--#include virtual=\"/footer.html\" -->",
     "<p>ab</p>\n<!--[if IE]><link rel=\"stylesheet\" href=\"ie.css\"><![endif]-->\n<!--#include virtual=\"/footer.html\" -->"},
    {"a comment ends at -->, not at the first ->", "<p>x<!-- a -> b -->y</p>", "<p>xy</p>"},
    {"phrase tags renamed on start and end tags",
     "<p><strong>a</strong> <em>b</em> <code>c</code> <KBD>d</KBD> <cite>e</cite></p>",
     "<p><b>a</b> <i>b</i> <tt>c</tt> <tt>d</tt> <i>e</i></p>"},
    {"quotes dropped where the value allows, kept where it does not",
     "<a href=\"page.html\" title=\"two words\">x</a>", "<a href=page.html title=\"two words\">x</a>"},
    {"a > inside a quoted value does not end the tag",
     "<a onclick=\"return a>b\" title='x > y'>t</a>", "<a onclick=\"return a>b\" title=\"x > y\">t</a>"},
    {"valueless and empty attributes are kept",
     "<input type=\"checkbox\" checked>\n<img src=\"a.png\" alt=\"\">",
     "<input type=checkbox checked>\n<img src=a.png alt=\"\">"},
    {"lines of a paragraph meet at one line end, block tags join without",
     "<div>\n  <p>first\n  second</p>\n</div>", "<div><p>first\nsecond</p></div>"},
    {"inline elements on two lines keep their space",
     "<p><a href=\"x.html\">Python</a>\n<span>more</span></p>", "<p><a href=x.html>Python</a>\n<span>more</span></p>"},
    // A style sheet may show list items, paragraphs or terms inline (a navigation
    // bar, a note's heading run into its text): the line end between two of them
    // is then a visible space and stays one. Just inside a block container's
    // tags it never shows.
    {"the space between inline-shown list items stays",
     "<ul class=\"nav\">\n  <li><a href=\"a.html\">A</a> &#187;</li>\n  <li><a href=\"b.html\">B</a></li>\n</ul>",
     "<ul class=nav><li><a href=a.html>A</a> &#187;</li>\n<li><a href=b.html>B</a></li></ul>"},
    {"the space between two paragraphs stays, none inside their edges",
     "<div class=\"note\">\n<p class=\"title\">See also</p>\n<p>\nthe manual\n</p>\n</div>",
     "<div class=note><p class=title>See also</p>\n<p>the manual</p></div>"},
    {"the space between terms and between boxes stays",
     "<dl>\n<dt>term</dt>\n<dd>text</dd>\n</dl>\n<div class=\"box\">1</div>\n<div class=\"box\">2</div>",
     "<dl><dt>term</dt>\n<dd>text</dd></dl>\n<div class=box>1</div>\n<div class=box>2</div>"},
    {"table structure, line breaks and the head join without blanks",
     "<head>\n<title>t</title>\n<link rel=\"x\" href=\"y\">\n</head>\n<table>\n<tr>\n<td>a<br>\nb</td>\n<td>c</td>\n</tr>\n</table>",
     "<head><title>t</title><link rel=x href=y></head><table><tr><td>a<br>b</td><td>c</td></tr></table>"},
    {"blank lines and indentation go", "<ul>\n\n    <li>one</li>\n\n    <li>two</li>\n</ul>",
     "<ul><li>one</li>\n<li>two</li></ul>"},
    {"pre keeps its lines, indentation and blank lines",
     "<div>\n<pre>\n  a  <b>x</b>\n\n    b\n</pre>\n<p>after</p>\n</div>",
     "<div><pre>\n  a  <b>x</b>\n\n    b\n</pre><p>after</p></div>"},
    {"textarea content is text: kept as written",
     "<form>\n<textarea name=\"t\">\n  <strong>raw</strong>\n</textarea>\n</form>",
     "<form><textarea name=t>\n  <strong>raw</strong>\n</textarea></form>"},
    {"the noop markers go; their content keeps its lines and its tags",
     "<div>\n<noop><strong>keep</strong>\n   as is</noop>\n</div>", "<div><strong>keep</strong>\n   as is</div>"},
    {"server code is never rewritten as a tag",
     "<p><?= $title ?></p>\n<% if x then %>\n<a href=\"<?php echo $u; ?>\">l</a>",
     "<p><?= $title ?></p>\n<% if x then %>\n<a href=\"<?php echo $u; ?>\">l</a>"},
    {"a < that opens no tag is text", "<p>if a < b and c > d</p>", "<p>if a < b and c > d</p>"},
    {"the doctype and html tag",
     "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<body>\n<p>x</p>\n</body>\n</html>",
     "<!DOCTYPE html><html lang=en><body><p>x</p></body></html>"},
    {"a tag without its > leaves the rest as written", "<p>a</p>\n<a href=\"x", "<p>a</p>\n<a href=\"x"},
    {"text misplaced in the head stays apart from the body's text", "<head>\nX\n</head>\n<body>\n<a>Skip</a>",
     "<head>\nX\n</head><body><a>Skip</a>"},
    {"a no-break space is not white space to trim", "<p>a\u00A0\n  b</p>", "<p>a\u00A0\nb</p>"},
    {"an unclosed comment leaves the rest as written", "<p>a</p>\n<!-- open\n  b", "<p>a</p>\n<!-- open\n  b"},
};

// ValuesIn takes the entry count from the array's type, so adding an entry to kGolden adds a test.
// The Pages prefix groups these runs in test names.
INSTANTIATE_TEST_SUITE_P(Pages, PageGolden, ::testing::ValuesIn(kGolden));

// Where a browser keeps a line end, or drops it where it would not drop a
// blank, the optimised page must keep it too. Each page comes out exactly as
// given here.
const GoldenCase kLineEnds[] = {
    {"a sheet keeps line ends in its elements",
     "<style>div{white-space:pre-wrap}</style><div>a\nb</div>", "<style>div{white-space:pre-wrap}</style><div>a\nb</div>"},
    {"a sheet keeps indentation and blank lines in the elements of its class",
     "<style>\n.sig { color: navy; white-space: pre }\n</style>\n<div class=\"sig\">f(int a,\n      int b)\n\n"
     "  <b>throws</b> X</div>\n<p>after\n  it</p>",
     "<style>.sig{color:navy;white-space:pre}</style><div class=sig>f(int a,\n      int b)\n\n  <b>throws</b> X</div>"
     "\n<p>after\nit</p>"},
    {"an element's own style keeps its lines, up to its own end tag",
     "<div style=\"white-space:pre-line\">one\n\n<div>two<br>\n three</div>\n  four</div>\n<div>five\n  six</div>",
     "<div style=white-space:pre-line>one\n\n<div>two<br>\n three</div>\n  four</div>\n<div>five\nsix</div>"},
    {"listing keeps its lines as pre does", "<div>\n<listing>\n  a\n\n    b\n</listing>\n</div>",
     "<div><listing>\n  a\n\n    b\n</listing></div>"},
    {"plaintext keeps the rest of the page as written", "<p>a\n  b</p>\n<plaintext>\n  <p>x</p>\n\n  y",
     "<p>a\nb</p>\n<plaintext>\n  <p>x</p>\n\n  y"},
    {"the line end after a break opportunity stays one", "<span>a,<wbr>\nT</span> <span>b,\u200B\n  U</span>",
     "<span>a,<wbr>\nT</span> <span>b,\u200B\nU</span>"},
    {"a text that ends in > is not a tag", "<p>the ->\nand ->> operators</p>\nx<br>y ->\nz",
     "<p>the ->\nand ->> operators</p>\nx<br>y ->\nz"},
    {"a sheet and a style attribute read as a browser reads them: escapes, character references",
     "<style>.x{white\\2d space:pre}</style><div class=\"x\">a\n  b</div>"
     "<p style=\"white-space&#58;pre-line\">c\n  d</p>",
     "<style>.x{white\\2d space:pre}</style><div class=x>a\n  b</div><p style=white-space:pre-line>c\n  d</p>"},
    {"a rule for generated content only leaves the element's lines to be joined",
     "<style>p::after, p:before{white-space:pre}</style><p>a\n  b</p>",
     "<style>p::after,p:before{white-space:pre}</style><p>a\nb</p>"},
};

// Runs the line-end table through the same DefaultSwitches body. Only the prefix tells these
// entries apart from kGolden's in the output.
INSTANTIATE_TEST_SUITE_P(KeptLineEnds, PageGolden, ::testing::ValuesIn(kLineEnds));

// Beside a tag after which white space never renders by the element's name,
// one line end stays where the page's styles lay the element out otherwise,
// or put generated content beside it, and beside head tags in running text.
// Elsewhere the lines join as ever.
const GoldenCase kStyledQuietTags[] = {
    {"a line break hidden by the sheet", "<style>br{display:none}</style><p>lorem<br>\nipsum\n<br>dolor</p>",
     "<style>br{display:none}</style><p>lorem<br>\nipsum\n<br>dolor</p>"},
    {"a form shown in the line by its own style",
     "<div>Find:<form style=\"display:inline\">\n<input size=3>\n</form>go</div>",
     "<div>Find:<form style=display:inline>\n<input size=3>\n</form>go</div>"},
    {"generated content after a cell's text", "<style>td:after{content:\"X\"}</style><table><tr><td>a\n</td></tr></table>",
     "<style>td:after{content:\"X\"}</style><table><tr><td>a\n</td></tr></table>"},
    {"generated content after a heading cell whose end tag is left out",
     "<style>th.s:after{content:\"X\"}</style><table><thead><tr><th class=\"s\">Date\n<th class=\"s\">Version\n"
     "</thead>\n<tbody>\n<tr>\n<td>1\n</td>\n</tr>\n</tbody>\n</table>",
     "<style>th.s:after{content:\"X\"}</style><table><thead><tr><th class=s>Date\n<th class=s>Version\n"
     "</thead><tbody><tr><td>1</td></tr></tbody></table>"},
    {"a cell laid out as a block still joins its lines",
     "<style>td{display:block}.c::after{content:\"\";display:table}</style><table>\n<tr>\n<td>a\n</td>\n</tr>\n</table>"
     "<div class=\"c\">\nb\n</div>",
     "<style>td{display:block}.c::after{content:\"\";display:table}</style><table><tr><td>a</td></tr></table>"
     "<div class=c>b</div>"},
    {"the end tag of an inline element among others of its name",
     "<style>.i{display:inline}</style><div>\n<div class=\"i\">\na\n</div>\n</div>\n<div>\nb\n</div>",
     "<style>.i{display:inline}</style><div><div class=i>\na\n</div></div>\n<div>b</div>"},
    {"a sheet after the elements it lays out", "<p>a<br>\nb</p><style>br{display:none}</style>",
     "<p>a<br>\nb</p><style>br{display:none}</style>"},
    {"microdata and a sheet in running text; head tags in the head",
     "<head>\n<meta charset=\"utf-8\">\n<link rel=\"icon\" href=\"i.png\">\n<title>t</title>\n</head>\n"
     "<p><span>a</span><meta itemprop=\"x\" content=\"1\">\n<span>b</span>c\n<style>p{color:red}</style>\nd</p>",
     "<head><meta charset=utf-8><link rel=icon href=i.png><title>t</title></head>"
     "<p><span>a</span><meta itemprop=x content=1>\n<span>b</span>c\n<style>p{color:red}</style>\nd</p>"},
    {"a pre inside a pre ends nothing of the outer one", "<pre><pre>a</pre>\n\n</pre>\n<p>b</p>",
     "<pre><pre>a</pre>\n\n</pre><p>b</p>"},
    {"a noop inside a noop leaves the rest of the outer one as written",
     "<div>\n<noop>a<noop>b</noop>\n\n   c</noop>\n</div>", "<div>ab\n\n   c</div>"},
    {"SVG text that keeps its white space", "<svg><text xml:space=\"preserve\">a\n    b</text>\n<text>c\n  d</text></svg>",
     "<svg><text xml:space=preserve>a\n    b</text>\n<text>c\nd</text></svg>"},
    {"a page without a body tag whose body keeps its line ends",
     "<style>body{white-space:pre-wrap}</style>\n<p>a\n    b</p>\n\n",
     "<style>body{white-space:pre-wrap}</style>\n<p>a\n    b</p>\n\n"},
    {"a page with a body tag keeps only the body's", "<style>body{white-space:pre-wrap}</style>\n<body>\n<p>a\n    b</p>",
     "<style>body{white-space:pre-wrap}</style><body>\n<p>a\n    b</p>"},
};

// The same body again, this time for tags after which white space would normally not render but
// where a style, generated content or a head tag in running text changes that.
INSTANTIATE_TEST_SUITE_P(StyledQuietTags, PageGolden, ::testing::ValuesIn(kStyledQuietTags));

// A sheet the program cannot read could say anything, and the browser's own
// sheet hides elements with a hidden attribute: the line ends beside such
// elements stay. Each page comes out exactly as given here.
const GoldenCase kStylesThatMayShowWhiteSpace[] = {
    {"a sheet on another host (a responsive break)",
     "<link rel=\"stylesheet\" href=\"https://cdn.example/bootstrap.min.css\">\n"
     "<p>lorem<br class=\"d-none d-md-block\">\nipsum</p>",
     "<link rel=stylesheet href=https://cdn.example/bootstrap.min.css>\n"
     "<p>lorem<br class=\"d-none d-md-block\">\nipsum</p>"},
    {"a data: sheet", "<link rel=stylesheet href=\"data:text/css,br{display:none}\">\n<p>a<br>\nb</p>",
     "<link rel=stylesheet href=\"data:text/css,br{display:none}\">\n<p>a<br>\nb</p>"},
    {"an imported sheet on another host", "<style>@import url(//cdn.example/x.css);</style>\n<div>\n  a\n</div>",
     "<style>@import url(//cdn.example/x.css);</style>\n<div>\n  a\n</div>"},
    {"a line break with a hidden attribute", "<p>lorem<br hidden>\nipsum</p>", "<p>lorem<br hidden>\nipsum</p>"},
    {"a rule, a table and a pre with a hidden attribute",
     "<div>a<hr hidden>\nb</div>\n<div>c<table hidden><tr><td>x</td></tr></table>\nd</div>\n"
     "<div>e<pre hidden>y</pre>\nf</div>",
     "<div>a<hr hidden>\nb</div>\n<div>c<table hidden><tr><td>x</td></tr></table>\nd</div>\n"
     "<div>e<pre hidden>y</pre>\nf</div>"},
    {"a hidden attribute on an element whose box does not matter",
     "<div>\n<p hidden>\na\n</p>\n</div>", "<div><p hidden>a</p></div>"},
};

// Covers sheets the program cannot read and elements hidden by the hidden attribute. In each entry
// except the last, the line end beside such an element must survive unchanged.
INSTANTIATE_TEST_SUITE_P(StylesThatMayShowWhiteSpace, PageGolden, ::testing::ValuesIn(kStylesThatMayShowWhiteSpace));

// The phrase-tag renames happen only where nothing on the page can tell the
// two names apart. stays: the old names whose elements keep their names;
// every other element of the names below is renamed.
struct RenameCase
{
    // Shown as the test name and in failure messages.
    const char *what;
    // The page given to the optimiser. Only the old names that appear in it as complete elements
    // are checked.
    const char *page;
    // Space-separated old names that must still appear in the output. An empty string means every
    // checked name present in the page must be renamed.
    const char *stays;
};

// Prints only the description, as the GoldenCase overload does.
void PrintTo(const RenameCase &c, std::ostream *os)
{
    *os << c.what;
}

// Whether the page holds an element of the name (start and end tag).
bool holdsElement(const QString &page, const QString &name)
{
    // A case-insensitive text search, not a parse. It needs both "<name" and the exact "</name>".
    // "<name" also matches a longer name with the same start, but the end-tag test does not: a
    // page holding "<embed>" but no "</em>" does not count as holding em.
    return page.contains(u'<' + name, Qt::CaseInsensitive) && page.contains(QStringLiteral("</") + name + u'>', Qt::CaseInsensitive);
}

// Checks each old phrase name present in the input. It stays in the output exactly when it is
// listed in stays, and otherwise must be gone.
void expectRenames(const QString &page, const QString &out, const char *stays, const char *what)
{
    // SkipEmptyParts makes "" give an empty list, and it also tolerates a double space between
    // names.
    const QStringList kept = q(stays).split(u' ', Qt::SkipEmptyParts);
    // The eight old names the renames can touch. A name absent from the input is skipped, so no
    // case asserts anything about a name it does not use.
    for (const char *name : {"strong", "em", "cite", "dfn", "code", "kbd", "samp", "address"}) {
        const QString old = q(name);
        if (!holdsElement(page, old))
            continue;
        // For "a sheet styles code", stays is "code": code must still be in the output, while
        // strong must be gone because nothing on that page selects it. The output is printed so
        // the failing text is visible.
        EXPECT_EQ(holdsElement(out, old), kept.contains(old)) << what << ": " << name << " in " << out.toStdString();
    }
}

// Shares the PageTest fixture but takes a RenameCase, so rename tables check presence by name
// instead of comparing whole strings.
class PageRenames : public PageTest, public ::testing::WithParamInterface<RenameCase>
{
};

TEST_P(PageRenames, OnlyWhereThePageCannotTell)
{
    const RenameCase &c = GetParam();
    // Passes both the input and the output, because the input decides which names are checked at
    // all.
    expectRenames(q(c.page), optimise(q(c.page)), c.stays, c.what);
}

// Each entry lists which old names a selector, script text, event attribute, javascript: link,
// unreadable remote sheet or unreadable remote script keeps. A remote resource keeps every old
// name it could select. Classes, ids, attribute values, declarations, script variable names and
// script comments keep none.
const RenameCase kRenames[] = {
    {"nothing on the page can tell",
     "<p><strong>a</strong> <em>b</em> <code>c</code> <kbd>d</kbd> <samp>e</samp> <cite>f</cite> <dfn>g</dfn></p>", ""},
    {"a sheet styles code", "<style>code{color:#e83e8c;font-size:87.5%}</style><p>Use <code>requests</code> <strong>now</strong></p>",
     "code"},
    {"a sheet styles the new name", "<style>tt{border:1px solid}</style><p><code>a</code> <kbd>b</kbd> <strong>c</strong></p>",
     "code kbd"},
    {"a selector list", "<style>cite, code, tt {color:red}</style><p><cite>a</cite> <code>b</code> <em>c</em></p>",
     "cite code"},
    {"a type in a compound and after a combinator",
     "<style>code.xref, a code {font-weight:bold}</style><p><a href=x><code>a</code></a> <strong>b</strong></p>", "code"},
    {"a sheet after the elements", "<p><code>a</code><strong>b</strong></p><style>code{color:red}</style>", "code"},
    {"inside :is(), :not(), :has() and ::slotted()",
     "<style>:is(p, strong) span:not(kbd) {} p:has(> samp) {} ::slotted(dfn) {}</style>"
     "<p><strong>a</strong><kbd>b</kbd><samp>c</samp><dfn>d</dfn><em>e</em></p>",
     "strong kbd samp dfn"},
    {"escapes and letter case", "<style>c\\6f de {} KBD {}</style><p><code>a</code><kbd>b</kbd><em>c</em></p>", "code kbd"},
    {"classes, ids, attribute values and declarations name no type",
     "<style>.code, #kbd, [title=samp] {font: 12px em}</style><p><code>a</code><kbd>b</kbd><samp>c</samp><em>d</em></p>",
     ""},
    {"a style element in SVG", "<svg><style>code{fill:red}</style></svg><p><code>a</code><strong>b</strong></p>", "code"},
    {"siblings counted by type", "<style>.n:first-of-type{color:red}</style><p><b>1</b><strong class=n>2</strong></p>",
     "strong"},
    {"siblings of another type counted", "<style>span:first-of-type{color:red}</style><p><strong>2</strong></p>", ""},
    {"address is a block and i is not", "<address>Jane Doe</address>Contact us <strong>x</strong>", "address"},
    {"a script selects the old name",
     "<script>$(function(){ document.querySelector('.help kbd').innerHTML = '?' })</script>"
     "<p><kbd>a</kbd><code>b</code><strong>c</strong></p>",
     "kbd"},
    {"in any letter case, in a template and a regular expression",
     "<script>var a = `CODE`, b = /\\bsamp\\b/.test(x)</script><p><code>x</code><samp>y</samp><kbd>z</kbd></p>",
     "code samp"},
    {"in a string written with escapes",
     "<script>document.getElementsByTagName('\\x63ode')</script><p><code>a</code><strong>b</strong></p>", "code"},
    {"names and comments of a script name no tag",
     "<script>var code = 1; // kbd\n/* samp */ em = code / 2</script>"
     "<p><code>a</code><kbd>b</kbd><samp>c</samp><em>d</em></p>",
     ""},
    {"an event attribute", "<button onclick=\"this.querySelector(&quot;code&quot;).focus()\">x</button>"
                           "<p><code>a</code><strong>b</strong></p>",
     "code"},
    {"a javascript: link", "<a href=\"javascript:void document.querySelector('kbd')\">x</a><p><kbd>a</kbd><em>b</em></p>",
     "kbd"},
    {"a script of another type: every word counts",
     "<script type=\"text/x-config\">keys: .help code</script><p><code>a</code><strong>b</strong></p>", "code"},
    {"a sheet on another host", "<link rel=stylesheet href=\"https://cdn.example/b.css\"><p><code>a</code><strong>b</strong></p>",
     "code strong"},
    {"a data: sheet", "<link rel=stylesheet href=\"data:text/css,p{}\"><p><strong>b</strong></p>", "strong"},
    {"an imported sheet on another host", "<style>@import url(//cdn.example/x.css);</style><p><strong>b</strong></p>",
     "strong"},
    {"a script on another host", "<script src=\"https://cdn.example/x.js\"></script><p><em>b</em></p>", "em"},
};

// Instantiated under the same Pages prefix as kGolden, but on a different fixture, so the names do
// not collide.
INSTANTIATE_TEST_SUITE_P(Pages, PageRenames, ::testing::ValuesIn(kRenames));

TEST_F(PageTest, ARenamedElementKeepsOneNameOnBothItsTags)
{
    // A later rule rewrites the start tag (its style attribute): the rename
    // holds for it all the same.
    EXPECT_EQ(optimise(q("<p><code style=\"color : red\">x</code> y</p>")), q("<p><tt style=color:red>x</tt> y</p>"));
    // When a sheet selects code, the element keeps its old name on both tags. Its style attribute
    // is still rewritten, with the blanks around the colon and the quotes dropped.
    EXPECT_EQ(optimise(q("<style>code{color:red}</style><p><code style=\"color : red\">x</code> y</p>")),
              q("<style>code{color:red}</style><p><code style=color:red>x</code> y</p>"));
}

TEST_F(PageTest, ARenameRuleOfTheSettingsRenamesOnlyNamesTheTableKnowsAlike)
{
    // Registers a checked ReplaceTag rule that matches by tag name through
    // mConditions::AddCondition. Each rule also gets a display name built from the old name.
    auto add = [](const char *from, const char *to) {
        auto rule = std::make_shared<ReplaceTag>();
        rule->DisplayName = q("Replace ") + q(from);
        rule->TagName = q(from);
        rule->ReplaceTagNameWith = q(to);
        rule->SetCondition(ConditionCode::TagNameEquals);
        rule->SetIsChecked(true);
        mConditions::AddCondition(rule);
    };
    add("span", "div");  // a block for an inline element
    add("var", "dfn");   // both italic
    add("b", "i");       // bold and italic
    add("tt", "code");   // both monospace, a longer name
    // The line pass still finds each tag where it now stands.
    EXPECT_EQ(optimise(q("<p><span>a</span> <var>b</var> <b>c</b> <tt>d</tt>\n  <em>e</em>\n<br>\nf</p>")),
              q("<p><span>a</span> <dfn>b</dfn> <b>c</b> <code>d</code>\n<i>e</i><br>f</p>"));
}

TEST_F(PageTest, SheetsAndScriptsOfTheSiteDecideTheRenames)
{
    // A folder made through the test environment acts as the site root, so root-relative links
    // starting with "/" resolve inside it.
    const QString site = testenv::makeDir(QStringLiteral("renames"));
    // kbd.css imports more.css, so linking kbd.css alone must keep both kbd and samp.
    testenv::writeFile(site + QStringLiteral("/css/kbd.css"), "@import 'more.css';\n.help kbd { border: 1px solid }\n");
    testenv::writeFile(site + QStringLiteral("/css/more.css"), "p > samp { color: red }\n");
    // Imports a file that does not exist. The test expects this to count as an unreadable sheet,
    // keeping all four names.
    testenv::writeFile(site + QStringLiteral("/css/missing-import.css"), "@import 'gone.css';\n");
    // The script names cite inside a quoted string, which is why linking it keeps cite.
    testenv::writeFile(site + QStringLiteral("/js/cite.js"), "jQuery('.quote').find(\"cite\").hide();\n");
    // The page file itself is empty; its path in doc/ is what makes "../css/..." land in the
    // site's css folder.
    const QString page = testenv::writeFile(site + QStringLiteral("/doc/page.html"), "");
    // Holds all four checked names as complete elements, so each case asserts on every one of
    // them.
    const char *body = "<p><kbd>a</kbd><samp>b</samp><cite>c</cite><strong>d</strong></p>";
    // A missing sheet, a sheet importing a missing one, a missing script and a script behind a
    // base on another host each keep all four names. The readable resources keep only the names
    // they select.
    const RenameCase cases[] = {
        {"a linked sheet and the sheet it imports", "<link rel=stylesheet href=\"../css/kbd.css\">", "kbd samp"},
        {"a root-relative linked sheet", "<link rel=stylesheet href=\"/css/more.css\">", "samp"},
        {"a linked script", "<script src=\"/js/cite.js\"></script>", "cite"},
        {"a missing sheet", "<link rel=stylesheet href=\"../css/gone.css\">", "kbd samp cite strong"},
        {"a sheet that imports a missing one", "<link rel=stylesheet href=\"../css/missing-import.css\">",
         "kbd samp cite strong"},
        {"a missing script", "<script src=\"gone.js\"></script>", "kbd samp cite strong"},
        {"a script under a base on another host", "<base href=\"https://example.com/\"><script src=\"x.js\"></script>",
         "kbd samp cite strong"},
    };
    // Each case gets its own parser so nothing read for one case carries into the next.
    for (const RenameCase &c : cases) {
        HTMLPageParser parser;
        // MyFile and SiteFolder must both be set before ParseString. One resolves relative links,
        // the other root-relative ones.
        parser.MyFile = FolderItem(page);
        parser.SiteFolder = FolderItem(site);
        // The link or script tag comes first and the body after it. The full text is also what
        // expectRenames inspects, and the link tags hold no "<kbd" or similar, so they add nothing
        // to the check.
        const QString text = q(c.page) + q(body);
        expectRenames(text, parser.ParseString(text), c.stays, c.what);
    }
}

TEST_F(PageTest, SheetsThePageLinksAndImportsKeepTheLinesOfTheirElements)
{
    const QString site = testenv::makeDir(QStringLiteral("linked"));
    // The page links this sheet with "?v=2" after its name. The kept signature shows the query is
    // set aside when the file is located. The import carries a media list and still counts.
    testenv::writeFile(site + QStringLiteral("/css/main.css"),
                       "@import url(\"more.css\") screen;\n.member-signature, .caption { white-space: pre-wrap }\n");
    // A rule nested in @media is still read: the verse div inside the cell must keep its
    // indentation.
    testenv::writeFile(site + QStringLiteral("/css/more.css"), "@media screen { td > div.verse { white-space: pre } }\n");
    // The url() here has blanks around a "./" path; span.pre's kept lines depend on reading it.
    testenv::writeFile(site + QStringLiteral("/root.css"), "@import url( ./deep.css );\nspan.pre { white-space: pre }\n");
    // The import names its file with a CSS escape. The b.kept expectation needs that import
    // resolved as a browser would resolve it.
    testenv::writeFile(site + QStringLiteral("/deep.css"), "@import 'de\\65per.css'; .poem { white-space: pre-line }\n");
    testenv::writeFile(site + QStringLiteral("/deeper.css"), "b.kept { white-space: pre }\n");
    const QString page = testenv::writeFile(site + QStringLiteral("/doc/page.html"), "");
    // The paragraph holds a pre-styled span followed by unstyled text. The span's lines must stay
    // while "and\n  more" is still joined, which shows keeping is limited to the selected element.
    const QString text = q("<link rel=\"stylesheet\" href=\"../css/main.css?v=2\">\n"
                           "<link rel=stylesheet href=\"/root.css\">\n"
                           "<div class=\"member-signature\">send(a,\n     b)</div>\n"
                           "<table><tr><td><div class=\"verse\">one\n  two</div></td></tr></table>\n"
                           "<p><span class=\"pre\">x\n  y</span> and\n  more</p>\n"
                           "<p class=\"poem\">one\n  line</p><b class=\"kept\">two\n  lines</b>");
    HTMLPageParser parser;
    parser.MyFile = FolderItem(page);
    parser.SiteFolder = FolderItem(site);
    const QString out = parser.ParseString(text);
    // Each fragment comes from one of the five styled elements, and each depends on a different
    // sheet along the import chain.
    for (const char *kept : {"send(a,\n     b)", "one\n  two", "x\n  y", "one\n  line", "two\n  lines"})
        EXPECT_TRUE(out.contains(q(kept))) << kept << " in " << out.toStdString();
    // The unstyled text beside the span joins to a single line end with its indentation gone.
    EXPECT_TRUE(out.contains(q("and\nmore"))) << out.toStdString();

    // Without the page's file no linked sheet can be read: it could keep
    // every line end.
    HTMLPageParser bare;
    // With no page file the relative and root-relative links cannot be found, so the program
    // treats them as sheets that may keep any line end.
    EXPECT_TRUE(bare.ParseString(text).contains(q("send(a,\n     b)")));
    // As a result even the unstyled text keeps its indentation, unlike in the parser that has a
    // file.
    EXPECT_TRUE(bare.ParseString(text).contains(q("and\n  more")));
}

TEST_F(PageTest, SheetsAreLookedForWhereTheBaseLinkSaysAndPreloadedOnesAreRead)
{
    const QString site = testenv::makeDir(QStringLiteral("based"));
    // The sheet a base of "sub/" should lead to. It keeps the lines of class a.
    testenv::writeFile(site + QStringLiteral("/doc/sub/a.css"), ".a { white-space: pre }\n");
    // Found when the base is ignored. It selects only .other, so reading it keeps nothing in the
    // test div.
    testenv::writeFile(site + QStringLiteral("/doc/a.css"), ".other { white-space: pre }\n");
    testenv::writeFile(site + QStringLiteral("/theme/b.css"), ".b { white-space: pre }\n");
    // Reached only through the preload link. Its pre-wrap keeps the div's lines only if the
    // preload is read as a sheet.
    testenv::writeFile(site + QStringLiteral("/doc/late.css"), ".late { white-space: pre-wrap }\n");
    const QString page = testenv::writeFile(site + QStringLiteral("/doc/page.html"), "");
    struct Case
    {
        const char *what;
        const char *head;
        // Whether "x\n    y" must survive in the output.
        bool keeps;
    };
    // A base may be a folder, a file whose query and anchor are set aside, or a root-relative
    // folder; another host makes the sheet unreadable, which keeps the lines. A preload with
    // as=style is read as a sheet, while as=script is not, so in that last case the div's lines
    // join.
    const Case cases[] = {
        {"a folder below the page", "<base href=\"sub/\"><link rel=stylesheet href=\"a.css\">", true},
        {"a file's folder, the query and anchor aside", "<base href=\"sub/index.html?x#y\"><link rel=stylesheet href=a.css>",
         true},
        {"a folder of the site", "<base href=\"/theme/\"><link rel=stylesheet href=\"b.css\">", true},
        {"only the first base counts",
         "<base href=\"sub/\"><base href=\"/theme/\"><link rel=stylesheet href=a.css>", true},
        {"another host: a sheet that could keep every line end",
         "<base href=\"https://example.com/doc/sub/\"><link rel=stylesheet href=a.css>", true},
        {"a preloaded sheet", "<link rel=preload as=style href=late.css onload=\"this.rel='stylesheet'\">", true},
        {"a preloaded script is no sheet", "<link rel=preload as=script href=late.css>", false},
    };
    for (const Case &c : cases) {
        HTMLPageParser parser;
        parser.MyFile = FolderItem(page);
        parser.SiteFolder = FolderItem(site);
        // The same div follows every head. Its three classes each match one of the sheets, so
        // whichever sheet a case reaches decides the result.
        const QString out = parser.ParseString(q(c.head) + q("<div class=\"a b late\">x\n    y</div>"));
        EXPECT_EQ(out.contains(q("x\n    y")), c.keeps) << c.what << ": " << out.toStdString();
    }
}

TEST_F(PageTest, AnEmptyElementThatHeldALineEndLeavesOne)
{
    // With empty-tag removal on, "<b>\n</b>" leaves a single line end and "<i> </i>" leaves a
    // blank. The element goes but the white space it held still separates the words, giving "a\nc
    // d".
    Preferences::SetBooleanValue(PreferenceKeys::RemoveEmptyTags, true);
    EXPECT_EQ(optimise(q("<p>a<b>\n</b>c<i> </i>d</p>\n<p>e</p>")), q("<p>a\nc d</p>\n<p>e</p>"));
}

TEST_F(PageTest, TextWithoutTagsOnlyGetsItsLineEndsConverted)
{
    // No tag at all: indentation and the blank line stay, and only the line-end characters change.
    EXPECT_EQ(optimise(q("  one\r\n\r\n  two\rthree")), q("  one\n\n  two\nthree"));
    // A pair makes one line end, a CR alone one, whatever follows it.
    EXPECT_EQ(optimise(q("a\r\r\nb\n\rc\r\r\rd\r\n\ne\r")), q("a\n\nb\n\nc\n\n\nd\n\ne\n"));
    // Traced from the line above: "a\r\r\nb" gives a lone CR and then a CR LF pair, so "a\n\nb".
    // "\n\r" counts as two line ends, and "e\r" ends in one "\n", as a lone CR does here.
    EXPECT_EQ(optimise(q("\r")), q("\n"));
}

TEST_F(PageTest, ScriptAndStyleSectionsAreNeverWalkedAsTags)
{
    // The script compares with "<" and ">" and holds a "<strong>" string; the style holds a child
    // combinator. A tag walk would misread each of these.
    const QString page = q("<script>\nif (a<b && c>d) { x = \"<strong>\"; }\n</script>\n"
                           "<style>\np > a { color: red }\n</style>");
    // The section optimiser may drop blanks; the tags inside must stay as written.
    QString out = optimise(page);
    // Every blank is removed before checking, so the assertions do not depend on how the section
    // optimiser treats white space.
    out.remove(u' ');
    EXPECT_TRUE(out.contains(q("a<b&&c>d"))) << out.toStdString();
    // Inside the script the string stays "<strong>" and is not renamed to b, which shows the
    // rename rule never saw it as a tag.
    EXPECT_TRUE(out.contains(q("\"<strong>\""))) << out.toStdString();
    EXPECT_TRUE(out.contains(q("p>a"))) << out.toStdString();
}

// In SVG and MathML the parser reads a style element's text with its
// character references and CDATA sections: that text is shrunk and written
// back to read the same. Where HTML goes on (an integration point, a tag that
// breaks out, after the element) the text is raw, as ever.
TEST_F(PageTest, AStyleInSvgOrMathIsReadWithItsReferences)
{
    // Inside SVG or MathML the output writes text back with references where needed. The CDATA
    // case shows this: its "&amp;" is literal text and comes out as "&amp;amp;". A p that breaks
    // out of SVG, a foreignObject, an mi or a style after the svg ends all leave the text raw, so
    // "&amp;" stays as written. The HTML comment and &notin; cases come out unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"<svg><style>text { font-family:&quot; DejaVu Sans Mono&quot; }</style></svg>",
         "<svg><style>text{font-family:\" DejaVu Sans Mono\"}</style></svg>"},
        {"<svg><style>.a:after { content:&apos; a ; b &apos; } .b { color : red }</style></svg>",
         "<svg><style>.a:after{content:' a ; b '} .b{color:red}</style></svg>"},
        {"<math><style>.a { color : red ; &amp; .b { color : blue } }</style></math>",
         "<math><style>.a{ color:red;& .b{color:blue} }</style></math>"},
        {"<svg><g><style>a{content:\"&lt;&amp;amp;\" ; }</style></g></svg>",
         "<svg><g><style>a{content:\"&lt;&amp;amp;\"}</style></g></svg>"},
        {"<svg><style><![CDATA[\n a > b { content : \"&amp;\" }\n]]></style></svg>",
         "<svg><style>a > b{content:\"&amp;amp;\"}</style></svg>"},
        {"<svg><style>a { color : red }<!-- b { color : red } --></style></svg>",
         "<svg><style>a { color : red }<!-- b { color : red } --></style></svg>"},
        {"<svg><style>a { content : \"&notin;\" }</style></svg>", "<svg><style>a { content : \"&notin;\" }</style></svg>"},
        {"<svg><foreignObject><style>a { content : \"&amp;\" }</style></foreignObject></svg>",
         "<svg><foreignObject><style>a{content:\"&amp;\"}</style></foreignObject></svg>"},
        {"<math><mi><style>a { content : \"&amp;\" }</style></mi></math>",
         "<math><mi><style>a{content:\"&amp;\"}</style></mi></math>"},
        {"<svg><p><style>a { content : \"&amp;\" }</style></svg>",
         "<svg><p><style>a{content:\"&amp;\"}</style></svg>"},
        {"<svg></svg><style>a { content : \"&amp;\" }</style>", "<svg></svg><style>a{content:\"&amp;\"}</style>"},
        {"<svg /><style>a { content : \"&amp;\" }</style>", "<svg /><style>a{content:\"&amp;\"}</style>"},
    };
    // Each pair is the page and its exact expected output. The page is also printed on failure.
    for (const auto &[page, expected] : cases)
        EXPECT_EQ(optimise(q(page)), q(expected)) << page;
}

// What the HTML parser makes of a page: its elements' names in order, and
// the text of each script element.
struct ParsedPage
{
    // Lower-cased names of every element the parser built, in depth-first document order.
    QStringList elements;
    // The concatenated text of each script element, in the order collect reaches them.
    QStringList scripts;
};

// Walks the tree depth first. Text, comment and other non-element nodes return at once; their text
// is gathered only by the element that directly contains them.
void collect(const GumboNode *node, ParsedPage &page)
{
    if (node->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboElement &e = node->v.element;
    // original_tag covers the tag as written; gumbo_tag_from_original_text narrows it to the name,
    // so SVG names keep their own case until the lower-casing below.
    GumboStringPiece name = e.original_tag;
    gumbo_tag_from_original_text(&name);
    // Lower-casing lets the element lists of input and output compare equal even where the two
    // spell a name in different case.
    page.elements << QString::fromUtf8(name.data, qsizetype(name.length)).toLower();
    QString text;
    for (unsigned k = 0; k < e.children.length; ++k) {
        const auto *child = static_cast<const GumboNode *>(e.children.data[k]);
        // Text, whitespace and CDATA children all count, so a script split by a CDATA section is
        // compared as one program.
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA)
            text += QString::fromUtf8(child->v.text.text);
        // Recursion happens after each child's text is taken, so nested elements appear in
        // elements in document order.
        collect(child, page);
    }
    if (e.tag == GUMBO_TAG_SCRIPT)
        page.scripts << text;
}

// Gumbo takes UTF-8 bytes, so the page is encoded first and its byte length passed explicitly. The
// tree is freed before returning; the QStrings gathered in result are copies, so nothing points
// into the freed output.
ParsedPage parsed(const QString &page)
{
    const QByteArray bytes = page.toUtf8();
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), bytes.size());
    ParsedPage result;
    collect(output->root, result);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return result;
}

// There a script element's text is read with its references and CDATA
// sections as well: the program they give is shrunk, and written back to
// read the same; the parser must find the same elements and programs in the
// output. "<script/>" has no text there. Text that holds a tag, a comment or
// a reference this program does not read stays as written.
TEST_F(PageTest, AScriptInSvgOrMathIsTheSameProgramAfterItsRun)
{
    // The built-in passes, whatever an earlier test of this process found.
    const bool javaInstalled = std::exchange(App::instance().JavaInstalled, false);
    // The scope guard puts the flag back when the test body exits, including an early return from
    // a failed ASSERT_EQ inside the loop.
    const auto restore = qScopeGuard([&] { App::instance().JavaInstalled = javaInstalled; });
    // Expected outputs show the shrunk programs. Where a reference or a raw "<" would be misread,
    // the program is left exactly as written, as in the &notin; case, the "a <b" case and the case
    // with a type attribute and CDATA.
    const std::pair<const char *, const char *> cases[] = {
        {"<svg><script>var u = &quot;http://x&quot;; document.title = u;</script></svg>",
         "<svg><script>var u=\"http://x\";document.title=u;</script></svg>"},
        {"<svg><script>\n var s = &quot;a /* b */ c&quot;, t = &apos;x , y&apos;;\n var n = 1 &lt; 2 &amp;&amp; 3 &gt; 2;\n</script></svg>",
         "<svg><script>var s=\"a /* b */ c\",t='x , y';var n=1 &lt; 2 && 3 > 2;</script></svg>"},
        {"<math><script>var s = &#34;a + b ; c&#34; ;\nlog(s)</script></math>",
         "<math><script>var s=\"a + b ; c\";log(s)</script></math>"},
        {"<svg><script><![CDATA[\n var s = \"a  b\";  if (1 < 2 && s) {}\n]]> var t = &quot;c  // d&quot;;</script></svg>",
         "<svg><script>var s=\"a  b\";if(1 &lt; 2 && s){}\nvar t=\"c  // d\";</script></svg>"},
        {"<svg><script/><text>a   // b</text></svg>\n<script>\n var x = 1 ;\n</script>\n"
         "<style>p::after { content : \"&amp;\" }</style>",
         "<svg><script/><text>a   // b</text></svg>\n<script>var x=1;</script><style>p::after{content:\"&amp;\"}</style>"},
        {"<svg><script>var s = &quot;&notin;  x&quot;;</script></svg>",
         "<svg><script>var s = &quot;&notin;  x&quot;;</script></svg>"},
        {"<svg><script>if (a <b) c = &quot;a  b&quot;</script></svg>",
         "<svg><script>if (a <b) c = &quot;a  b&quot;</script></svg>"},
        {"<svg><script type=\"text/ecmascript\"><![CDATA[ var s = 1 ; ]]></script></svg>",
         "<svg><script type=\"text/ecmascript\"><![CDATA[ var s = 1 ; ]]></script></svg>"},
        {"<svg><foreignObject><script>var s = \"&quot;  a\" ;</script></foreignObject></svg>",
         "<svg><foreignObject><script>var s=\"&quot;  a\";</script></foreignObject></svg>"},
    };
    for (const auto &[page, expected] : cases) {
        // Each case is checked three ways: the exact output, the same element names before and
        // after, and the same programs in the scripts.
        const QString out = optimise(q(page));
        EXPECT_EQ(out, q(expected)) << page;
        const ParsedPage before = parsed(q(page));
        const ParsedPage after = parsed(out);
        EXPECT_EQ(after.elements, before.elements) << page;
        // ASSERT stops the case when the counts differ, so the loop below never indexes past the
        // end of after.scripts.
        ASSERT_EQ(after.scripts.size(), before.scripts.size()) << page;
        for (qsizetype k = 0; k < before.scripts.size(); ++k)
            EXPECT_TRUE(after.scripts[k] == before.scripts[k] || mConditions::IsSameScript(before.scripts[k], after.scripts[k]))
                << page << "\n" << after.scripts[k].toStdString();
    }
}

TEST_F(PageTest, ScriptContentStaysTextWhenItsRuleIsOff)
{
    // The switch is named by a literal key here. It is set back before the expectation, so a
    // failure still leaves it on for the tests that follow.
    Preferences::SetBooleanValue(QStringLiteral("optimizescript"), false);
    const QString out = optimise(q("<script>\nvar s = \"<em>\";\nvar t = 1\n</script>"));
    Preferences::SetBooleanValue(QStringLiteral("optimizescript"), true);
    // With the rule off, the script comes back byte for byte: its lines, indentation and the
    // "<em>" inside the string are untouched.
    EXPECT_EQ(out, q("<script>\nvar s = \"<em>\";\nvar t = 1\n</script>"));
}

TEST_F(PageTest, ScriptLinesAreNeverJoinedEvenAfterAnotherSectionOnTheLine)
{
    // A style closed on the line before must not let the script's lines be
    // trimmed and glued (that would change what the script does).
    Preferences::SetBooleanValue(QStringLiteral("optimizescript"), false);
    // The style closes on the same line as the script's start tag; the script's own lines must
    // still reach the output unjoined.
    const QString out = optimise(q("<style>p{}</style><script>\n  a = 1\n  b = 2\n</script>"));
    Preferences::SetBooleanValue(QStringLiteral("optimizescript"), true);
    EXPECT_TRUE(out.contains(q("\n  a = 1\n  b = 2\n"))) << out.toStdString();
}

TEST_F(PageTest, ReplacementsAndTagRewritesComposeOnOneTag)
{
    // bgcolor shortened (code 4), then the tag still rewritten by later rules
    // and the result is one tag.
    const QString out = optimise(q("<td bgcolor=\"#ffffff\" style=\"color : #ff0000\">x</td>"));
    // The checks look only at shape: the tag still starts with its bgcolor attribute and the cell
    // ends as it began.
    EXPECT_TRUE(out.startsWith(q("<td bgcolor="))) << out.toStdString();
    // Exactly two "<" means one start tag and one end tag, so the replacement and the later
    // rewrites did not produce two overlapping start tags.
    EXPECT_EQ(out.count(u'<'), 2) << out.toStdString();
    EXPECT_TRUE(out.endsWith(q(">x</td>"))) << out.toStdString();
}

TEST_F(PageTest, AttributesThatAValueBreaksOverLinesStayWhole)
{
    const QString page = q("<a onclick=\"f()\ng()\" href=\"x.html\">t</a>");
    // The line end inside the quoted onclick value must survive; the line pass must not trim or
    // join inside a tag.
    EXPECT_TRUE(optimise(page).contains(q("\"f()\ng()\""))) << optimise(page).toStdString();
}

TEST_F(PageTest, XHTMLPagesKeepQuotes)
{
    const QString page = q("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n<p><a href=\"a.html\">x</a><br/></p>");
    // An XHTML doctype keeps every attribute's quotes.
    const QString out = optimise(page);
    EXPECT_TRUE(out.contains(q("<a href=\"a.html\">"))) << out.toStdString();
    // The self-closing break comes out with a blank before the slash.
    EXPECT_TRUE(out.contains(q("<br />"))) << out.toStdString();
}

// Checks the three static page-kind tests on text alone, with no parser instance and no PageTest
// fixture.
TEST(PageTests, PageTests)
{
    struct Case
    {
        const char *text;
        // Expected results of IsXHTMLFile, the site check and the album check, in that order.
        bool xhtml, iweb, album;
    };
    // An HTML5 doctype and the word XHTML in plain text are not enough for the first check. The
    // site check is true here only for the entry with both the generator meta and the build meta;
    // the upper-case build meta on its own gives false. Either of the two script paths makes the
    // album check true.
    const Case cases[] = {
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">", true, false, false},
        {"<!doctype html>", false, false, false},
        {"<p>no doctype, XHTML in text</p>", false, false, false},
        {"<meta name=\"Generator\" content=\"iWeb 3.0.4\"><meta name=\"iWeb-Build\" content=\"local-build\">", false, true,
         false},
        {"<meta name=\"IWEB-BUILD\">", false, false, false},
        {"<script src=\"Scripts/iWebMediaGrid.js\"></script>", false, false, true},
        {"<script src=\"Scripts/Widgets/Slideshow/Slideshow.js\"></script>", false, false, true},
    };
    for (const Case &c : cases) {
        const QString t = q(c.text);
        EXPECT_EQ(HTMLPageParser::IsXHTMLFile(t), c.xhtml) << c.text;
        EXPECT_EQ(HTMLPageParser::IsiWebWebSite(t), c.iweb) << c.text;
        EXPECT_EQ(HTMLPageParser::isiWebAlbumsPages(t), c.album) << c.text;
    }
}

TEST_F(PageTest, IWebPagesKeepNoBreakSpacesAndTheirAlbumMetaTag)
{
    const QString nbsp(QChar(0x00A0));
    // This page passes both the site check and the album check. The paragraph mixes a literal
    // no-break space with a &nbsp; reference.
    const QString page = q("<meta name=\"iWeb-Build\" content=\"x\">\n"
                           "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=7\">\n"
                           "<script src=\"Scripts/iWebMediaGrid.js\"></script>\n<p>a")
        + nbsp + q("b&nbsp;c</p>");
    const QString out = optimise(page);
    // The build meta tag is removed from the output.
    EXPECT_FALSE(out.contains(q("iWeb-Build"))) << out.toStdString();
    // On an album page the compatibility meta is kept exactly as written, quotes and IE=7
    // included.
    EXPECT_TRUE(out.contains(q("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=7\">"))) << out.toStdString();
    // Both no-break spaces come out as the character U+00A0: the reference is replaced by it and
    // the literal one stays.
    EXPECT_TRUE(out.contains(q("<p>a") + nbsp + q("b") + nbsp + q("c</p>"))) << out.toStdString();
}

TEST_F(PageTest, NonAlbumPagesGetIEEdge)
{
    // On a non-album page the content becomes IE=edge. The http-equiv value loses its quotes,
    // while the content keeps them, as its value holds "=".
    const QString out = optimise(q("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=7\">"));
    EXPECT_EQ(out, q("<meta http-equiv=X-UA-Compatible content=\"IE=edge\">"));
}

TEST_F(PageTest, UpperCaseTagsThatOnlyDifferInCaseStayAsWritten)
{
    // Upper-case tags come back unchanged, including the end tag.
    EXPECT_EQ(optimise(q("<P>x</P>")), q("<P>x</P>"));
}

struct SwitchCase
{
    // Description used as the printed test name.
    const char *what;
    // Preference key set before the run, given as a literal string.
    const char *key;
    // Value stored for the key.
    bool value;
    // Input page.
    const char *page;
    // Exact expected output.
    const char *expected;
};

void PrintTo(const SwitchCase &c, std::ostream *os)
{
    *os << c.what;
}

class PageSwitchCase : public PageTest, public ::testing::WithParamInterface<SwitchCase>
{
};

TEST_P(PageSwitchCase, Switch)
{
    const SwitchCase &c = GetParam();
    // The switch is stored before optimise builds its parser, so this run sees the changed value.
    Preferences::SetBooleanValue(q(c.key), c.value);
    EXPECT_EQ(optimise(q(c.page)), q(c.expected)) << c.what;
}

// Each entry flips one switch. For example, with empty-tag removal on, "<b></b>" goes and "<i>
// </i>" leaves a blank, while a p with a class and an anchor with an id stay. Table cells, list
// items and markup inside a template script are kept. With joining off, the lines stay as lines,
// trimmed and with blank ones dropped.
const SwitchCase kSwitches[] = {
    {"empty elements go, leaving a blank where white space stood", "Remove_Empty_Tags", true,
     "<div>a<b></b>b<i> </i>c<p class=x></p><a id=top></a><div><p></p></div></div>",
     "<div>ab c<p class=x></p><a id=top></a><div></div></div>"},
    {"table cells and list items are kept even when empty", "Remove_Empty_Tags", true,
     "<table><tr><td></td><td>x</td></tr></table><ul><li></li></ul>",
     "<table><tr><td></td><td>x</td></tr></table><ul><li></li></ul>"},
    {"empty elements inside scripts are script text", "Remove_Empty_Tags", true,
     "<script type=text/x-template><span></span></script>", "<script type=text/x-template><span></span></script>"},
    {"without joining, lines stay lines (trimmed, blank ones gone)", "Remove_All_LineBreaks", false,
     "<div>\n  <p>a</p>\n\n  <p>b</p>\n</div>", "<div>\n<p>a</p>\n<p>b</p>\n</div>"},
    {"without indentation removal, joined lines keep their white space", "Remove_Indentations", false,
     "<div>\n  <p>a\n  b</p>\n</div>", "<div>  <p>a\n b</p></div>"},
    {"&amp; replaced", "Replace_Amp", true, "<p>a &amp; b</p>", "<p>a & b</p>"},
    {"&quote; replaced, &quot; not", "Replace_Quote", true, "<p>&quote;x&quote; &quot;</p>", "<p>\"x\" &quot;</p>"},
    {"tags kept as written without the rewrite", "Optimize_Tags", false, "<a href=\"x.html\">t</a>",
     "<a href=\"x.html\">t</a>"},
};

// One Switch run per entry, named after the description through PrintTo.
INSTANTIATE_TEST_SUITE_P(Switches, PageSwitchCase, ::testing::ValuesIn(kSwitches));

TEST_F(PageTest, KeptBlankLinesWhenBothLineSwitchesAreOff)
{
    Preferences::SetBooleanValue(PreferenceKeys::RemoveExtraLineBreaks, false);
    Preferences::SetBooleanValue(PreferenceKeys::RemoveAllLineBreaks, false);
    // With both line switches off, the blank line of spaces and the final line end come back as
    // written.
    EXPECT_EQ(optimise(q("<p>a</p>\n   \n<p>b</p>\n")), q("<p>a</p>\n   \n<p>b</p>\n"));
}

TEST_F(PageTest, ParseStringAcceptsAnyText)
{
    // Truncated tags, lone brackets, unclosed comments, an unfinished quoted attribute and
    // server-code openers must not make the parser log an error. Because q stops at a NUL byte,
    // the "<p>\0x</p>" entry reaches the parser as "<p>".
    const char *texts[] = {"",      "<",     "<<<>>>", "</",          "<!",        "<?",   "<%",   "<a",
                           "<a \"", "<!--",  "-->",    "<script>",    "</script>", "<pre", "\r\r", "<a href='>",
                           "<p>\0x</p>", "<?php ", "<a <b <c>>"};
    for (const char *t : texts) {
        // A new parser for each text, so ErrorLog holds only what that one run wrote.
        HTMLPageParser parser;
        const QString out = parser.ParseString(q(t));
        // Only the error log is checked; the output itself is not compared, which is why it is
        // discarded.
        EXPECT_TRUE(parser.ErrorLog.isEmpty()) << t;
        (void)out;
    }
}

}  // namespace
