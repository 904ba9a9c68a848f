// The directives the compressor drops, put back: only at the start of the
// same function's body, told by the functions themselves (their order,
// nesting, form and parameters), never by counting braces, which the
// compressor removes around blocks and adds around single statements. The
// outputs here are written as the compressor writes them; CompressorTest runs
// the real compressor and node over such scripts.
#include "engine/script/ScriptDirectives.h"
#include "engine/script/ScriptEquivalence.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using mConditions::withScriptDirectives;

struct Case
{
    const char *what;
    const char *script;
    const char *compressed;
    std::optional<const char *> expected;  // none: the output cannot be used
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.what;
}

class DirectiveRepair : public ::testing::TestWithParam<Case>
{
};

TEST_P(DirectiveRepair, PutsDirectivesBackOnlyIntoTheSameFunction)
{
    const Case &c = GetParam();
    const std::optional<QString> out = withScriptDirectives(QString::fromUtf8(c.script), QString::fromUtf8(c.compressed));
    if (!c.expected) {
        EXPECT_FALSE(out.has_value()) << out.value_or(QString()).toStdString();
        return;
    }
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->toStdString(), *c.expected);
}

void ExpectSameShape(const mConditions::ScriptShape &along, const mConditions::ScriptShape &alone, const char *which)
{
    SCOPED_TRACE(which);
    EXPECT_EQ(along.readable, alone.readable);
    EXPECT_EQ(along.strings, alone.strings);
    EXPECT_EQ(along.first, alone.first);
    ASSERT_EQ(along.functions.size(), alone.functions.size());
    for (size_t k = 0; k < alone.functions.size(); ++k) {
        EXPECT_TRUE(along.functions[k].sameAs(alone.functions[k])) << "function " << k;
        EXPECT_EQ(along.functions[k].body, alone.functions[k].body) << "function " << k;
    }
    ASSERT_EQ(along.directives.size(), alone.directives.size());
    for (size_t k = 0; k < alone.directives.size(); ++k) {
        EXPECT_TRUE(along.directives[k] == alone.directives[k]) << "directive " << k;
        EXPECT_EQ(along.directives[k].token, alone.directives[k].token) << "directive " << k;
    }
}

// The check reads the shapes of both texts along with its own reading where a
// directive is likely: they are the shapes read alone, and so is the repair.
TEST_P(DirectiveRepair, ShapesReadAlongTheCheckAreTheShapesReadAlone)
{
    const Case &c = GetParam();
    const QString script = QString::fromUtf8(c.script);
    const QString compressed = QString::fromUtf8(c.compressed);
    mConditions::ScriptShape before;
    mConditions::ScriptShape after;
    if (!mConditions::IsSameScript(script, compressed, nullptr, &before, &after))
        GTEST_SKIP() << "the check does not take this output";
    ExpectSameShape(before, mConditions::ScriptShape::of(script), "script");
    ExpectSameShape(after, mConditions::ScriptShape::of(compressed), "compressed");
    EXPECT_EQ(withScriptDirectives(script, compressed, before, after), withScriptDirectives(script, compressed));
}

