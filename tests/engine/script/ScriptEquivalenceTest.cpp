// The check a compressor's output passes before it is used: the same
// program, token by token, up to what a compressor is meant to change. The
// shrunk texts here are written as the compressor writes them (its faults
// included); CompressorTest runs the real compressor and node.
#include "engine/script/ScriptEquivalence.h"

#include <gtest/gtest.h>

namespace {

using mConditions::IsSameScript;

// One parameter row shared by both fixtures below: a label, the readable script and the
// compressor's text. Whether the pair must be accepted or refused is set by the fixture the row is
// instantiated with (SameScript or OtherScript), not by anything in the row, so the same layout
// serves both expectations.
struct Case
{
    // Label shown for the row through PrintTo; it has no part in the check itself, so two rows may
    // carry the same label without changing what is tested.
    const char *what;
    const char *script;
    // The compressor's text, usually on one line and often with a trailing ";". It is always
    // passed as the second argument of IsSameScript, after the script, in both fixtures.
    const char *shrunk;
};

// gtest finds this overload by argument-dependent lookup in the same unnamed namespace as Case, so
// a failing row is reported by its label instead of a dump of the struct's three pointers.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.what;
}

// Holds no state of its own; every row given to it through INSTANTIATE_TEST_SUITE_P must pass the
// check. Several suites (WhatACompressorMayChange, RenamesWithinTheirScopes, ArgumentsKept)
// instantiate this one fixture with their own rows.
class SameScript : public ::testing::TestWithParam<Case>
{
};

// Each row must be taken as the same program. Streaming the shrunk text into the expectation puts
// the compressor's output beside the label when the check refuses it, which is usually enough to
// see which token broke the match.
TEST_P(SameScript, IsTheSameProgram)
{
    // GetParam() returns the row by reference and both texts are decoded again for each call, so
    // no state carries over from one row to the next.
    EXPECT_TRUE(IsSameScript(QString::fromUtf8(GetParam().script), QString::fromUtf8(GetParam().shrunk)))
        << GetParam().shrunk;
}

// The mirror of SameScript: every row given to it must be refused. Faults, RenamesAcrossScopes and
// ArgumentsRenamed all instantiate it, and their rows pair a script with an output that reads
// differently as a program.
class OtherScript : public ::testing::TestWithParam<Case>
{
};

// Each row must be refused. For example "a statement lost" pairs "a(); b()" with "a();": the call
// of b is gone, so IsSameScript must return false. A row that starts to pass here means the check
// now accepts that output.
TEST_P(OtherScript, IsAnotherProgram)
{
    // The shrunk text is printed on failure, so an output the check wrongly accepts is shown in
    // full with its label.
    EXPECT_FALSE(IsSameScript(QString::fromUtf8(GetParam().script), QString::fromUtf8(GetParam().shrunk)))
        << GetParam().shrunk;
}

