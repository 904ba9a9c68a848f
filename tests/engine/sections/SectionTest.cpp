#include "core/Preferences.h"
#include "engine/sections/SectionOptimizer.h"

#include <gtest/gtest.h>

using mConditions::ProcessSectionText;
using mConditions::SectionSettings;

namespace {

// The built-in passes only: the external compressor has tests of its own.
SectionSettings builtIn()
{
    SectionSettings s;
    s.UseCompressor = false;
    return s;
}

std::string js(const char *content, SectionSettings s = builtIn(), bool iWeb = false)
{
    return ProcessSectionText("script", QString(), QString::fromUtf8(content), iWeb, s).toStdString();
}

std::string vb(const char *content, SectionSettings s = builtIn())
{
    return ProcessSectionText("script", "<script type=\"text/vbscript\">", QString::fromUtf8(content), false, s)
        .toStdString();
}

std::string php(const char *content, SectionSettings s = builtIn())
{
    return ProcessSectionText("?php", "<?php", QString::fromUtf8(content), false, s).toStdString();
}

std::string css(const char *content, SectionSettings s = builtIn())
{
    return ProcessSectionText("style", QString(), QString::fromUtf8(content), false, s).toStdString();
}

TEST(SectionDispatch, KindsAndScriptTypes)
{
    const SectionSettings s = builtIn();
    EXPECT_EQ(ProcessSectionText("noop", "<noop>", " a = 1 ", false, s), QString());
    EXPECT_EQ(ProcessSectionText("PRE", "<pre>", " a = 1 ", false, s), QString());
    EXPECT_EQ(ProcessSectionText("%", "<%", " a = 1 ", false, s), " a = 1 ");
    EXPECT_EQ(ProcessSectionText("textarea", "<textarea>", " a = 1 ", false, s), " a = 1 ");
    EXPECT_EQ(ProcessSectionText("script", "<script type=\"module\">", " a = 1 ", false, s), " a = 1 ");
    EXPECT_EQ(ProcessSectionText("script", "<script type=\"text/javascript; charset=utf-8\">", " a = 1 ", false, s),
              " a = 1 ");
    EXPECT_EQ(ProcessSectionText("SCRIPT", "<script type=\"TEXT/JAVASCRIPT\">", " a = 1 ", false, s), "a=1");
    // The language attribute is not consulted: this is JavaScript.
    EXPECT_EQ(ProcessSectionText("script", "<script language=\"vbscript\">", "a = 1 // c", false, s), "a=1");
    EXPECT_EQ(vb("a = 1 ' c"), "a=1");
}

TEST(SectionDispatch, JavaScriptSwitchOffOnlyTrims)
{
    SectionSettings s = builtIn();
    s.OptimizeJavascript = false;
    EXPECT_EQ(js("\n\t var a = 1; // c\n ", s), "var a = 1; // c");
    EXPECT_EQ(js(" \n\t "), "");
}

TEST(SectionDispatch, SwitchesReadFromSettings)
{
    Preferences::SetBooleanValue("Optimize_CSS", false);
    Preferences::SetBooleanValue("Remove_CSS_Comments", true);
    EXPECT_EQ(ProcessSectionText("style", QString(), "a { color : red } /* c */", false), "a { color : red } ");
    Preferences::SetBooleanValue("Optimize_CSS", true);
    EXPECT_EQ(mConditions::SectionSettings::Current().OptimizeCSS, true);
}

struct PassCase
{
    const char *name;
    const char *input;
    const char *expected;
};

void PrintTo(const PassCase &c, std::ostream *os)
{
    *os << c.name;
}

class JavaScriptPasses : public ::testing::TestWithParam<PassCase>
{
};

TEST_P(JavaScriptPasses, Shrinks)
{
    EXPECT_EQ(js(GetParam().input), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Literals, JavaScriptPasses,
    ::testing::Values(
        PassCase{"comment markers inside strings", "var s = \"/* not */\"; /* real */\nvar u = 'http://x.com'; // c",
                 "var s=\"/* not */\";var u='http://x.com';"},
        PassCase{"operators inside single quotes", "x = 'a + b , c' ;", "x='a + b , c';"},
        PassCase{"escaped quotes", "s = \"a\\\" = b\" ; t = 'it\\'s = 1' ; u = 2",
                 "s=\"a\\\" = b\";t='it\\'s = 1';u=2"},
        PassCase{"template literal", "var t = `a  =  b\n   ${ x + \"}\" }  c` ;", "var t=`a  =  b\n   ${ x + \"}\" }  c`;"},
        PassCase{"regular expression with a quote", "s = s.replace(/\"/g, \"'\") ; x = a + b",
                 "s=s.replace(/\"/g,\"'\");x=a+b"},
        PassCase{"regular expression with slashes", "var r = /\\/\\/ = [/]/ ; // c", "var r=/\\/\\/ = [/]/;"},
        PassCase{"division is no regular expression", "a = b / c / d ; // c", "a=b / c / d;"},
        PassCase{"unterminated string", "a = \"abc\nb = 1", "a=\"abc\nb=1"}));

INSTANTIATE_TEST_SUITE_P(
    Tokens, JavaScriptPasses,
    ::testing::Values(PassCase{"minus minus", "x = a - -c", "x=a- -c"}, PassCase{"plus plus", "x = a + +b", "x=a+ +b"},
                      PassCase{"plus increment", "x = a + ++b", "x=a+ ++b"},
                      PassCase{"increment plus", "x = a++ + b", "x=a++ +b"},
                      PassCase{"prefix on next line", "a\n++b", "a\n++b"},
                      PassCase{"postfix before line end", "a++\nb", "a++\nb"},
                      PassCase{"return before line end", "function f(){return\n(1)}", "function f(){return\n(1)}"},
                      PassCase{"blank before final semicolon", "a = 1 ;\nb = 2 ;", "a=1;b=2;"},
                      PassCase{"blanks after paren", "if (a)  b ( c )", "if(a)b(c)"},
                      PassCase{"indentation and blank lines",
                               "function f( a ) {\n\n    return a * 2 ;\n}\n\nf( 1 )",
                               "function f(a){return a*2;}\nf(1)"}));

INSTANTIATE_TEST_SUITE_P(
    Comments, JavaScriptPasses,
    ::testing::Values(PassCase{"two block comments on a line", "a = 1; /* x */ /* y */ b = 2;", "a=1;b=2;"},
                      PassCase{"comment between words", "var/* x */a = 1", "var a=1"},
                      PassCase{"multi-line comment is a line end", "a = b/* x\n */c()", "a=b\nc()"},
                      PassCase{"multi-line comment before an increment", "a = b /* x\n */ ++c", "a=b\n++c"},
                      PassCase{"conditional compilation stays", "/*@cc_on @*/ var a;", "/*@cc_on @*/ var a;"},
                      PassCase{"CDATA markers stay", "//<![CDATA[\nvar a = 1;\n//]]>", "//<![CDATA[\nvar a=1;//]]>"},
                      PassCase{"HTML comment wrapper", "<!--\nvar a = 1;\n//-->", "var a=1;"},
                      PassCase{"HTML comment opener hides its line", "<!-- don't `run this\nvar a;\n-->", "var a;"}));

// CR, U+2028 and U+2029 end a line as LF does (CR LF is one line end): a
// statement may end there, and so do a line comment and the HTML comment
// opener's line. Inside a string a U+2028 is a character like any other.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, JavaScriptPasses,
    ::testing::Values(PassCase{"prefix after CR", "a\r++b", "a\n++b"},
                      PassCase{"postfix before CR", "a++\rb", "a++\nb"},
                      PassCase{"return before CR", "function f(){return\r(1)}", "function f(){return\n(1)}"},
                      PassCase{"line comment ended by CR", "a = 1 // c\rb = 2", "a=1\nb=2"},
                      PassCase{"line comment ended by U+2029", "a = 1 // c\u2029b = 2", "a=1\nb=2"},
                      PassCase{"multi-line comment over CR", "a = b/* x\r */c()", "a=b\nc()"},
                      PassCase{"multi-line comment over U+2028", "a = b/* x\u2028 */c()", "a=b\nc()"},
                      PassCase{"string continued over CR LF", "s = \"a \\\r\n  b\" ; t = 1", "s=\"a \\\r\n  b\";t=1"},
                      PassCase{"U+2028 inside a string", "s = 'a\u2028  b' ; t = 1", "s='a\u2028  b';t=1"},
                      PassCase{"HTML comment wrapper over CR", "<!--\rvar a = 1;\r//-->", "var a=1;"},
                      PassCase{"HTML comment closer on its own line after CR", "var a = 1;\r-->", "var a=1;"}));

// U+00A0, U+FEFF and Unicode's space separators are white space as blanks
// are: a keyword before one is still the keyword (a "/" after "return"
// starts a regular expression), a name before one is still an operand (a
// "/" after it divides, so a string further on stays a string), and a line
// end beside one still ends a statement.
INSTANTIATE_TEST_SUITE_P(
    Spaces, JavaScriptPasses,
    ::testing::Values(PassCase{"regular expression after return and U+3000",
                               "function f(s) { return\u3000/a , b/.test(s) }",
                               "function f(s){return\u3000/a , b/.test(s)}"},
                      PassCase{"division after U+00A0, then a string", "x = a\u00A0/ 2; s = \"/ a , b \"",
                               "x=a\u00A0/ 2;s=\"/ a , b \""},
                      PassCase{"block after U+00A0 and a line end", "a = b\u00A0\n{ c() }", "a=b\n{c()}"}));

// A "/" divides after an operand and starts a regular expression where an
// operand is expected, and what stands before it decides which: a "}" by
// what it closed, a word by whether it is a keyword there, "++" and "--" by
// whether they follow their operand. Read the wrong way, the text of a
// string is taken for code (and its blanks go) or a line end for a comment's.
INSTANTIATE_TEST_SUITE_P(
    Slashes, JavaScriptPasses,
    ::testing::Values(PassCase{"division after an object literal", "var o = {} / 2, s = \"a/  b  +  c\"",
                               "var o={} / 2,s=\"a/  b  +  c\""},
                      PassCase{"division after a function expression", "var f = function () {} / 2, s = \"a/  b  +  c\"",
                               "var f=function(){} / 2,s=\"a/  b  +  c\""},
                      PassCase{"regular expression after a block", "if (a) {} /\"/.test(s) , t = \"a  +  b\"", "if(a){} /\"/.test(s),t=\"a  +  b\""},
                      PassCase{"division after a property named as a keyword",
                               "s = o.in / 2 + \"a/  b  +  c\" , t = o.return / 2 + \"a/  b  +  c\"", "s=o.in / 2+\"a/  b  +  c\",t=o.return / 2+\"a/  b  +  c\""},
                      PassCase{"division and a comment after a property named as a keyword", "x = o.in /2//c\n;f(x)", "x=o.in /2;f(x)"},
                      PassCase{"division after of, await and yield as names",
                               "s = of / 2 + \"a/  b  +  c\" , t = await / 2 + \"a/  b  +  c\" , u = yield / 2 + \"a/  b  +  c\"",
                               "s=of / 2+\"a/  b  +  c\",t=await / 2+\"a/  b  +  c\",u=yield / 2+\"a/  b  +  c\""},
                      PassCase{"regular expression after await and yield as keywords",
                               "async function f() { await /a , b/.exec(s) }\nfunction* g() { yield /a , b/ }", "async function f(){await /a , b/.exec(s)}\nfunction*g(){yield /a , b/}"},
                      PassCase{"regular expression after a prefix increment", "a = [++/a^/g.lastIndex, \"/  b  +  c\"]", "a=[++/a^/g.lastIndex,\"/  b  +  c\"]"},
                      PassCase{"division after a postfix increment", "m = n++ / 2 + \"a/  b  +  c\"", "m=n++/ 2+\"a/  b  +  c\""},
                      PassCase{"regular expression after extends",
                               "B = class extends /\"/.constructor {}, s = \"a/  b  +  c\"", "B=class extends /\"/.constructor{},s=\"a/  b  +  c\""}));

// A line end a statement ends at stays: before a block that cannot go on
// with what stands before it, and around the HTML-like comments ("<!--", and
// "-->" at the start of a line), which end only at their line end.
INSTANTIATE_TEST_SUITE_P(
    StatementEnds, JavaScriptPasses,
    ::testing::Values(PassCase{"block after an expression", "a = b\n{ c() }", "a=b\n{c()}"},
                      PassCase{"block after an object literal", "x = {}\r\n{ c() }", "x={}\n{c()}"},
                      PassCase{"block after a call", "f()\u2028{ c() }", "f()\n{c()}"},
                      PassCase{"block after else", "if (a) b()\nelse\n{ c() }", "if(a)b()\nelse{c()}"},
                      PassCase{"object literal after an operator", "x =\n{ a: 1 }", "x={a: 1}"},
                      PassCase{"HTML comment closer at a line start", "function f() {\n  a = 1;\n  --> note\n}",
                               "function f(){a=1;\n--> note\n}"},
                      PassCase{"HTML comment opener after code", "if (a) { b = 1; <!-- note\n}",
                               "if(a){b=1;<!-- note\n}"},
                      PassCase{"decrement and greater than", "x = a-->b", "x=a-->b"},
                      // A keyword names a property after "." or "#", and "of",
                      // "static" and "await" may name a variable: the "{" on
                      // the next line opens a block.
                      PassCase{"block after a property named as a keyword", "x = o.else\n{ c() }\ny = o.delete\n{ c() }",
                               "x=o.else\n{c()}\ny=o.delete\n{c()}"},
                      PassCase{"block after a private name", "x = this.#in\n{ c() }", "x=this.#in\n{c()}"},
                      PassCase{"block after variables named of, static and await",
                               "x = of\n{ c() }\ny = static\n{ c() }\nz = await\n{ c() }",
                               "x=of\n{c()}\ny=static\n{c()}\nz=await\n{c()}"},
                      // A comment that stays hides the code on its side of a
                      // line end: the line end stays with it.
                      PassCase{"return before a kept comment and a line end",
                               "function f() { return /*@cc_on @*/\n(1) }", "function f(){return /*@cc_on @*/\n(1)}"},
                      PassCase{"HTML comment closer after a kept comment at a line start",
                               "a = 1;\n/*@cc_on @*/ --> note\nb()", "a=1;\n/*@cc_on @*/ --> note\nb()"},
                      // "<!" then "--" glued would open a comment.
                      PassCase{"not then decrement after less than", "x = a <! --b", "x=a <! --b"},
                      PassCase{"comments between less than, not and decrement", "x = a</**/!--b; y = a<!/**/--b",
                               "x=a< !--b;y=a<! --b"}));

TEST(JavaScriptPasses, CommentsKeptWhenSwitchedOff)
{
    SectionSettings s = builtIn();
    s.RemoveJSComments = false;
    // The line end after a comment is never removed: the code would join it.
    EXPECT_EQ(js("// c ( x\n(function(){})()", s), "// c ( x\n(function(){})()");
    EXPECT_EQ(js("a = 1; /* c */ b = 2", s), "a=1;/* c */ b=2");
    // A line end beside a comment stays: the statement may end there, and
    // "-->" is a comment only at the start of a line.
    const struct
    {
        const char *script;
        const char *shrunk;
    } lineEnds[] = {
        {"function f() { return /* c */\n(1) }", "function f(){return /* c */\n(1)}"},
        {"x = b /* c */\n{ f() }", "x=b /* c */\n{f()}"},
        {"a = 1;\n/* c */ --> note\nb()", "a=1;\n/* c */ --> note\nb()"},
        {"a = 1;\n/* c */ /* d */ --> note\nb()", "a=1;\n/* c */ /* d */ --> note\nb()"},
    };
    for (const auto &c : lineEnds)
        EXPECT_EQ(js(c.script, s), c.shrunk) << c.script;
}

TEST(JavaScriptPasses, iWebKeepsLineComments)
{
    EXPECT_EQ(js("a = 1; // c\n/* d */b = 2", builtIn(), true), "a=1;// c\nb=2");
}

TEST(VBScriptPasses, StringsCommentsAndLines)
{
    EXPECT_EQ(vb("MsgBox \"It's = here\" ' comment\nx = 1"), "MsgBox \"It's = here\"\nx=1");
    EXPECT_EQ(vb("s = \"say \"\"hi\"\" ' not a comment\""), "s=\"say \"\"hi\"\" ' not a comment\"");
    EXPECT_EQ(vb("x = a\n  + b"), "x=a\n+b");
    EXPECT_EQ(vb("x = a + _\n   b"), "x=a+ _\nb");
    EXPECT_EQ(vb("x = a - -b"), "x=a- -b");
    EXPECT_EQ(vb("Rem keep = this\ny = 2"), "Rem keep = this\ny=2");
    SectionSettings s = builtIn();
    s.OptimizeVBScript = false;
    EXPECT_EQ(vb("x = 1 ' c\ny = 2", s), "x = 1\ny = 2");
}

TEST(PHPPasses, StringsStayAndBlanksGo)
{
    EXPECT_EQ(php(" echo 'a = b' ; "), "\necho 'a = b';");
    EXPECT_EQ(php("$a = \"x , y\" . $b ;"), "\n$a=\"x , y\" . $b;");
    EXPECT_EQ(php("$a = $b + +$c;"), "\n$a=$b+ +$c;");
    EXPECT_EQ(php("$s = \"{$a[\"k = 1\"]} = x\";"), "\n$s=\"{$a[\"k = 1\"]} = x\";");
    EXPECT_EQ(php("$u = \"http://x\"; // c\n/* d */ $v = 1;"), "\n$u=\"http://x\";\n$v=1;");
}

TEST(PHPPasses, CommentsAndHeredocs)
{
    // "#" comments are not removed, and their line end stays.
    EXPECT_EQ(php("# c\n{ echo 1; }"), "\n# c\n{echo 1;}");
    EXPECT_EQ(php("$x = <<<EOT\n  a  =  b\nEOT;\necho $x;"), "\n$x=<<<EOT\n  a  =  b\nEOT;\necho $x;");
    EXPECT_EQ(php("f(<<<'EOT'\nx , y\nEOT\n);"), "\nf(<<<'EOT'\nx , y\nEOT\n);");
    SectionSettings s = builtIn();
    s.RemovePHPComments = false;
    EXPECT_EQ(php("// c\n{ echo 1; }", s), "\n// c\n{echo 1;}");
    s.OptimizePHP = false;
    EXPECT_EQ(php(" $a = 1 ; ", s), " $a = 1 ; ");
}

TEST(CSSPasses, WholeSection)
{
    EXPECT_EQ(css("a {\n color : #ffffff ;\n padding-top:0;padding-right:0;padding-bottom:0;padding-left:0;\n}\n/* c */"),
              "a{color:#fff;padding:0}");
    EXPECT_EQ(css("color : #FFFFFF ; margin : 0"), "color:#fff;margin:0");
    EXPECT_EQ(css("/* only */\n/* comments */"), "");
    EXPECT_EQ(css("a{color:#aabbccdd}"), "a{color:#aabbccdd}");
    EXPECT_EQ(css("@media screen {\n  a :hover { color : #ff0000 ; }\n}"), "@media screen{a :hover{color:red}}");
    EXPECT_EQ(css("a{font:12px\nArial;background:url(data:image/png;base64,AA)}"),
              "a{font:12px Arial;background:url(data:image/png;base64,AA)}");
    SectionSettings s = builtIn();
    s.RemoveCSSComments = false;
    EXPECT_EQ(css("a { color : red ; /* c */ }", s), "a{ color:red;/* c */ }");
}

TEST(SectionDispatch, OnlyStyleElementsOfCSSAreShrunk)
{
    const SectionSettings s = builtIn();
    const QString sheet = QStringLiteral("\n// a comment\n@c: red;\n.a { color : @c; }\n");
    for (const char *tag : {"<style type=\"text/less\">", "<style type=\" text/css\">",
                            "<style type=\"text/css; charset=utf-8\">", "<style type=\"text/unknown&amp;\">"})
        EXPECT_EQ(ProcessSectionText("style", QString::fromUtf8(tag), sheet, false, s), sheet) << tag;
    for (const char *tag : {"<style>", "<style type=\"\">", "<STYLE TYPE=TEXT/CSS media=screen>",
                            "<style type=\"text&#47;css\">"})
        EXPECT_EQ(ProcessSectionText("style", QString::fromUtf8(tag), sheet, false, s),
                  "// a comment @c:red;.a{color:@c}")
            << tag;
}

// The whole style section, as a page's style block or a CSS file goes
// through it: what a browser reads of the input it reads of the output.
TEST(CSSPasses, ReadAsTheBrowserReadsThem)
{
    const std::pair<const char *, const char *> cases[] = {
        // An escape keeps what it escapes, a hex escape its blank.
        {".a{color:red;font-family:a\\ }.b{color:blue}", ".a{color:red;font-family:a\\ }.b{color:blue}"},
        {".a\\31  .b , .c\\31 d { color : red }", ".a\\31  .b,.c\\31 d{color:red}"},
        // A comment goes to nothing, unless the tokens beside it would run
        // together: a blank then, or where a blank means more (a selector, a
        // sign) an empty comment.
        {".a/**/.b , p/**/.c , #i/**/.d{color:red}", ".a.b,p.c,#i.d{color:red}"},
        {"div/**/p{color:red}", "div/**/p{color:red}"},
        {"a{margin:0/**/auto}", "a{margin:0 auto}"},
        {"a{width:calc(1px/**/+/**/2px)}", "a{width:calc(1px+/**/2px)}"},
        {"a{color:red/* c *//**/!important}", "a{color:red!important}"},
        // A no-break space is part of a token, never white space.
        {"a { width : 10px\u00a0}\u00a0b{x:y}", "a{width:10px\u00a0}\u00a0b{x:y}"},
        // A line end that cuts a string, or follows a backslash, stays.
        {"a{content:\"x\n;color:red}b{color:blue}", "a{content:\"x\n;color:red}b{color:blue}"},
        {"a{b:c\\\n;color:red}", "a{b:c\\\n;color:red}"},
        // Custom properties as written; colours only in colour properties.
        {":root{--tip-color:#008000;--brand : #FFFFFF ; --list: a , b /* c */ ;}a{color:#FFFFFF}",
         ":root{--tip-color:#008000;--brand: #FFFFFF ;--list: a , b /* c */ }a{color:#fff}"},
        {"a{color:#FF0000(x)}", "a{color:#FF0000(x)}"},
        // A blank after ":" makes a selector invalid; in an at-rule's
        // condition it means nothing.
        {"a: hover , b:\nfocus , :not(a) , div :first-child{color:red}@media (min-width: 1px){a{color:red}}",
         "a: hover,b: focus,:not(a),div :first-child{color:red}@media (min-width:1px){a{color:red}}"},
        // Selectors inside an at-rule's prelude are selectors: a blank beside
        // their ":" stays, and so does a comment between two names.
        {"@supports selector(p: hover) and (display: grid){p{color:red}}",
         "@supports selector(p: hover) and (display:grid){p{color:red}}"},
        {"@supports not (selector( :is(a: b , c) )) or selector(a/**/b){p{color:red}}",
         "@supports not (selector( :is(a: b,c) )) or selector(a/**/b){p{color:red}}"},
        {"@import url(a.css) supports(selector(p: hover)) screen and (min-width: 1px);\n"
         "@import 'b.css' supports(selector(p :hover) and (display: grid));",
         "@import url(a.css) supports(selector(p: hover)) screen and (min-width:1px);"
         "@import 'b.css' supports(selector(p :hover) and (display:grid));"},
        {"@scope (.s: hover) to (.t:\nfirst-child){p{color:red}}", "@scope (.s: hover) to (.t: first-child){p{color:red}}"},
        {"@page : first{margin:1in}", "@page : first{margin:1in}"},
        {".a{@supports selector(b: c){color:red}}", ".a{@supports selector(b: c){color:red}}"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(css(input), expected) << input;
}

}  // namespace