INSTANTIATE_TEST_SUITE_P(
    ScriptDirectives, DirectiveRepair,
    ::testing::Values(
        // The braces of a case block go before the function, and an "if"
        // gains braces after it: counted braces line up again, one function
        // off.
        Case{"a block's braces removed before, added after",
             "function before(){switch(x){case 1:{x=2}}}function api(){'use strict';f()}function next(){if(x)x=3}",
             "function before(){switch(x){case 1:x=2}}function api(){f()}function next(){if(x){x=3}}",
             "function before(){switch(x){case 1:x=2}}function api(){'use strict';f()}function next(){if(x){x=3}}"},
        Case{"braces added before, a bare block's removed after",
             "function a(){if(x)y()}function b(){\"use strict\";z()}function c(){{w()}}",
             "function a(){if(x){y()}}function b(){z()}function c(){w()}",
             "function a(){if(x){y()}}function b(){\"use strict\";z()}function c(){w()}"},
        Case{"the first function, with a bare block inside it",
             "function first(){'use strict';{var a=1}g(a)}function second(){if(a)b()}",
             "function first(){var a=1;g(a)}function second(){if(a){b()}}",
             "function first(){'use strict';var a=1;g(a)}function second(){if(a){b()}}"},
        Case{"nested: the inner function, not the outer",
             "function outer(p){if(p)q();function inner(r){'use strict';return r}return inner}",
             "function outer(b){if(b){q()}function a(c){return c}return a}",
             "function outer(b){if(b){q()}function a(c){'use strict';return c}return a}"},
        Case{"a getter and a setter",
             "var o={get v(){'use strict';return 1},set v(a){\"use strict\";}};function f(){}",
             "var o={get v(){return 1},set v(b){}};function f(){}",
             "var o={get v(){'use strict';return 1},set v(b){\"use strict\";}};function f(){}"},
        Case{"an arrow and a method",
             "var f=(a,b)=>{'use strict';return a};class C{m(x){'use strict';return x}}",
             "var f=(c,d)=>{return c};class C{m(e){return e}}",
             "var f=(c,d)=>{'use strict';return c};class C{m(e){'use strict';return e}}"},
        Case{"a function expression called at once, and the script's own",
             "'use strict';(function(w){'use asm';w.x=1})(window)",
             "'use strict';(function(a){a.x=1})(window)",
             "'use strict';(function(a){'use asm';a.x=1})(window)"},
        Case{"of two it dropped the first",
             "function q(){'use strict';'use asm';return 1}",
             "function q(){\"use asm\";return 1}",
             "function q(){'use strict';\"use asm\";return 1}"},
        // A line end ends the directive statement also when a comment
        // stands before it.
        Case{"a comment after a directive without its semicolon",
             "function f(){'use strict' // strict\ng=1}function h(){'use strict' /* strict */\nreturn this}",
             "function f(){g=1}function h(){return this}",
             "function f(){'use strict';g=1}function h(){'use strict';return this}"},
        // Nothing proves which function is which: the output is not used.
        Case{"a function less", "function a(){'use strict';b()}function c(){}", "function a(){b()}", std::nullopt},
        Case{"a function more", "function a(){'use strict';b()}", "function a(){b()}function c(){}", std::nullopt},
        Case{"other parameters", "function a(x,y){'use strict';b()}", "function a(c){b()}", std::nullopt},
        Case{"nested otherwise",
             "function a(){function b(){}'use strict'}function c(){'use strict'}",
             "function a(){}function b(){}function c(){}", std::nullopt},
        // The output holds a directive the script does not: a dropped ";"
        // makes a later string open the prologue.
        Case{"a directive gained", ";'use strict';x=1", "'use strict';x=1", std::nullopt},
        Case{"a directive gained in a function", "function f(){;'use strict';x=1}", "function f(){'use strict';x=1}",
             std::nullopt},
        // A string that opens a block is no directive: nothing to put back.
        Case{"a string in a block", "if(a){'use strict';b()}function f(){}", "if(a){b()}function f(){}",
             "if(a){b()}function f(){}"},
        Case{"no directives at all", "function f(a){return{'k':a}}", "function f(b){return{k:b}}",
             "function f(b){return{k:b}}"},
        // A string that an operator on the next line goes on from is no
        // directive: none is put in.
        Case{"a string compared on the next line", "function f(){'use strict'\ninstanceof Object;return this}",
             "function f(){\"use strict\" instanceof Object;return this}",
             "function f(){\"use strict\" instanceof Object;return this}"},
        Case{"a string looked up on the next line", "function f(o){'use strict'\nin o;return this}",
             "function f(a){\"use strict\" in a;return this}", "function f(a){\"use strict\" in a;return this}"},
        // A directive's statement ends at any line end: CR, CR LF, U+2028 and
        // U+2029 as well as LF, also after a comment.
        Case{"line ends of every kind",
             "function a(){'use strict'\rg()}function b(){'use strict'\r\ng()}"
             "function c(){'use strict'\u2028g()}function d(){'use strict'\u2029g()}",
             "function a(){g()}function b(){g()}function c(){g()}function d(){g()};",
             "function a(){'use strict';g()}function b(){'use strict';g()}function c(){'use strict';g()}"
             "function d(){'use strict';g()};"},
        Case{"a line comment ended by CR or U+2028",
             "function a(){'use strict' // strict\rg()}function b(){'use strict' // strict\u2028g()}",
             "function a(){g()}function b(){g()};",
             "function a(){'use strict';g()}function b(){'use strict';g()};"},
        // What may not go on with a string after a line end starts the next
        // statement: "!" (other than "!=" and "!=="), and "++" or "--",
        // which never follow their operand across a line end.
        Case{"the next line starts with !", "function a(){'use strict'\n!function(){g()}();h()}",
             "function a(){!function(){g()}();h()};", "function a(){'use strict';!function(){g()}();h()};"},
        Case{"the next line starts with ++ or --", "function a(){'use strict'\n++n}function b(){'use strict'\r--n}",
             "function a(){++n}function b(){--n};", "function a(){'use strict';++n}function b(){'use strict';--n};"},
        Case{"an HTML-like comment on the next line",
             "function a(){'use strict'\n<!-- strict\ng()}function b(){'use strict'\n--> strict\ng()}",
             "function a(){g()}function b(){g()};",
             "function a(){'use strict';g()}function b(){'use strict';g()};"},
        // What goes on with the string: no directive, none put in.
        Case{"compared with != or !== on the next line",
             "function a(){'use strict'\n!= b;g()}function c(){'use strict'\r!==b;g()}",
             "function a(){\"use strict\"!=b;g()}function c(){\"use strict\"!==b;g()};",
             "function a(){\"use strict\"!=b;g()}function c(){\"use strict\"!==b;g()};"},
        Case{"added to or looked into on the next line",
             "function a(){'use strict'\n+ b;g()}function c(){'use strict'\n+ +b;g()}"
             "function d(){'use strict'\u2028.length;g()}",
             "function a(){\"use strict\"+b;g()}function c(){\"use strict\"+ +b;g()}"
             "function d(){\"use strict\".length;g()};",
             "function a(){\"use strict\"+b;g()}function c(){\"use strict\"+ +b;g()}"
             "function d(){\"use strict\".length;g()};"},
        // A number may start with a dot: the string before it on the line
        // above is a statement of its own. A dot before a name goes on.
        Case{"a number with a leading dot on the next line",
             "function a(){'use strict'\n.5\ng()}function b(){'use strict'\r\n.5.toFixed()}"
             "function c(){'use strict'\n.e5;g()}",
             "function a(){0.5;g()}function b(){0.5.toFixed()}function c(){\"use strict\".e5;g()};",
             "function a(){'use strict';0.5;g()}function b(){'use strict';0.5.toFixed()}"
             "function c(){\"use strict\".e5;g()};"},
        // The number of parameters tells the functions apart: an empty list
        // has none.
        Case{"an empty parameter list against a list of one", "function a(){'use strict';f()}",
             "function a(b){f()}", std::nullopt},
        // Brackets that do not pair up: nothing about the functions is sure.
        Case{"unbalanced", "function f(){'use strict';a()}}", "function f(){a()}}", std::nullopt}));