// What the compressor changes on real scripts without changing the program.
INSTANTIATE_TEST_SUITE_P(
    WhatACompressorMayChange, SameScript,
    ::testing::Values(
        Case{"local names renamed one to one",
             "function add(first, second) { var sum = first + second; return sum * total; }",
             "function add(b,a){var c=b+a;return c*total};"},
        Case{"a catch parameter and a function expression's own name",
             "function f() { try { g() } catch (error) { h(error) } return function again(n) { return again(n - 1) } }",
             "function f(){try{g()}catch(a){h(a)}return function b(c){return b(c-1)}};"},
        Case{"a function expression's name hidden by a variable of its own",
             "x = function list(source) { var list = [source]; return list; }",
             "x=function list(b){var a=[b];return a};"},
        Case{"the same short name in two functions", "function f(first) { return first }\nfunction g(other) { return other }",
             "function f(a){return a}function g(a){return a};"},
        Case{"semicolons where automatic insertion puts them", "a = 1\nb = 2\nc()\n++d\ne\n--f\nreturnless()",
             "a=1;b=2;c();++d;e;--f;returnless();"},
        Case{"semicolons before a closing brace and at the end dropped",
             "function f() { a(); return 1; }\nx = 1;", "function f(){a();return 1}x=1"},
        Case{"empty statements", "a();;\nfunction f() {};\n;b()", "a();function f(){}b();"},
        Case{"braces around single statements", "if (a) b(); else if (c) d(); else e();\nfor (;;) f()\nwhile (g) ;\nwith (o) h = 1",
             "if(a){b()}else{if(c){d()}else{e()}}for(;;){f()}while(g){}with(o){h=1};"},
        Case{"a block among statements, a case block", "{ a(); }\nswitch (x) { case 1: { b(); } default: c() }",
             "a();switch(x){case 1:b();default:c()};"},
        Case{"do while, labels", "do x(); while (y)\nz()\nouter: for (;;) { break outer; }\nblock: { continue block }",
             "do{x()}while(y);z();outer:for(;;){break outer}block:{continue block};"},
        Case{"strings with other quotes and escapes", "x = ['it\\'s', \"q\\\"q\", '\\x41\\u0042', \"\\101\", 'a\\\nb']",
             "x=[\"it's\",'q\"q',\"AB\",\"A\",\"ab\"];"},
        Case{"strings joined", "x = 'a' + 'b' + \"c\"; y = z + 'd' + 'e'; w = ('f' + 'g').length",
             "x=\"abc\";y=z+\"de\";w=(\"fg\").length;"},
        Case{"numbers written otherwise", "x = [0x10, .5, 5., 1e21, 017, 1.50, 0XFFFFFFFFFFFFFFFF]",
             "x=[16,0.5,5,1e+21,15,1.5,18446744073709552000];"},
        Case{"a number before a member, written so that it reads", "x = 1e21.toString() + 1e-7.toFixed() + 50..toString()",
             "x=1e+21.toString()+1e-7.toFixed()+50..toString();"},
        Case{"member access and object keys", "x = a[\"b\"] + a['c d']; o = {\"k\": 1, 'if': 2, 3: 4, $: 5}",
             "x=a.b+a[\"c d\"];o={k:1,\"if\":2,3:4,$:5};"},
        Case{"a comma after the last member", "o = {a: 1, b: [1, 2,],}", "o={a:1,b:[1,2]};"},
        Case{"getters and setters", "var o = { get v() { return 1; }, set v(value) { this.w = value; } };",
             "var o={get v(){return 1},set v(a){this.w=a}};"},
        Case{"regular expressions beside divisions", "var r = /a\\/b[/]c/gi, x = a / b / c, y = {} / 2, z = (1) / 2;\n"
                                                     "if (a) {} /x/.test(y)",
             "var r=/a\\/b[/]c/gi,x=a/b/c,y={}/2,z=(1)/2;if(a){}/x/.test(y);"},
        Case{"comments and HTML-like comments", "/* c */ a = 1 // d\n<!-- e\nb = 2\n--> f\n/*! kept */",
             "/*! kept */a=1;b=2;"}));

