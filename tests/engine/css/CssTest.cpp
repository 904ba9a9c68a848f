/*
 * Checks the CSS passes on small inputs. OptimizeCSS is fed parameter tables: compacting
 * declarations inside blocks, merging side longhands into shorthands, and cases that must stay as
 * written. Plain tests cover CompactCSSWhiteSpace, RemoveCSSComments and ShortenCSSColors, each
 * called on its own. Every expectation is an exact string.
 */
#include "engine/css/CSSOptimizer.h"

#include <gtest/gtest.h>

using mConditions::OptimizeCSS;

namespace {

// name labels the case in test output. expected is the exact OptimizeCSS result for input.
struct CssCase
{
    const char *name;
    const char *input;
    const char *expected;
};

// gtest uses this overload to print a parameter, so a failing case shows its name instead of its
// raw bytes.
void PrintTo(const CssCase &c, std::ostream *os)
{
    *os << c.name;
}

class BlockRewrite : public ::testing::TestWithParam<CssCase>
{
};

TEST_P(BlockRewrite, Rewrites)
{
    const CssCase c = GetParam();
    // Compared as std::string so a mismatch prints both texts in full.
    EXPECT_EQ(OptimizeCSS(QString::fromUtf8(c.input)).toStdString(), std::string(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Compact, BlockRewrite,
    ::testing::Values(
        CssCase{"no braces", "color : red ; margin : 0", "color : red ; margin : 0"},
        CssCase{"outside braces untouched", "a  ,  b { color : red ; }  /* x */ ", "a  ,  b {color:red}  /* x */ "},
        CssCase{"empty block", "a{}", "a{}"},
        CssCase{"white space only", "a{   }", "a{   }"},
        CssCase{"compact form", "p { color : red ; }", "p {color:red}"},
        CssCase{"several blocks apart", "a{color:red}b{margin-top:1px;color:blue}",
                "a{color:red}b{margin-top:1px;color:blue}"},
        CssCase{"brace inside string", "a{content:\"}\" ; color : red}", "a{content:\"}\";color:red}"},
        CssCase{"upper-case names", "a{COLOR : Red}", "a{COLOR:Red}"},
        CssCase{"value with quotes", "a{font-family:\"Times New Roman\", serif}",
                "a{font-family:\"Times New Roman\", serif}"},
        CssCase{"data URL with semicolon", "a{background:url(data:image/png;base64,AAA) ; color : red}",
                "a{background:url(data:image/png;base64,AAA);color:red}"},
        CssCase{"quoted semicolon", "a{content:\"a;b\" ; color : red}", "a{content:\"a;b\";color:red}"},
        CssCase{"custom property kept as written", "a{ --x : a , b /* c */ ; color : red ; --y:#FFFFFF}",
                "a{--x: a , b /* c */ ;color:red;--y:#FFFFFF}"},
        CssCase{"custom property names differ by case", "a{--a:1px;--A:2px}", "a{--a:1px;--A:2px}"}));

// Four side longhands become one shorthand, placed where the last of them stood. Example:
// "margin:9px;color:red;margin-top:1px..." drops the earlier margin and gives
// "color:red;margin:1px". Three sides stay. Four equal shorthand values collapse to the first
// spelling, "1PX 1px 1px 1px" giving "1PX". Two equal values are not collapsed.
INSTANTIATE_TEST_SUITE_P(
    Merges, BlockRewrite,
    ::testing::Values(
        CssCase{"four paddings", "a{padding-top:1px;padding-right:2px;padding-bottom:3px;padding-left:4px}",
                "a{padding:1px 2px 3px 4px}"},
        CssCase{"four zero paddings", "a{padding-left:0;padding-right:0;padding-top:0;padding-bottom:0}",
                "a{padding:0}"},
        CssCase{"three paddings stay", "a{padding-top:1px;padding-right:2px;padding-bottom:3px}",
                "a{padding-top:1px;padding-right:2px;padding-bottom:3px}"},
        CssCase{"four margins", "a{margin-top:1px;margin-right:2px;margin-bottom:3px;margin-left:4px}",
                "a{margin:1px 2px 3px 4px}"},
        CssCase{"margin merge drops an earlier shorthand",
                "a{margin:9px;color:red;margin-top:1px;margin-right:1px;margin-bottom:1px;margin-left:1px}",
                "a{color:red;margin:1px}"},
        CssCase{"the shorthand stands where the last side stood",
                "a{padding-top:1px;padding-right:2%;color:red;padding-bottom:.5EM;padding-left:0;all:initial}",
                "a{color:red;padding:1px 2% .5EM 0;all:initial}"},
        CssCase{"later logical side still wins",
                "a{margin-top:1px;margin-right:auto;margin-bottom:-1px;margin-left:0;-webkit-margin-start:3px}",
                "a{margin:1px auto -1px 0;-webkit-margin-start:3px}"},
        CssCase{"collapse equal", "a{padding:5px 5px 5px 5px}", "a{padding:5px}"},
        CssCase{"collapse keeps first spelling", "a{margin:1PX 1px 1px 1px}", "a{margin:1PX}"},
        CssCase{"two fields stay", "a{padding:5px 5px}", "a{padding:5px 5px}"},
        CssCase{"unequal stay", "a{margin:1px 2px 1px 2px}", "a{margin:1px 2px 1px 2px}"}));

// Each of these would change what a browser shows if it were rewritten.
INSTANTIATE_TEST_SUITE_P(
    LeftAlone, BlockRewrite,
    ::testing::Values(
        CssCase{"nested block", "@media screen{a{color : red}}", "@media screen{a{color:red}}"},
        CssCase{"nested keyframes", "@keyframes x{0%{top : 0}to{top : 9px}}", "@keyframes x{0%{top:0}to{top:9px}}"},
        CssCase{"not a declaration", "a{*zoom:1; color : red}", "a{*zoom:1; color : red}"},
        CssCase{"underscore hack", "a{_height:1px; color : red}", "a{_height:1px; color : red}"},
        CssCase{"comment inside", "a{color : red; /* c */}", "a{color : red; /* c */}"},
        CssCase{"repeated property keeps its fallback", "a{display:-webkit-box;display:flex}",
                "a{display:-webkit-box;display:flex}"},
        CssCase{"important member", "a{padding-top:1px!important;padding-right:2px;padding-bottom:3px;padding-left:4px}",
                "a{padding-top:1px!important;padding-right:2px;padding-bottom:3px;padding-left:4px}"},
        CssCase{"collapse keeps important", "a{padding:1px 1px 1px 1px !important}",
                "a{padding:1px 1px 1px 1px !important}"},
        CssCase{"shorthand after its longhands",
                "a{padding-top:1px;padding-right:1px;padding-bottom:1px;padding-left:1px;padding:5px}",
                "a{padding-top:1px;padding-right:1px;padding-bottom:1px;padding-left:1px;padding:5px}"},
        CssCase{"logical longhand would be reset",
                "a{padding-top:1px;padding-block-start:5px;padding-right:2px;padding-bottom:3px;padding-left:4px}",
                "a{padding-top:1px;padding-block-start:5px;padding-right:2px;padding-bottom:3px;padding-left:4px}"},
        CssCase{"inherit member", "a{margin-top:inherit;margin-right:2px;margin-bottom:3px;margin-left:4px}",
                "a{margin-top:inherit;margin-right:2px;margin-bottom:3px;margin-left:4px}"},
        CssCase{"font longhands: a merged font would reset what they let inherit",
                "a{font-style:italic;font-variant:normal;font-weight:bold;font-size:12px;line-height:1.5;"
                "font-family:Arial}",
                "a{font-style:italic;font-variant:normal;font-weight:bold;font-size:12px;line-height:1.5;"
                "font-family:Arial}"},
        CssCase{"var() side", "a{padding-top:var(--p);padding-right:5px;padding-bottom:5px;padding-left:5px}",
                "a{padding-top:var(--p);padding-right:5px;padding-bottom:5px;padding-left:5px}"},
        CssCase{"var() in every field", "a{--p:1px 2px;padding:var(--p) var(--p) var(--p) var(--p)}",
                "a{--p:1px 2px;padding:var(--p) var(--p) var(--p) var(--p)}"},
        CssCase{"sides padding does not take",
                "a{padding-top:-1px;padding-right:5px;padding-bottom:5px;padding-left:5px}"
                "b{padding-top:auto;padding-right:5px;padding-bottom:5px;padding-left:5px}"
                "i{padding-top:1e1px;padding-right:5px;padding-bottom:5px;padding-left:5px}"
                "u{padding-top:1dvh;padding-right:5px;padding-bottom:5px;padding-left:5px}",
                "a{padding-top:-1px;padding-right:5px;padding-bottom:5px;padding-left:5px}"
                "b{padding-top:auto;padding-right:5px;padding-bottom:5px;padding-left:5px}"
                "i{padding-top:1e1px;padding-right:5px;padding-bottom:5px;padding-left:5px}"
                "u{padding-top:1dvh;padding-right:5px;padding-bottom:5px;padding-left:5px}"},
        CssCase{"hacked or computed side",
                "a{margin-top:1px\\9;margin-right:2px;margin-bottom:2px;margin-left:2px}"
                "b{margin-top:calc(1px + 1em);margin-right:2px;margin-bottom:2px;margin-left:2px}",
                "a{margin-top:1px\\9;margin-right:2px;margin-bottom:2px;margin-left:2px}"
                "b{margin-top:calc(1px + 1em);margin-right:2px;margin-bottom:2px;margin-left:2px}"},
        CssCase{"prefixed side between them",
                "a{margin-top:1px;-webkit-margin-start:3px;margin-right:1px;margin-bottom:1px;margin-left:1px}",
                "a{margin-top:1px;-webkit-margin-start:3px;margin-right:1px;margin-bottom:1px;margin-left:1px}"},
        CssCase{"important shorthand before them",
                "a{margin:0!important;margin-top:1px;margin-right:1px;margin-bottom:1px;margin-left:1px}",
                "a{margin:0!important;margin-top:1px;margin-right:1px;margin-bottom:1px;margin-left:1px}"},
        CssCase{"no collapse of var() names that differ by case", "a{margin:var(--A) var(--a) var(--a) var(--a)}",
                "a{margin:var(--A) var(--a) var(--a) var(--a)}"},
        CssCase{"font without line-height",
                "a{font-style:italic;font-variant:normal;font-weight:bold;font-size:12px;font-family:Arial}",
                "a{font-style:italic;font-variant:normal;font-weight:bold;font-size:12px;font-family:Arial}"},
        CssCase{"font with a font entry",
                "a{font:x;font-style:italic;font-variant:normal;font-weight:bold;font-size:12px;line-height:1;"
                "font-family:Arial}",
                "a{font:x;font-style:italic;font-variant:normal;font-weight:bold;font-size:12px;line-height:1;"
                "font-family:Arial}"},
        CssCase{"font with a variant the shorthand rejects",
                "a{font-style:italic;font-variant:all-small-caps;font-weight:bold;font-size:12px;line-height:1;"
                "font-family:Arial}",
                "a{font-style:italic;font-variant:all-small-caps;font-weight:bold;font-size:12px;line-height:1;"
                "font-family:Arial}"},
        CssCase{"font with another font longhand",
                "a{font-stretch:condensed;font-style:italic;font-variant:normal;font-weight:bold;font-size:12px;"
                "line-height:1;font-family:Arial}",
                "a{font-stretch:condensed;font-style:italic;font-variant:normal;font-weight:bold;font-size:12px;"
                "line-height:1;font-family:Arial}"},
        CssCase{"unclosed block", "a{color : red", "a{color : red"}));

// A line end between two words becomes one blank, so "12px\nArial" keeps a space and "div\np"
// stays a descendant selector. Elsewhere line ends and indents are dropped.
TEST(CssPasses, LineJoinNeverGluesWords)
{
    using mConditions::CompactCSSWhiteSpace;
    EXPECT_EQ(CompactCSSWhiteSpace("a{font:12px\nArial}"), "a{font:12px Arial}");
    EXPECT_EQ(CompactCSSWhiteSpace("div\np{color:red}"), "div p{color:red}");
    EXPECT_EQ(CompactCSSWhiteSpace("a {\n  color : red ;\n  margin : 0 ;\n}\n"), "a{color:red;margin:0}");
    // Only the blank after "{" stays, and one before "}" without ";".
    EXPECT_EQ(CompactCSSWhiteSpace("a { color : red ; }"), "a{ color:red}");
    EXPECT_EQ(CompactCSSWhiteSpace("a { color : red }"), "a{ color:red }");
}

// A blank before ":" in a selector means a descendant, so "div :first-child" keeps it. "a:hover ,
// b:focus" loses the blanks around the comma.
TEST(CssPasses, SelectorColonKeepsDescendantBlank)
{
    using mConditions::CompactCSSWhiteSpace;
    EXPECT_EQ(CompactCSSWhiteSpace("div :first-child { color : red }"), "div :first-child{ color:red }");
    EXPECT_EQ(CompactCSSWhiteSpace("@media screen{ a :hover{color : red} }"), "@media screen{ a :hover{color:red} }");
    EXPECT_EQ(CompactCSSWhiteSpace("a:hover , b:focus{x:y}"), "a:hover,b:focus{x:y}");
    // "\\:" is an escaped colon inside a class name. After "\\\\", the blank before ":hover" still
    // counts as a descendant blank and stays.
    EXPECT_EQ(CompactCSSWhiteSpace(".md\\:flex , .a\\\\ :hover{x : y}"), ".md\\:flex,.a\\\\ :hover{x:y}");
}

// Comment-like text in strings and url() stays. An empty comment between "div" and "p" stays,
// since removing it would join them into one name. A comment over two lines goes completely.
TEST(CssPasses, StringsAndUrlsUntouched)
{
    using mConditions::CompactCSSWhiteSpace;
    using mConditions::RemoveCSSComments;
    EXPECT_EQ(CompactCSSWhiteSpace("a{content:\"a ; b , c\" ;}"), "a{content:\"a ; b , c\"}");
    EXPECT_EQ(RemoveCSSComments("a{content:\"/* x */\"}/* gone */"), "a{content:\"/* x */\"}");
    EXPECT_EQ(RemoveCSSComments("a{background:url(http://x/*y*/z.png)}"), "a{background:url(http://x/*y*/z.png)}");
    EXPECT_EQ(RemoveCSSComments("div/**/p{}"), "div/**/p{}");
    EXPECT_EQ(RemoveCSSComments("a{color:red}/* one\n two */b{}"), "a{color:red}b{}");
}

// Only color properties are shortened. The property name is lowered, as in "COLOR:#AABBCC" giving
// "color:#ABC", and "!important" is kept. The background shorthand, eight-digit or uneven hex, and
// text inside strings stay.
TEST(CssPasses, ColorShortening)
{
    using mConditions::ShortenCSSColors;
    EXPECT_EQ(ShortenCSSColors("a{color:#ffffff;background-color : #FF0000}"), "a{color:#fff;background-color:red}");
    EXPECT_EQ(ShortenCSSColors("a{COLOR:#AABBCC}"), "a{color:#ABC}");
    EXPECT_EQ(ShortenCSSColors("a{color:#aabbccdd}"), "a{color:#aabbccdd}");
    EXPECT_EQ(ShortenCSSColors("a{color:#aabbcd}"), "a{color:#aabbcd}");
    EXPECT_EQ(ShortenCSSColors("a{color:#ffffff!important}"), "a{color:#fff!important}");
    EXPECT_EQ(ShortenCSSColors("a{background:#ffffff}"), "a{background:#ffffff}");
    EXPECT_EQ(ShortenCSSColors("a{content:\"color:#ffffff\"}"), "a{content:\"color:#ffffff\"}");
}

}  // namespace