// JavaScript's white space: TAB, VT, FF, SP, U+00A0, U+FEFF and Unicode's
// space separators. Beside a directive, before its ";", after it (where
// another directive may follow) or before its line end, any of them is just
// space: the directives are found and put back.
TEST(ScriptDirectives, EverySpaceOfJavaScriptBesideADirective)
{
    const char16_t spaces[] = {u'\t', u'\v', u'\f', u' ', 0x00A0, 0xFEFF, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                               0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000};
    // The compressor drops them all, and the first directive of each
    // function.
    const QString compressed = "function a(){return !this}function b(){return !this}function c(){return !this}"
                               "function d(){return !this}function e(){\"use strict\";return !this};";
    const QString expected = "function a(){'use strict';return !this}function b(){'use strict';return !this}"
                             "function c(){'use strict';return !this}function d(){'use strict';return !this}"
                             "function e(){'use asm';\"use strict\";return !this};";
    for (const char16_t space : spaces) {
        const QString s(QChar{space});
        const QString script = "function a(){" + s + "'use strict';return !this}function b(){'use strict'" + s
                               + ";return !this}function c(){'use strict';" + s
                               + "return !this}function d(){'use strict'" + s
                               + "\nreturn !this}function e(){'use asm';" + s + "'use strict';return !this}";
        EXPECT_EQ(withScriptDirectives(script, compressed).value_or("(not used)").toStdString(), expected.toStdString())
            << "U+" << std::hex << int(space);
    }
}

// One pass over the script: a script of many functions with a directive in
// the last is repaired as a small one is, and it is not quadratic (a
// quadratic pass would take minutes here).
TEST(ScriptDirectives, ManyFunctionsInOnePass)
{
    QString script, compressed, expected;
    const int count = 50000;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1").arg(i);
        const bool last = i == count - 1;
        script += QStringLiteral("function %1(a){%2switch(a){case 1:{a=2}}}").arg(name, last ? "'use strict';" : "");
        compressed += QStringLiteral("function %1(b){switch(b){case 1:b=2}}").arg(name);
        expected += QStringLiteral("function %1(b){%2switch(b){case 1:b=2}}").arg(name, last ? "'use strict';" : "");
    }
    const std::optional<QString> out = withScriptDirectives(script, compressed);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, expected);
}

}  // namespace