// Names renamed one to one within each of JavaScript's scopes, not only its
// functions'.
INSTANTIATE_TEST_SUITE_P(
    RenamesWithinTheirScopes, SameScript,
    ::testing::Values(
        Case{"a catch parameter apart from a name of its function",
             "function f(e) { try { e() } catch (e) { h(e) } return e }",
             "function f(a){try{a()}catch(b){h(b)}return a};"},
        Case{"a variable declared in a catch block, which the catch parameter's name gives its value",
             "function f() { try { g() } catch (e) { var e = 1, x = e } return [e, x] }",
             "function f(){try{g()}catch(a){var a=1,b=a}return[a,b]};"},
        Case{"a block's let beside its function's variable of the same name",
             "function f() { var x = 1; { let x = 2; g(x) } if (x) { const y = x; g(y) } return x }",
             "function f(){var a=1;{let b=2;g(b)}if(a){const c=a;g(c)}return a};"},
        Case{"a closure in a block reading the block's name declared after it",
             "function f() { { h = function () { return later }; let later = 2; } }",
             "function f(){{h=function(){return a};let a=2}};"},
        Case{"the head of a for (let ...)", "function f(n) { for (let i = 0; i < n; i++) g(i); for (const k in n) g(k) }",
             "function f(b){for(let a=0;a<b;a++){g(a)}for(const a in b){g(a)}};"},
        Case{"parameters with defaults and the body's own names",
             "function f(first, second = first) { var sum = second; return sum }",
             "function f(a,b=a){var c=b;return c};"},
        Case{"a block's function in sloppy code, its function's variable too",
             "function f() { if (a) { function g() { return 1 } } return g }",
             "function f(){if(a){function b(){return 1}}return b};"},
        Case{"a function declared in a catch clause's block in sloppy code, its function's variable too",
             "function f() { try { g() } catch (e) { function h() { return 1 } } return h }",
             "function f(){try{g()}catch(a){function b(){return 1}}return b};"},
        Case{"methods' names, async and generator ones too, kept beside a local of their name",
             "function f(m, async) { return { async m() { return m }, *g() { yield async * m }, async *h() {} } }",
             "function f(a,b){return{async m(){return a},*g(){yield b*a},async*h(){}}};"},
        Case{"a name first in braces the compressor adds, in a function inside an object literal",
             "x = {m: function (value) { if (value) value = 1; return {value: value} }}",
             "x={m:function(a){if(a){a=1}return{value:a}}};"},
        Case{"names kept where with or eval reads them, renamed in a function of their own",
             "function f(o) { var x = 1; with (o) { g(x) } return function (y) { return y } }\n"
             "function e(s) { var x = 1; return eval(s) }",
             "function f(o){var x=1;with(o){g(x)}return function(a){return a}}function e(s){var x=1;return eval(s)};"}));

// What the compressor has written that is another program: each is a fault
// it makes, or one like it.
INSTANTIATE_TEST_SUITE_P(
    Faults, OtherScript,
    ::testing::Values(
        Case{"a format character dropped from a string", "x = \"\u0633\u0647\u200C\u0634\u0646\u0628\u0647\"",
             "x=\"\u0633\u0647\u0634\u0646\u0628\u0647\";"},
        Case{"a format character dropped from a regular expression", "x = /a\u200Db/", "x=/ab/;"},
        Case{"two names made one", "function f() { var a\u200Db = 1, ab = 2; return a\u200Db + ab; }",
             "function f(){var a=1,a=2;return a+a};"},
        Case{"a global name joined", "x = a\u200Db", "x=ab;"},
        Case{"words joined over U+FEFF", "function f() { throw\uFEFF0 }", "function f(){throw0};"},
        Case{"a let declaration run into the next statement", "let a = 1\nconsole.log(a)", "let a=1console.log(a);"},
        Case{"two declarations made one", "var b = 0\nlet a\nb = 1", "var b=0;let ab=1;"},
        Case{"two signs made an increment", "x = - -b; y = + +\"3\"", "x=--b;y=++\"3\";"},
        Case{"a division and a regular expression made a comment", "x = a / /x/.source.length", "x=a//x/.source.length;"},
        Case{"a labelled empty statement", "if (1) a: ;", "if(1){a:};"},
        Case{"a label moved onto the next statement", "x: ;\nfor (;;) ;", "x:for(;;){};"},
        Case{"a declaration's comma lost", "var [a] = [1], b = 2", "var [a]=[1]b=2;"},
        Case{"a number written as a name", "\"use strict\"; delete 2e308", "\"use strict\";delete Infinity;"},
        Case{"a hole dropped from an array", "x = [1,,]", "x=[1,];"},
        Case{"strings joined where another operator binds first",
             "x = \"a\" + \"b\"[0]; y = \"a\" + \"b\" * c", "x=\"ab\"[0];y=\"ab\"*c;"},
        Case{"strings joined after a unary operator", "x = typeof \"a\" + \"b\"", "x=typeof\"ab\";"},
        Case{"an integer before a member", "x = 50..toString()", "x=50.toString();"},
        Case{"an HTML comment opened", "x = a < !--b", "x=a<!--b;"},
        Case{"a semicolon where the statement goes on", "a = b\n(c)", "a=b;(c);"},
        Case{"a semicolon in an if's empty body", "if (a) b()", "if(a);b();"},
        Case{"a global renamed", "function f() { return total }", "function f(){return a};"},
        Case{"a top-level variable renamed", "var total = 1", "var a=1;"},
        Case{"two locals given one name", "function f(a, b) { return a - b }", "function f(a,a){return a-a};"},
        Case{"a local renamed onto a global it hides", "function f(a) { return a + b }", "function f(b){return b+b};"},
        Case{"a block's own declaration moved out", "{ let x = 1; }\nlet x = 2;", "let x=1;let x=2;"},
        Case{"a statement moved into a body", "if (a) b(); c()", "if(a){b();c()};"},
        Case{"a property renamed", "x = o.total", "x=o.a;"},
        Case{"a string changed", "x = 'a  b'", "x=\"a b\";"},
        Case{"a statement lost", "a(); b()", "a();"}));

// Renames that cross JavaScript's scopes: the compressor takes a catch
// clause's parameter for a variable of the whole function (the first five,
// as it writes them); the others are what a kept output could hold.
INSTANTIATE_TEST_SUITE_P(
    RenamesAcrossScopes, OtherScript,
    ::testing::Values(
        Case{"a call of the outer function's variable renamed onto a catch parameter (minified jQuery 3.4 to 3.7)",
             "function outer(e) { return function () { try { e() } catch (e) { g(e) } } }",
             "function outer(a){return function(){try{b()}catch(b){g(b)}}};"},
        Case{"a global read after a catch clause of its name",
             "var e = \"global\"; function f() { try { throw 1; } catch (e) { e++; } return e; } console.log(f());",
             "var e=\"global\";function f(){try{throw 1}catch(a){a++}return a}console.log(f());"},
        Case{"a global assigned after a catch clause of its name", "function f() { try { g() } catch (err) {} err = \"x\" }",
             "function f(){try{g()}catch(a){}a=\"x\"};"},
        Case{"an outer function's variable read after a catch clause of its name",
             "function f() { var e = 1; return function () { try { g() } catch (e) {} return e } }",
             "function f(){var a=1;return function(){try{g()}catch(b){}return b}};"},
        Case{"a global assigned in the try block", "function f() { try { e = 1; g() } catch (e) {} }",
             "function f(){try{a=1;g()}catch(a){}};"},
        Case{"a local renamed where with reads it", "function f(o) { var x = 1; with (o) { return x } }",
             "function f(a){var b=1;with(a){return b}};"},
        Case{"a local renamed where a direct eval reads it", "function f() { var x = 1; return eval(\"x\") }",
             "function f(){var a=1;return eval(\"x\")};"},
        Case{"a local renamed in a function around a direct eval",
             "function f() { var x = 1; return function () { return eval(\"x\") } }",
             "function f(){var a=1;return function(){return eval(\"x\")}};"},
        Case{"a shorthand property renamed", "function f(x) { return {x} }", "function f(a){return{a}};"},
        Case{"a method's name renamed with a local of its name", "function f(m) { return { m() { return 1 } } }",
             "function f(a){return{a(){return 1}}};"},
        Case{"an async method's name renamed with a local of its name",
             "function f(m) { return { async m() { return 1 } } }", "function f(a){return{async a(){return 1}}};"},
        Case{"a generator method's name renamed with a local of its name",
             "function f(m) { return { n: 1, *m() { yield 1 } } }", "function f(a){return{n:1,*a(){yield 1}}};"},
        Case{"an async generator method's name renamed with a local of its name",
             "function f(m) { return { async *m() { yield 1 } } }", "function f(a){return{async*a(){yield 1}}};"},
        Case{"a default renamed into the body's variable", "function f(a = x) { var x = 2; return a }",
             "function f(a=b){var b=2;return a};"},
        Case{"a block's let renamed with a global read outside it", "function f() { { let x = 2; g(x) } return x }",
             "function f(){{let a=2;g(a)}return a};"},
        Case{"a for (let ...) renamed with a global read after the loop",
             "function f() { for (let i = 0; i < 2; i++) g(i); return i }",
             "function f(){for(let a=0;a<2;a++){g(a)}return a};"},
        Case{"a function declared in a catch clause's block renamed apart from its function's variable",
             "function f() { try { g() } catch (e) { function h() { return 1 } } return h }",
             "function f(){try{g()}catch(a){function b(){return 1}}return h};"},
        Case{"a block's function in strict code renamed with a global read outside it",
             "\"use strict\"; function f() { { function g() { return 1 } } return g }",
             "\"use strict\";function f(){{function a(){return 1}}return a};"},
        Case{"a block's const read before the block declares it, renamed apart",
             "function f() { var x = 1; { h = function () { return x }; const x = 2; } return x }",
             "function f(){var a=1;{h=function(){return a};const b=2}return a};"}));

// "arguments" is every function's own object (an arrow has none of its
// own): a name "arguments" stays as written, and one read in a function
// means that function's object, whatever the code around it declares. The
// first seven are the compressor's own output.
INSTANTIATE_TEST_SUITE_P(
    ArgumentsRenamed, OtherScript,
    ::testing::Values(
        Case{"a variable named arguments, read by a function declared before it",
             "function f() { var g = function () { return arguments[0] }; var arguments = \"local\"; return g(\"own\") }",
             "function f(){var a=function(){return b[0]};var b=\"local\";return a(\"own\")};"},
        Case{"a variable named arguments declared without a value", "function f() { var arguments; return arguments[0] }",
             "function f(){var a;return a[0]};"},
        Case{"a function expression named arguments",
             "function f() { var h = function arguments() { return typeof arguments }; return h() }",
             "function f(){var a=function b(){return typeof b};return a()};"},
        Case{"a parameter named arguments",
             "function f(arguments) { var g = function () { return arguments[0] }; return g(\"own\") + arguments }",
             "function f(b){var a=function(){return b[0]};return a(\"own\")+b};"},
        Case{"a function declared as arguments",
             "function f() { function arguments() {} var g = function () { return arguments[0] }; return g(1) }",
             "function f(){function b(){}var a=function(){return b[0]};return a(1)};"},
        Case{"a catch parameter named arguments",
             "function f() { try { g() } catch (arguments) { return function () { return arguments[0] } } }",
             "function f(){try{g()}catch(a){return function(){return a[0]}}};"},
        Case{"a const named arguments", "function f() { const arguments = 1; return function () { return arguments[0] } }",
             "function f(){const a=1;return function(){return a[0]}};"},
        Case{"a block's let named arguments, read by a function in the block",
             "function f() { { let arguments = 1; h = function () { return arguments[0] } } }",
             "function f(){{let a=1;h=function(){return a[0]}}};"},
        Case{"a variable named arguments that only its function reads", "function f() { var arguments = 1; return arguments }",
             "function f(){var a=1;return a};"},
        Case{"a function expression named arguments that nothing reads (its name is its name property)",
             "function f() { return function arguments() { return 1 } }", "function f(){return function a(){return 1}};"},
        Case{"a local renamed to arguments, read by a function within",
             "function f(a) { return function () { return a } }", "function f(arguments){return function(){return arguments}};"}));

// Where nothing declares it, "arguments" stays as written and the names
// around it are renamed as ever: in nested functions, an arrow (its
// function's), a parameter list's default, and beside a declaration of it
// that keeps its name.
INSTANTIATE_TEST_SUITE_P(
    ArgumentsKept, SameScript,
    ::testing::Values(
        Case{"arguments read in nested functions and an arrow",
             "function f(first) { var g = function (second) { return arguments.length + second }; "
             "var h = () => arguments[0] + first; return g(first) + h() }",
             "function f(b){var a=function(c){return arguments.length+c};var d=()=>arguments[0]+b;return a(b)+d()};"},
        Case{"arguments read by a parameter list's default",
             "function f(x, y = arguments.length) { var z = x; return z + y }",
             "function f(a,b=arguments.length){var c=a;return c+b};"},
        Case{"a variable named arguments kept, read in its function and one within",
             "function f(x) { var arguments; var g = function () { return arguments[0] }; return g(x) + arguments[0] }",
             "function f(a){var arguments;var b=function(){return arguments[0]};return b(a)+arguments[0]};"}));

// A large function: thousands of locals renamed one to one, each read many
// times, declared before they are read or after (hoisted); a single
// reference given another local's name, wherever it stands, makes it
// another program.
TEST(SameScriptAtLength, EveryReferenceOfThousandsIsFollowed)
{
    // Number of locals in the one function: the script names them value0 to value1999, the renamed
    // text v0 to v1999, each pair renamed one to one.
    constexpr int kLocals = 2000;
    // Reads of each local. With 2000 locals this gives 6000 reads in all, numbered 0 to 5999 by
    // the running counter use below.
    constexpr int kUses = 3;
    // Builds one function from a name prefix, whether the declarations stand before the reads, and
    // the index of the single read that names another local. Passing -1 makes every read right,
    // since use starts at 0 and never equals it.
    const auto text = [&](const char *local, bool declaredFirst, int wrongUse) {
        // Declarations, one per local, each set to its own index: local "value", i = 7 gives "var
        // value7=7;".
        QString declarations;
        // The first arg fills %1 with the prefix; the second fills both %2 places with i, since
        // arg replaces every occurrence of the lowest remaining marker.
        for (int i = 0; i < kLocals; ++i)
            declarations += QStringLiteral("var %1%2=%2;").arg(QLatin1String(local)).arg(i);
        // Reads, kUses rounds over all locals in order, each read written as a call "g(v7);".
        QString uses;
        // Counts reads across every round, so a read's index is k * kLocals + i: round 1, local
        // 1000 is read 3000.
        int use = 0;
        // The read whose index equals wrongUse names local (i + 1) % kLocals instead of i, so it
        // always names another declared local, never an unknown global. For the last local the
        // modulo wraps to 0: read 5999 (round 2, local 1999) names v0.
        for (int k = 0; k < kUses; ++k)
            for (int i = 0; i < kLocals; ++i, ++use)
                uses += QStringLiteral("g(%1%2);").arg(QLatin1String(local)).arg(use == wrongUse ? (i + 1) % kLocals : i);
        // Wrapping everything in function f makes every name a local the compressor may rename.
        // When declaredFirst is false, all 6000 reads come before the var statements, which
        // hoisting still binds to the same locals, so both orders describe one program.
        return QStringLiteral("function f() {") + (declaredFirst ? declarations + uses : uses + declarations)
               + QStringLiteral("}");
    };
    // Runs both orders, so following references holds for names declared before their reads as
    // well as for hoisted names read before their declaration.
    for (const bool declaredFirst : {true, false}) {
        // The reference text with long names and no wrong read; the same script is compared with
        // every variant below.
        const QString script = text("value", declaredFirst, -1);
        // The consistent rename, value7 to v7 for every declaration and every read, must be taken
        // as the same program despite the thousands of names.
        EXPECT_TRUE(IsSameScript(script, text("v", declaredFirst, -1))) << "declared first: " << declaredFirst;
        // Three positions for the one wrong read: the first (0, which reads v1 for v0), the middle
        // (3000, which reads v1001 for v1000) and the last (5999, which wraps to v0). Each must be
        // refused, so a check that stops following references early, or never reaches the end,
        // fails here; the message gives the order and the read's index.
        for (const int wrong : {0, kLocals * kUses / 2, kLocals * kUses - 1})
            EXPECT_FALSE(IsSameScript(script, text("v", declaredFirst, wrong)))
                << "declared first: " << declaredFirst << ", reference " << wrong;
    }
}

}  // namespace
