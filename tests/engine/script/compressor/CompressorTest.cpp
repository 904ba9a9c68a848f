// The external compressor with the real Java runtime and the YUI Compressor
// archive, both ways: one resident helper, and one process per script.
#include "core/App.h"
#include "engine/html/HTMLPageParser.h"
#include "engine/script/compressor/CompressedScriptCache.h"
#include "engine/script/compressor/JavaScriptCompressor.h"
#include "engine/sections/SectionOptimizer.h"

#include "CompressorTestSupport.h"
#include "engine/html/PageTestSupport.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <iterator>
#include <thread>

#include <csignal>
#include <vector>

namespace {

using Outcome = JavaScriptCompressor::Outcome;

using compressortest::compressorJar;
using compressortest::resourcesFolder;
using compressortest::setupFor;

// What one process of the compressor's own gives for each script: the
// yardstick of the helper's answers. The processes run side by side, as
// each is a Java runtime of its own, slow to start on a busy machine.
std::vector<QString> ownAnswers(const std::vector<QString> &scripts)
{
    JavaScriptCompressor perScript(setupFor(JavaScriptCompressor::Mode::PerScript));
    std::vector<QString> answers(scripts.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < scripts.size(); ++i)
        threads.emplace_back([&, i] {
            const auto r = perScript.compress(scripts[i]);
            if (r.outcome == JavaScriptCompressor::Outcome::Compressed)
                answers[i] = r.text;
        });
    for (std::thread &t : threads)
        t.join();
    return answers;
}

class Compressor : public compressortest::WithRealCompressor
{
};

// What the helper tells of its faster parts over a compressor archive
// ("scope-names on, ...").
std::string fasterParts(const QString &archive)
{
    QProcess java;
    java.start(QStringLiteral("java"), {"-cp", resourcesFolder() + "/resident-compressor.jar", "ResidentCompressor",
                                        "--faster-parts", archive});
    if (!java.waitForFinished(-1) || java.exitCode() != 0)
        return "failed: " + java.readAllStandardError().toStdString();
    return QString::fromUtf8(java.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).join(", ").toStdString();
}

const std::string kAllOn = "scope-names on, number-writing on, token-table on";
const std::string kAllOff = "scope-names off, number-writing off, token-table off";

// A copy of the compressor archive with one class file changed as an update
// might change it, but so that it still works the same: its minor version
// number goes up by one.
QString doctoredArchive(const QString &classFile)
{
    const QString copy = testenv::makeDir("doctored") + "/" + QFileInfo(classFile).baseName() + ".jar";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {"-c", R"(
import sys, zipfile
source, target, name = sys.argv[1:4]
with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == name:
            data = data[:4] + (int.from_bytes(data[4:6], 'big') + 1).to_bytes(2, 'big') + data[6:]
        zout.writestr(item, data)
)", compressorJar(), copy, classFile});
    if (!python.waitForFinished(-1) || python.exitCode() != 0)
        return {};
    return copy;
}

const QStringList kScripts = {
    "var total = 0;\nfunction add( value ) {\n  total = total + value; // running sum\n  return total;\n}\n",
    "/* header */\n(function (win) {\n  var message = \"caf\u00e9 = \\\"x\\\"\";\n  win.say = function () { "
    "return message + ' ' + 'y'; };\n})(window);\n",
    "var re = /ab+c/g, s = 'a // not a comment';\nif (re.test(s)) { alert(s); }\n",
};

TEST_F(Compressor, ResidentHelperGivesWhatOneProcessGives)
{
    JavaScriptCompressor resident(setupFor(JavaScriptCompressor::Mode::Resident));
    JavaScriptCompressor perScript(setupFor(JavaScriptCompressor::Mode::PerScript));
    for (const QString &script : kScripts) {
        const auto a = resident.compress(script);
        const auto b = perScript.compress(script);
        ASSERT_EQ(a.outcome, Outcome::Compressed) << script.toStdString();
        EXPECT_EQ(b.outcome, Outcome::Compressed);
        EXPECT_EQ(a.text, b.text);
        EXPECT_LT(a.text.size(), script.size());
    }
    EXPECT_EQ(resident.helperCalls(), kScripts.size());
    EXPECT_EQ(resident.processCalls(), 0);
    EXPECT_EQ(perScript.processCalls(), kScripts.size());
    EXPECT_EQ(resident.compress("var a = 1 + 2;").text, "var a=1+2;");
}

// The faster parts were written for one build of the compressor: the one
// this machine ships must be that build, so that a change of it is noticed
// here and not only as a run forty times slower.
TEST_F(Compressor, TheShippedCompressorIsTheBuildTheFasterPartsWereWrittenFor)
{
    EXPECT_EQ(fasterParts(compressorJar()), kAllOn) << qPrintable(compressorJar());
}

// They are applied all or none: with any one of the classes they replace or
// rely on changed, none of them is.
TEST_F(Compressor, WithOneClassChangedNoneOfTheFasterPartsLoad)
{
    for (const char *changed : {"com/yahoo/platform/yui/compressor/JavaScriptCompressor.class",
                                "com/yahoo/platform/yui/compressor/ScriptOrFnScope.class",
                                "com/yahoo/platform/yui/compressor/JavaScriptIdentifier.class",
                                "org/mozilla/javascript/ScriptRuntime.class"}) {
        const QString archive = doctoredArchive(QString::fromLatin1(changed));
        ASSERT_FALSE(archive.isEmpty()) << changed;
        EXPECT_EQ(fasterParts(archive), kAllOff) << changed;
    }
}

// Without its faster parts the helper still serves, with the same answers,
// and the program says once that they are off.
TEST_F(Compressor, WithoutItsFasterPartsTheHelperServesAndSaysSo)
{
    const QString archive = doctoredArchive(QStringLiteral("com/yahoo/platform/yui/compressor/JavaScriptIdentifier.class"));
    ASSERT_FALSE(archive.isEmpty());
    static QStringList warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
            warnings << text;
    });
    JavaScriptCompressor c(setupFor(JavaScriptCompressor::Mode::Resident, archive));
    const std::vector<QString> own = ownAnswers({kScripts.begin(), kScripts.end()});
    for (qsizetype i = 0; i < kScripts.size(); ++i)
        EXPECT_EQ(c.compress(kScripts[i]).text, own[size_t(i)]);
    // A helper started again is not reported again.
    c.Shutdown();
    EXPECT_EQ(c.compress(QStringLiteral("var again = 1;")).text, QStringLiteral("var again=1;"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(c.helperCalls(), kScripts.size() + 1);
    EXPECT_EQ(c.processCalls(), 0);
    ASSERT_EQ(warnings.size(), 1) << qPrintable(warnings.join(u'\n'));
    EXPECT_TRUE(warnings.first().contains(archive)) << qPrintable(warnings.first());
}

// A bundle whose outer function declares more names than there are short
// names of one and two letters: the helper picks its short names its own,
// faster way, and must pick exactly the ones the compressor's own way picks,
// in the outer scope (running out of two-letter names halfway) and in the
// functions inside it (which start among the three-letter ones).
TEST_F(Compressor, AScopeWithThousandsOfNamesGetsTheSameShortNames)
{
    // The compressor's own way is quadratic in the names of a scope: it takes
    // seconds for these, minutes on a loaded machine. Its answers were taken
    // once, without a limit, from "java -jar yc --type js" of the build the
    // faster parts are written for (the only one they are used with), and
    // are compared by their SHA-256.
    const struct
    {
        int names;
        const char *ownAnswer;
    } cases[] = {{3530, "ec42601b5a3f870c634b461799ae442a86c131f208a2da6b9d20db1d424f5e3e"},
                 {3700, "30b0874ce818df70fd2f8e21279dccab8a2b008cd897cff9c4069b2333a1e0bf"}};
    JavaScriptCompressor resident(setupFor(JavaScriptCompressor::Mode::Resident));
    for (const auto &c : cases) {
        // Names kept as they are ("nomunge") stand among the shortened ones.
        QString bundle = QStringLiteral("(function (global) {\n  \"name5:nomunge, global:nomunge\";\n  var ");
        for (int i = 0; i < c.names; ++i)
            bundle += QStringLiteral("%1name%2 = %2").arg(i ? ", " : "").arg(i);
        bundle += QStringLiteral(
                      ";\n  function inner(first, second) { \"second:nomunge\"; var local = first + second;\n"
                      "    function deeper(x) { return x * local + name7; }\n"
                      "    return deeper(name%1); }\n"
                      "  global.sum = inner(name0, name%2);\n})(this);\n")
                      .arg(c.names - 1)
                      .arg(c.names - 2);
        const auto fast = resident.compress(bundle);
        ASSERT_EQ(fast.outcome, Outcome::Compressed) << c.names;
        EXPECT_EQ(QCryptographicHash::hash(fast.text.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString(),
                  c.ownAnswer)
            << c.names;
        // The inner function's parameters got three-letter names.
        EXPECT_TRUE(fast.text.contains(QRegularExpression(QStringLiteral("function [A-Za-z0-9$_]+\\([A-Za-z$_][A-Za-z0-9$_]{2},"))))
            << c.names;
    }
    EXPECT_EQ(resident.helperCalls(), 2);
}

// The helper writes whole numbers its own, quicker way, and everything else
// as the compressor does: every kind of number literal must come out exactly
// as a process of the compressor's own writes it.
TEST_F(Compressor, NumbersComeOutAsTheCompressorWritesThem)
{
    const QStringList literals = {"0", "7", "65535", "65536", "4294967296", "999999999999999", "1000000000000000",
                                  "123456789012345678", "9007199254740993", "1e21", "1e3", "2.50", "0.1", ".5",
                                  "5.", "1.5e-7", "0x1F", "0XFFFFFFFFFF", "017", "1e400", "0.000001", "1e-7",
                                  "123456.789", "3.0e2"};
    QString script = QStringLiteral("var list = [");
    for (const QString &n : literals)
        script += n + QStringLiteral(", -") + n + QStringLiteral(", ");
    script += QStringLiteral("null];\nvar index = {\"terms\": [");
    for (int i = 0; i < 3000; ++i)
        script += QString::number(i * 37 % 2011) + (i % 9 ? QStringLiteral(", ") : QStringLiteral(",\n"));
    script += QStringLiteral("1]};\nwindow.data = [list, index];\n");
    const auto own = JavaScriptCompressor(setupFor(JavaScriptCompressor::Mode::PerScript)).compress(script);
    JavaScriptCompressor resident(setupFor(JavaScriptCompressor::Mode::Resident));
    const auto fast = resident.compress(script);
    ASSERT_EQ(own.outcome, Outcome::Compressed);
    ASSERT_EQ(fast.outcome, Outcome::Compressed);
    EXPECT_EQ(resident.helperCalls(), 1);
    EXPECT_EQ(fast.text, own.text);
    EXPECT_TRUE(fast.text.startsWith(QStringLiteral("var list=[0,-0,7,-7,65535,-65535,"))) << fast.text.left(80).toStdString();
}

TEST_F(Compressor, RejectedScriptFallsBackToBuiltInPasses)
{
    const QString es6 = "let double = (x) => x * 2;\nconst y = double( 4 ) ;";
    for (auto mode : {JavaScriptCompressor::Mode::Resident, JavaScriptCompressor::Mode::PerScript}) {
        JavaScriptCompressor c(setupFor(mode));
        EXPECT_EQ(c.compress(es6).outcome, Outcome::Failed);
    }
    JavaScriptCompressor::shared().configure(setupFor(JavaScriptCompressor::Mode::Resident));
    mConditions::SectionSettings withCompressor;
    withCompressor.UseCompressor = true;
    mConditions::SectionSettings builtIn;
    builtIn.UseCompressor = false;
    const QString viaCompressor = mConditions::ProcessSectionText("script", QString(), es6, false, withCompressor);
    EXPECT_EQ(viaCompressor, mConditions::ProcessSectionText("script", QString(), es6, false, builtIn));
    EXPECT_EQ(viaCompressor, "let double=(x)=> x*2;const y=double(4);");
    QString out = "untouched";
    EXPECT_FALSE(mConditions::OptimizeJSUsingYUI(es6, out));
    EXPECT_EQ(out, "untouched");
}

// The compressor writes "a < !--b" as "a<!--b", which opens a comment in a
// browser: such output is not used, the built-in passes shrink the script.
TEST_F(Compressor, OutputThatOpensAnHTMLCommentIsNotUsed)
{
    JavaScriptCompressor::shared().configure(setupFor(JavaScriptCompressor::Mode::Resident));
    mConditions::SectionSettings withCompressor;
    withCompressor.UseCompressor = true;
    mConditions::SectionSettings builtIn;
    builtIn.UseCompressor = false;
    const QString script = "var a = 3, b = 2;\nvar x = a < !--b;\n";
    ASSERT_TRUE(JavaScriptCompressor::shared().compress(script).text.contains(u"<!--"));
    const QString out = mConditions::ProcessSectionText("script", QString(), script, false, withCompressor);
    EXPECT_EQ(out, mConditions::ProcessSectionText("script", QString(), script, false, builtIn));
    EXPECT_EQ(out, "var a=3,b=2;var x=a < !--b;");
    // An opener the script has (here in a string) is the compressor's to keep.
    EXPECT_EQ(mConditions::ProcessSectionText("script", QString(), "var s = '<!--' ;\n", false, withCompressor),
              "var s=\"<!--\";");
}

TEST_F(Compressor, ScriptsKeepTheirDirectives)
{
    JavaScriptCompressor::shared().configure(setupFor(JavaScriptCompressor::Mode::Resident));
    mConditions::SectionSettings withCompressor;
    withCompressor.UseCompressor = true;
    mConditions::SectionSettings builtIn;
    builtIn.UseCompressor = false;
    auto section = [](const QString &script, const mConditions::SectionSettings &s) {
        return mConditions::ProcessSectionText("script", QString(), script, false, s);
    };
    // The compressor keeps a directive that opens the script: its output is used.
    EXPECT_EQ(section("\"use strict\";\nvar value = 1;\n", withCompressor), "\"use strict\";var value=1;");
    // It drops those of functions; without them an undeclared assignment would
    // make a global instead of failing. They are put back where they stood,
    // as the script wrote them.
    const struct
    {
        QString script;
        QString expected;
    } restored[] = {
        {"(function () {\n  'use strict';\n  total = 1;\n})();\n", "(function(){'use strict';total=1})();"},
        {"function g() {\n  \"use asm\"\n  return 1;\n}\n", "function g(){\"use asm\";return 1};"},
        // Of two it drops the first only.
        {"function q() { 'use strict'; 'use asm'; return 1; }", "function q(){'use strict';\"use asm\";return 1};"},
        // A library's factory: one in each function, two in the second.
        {"( function( factory ) {\n\t\"use strict\";\n\tif ( typeof define === \"function\" ) {\n"
         "\t\tdefine( [ \"jquery\" ], factory );\n\t} else {\n\t\tfactory( jQuery );\n\t}\n"
         "} )( function( $ ) {\n\t\"use strict\";\n\t'use asm';\n\tvar version = $.ui = \"1.13\";\n"
         "\treturn version;\n} );\n",
         "(function(a){\"use strict\";if(typeof define===\"function\"){define([\"jquery\"],a)}else{a(jQuery)}})"
         "(function(b){\"use strict\";\"use asm\";var a=b.ui=\"1.13\";return a});"},
    };
    for (const auto &c : restored) {
        const QString out = section(c.script, withCompressor);
        EXPECT_EQ(out, c.expected) << qPrintable(c.script);
        EXPECT_LE(out.size(), section(c.script, builtIn).size());
    }
    // Where the compressor cannot run, or would turn a string that is no
    // directive into one (the ";" before it ends the prologue, and the
    // compressor drops the ";"), the built-in passes keep the script as it
    // was meant.
    for (const QString &script : {QStringLiteral("var f = () => { \"use strict\"; undeclared = 2; };\n"),
                                  QStringLiteral(";\"use strict\";\nundeclared = 1;\n")}) {
        const QString out = section(script, withCompressor);
        EXPECT_EQ(out, section(script, builtIn)) << qPrintable(script);
        EXPECT_TRUE(out.contains(QStringLiteral("use strict")));
    }
    EXPECT_EQ(section(";\"use strict\";\nundeclared = 1;\n", withCompressor), ";\"use strict\";undeclared=1;");
    // In a function it drops such a string with the ";": the function stays
    // sloppy, and its output stands.
    EXPECT_EQ(section("function h() {\n  ;\n  'use strict';\n  undeclared = 3;\n}\n", withCompressor),
              "function h(){undeclared=3};");
    // A string statement later in a function is no directive: the compressor's
    // output stands, and object keys are no statements at all.
    EXPECT_EQ(section("function f() { var x = 1; 'no directive'; return x; }\nvar o = {'k': 1};\n", withCompressor),
              "function f(){var a=1;\"no directive\";return a}var o={k:1};");
}

// What node reports for each script: what it logged (a function may say
// whether it runs in strict mode), the lines joined by " / ", or the error
// that stopped it. Empty when node cannot run.
QStringList nodeReports(const QStringList &scripts)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return {};
    const QString folder = testenv::makeDir(QStringLiteral("node"));
    QJsonArray list;
    for (const QString &s : scripts)
        list.append(s);
    const QString input = testenv::writeFile(folder + "/scripts.json", QJsonDocument(list).toJson());
    const QString runner = testenv::writeFile(folder + "/run.js", R"(
const vm = require('vm');
const scripts = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
console.log(JSON.stringify(scripts.map((source) => {
  const lines = [];
  try { vm.runInNewContext(source, { log: (s) => lines.push(s) }); } catch (e) { lines.push('error: ' + e.message); }
  return lines.join(' / ');
})));
)");
    QProcess p;
    p.start(node, {runner, input});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return {};
    QStringList reports;
    for (const QJsonValue v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        reports << v.toString();
    return reports;
}

// The probes node's report is made of. PLAIN(f) in a function called
// plainly: "this" is undefined only in strict mode. TRY(f) anywhere: an
// assignment to an undeclared name fails only in strict mode.
QString probed(QString script)
{
    static const QRegularExpression plain(QStringLiteral("PLAIN\\((\\w+)\\)"));
    static const QRegularExpression tried(QStringLiteral("TRY\\((\\w+)\\)"));
    script.replace(plain, QStringLiteral("log(\"\\1: \" + (this === undefined ? \"strict\" : \"sloppy\"));"));
    script.replace(tried, QStringLiteral("try { p_\\1 = 1; log(\"\\1: sloppy\"); } catch (e) { log(\"\\1: strict\"); }"));
    return script;
}

// The compressor drops the directives that open functions; they are put back
// only into the same function, whatever braces it removed around blocks or
// added around single statements. Node runs the script and its output: each
// function must run in strict mode in both or in neither.
TEST_F(Compressor, EveryFunctionKeepsItsStrictness)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    JavaScriptCompressor::shared().configure(setupFor(JavaScriptCompressor::Mode::Resident));
    mConditions::SectionSettings withCompressor;
    withCompressor.UseCompressor = true;
    mConditions::SectionSettings builtIn;
    builtIn.UseCompressor = false;
    const struct
    {
        const char *script;
        const char *strictness;  // as node reports it for the script
        bool repaired;           // the compressor's output is used, its directives put back
    } cases[] = {
        // A case block loses its braces before the function, an "if" gains
        // them after it.
        {"var x = 1, y = 0;\n"
         "function before() { switch (x) { case 1: { y = 2; } } PLAIN(before) }\n"
         "function api() { \"use strict\"; PLAIN(api) }\n"
         "function next() { PLAIN(next) if (y) y = 4; }\n"
         "before(); api(); next();\n",
         "before: sloppy / api: strict / next: sloppy", true},
        // An "if" gains braces before the first function, a bare block loses
        // them in a later one.
        {"var x = 1, y = 0;\nif (x) y = 1;\n"
         "function first() { 'use strict'; PLAIN(first) }\n"
         "function second() { { y = 2; } PLAIN(second) }\n"
         "first(); second();\n",
         "first: strict / second: sloppy", true},
        // In the strict function itself: a case block and a bare block lose
        // their braces, an "if" after it gains them.
        {"var x = 1, y = 0;\n"
         "function api() {\n  'use strict';\n  switch (x) { case 1: { y = 1; } default: { y = 0; } }\n  PLAIN(api)\n}\n"
         "function after() { if (y) y = 2; if (x) y = 3; PLAIN(after) }\n"
         "api(); after();\n",
         "api: strict / after: sloppy", true},
        // Nested: the inner function inherits strict mode, a sibling does not.
        {"var x = 1;\n"
         "function outer() {\n  \"use strict\";\n  function inner() { if (x) x = 2; PLAIN(inner) }\n"
         "  inner();\n  PLAIN(outer)\n}\n"
         "function sibling() { { x = 3; } PLAIN(sibling) }\n"
         "outer(); sibling();\n",
         "inner: strict / outer: strict / sibling: sloppy", true},
        // A function expression called at once, then a later strict one.
        {"var x = 0;\n(function (w) { if (w) x = 1; PLAIN(first) })(1);\n"
         "(function () { switch (x) { case 1: { x = 2; } } })();\n"
         "(function () { 'use strict'; 'use asm'; PLAIN(third) })();\n"
         "(function () { if (x) x = 3; PLAIN(fourth) })();\n",
         "first: sloppy / third: strict / fourth: sloppy", true},
        // Getters and setters are functions too.
        {"var o = {\n  get v() { 'use strict'; TRY(getter) return 1; },\n"
         "  set v(a) { if (a) { TRY(setter) } }\n};\n"
         "function f() { if (o.v) o.v = 2; PLAIN(f) }\nf();\n",
         "getter: strict / setter: sloppy / f: sloppy", true},
        // A directive without its semicolon, a comment after it; a string
        // that "instanceof" on the next line goes on from is none.
        {"function api() {\n  'use strict' // strict mode\n  PLAIN(api)\n}\n"
         "function test() {\n  'use strict'\n  instanceof Object;\n  PLAIN(test)\n}\n"
         "api(); test();\n",
         "api: strict / test: sloppy", true},
        // Arrows and class methods: the compressor does not read them, the
        // built-in passes keep them as they are meant.
        {"var f = (a) => { 'use strict'; TRY(arrow) };\nvar g = b => { { TRY(bare) } };\n"
         "class C { m() { TRY(method) } }\nf(1); g(2); new C().m();\n",
         "arrow: strict / bare: sloppy / method: strict", false},
    };
    QStringList scripts;
    for (const auto &c : cases) {
        const QString script = probed(QString::fromUtf8(c.script));
        const QString out = mConditions::ProcessSectionText("script", QString(), script, false, withCompressor);
        ASSERT_FALSE(out.isEmpty());
        scripts << script << out;
        // The compressor's output with its directives put back, or the
        // built-in passes' output.
        const QString passes = mConditions::ProcessSectionText("script", QString(), script, false, builtIn);
        EXPECT_EQ(out != passes, c.repaired) << c.script << "\n" << out.toStdString();
    }
    const QStringList reports = nodeReports(scripts);
    ASSERT_EQ(reports.size(), scripts.size()) << "node did not run";
    for (qsizetype i = 0; i < scripts.size(); i += 2) {
        EXPECT_EQ(reports[i].toStdString(), cases[i / 2].strictness) << scripts[i].toStdString();
        EXPECT_EQ(reports[i + 1], reports[i]) << scripts[i + 1].toStdString();
    }
}

// A script that reports what it does through log (its functions may report
// their strictness: see probed), and what node reports for it.
struct NodeCase
{
    std::string what;
    QString script;
    std::string report;      // as node reports it for the script
    bool compressed = true;  // the compressor's output is used, not the built-in passes'
};

// Runs each script as a script file and as a page's inline script, with the
// compressor (set up as given) and without: each must report what the script
// reports.
void expectReportedAlikeEveryWay(const std::vector<NodeCase> &cases,
                                 const JavaScriptCompressor::Setup &setup = setupFor(JavaScriptCompressor::Mode::Resident))
{
    JavaScriptCompressor::shared().configure(setup);
    pagetest::loadRules();
    pagetest::setDefaultSwitches();
    const bool javaInstalled = App::instance().JavaInstalled;
    const auto asFile = [](const QString &script, bool compressor) {
        mConditions::SectionSettings s;
        s.UseCompressor = compressor;
        return mConditions::ProcessSectionText("script", QString(), script, false, s);
    };
    // A page reads whether to use the compressor from the application.
    const auto inPage = [](const QString &script, bool compressor) {
        App::instance().JavaInstalled = compressor;
        const QString page = HTMLPageParser().ParseString("<p>a</p>\n<script>\n" + script + "</script>\n");
        const qsizetype start = page.indexOf(u"<script>");
        const qsizetype end = page.lastIndexOf(u"</script>");
        return start < 0 || end < start ? QString() : page.mid(start + 8, end - start - 8);
    };
    const char *const ways[] = {"the script", "a file, compressor on", "a file, compressor off",
                                "a page, compressor on", "a page, compressor off"};
    constexpr int kWays = int(std::size(ways));
    QStringList scripts;
    for (const NodeCase &c : cases) {
        const QString script = probed(c.script);
        scripts << script << asFile(script, true) << asFile(script, false) << inPage(script, true)
                << inPage(script, false);
        EXPECT_EQ(scripts[scripts.size() - 4] != scripts[scripts.size() - 3], c.compressed) << c.what;
    }
    App::instance().JavaInstalled = javaInstalled;
    const QStringList reports = nodeReports(scripts);
    ASSERT_EQ(reports.size(), scripts.size()) << "node did not run";
    for (qsizetype i = 0; i < scripts.size(); ++i)
        EXPECT_EQ(reports[i].toStdString(), cases[size_t(i / kWays)].report)
            << cases[size_t(i / kWays)].what << ", " << ways[i % kWays] << ":\n" << scripts[i].toStdString();
}

// Whether a string statement is a directive depends on how its line ends
// and on what the next line starts with, by the rules of automatic
// semicolons: any line end (LF, CR, CR LF, U+2028, U+2029) ends it unless the
// next line goes on with it, and "!" (but "!=" and "!=="), "++" and "--" do
// not.
TEST_F(Compressor, EveryFunctionKeepsItsStrictnessWhateverEndsTheDirectiveLine)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    expectReportedAlikeEveryWay({
        {"the next line starts with !",
         "var n = 0;\nfunction bang() {\n  'use strict'\n  !function () { PLAIN(inner) }();\n  PLAIN(bang)\n}\n"
         "function after() { if (n) n = 2; PLAIN(after) }\nbang(); after();\n",
         "inner: strict / bang: strict / after: sloppy"},
        {"the next line starts with ++ or --",
         "var n = 0;\nfunction up() {\n  \"use strict\"\n  ++n\n  PLAIN(up)\n}\n"
         "function down() {\n  \"use strict\"\n  --n\n  PLAIN(down)\n}\nup(); down();\n",
         "up: strict / down: strict"},
        {"lines ended by CR",
         "var b = 1;\rfunction cr() {\r  'use strict'\r  PLAIN(cr)\r}\r"
         "function noted() {\r  'use strict' // strict mode\r  PLAIN(noted)\r}\r"
         "function compared() {\r  'use strict'\r  != b;\r  PLAIN(compared)\r}\rcr(); noted(); compared();\r",
         "cr: strict / noted: strict / compared: sloppy"},
        {"lines ended by CR LF",
         "function crlf() {\r\n  'use strict'\r\n  PLAIN(crlf)\r\n}\r\n"
         "function after() { { PLAIN(after) } }\r\ncrlf(); after();\r\n",
         "crlf: strict / after: sloppy"},
        {"lines ended by U+2028 and U+2029",
         "function ls() {\u2028  'use strict'\u2028  PLAIN(ls)\u2028}\u2028"
         "function ps() {\u2029  \"use strict\"\u2029  PLAIN(ps)\u2029}\u2029"
         "function after() { { PLAIN(after) } }\nls(); ps(); after();\n",
         "ls: strict / ps: strict / after: sloppy"},
        // A line separator inside a string is part of the string.
        {"U+2028 inside a string",
         "function str() {\n  'use strict'\n  var s = 'a\u2028 b';\n  if (s.length === 4) PLAIN(str)\n}\nstr();\n",
         "str: strict", false},  // the compressor rejects the script
        // "<!--", and "-->" at the start of a line, make the rest of the
        // line a comment in a page's script.
        {"an HTML-like comment on the next line",
         "function open() {\n  'use strict'\n  <!-- strict mode\n  PLAIN(open)\n}\n"
         "function close() {\n  'use strict'\n  --> strict mode\n  PLAIN(close)\n}\nopen(); close();\n",
         "open: strict / close: strict"},
        // The next line goes on with the string: no directive.
        {"the string compared, added to and looked into on the next line",
         "var b = 1;\nfunction ne() {\n  'use strict'\n  != b;\n  PLAIN(ne)\n}\n"
         "function plus() {\n  'use strict'\n  + b;\n  PLAIN(plus)\n}\n"
         "function len() {\n  'use strict'\n  .length;\n  PLAIN(len)\n}\nne(); plus(); len();\n",
         "ne: sloppy / plus: sloppy / len: sloppy"},
    });
}

// JavaScript's white space is more than ASCII's: U+00A0, U+FEFF and every
// space separator of Unicode too. Beside a directive (before it, before or
// after its ";", or before its line end) the statement is the same. And a
// number may start with a dot: "'use strict'" and ".5" on the next line are
// two statements.
TEST_F(Compressor, EveryFunctionKeepsItsStrictnessWhateverSpaceStandsBesideTheDirective)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    const char16_t spaces[] = {0x00A0, 0xFEFF, 0x1680, 0x2000, 0x2003, 0x200A, 0x202F, 0x205F, 0x3000};
    std::vector<NodeCase> cases;
    for (const char16_t space : spaces) {
        const QString s(QChar{space});
        cases.push_back({QStringLiteral("U+%1").arg(uint(space), 4, 16, QLatin1Char('0')).toUpper().toStdString(),
                         "function before() {" + s + "'use strict'; PLAIN(before) }\n"
                         "function semicolon() { 'use strict'" + s + "; PLAIN(semicolon) }\n"
                         "function after() { \"use strict\";" + s + "PLAIN(after) }\n"
                         "function lineEnd() {\n  'use strict'" + s + "\n  PLAIN(lineEnd)\n}\n"
                         "function sloppy() { { PLAIN(sloppy) }" + s + "}\n"
                         "before(); semicolon(); after(); lineEnd(); sloppy();\n",
                         "before: strict / semicolon: strict / after: strict / lineEnd: strict / sloppy: sloppy"});
    }
    cases.push_back({"a number with a leading dot on the next line",
                     "function half() {\n  'use strict'\n  .5\n  PLAIN(half)\n}\n"
                     "function fixed() {\n  \"use strict\"\r  .5.toFixed()\r  PLAIN(fixed)\n}\n"
                     "function member() {\n  'use strict'\n  .length\n  PLAIN(member)\n}\nhalf(); fixed(); member();\n",
                     "half: strict / fixed: strict / member: sloppy"});
    expectReportedAlikeEveryWay(cases);
}

// The compressor writes "50..toString()", "1e1.toString()" and
// ".5e1.toFixed()" with an integer right before the dot, "50.toString()",
// which a browser reads as the number "50." and then a name: the whole script
// fails. Such output is not used; a fraction before a member, or digits
// before a dot in a string, are sound and the compressor's output stands.
TEST_F(Compressor, OutputThatWritesAnIntegerBeforeAMemberIsNotUsed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    JavaScriptCompressor::shared().configure(setupFor(JavaScriptCompressor::Mode::Resident));
    const auto section = [](const QString &script, bool compressor) {
        mConditions::SectionSettings s;
        s.UseCompressor = compressor;
        return mConditions::ProcessSectionText("script", QString(), script, false, s);
    };
    const QString broken = "var w = 50..toString();\nvar x = .5e1.toFixed(1);\nvar y = 1e1.toString(16);\n"
                           "log(w + ' ' + x + ' ' + y);\n";
    ASSERT_TRUE(JavaScriptCompressor::shared().compress(broken).text.contains(u"50.toString()"));
    const QString out = section(broken, true);
    EXPECT_EQ(out, section(broken, false));
    const QString sound = "var d3 = {v: 2}, z = 1.5.toFixed(1), s = 'v1.x';\nlog(z + ' ' + s + ' ' + d3.v);\n";
    const QString kept = section(sound, true);
    EXPECT_EQ(kept, "var d3={v:2},z=1.5.toFixed(1),s=\"v1.x\";log(z+\" \"+s+\" \"+d3.v);");
    EXPECT_EQ(nodeReports({broken, out, sound, kept}),
              QStringList({"50 5.0 a", "50 5.0 a", "1.5 v1.x 2", "1.5 v1.x 2"}));
}

// Scripts the compressor made into other programs, and scripts whose "/" the
// program's own lexer read wrongly (the built-in passes then changed a
// string, joined a line to a comment, or lost a directive): every one prints
// what its source prints, with the compressor and without, as a file and in
// a page. The compressor's output stands only where it is the same program.
TEST_F(Compressor, EveryScriptDoesWhatItsSourceDoes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    expectReportedAlikeEveryWay({
        // A datepicker's names: Persian "Tuesday" with its zero-width
        // non-joiner, Malayalam with zero-width joiners, Khmer with a
        // zero-width space; a family emoji; and every other format character.
        {"format characters in strings and regular expressions",
         "var names = [\"\u0633\u0647\u200C\u0634\u0646\u0628\u0647\", "
         "\"\u0D2E\u0D3E\u0D30\u0D4D\u200D\u0D1A\u0D4D\u0D1A\u0D4D\", \"\u1781\u17D2\u1798\u17C2\u1794\u200B\u179A\", "
         "\"\U0001F468\u200D\U0001F469\u200D\U0001F467\"];\n"
         "var marks = \"\u00AD\u061C\u180E\u200B\u200C\u200D\u200E\u200F\u202A\u202E\u2060\u2066\uFEFF\uFFF9\";\n"
         "log(names.map(function (n) { return n.length; }).join(\",\") + \" \" + marks.length + \" \" + "
         "/a\u200Cb/.test(\"a\u200Cb\"));\n",
         "7,9,7,8 14 true", false},
        {"format characters in names",
         "(function () { var a\u200Db = 1, ab = 2; log(a\u200Db + \" \" + ab); })();\n"
         "try { (function () { throw\uFEFF0 })(); } catch (e) { log(\"thrown \" + e); }\n"
         "var\uFEFFx = 5; log(x);\n",
         "1 2 / thrown 0 / 5", false},
        {"a let declaration without its semicolon", "let a = 1\nlog(a)\nvar b = 0\nlet c\nb = 1\nlog(b + \" \" + c)\n",
         "1 / 1 undefined", false},
        {"signs, a division and a regular expression side by side",
         "var b = 5, x = - -b, a = 6;\nlog(x + \" \" + b + \" \" + (- -1) + \" \" + (+ +\"3\") + \" \" + (a / /xy/.source.length));\n",
         "5 5 1 3 3", false},
        {"a labelled empty statement", "if (1) a: ;\nlog(\"after\");\n", "after", false},
        {"a declaration with a pattern, then another",
         "var [a] = [1], b = 2;\nvar s = [3], t = 4;\nvar [p] = s, q = t;\nlog(a + \" \" + b + \" \" + p + \" \" + q);\n",
         "1 2 3 4", false},
        {"a number too large for a double",
         "\"use strict\";\nfunction f(Infinity) { return 2e308; }\nlog(String(delete 2e308) + \" \" + f(1));\n",
         "true Infinity", false},
        {"a division after an object literal, then a number before a member",
         "var o = {} / 2, s = 50..toString(), r = /x/;\nlog(s + \" \" + r.source);\n", "50 x", false},
        {"a division after an object literal, then a directive",
         "var o = {} / 2; function f() { \"use strict\"; return !this } var r = 1 / 4;\nlog(f() + \" \" + r);\n",
         "true 0.25"},
        {"a division after an object literal or a function expression, then a string",
         "var o = {} / 2, s = \"a/  b  +  c\";\nvar f = function () {} / 2, t = \"a/  b  +  c\";\nlog(s + \"|\" + t);\n",
         "a/  b  +  c|a/  b  +  c"},
        {"a regular expression after a block", "if (true) {} /\"/.test('\"') && log(\"block\");\n", "block"},
        {"a division after a keyword used as a name",
         "var o = {in: 8, return: 4, do: 2};\nvar s = o.in / 2 + \"a/  b  +  c\", t = o.return / 2 + \"a/  b  +  c\", "
         "u = o.do / 2 + \"a/  b  +  c\";\nlog(s + \"|\" + t + \"|\" + u);\n"
         "x = o.in /2//c\n;log(x);\n",
         "4a/  b  +  c|2a/  b  +  c|1a/  b  +  c / 4", false},
        {"of, await and yield as names",
         "var of = 6, await = 4, yield = 2;\nvar s = of / 2 + \"a/  b  +  c\", t = await / 2 + \"a/  b  +  c\", "
         "u = yield / 2 + \"a/  b  +  c\";\nlog(s + \"|\" + t + \"|\" + u);\n",
         "3a/  b  +  c|2a/  b  +  c|1a/  b  +  c", false},
        {"a regular expression after a prefix increment, a division after a postfix one",
         "var n = 4, a = [++/a^/g.lastIndex, \"/  b  +  c\"];\nvar m = n++ / 2 + \"a/  b  +  c\";\nlog(a[1] + \"|\" + m);\n",
         "/  b  +  c|2a/  b  +  c"},
        {"a regular expression after extends",
         "var B = class extends /\"/.constructor {}, s = \"a/  b  +  c\";\nlog(s + \" \" + new B(\"q\").test(\"q\"));\n",
         "a/  b  +  c true", false},
    });
}

// The compressor takes a catch clause's parameter for a variable of its whole
// function: a name read in the function, outside the clause, is renamed with
// it, and then means another variable (minified jQuery 3.4 to 3.7 call their
// ready callbacks so, and Doxygen's pages lost their menus). Such output is
// not used.
TEST_F(Compressor, EveryNameKeepsItsCatchClausesScope)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    expectReportedAlikeEveryWay({
        {"a call of the outer function's variable inside a catch clause's function (jQuery's ready)",
         "var ready = (function () {\n  var e = function () { log(\"callback ran\"); };\n"
         "  return function () { try { e() } catch (e) { log(\"caught \" + e.name) } };\n})();\nready();\n",
         "callback ran", false},
        {"a global read after a catch clause of its name",
         "var e = \"global\"; function f() { try { throw 1; } catch (e) { e++; } return e; } log(f());\n", "global",
         false},
        {"a global assigned after a catch clause of its name",
         "var err = \"unset\";\nfunction f() { try { missing() } catch (err) {} err = \"set\" }\nf(); log(err);\n", "set",
         false},
        {"an outer function's variable read after a catch clause of its name",
         "function f() { var e = \"outer\"; return function () { try { missing() } catch (e) {} return e } }\n"
         "log(f()());\n",
         "outer", false},
        {"a global assigned in the try block",
         "var e = 0;\nfunction f() { try { e = 1; missing() } catch (e) {} }\nf(); log(e);\n", "1", false},
    });
}

// "arguments" is every function's own object: the compressor renames a
// declaration of that name (a variable, a parameter, a function, a catch
// parameter, a const, a function expression's name) with what reads it, in
// functions within too, which then read the outer variable in place of their
// own object. Such output is not used; where nothing declares "arguments",
// or a let keeps its name, the output stands.
TEST_F(Compressor, ArgumentsIsEveryFunctionsOwn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    expectReportedAlikeEveryWay({
        {"a variable named arguments, read by a function declared before it",
         "function f() { var g = function () { return arguments[0] }; var arguments = \"local\"; return g(\"own\") }\n"
         "log(f());\n",
         "own", false},
        {"a variable named arguments declared without a value",
         "function f() { var arguments; return arguments[0] }\nlog(f(\"own\"));\n", "own", false},
        {"a function expression named arguments",
         "function f() { var h = function arguments() { return typeof arguments }; return h() }\nlog(f());\n", "object",
         false},
        {"a parameter named arguments",
         "function f(arguments) { var g = function () { return arguments[0] }; return g(\"own\") + \" \" + arguments }\n"
         "log(f(\"param\"));\n",
         "own param", false},
        {"a function declared as arguments",
         "function f() { function arguments() {} var g = function () { return arguments[0] };\n"
         "  return g(\"own\") + \" \" + typeof arguments }\nlog(f());\n",
         "own function", false},
        {"a catch parameter named arguments",
         "function f() {\n  try { throw \"caught\" } catch (arguments) {\n"
         "    return (function () { return arguments[0] })(\"own\") + \" \" + arguments\n  }\n}\nlog(f());\n",
         "own caught", false},
        {"a const named arguments",
         "function f() { const arguments = \"local\"; var g = function () { return arguments[0] };\n"
         "  return g(\"own\") + \" \" + arguments }\nlog(f());\n",
         "own local", false},
        {"a let named arguments",
         "function f() { let arguments = \"local\"; var g = function () { return arguments[0] };\n"
         "  return g(\"own\") + \" \" + arguments }\nlog(f());\n",
         "own local"},
        {"arguments that nothing declares, read in a function within",
         "function f() { var g = function () { return arguments.length }; return g(1, 2) + \" \" + arguments.length }\n"
         "log(f());\n",
         "2 0"},
    });
}

// Outputs kept on disk that rename names across JavaScript's scopes, as the
// compressor does not write them today but another build, or a doctored
// folder, could: names a with statement or a direct eval reads, a shorthand
// property's, an async method's, a default's, a block's and a loop head's,
// a strict block's function's, a block's "arguments", a local's renamed to
// "arguments". None is used, as a file or as a page's script.
TEST_F(Compressor, AKeptOutputThatRenamesAcrossScopesIsNotUsed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    JavaScriptCompressor::Setup setup = setupFor(JavaScriptCompressor::Mode::Resident);
    setup.cacheFolder = testenv::home() + "/cache/compressed-scripts";
    const struct
    {
        const char *what;
        QString script;
        QString kept;  // the output planted in the folder
        std::string report;
    } cases[] = {
        {"a local read in a with statement",
         "function f(o) { var x = \"local\"; with (o) { return x } }\nlog(f({}) + \" \" + f({x: \"property\"}));",
         "function f(a){var b=\"local\";with(a){return b}}log(f({})+\" \"+f({x:\"property\"}));", "local property"},
        {"a local read by a direct eval", "function f() { var x = \"local\"; return eval(\"x\") }\nlog(f());",
         "function f(){var a=\"local\";return eval(\"x\")}log(f());", "local"},
        {"a local of the function around a direct eval",
         "function f() { var x = \"outer\"; return function () { return eval(\"x\") } }\nlog(f()());",
         "function f(){var a=\"outer\";return function(){return eval(\"x\")}}log(f()());", "outer"},
        {"a shorthand property", "function f(x) { return {x} }\nlog(JSON.stringify(f(1)));",
         "function f(a){return{a}}log(JSON.stringify(f(1)));", "{\"x\":1}"},
        {"an async method's name", "function f(m) { return { async m() {} } }\nlog(Object.keys(f(1)).join());",
         "function f(a){return{async a(){}}}log(Object.keys(f(1)).join());", "m"},
        {"a default read from outside",
         "var x = \"outer\";\nfunction f(a = x) { var x = \"body\"; return a }\nlog(f());",
         "var x=\"outer\";function f(a=b){var b=\"body\";return a}log(f());", "outer"},
        {"a block's let", "var x = \"global\";\nfunction f() { { let x = \"block\"; } return x }\nlog(f());",
         "var x=\"global\";function f(){{let a=\"block\"}return a}log(f());", "global"},
        {"a loop head's let", "var i = \"global\";\nfunction f() { for (let i = 0; i < 2; i++) ; return i }\nlog(f());",
         "var i=\"global\";function f(){for(let a=0;a<2;a++){}return a}log(f());", "global"},
        {"a strict block's function",
         "\"use strict\";\nvar g = \"global\";\nfunction f() { { function g() {} } return typeof g }\nlog(f());",
         "\"use strict\";var g=\"global\";function f(){{function a(){}}return typeof a}log(f());", "string"},
        {"a block's let named arguments, read by a function in the block",
         "function f() { { let arguments = \"block\"; var g = function () { return arguments[0] } } return g(\"own\") }\n"
         "log(f());",
         "function f(){{let a=\"block\";var g=function(){return a[0]}}return g(\"own\")}log(f());", "own"},
        {"a local renamed to arguments, read by a function within",
         "function f(a) { return function () { return a } }\nlog(f(\"outer\")(\"own\"));",
         "function f(arguments){return function(){return arguments}}log(f(\"outer\")(\"own\"));", "outer"},
    };
    JavaScriptCompressor::shared().configure(setup);
    std::vector<QByteArray> keys;
    for (const auto &c : cases) {
        keys.push_back(JavaScriptCompressor::shared().compress(c.script).key);
        ASSERT_FALSE(keys.back().isEmpty()) << c.what;
    }
    JavaScriptCompressor::shared().configure(setup);  // its answers are on disk now
    CompressedScriptCache folder(setup.cacheFolder);
    std::vector<NodeCase> kept;
    QStringList planted;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        ASSERT_TRUE(folder.store(keys[i], {CompressedScriptCache::Kind::Compressed, c.kept.toUtf8()})) << c.what;
        kept.push_back({c.what, c.script, c.report, false});
        planted << c.kept;
    }
    // Each planted output is another program.
    const QStringList reports = nodeReports(planted);
    ASSERT_EQ(reports.size(), planted.size()) << "node did not run";
    for (qsizetype i = 0; i < planted.size(); ++i)
        EXPECT_NE(reports[i].toStdString(), cases[i].report) << cases[i].what;
    // A later session reads them from the folder, and uses none.
    expectReportedAlikeEveryWay(kept, setup);
    EXPECT_EQ(JavaScriptCompressor::shared().diskHits(), int(std::size(cases)));
    EXPECT_EQ(JavaScriptCompressor::shared().helperCalls(), 0);
}

// An output kept on disk from an earlier session passes the same check as a
// new one: one that is another program is not used.
TEST_F(Compressor, AnOutputKeptFromAnEarlierSessionIsCheckedToo)
{
    JavaScriptCompressor::Setup setup = setupFor(JavaScriptCompressor::Mode::Resident);
    setup.cacheFolder = testenv::home() + "/cache/compressed-scripts";
    const QString script = "var x = - -b;";
    JavaScriptCompressor::shared().configure(setup);
    ASSERT_EQ(JavaScriptCompressor::shared().compress(script).text, "var x=--b;");
    JavaScriptCompressor::shared().configure(setup);  // a later session: nothing in memory
    mConditions::SectionSettings s;
    s.UseCompressor = true;
    EXPECT_EQ(mConditions::ProcessSectionText("script", QString(), script, false, s), "var x=- -b;");
    EXPECT_EQ(JavaScriptCompressor::shared().diskHits(), 1);
    EXPECT_EQ(JavaScriptCompressor::shared().helperCalls(), 0);
}

// What the check finds of an output is kept with the answer for the session
// (a script on every page is checked once) and gives the same text as the
// first time: the output, the output with its directives put back, or the
// built-in passes' text. A later session judges the output again.
TEST_F(Compressor, WhatTheCheckFoundHoldsForTheSessionOnly)
{
    JavaScriptCompressor::Setup setup = setupFor(JavaScriptCompressor::Mode::Resident);
    setup.cacheFolder = testenv::home() + "/cache/compressed-scripts";
    JavaScriptCompressor &compressor = JavaScriptCompressor::shared();
    compressor.configure(setup);
    mConditions::SectionSettings s;
    s.UseCompressor = true;
    const struct
    {
        QString script;
        QString expected;
        JavaScriptCompressor::Check check;
    } cases[] = {
        // Written as a page's script reaches the compressor: without the
        // blanks around it.
        {"var total = 0;\nfunction add(n) { total += n; }", "var total=0;function add(a){total+=a};",
         JavaScriptCompressor::Check::Usable},
        {"(function () {\n  'use strict';\n  total = 1;\n})();", "(function(){'use strict';total=1})();",
         JavaScriptCompressor::Check::Usable},
        {"var x = - -b;", "var x=- -b;", JavaScriptCompressor::Check::Refused},
    };
    for (int session = 0; session < 2; ++session) {
        if (session > 0)
            compressor.configure(setup);  // a later session: the answers come from disk
        for (const auto &c : cases) {
            EXPECT_EQ(compressor.compress(c.script).check, JavaScriptCompressor::Check::NotYet) << qPrintable(c.script);
            for (int time = 0; time < 2; ++time)
                EXPECT_EQ(mConditions::ProcessSectionText("script", QString(), c.script, false, s), c.expected)
                    << qPrintable(c.script);
            EXPECT_EQ(compressor.compress(c.script).check, c.check) << qPrintable(c.script);
        }
    }
    EXPECT_EQ(compressor.diskHits(), 3);
    EXPECT_EQ(compressor.helperCalls(), 0);
}

// Output that writes a number before a member so that it reads ("1e+21"
// then ".toString") is the compressor's to keep.
TEST_F(Compressor, AnExponentBeforeAMemberStands)
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "node is not installed";
    expectReportedAlikeEveryWay({{"an exponent before a member",
                                  "var a = 1e21.toString(), b = 1e-7.toString();\nlog(a + \" \" + b);\n",
                                  "1e+21 1e-7"}});
}

TEST_F(Compressor, LongerOutputIsNotTaken)
{
    // The compressor adds a semicolon to a bare expression.
    JavaScriptCompressor::shared().configure(setupFor(JavaScriptCompressor::Mode::Resident));
    EXPECT_EQ(JavaScriptCompressor::shared().compress("x").outcome, Outcome::NotSmaller);
    QString out;
    EXPECT_TRUE(mConditions::OptimizeJSUsingYUI("x", out));
    EXPECT_EQ(out, "x");
    mConditions::SectionSettings s;
    s.UseCompressor = true;
    EXPECT_EQ(mConditions::ProcessSectionText("script", QString(), " x ", false, s), "x");
    // The compressor's own output is used as it is, without the built-in passes.
    EXPECT_EQ(mConditions::ProcessSectionText("script", QString(), "var s = 'a' + ' = b';", false, s),
              "var s=\"a = b\";");
}

TEST_F(Compressor, PathsWithBlanksAndQuotes)
{
    const QString odd = testenv::makeDir("it's a \"strange\" folder $HOME;`x`");
    const QString jar = odd + "/y c.jar";
    const QString helper = odd + "/the helper's.jar";
    ASSERT_TRUE(QFile::copy(compressorJar(), jar));
    ASSERT_TRUE(QFile::copy(resourcesFolder() + "/resident-compressor.jar", helper));
    const QString script = kScripts.first();
    for (auto mode : {JavaScriptCompressor::Mode::Resident, JavaScriptCompressor::Mode::PerScript}) {
        JavaScriptCompressor c(setupFor(mode, jar, helper, odd));
        const auto r = c.compress(script);
        EXPECT_EQ(r.outcome, Outcome::Compressed);
        EXPECT_TRUE(r.text.startsWith("var total=0;function add("));
        if (mode == JavaScriptCompressor::Mode::Resident)
            EXPECT_EQ(c.helperCalls(), 1);
        else
            EXPECT_EQ(c.processCalls(), 1);
    }
    // Per-script files are not left behind.
    EXPECT_TRUE(QDir(odd).entryList({"*.js"}, QDir::Files).isEmpty());
}

TEST_F(Compressor, HelperThatCannotStartFallsBackToProcesses)
{
    JavaScriptCompressor c(setupFor(JavaScriptCompressor::Mode::Resident, compressorJar(),
                                    testenv::home() + "/missing-helper.jar"));
    const auto r = c.compress(kScripts.first());
    EXPECT_EQ(r.outcome, Outcome::Compressed);
    EXPECT_EQ(c.helperCalls(), 0);
    EXPECT_EQ(c.processCalls(), 1);

    JavaScriptCompressor none(setupFor(JavaScriptCompressor::Mode::Resident, testenv::home() + "/missing.jar",
                                       testenv::home() + "/missing-helper.jar"));
    EXPECT_EQ(none.compress(kScripts.first()).outcome, Outcome::Failed);
}

TEST_F(Compressor, CachesByContentUntilCleared)
{
    JavaScriptCompressor c(setupFor(JavaScriptCompressor::Mode::Resident));
    const auto first = c.compress(kScripts.first());
    const auto again = c.compress(kScripts.first());
    EXPECT_EQ(first.text, again.text);
    EXPECT_EQ(c.helperCalls(), 1);
    c.ClearCache();
    c.compress(kScripts.first());
    EXPECT_EQ(c.helperCalls(), 2);
}

TEST_F(Compressor, TheCacheKnowsTheCommandAndOutlivesTheHelpers)
{
    JavaScriptCompressor c(setupFor(JavaScriptCompressor::Mode::Resident));
    const auto first = c.compress(kScripts.first());
    ASSERT_EQ(first.outcome, Outcome::Compressed);
    // A later run after the helpers were stopped: answered from the cache.
    c.Shutdown();
    EXPECT_EQ(c.compress(kScripts.first()).text, first.text);
    EXPECT_EQ(c.helperCalls(), 1);

    // Another command for the same script is not answered from an entry of
    // the first one: a compressor that fails every script fails this one.
    JavaScriptCompressor::Setup broken = setupFor(JavaScriptCompressor::Mode::PerScript);
    broken.arguments = {"-jar", testenv::home() + "/missing.jar", "--type", "js", "^0"};
    c.configure(setupFor(JavaScriptCompressor::Mode::Resident));
    c.compress(kScripts.first());
    c.configure(broken);
    EXPECT_EQ(c.compress(kScripts.first()).outcome, Outcome::Failed);
}

TEST_F(Compressor, TheHelperStartedInTheBackgroundServesTheFirstScripts)
{
    JavaScriptCompressor c(setupFor(JavaScriptCompressor::Mode::Resident));
    c.StartInBackground();
    c.StartInBackground();  // a second call starts nothing more
    // Scripts that arrive while it still starts or practises wait for it.
    std::vector<QString> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = c.compress(kScripts[qsizetype(i % kScripts.size())]).text; });
    for (auto &t : threads)
        t.join();
    const std::vector<QString> own = ownAnswers({kScripts.begin(), kScripts.end()});
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], own[i % own.size()]) << i;
    EXPECT_EQ(c.processCalls(), 0);
    EXPECT_GT(c.helperCalls(), 0);

    // Without a helper to start, scripts still get their own processes.
    JavaScriptCompressor none(setupFor(JavaScriptCompressor::Mode::Resident, compressorJar(),
                                       testenv::home() + "/missing-helper.jar"));
    none.StartInBackground();
    none.WaitUntilReady();
    EXPECT_EQ(none.compress(kScripts.first()).outcome, Outcome::Compressed);
    EXPECT_EQ(none.processCalls(), 1);

    // Stopping while it practises ends at once and leaves nothing running.
    JavaScriptCompressor stopped(setupFor(JavaScriptCompressor::Mode::Resident));
    stopped.StartInBackground();
    stopped.Shutdown();
    EXPECT_EQ(stopped.helperCalls(), 0);
}

TEST_F(Compressor, SeveralThreadsAtOnce)
{
    std::vector<QString> scripts;
    for (int i = 0; i < 8; ++i)
        scripts.push_back(QStringLiteral("var value%1 = %1 + 1;\nfunction f%1( a ) { return a * %1; }\n").arg(i));
    const std::vector<QString> expected = ownAnswers(scripts);
    for (const QString &e : expected)
        ASSERT_FALSE(e.isEmpty());
    JavaScriptCompressor c(setupFor(JavaScriptCompressor::Mode::Resident));
    std::vector<QString> results(scripts.size());
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            for (size_t i = static_cast<size_t>(w); i < scripts.size(); i += 4)
                results[i] = c.compress(scripts[i]).text;
        });
    for (auto &t : threads)
        t.join();
    for (size_t i = 0; i < scripts.size(); ++i)
        EXPECT_EQ(results[i], expected[i]) << i;
    EXPECT_EQ(c.helperCalls(), static_cast<int>(scripts.size()));
}

// One runtime compresses many scripts at once: each answer must be exactly
// what a process of its own gives, whatever else runs beside it.
TEST_F(Compressor, ManyScriptsAtOnceInOneRuntime)
{
    std::vector<QString> scripts(kScripts.begin(), kScripts.end());
    for (int i = 0; i < 6; ++i) {
        QString s = QStringLiteral("(function (global) {\n");
        for (int f = 0; f < 40 + i * 15; ++f)
            s += QStringLiteral("  function helper%1_%2(first, second) { var local = first * %2 + second; "
                                "var text = \"v%2\" + local; if (local > %1) { return text.length; } "
                                "return [local, text, { key: second }]; }\n")
                     .arg(i)
                     .arg(f);
        s += QStringLiteral("  global.api%1 = { run: helper%1_0, size: %1 };\n})(this);\n").arg(i);
        scripts.push_back(s);
    }
    const std::vector<QString> expected = ownAnswers(scripts);
    for (const QString &e : expected)
        ASSERT_FALSE(e.isEmpty());

    JavaScriptCompressor::Setup setup = setupFor(JavaScriptCompressor::Mode::Resident);
    setup.helperThreads = 8;
    JavaScriptCompressor c(setup);
    std::atomic<int> wrong{0};
    for (int round = 0; round < 3; ++round) {
        c.ClearCache();  // every round goes to Java again
        std::vector<std::thread> threads;
        for (int w = 0; w < 8; ++w)
            threads.emplace_back([&, w] {
                for (size_t i = 0; i < scripts.size(); ++i) {
                    const size_t k = (i * 5 + size_t(w)) % scripts.size();
                    if (c.compress(scripts[k]).text != expected[k])
                        ++wrong;
                }
            });
        for (auto &t : threads)
            t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(c.processCalls(), 0);
    EXPECT_GE(c.helperCalls(), int(scripts.size()) * 3);
}

TEST_F(Compressor, AScriptThatRunsOutOfTimeFailsAndTheHelperIsReplaced)
{
    // A function with many thousands of locals and as many functions inside
    // it keeps the compressor busy far longer than the time allowed (its work
    // grows with the product of their numbers), while the time allowed is
    // ample for a first script in a cold runtime on a loaded machine.
    QString slow = QStringLiteral("function many() {\n  var ");
    for (int i = 0; i < 40000; ++i)
        slow += QStringLiteral("%1local%2 = %2").arg(i ? ", " : "").arg(i);
    slow += QStringLiteral(";\n");
    for (int i = 0; i < 30000; ++i)
        slow += QStringLiteral("  function inner%1(a) { return a + local%1; }\n").arg(i);
    slow += QStringLiteral("  return local1 + inner29999(local39999);\n}\n");
    JavaScriptCompressor::Setup setup = setupFor(JavaScriptCompressor::Mode::Resident);
    setup.timeoutMs = 10000;
    JavaScriptCompressor c(setup);
    ASSERT_EQ(c.compress(kScripts.first()).outcome, Outcome::Compressed);
    const qint64 first = c.helperProcessId();
    ASSERT_GT(first, 0);
    EXPECT_EQ(c.compress(slow).outcome, Outcome::Failed);
    // The stuck helper is gone, and the next script gets a new one.
    EXPECT_EQ(c.helperProcessId(), 0);
    EXPECT_EQ(::kill(pid_t(first), 0), -1);
    const auto again = c.compress(kScripts[1]);
    EXPECT_EQ(again.outcome, Outcome::Compressed);
    EXPECT_NE(c.helperProcessId(), 0);
    EXPECT_NE(c.helperProcessId(), first);
    EXPECT_EQ(c.helperCalls(), 3);
    EXPECT_EQ(c.processCalls(), 0);
}

// A helper that stops reading before it ends (it died beside a script that
// ran out of time, say): a script whose request cannot be written was never
// seen by it, so it goes to a process of its own instead of failing.
TEST_F(Compressor, AScriptThatCannotBeSentToTheHelperGetsAProcess)
{
    // Stands in for java: as the helper it closes its input, then says it is
    // ready and lingers with its output open, so that every request written
    // after "ready" meets a closed pipe; otherwise it runs java.
    const QString program = testenv::writeFile(testenv::home() + "/deaf-java",
                                               "#!/bin/sh\n"
                                               "if [ \"$1\" = \"-jar\" ]; then exec java \"$@\"; fi\n"
                                               "exec 0<&-\n"
                                               "printf R\n"
                                               "exec sleep 60\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    JavaScriptCompressor::Setup setup = setupFor(JavaScriptCompressor::Mode::Resident);
    setup.javaProgram = program;
    setup.cacheFolder = testenv::home() + "/cache/compressed-scripts";
    JavaScriptCompressor c(setup);
    const auto r = c.compress(kScripts.first());
    EXPECT_EQ(r.outcome, Outcome::Compressed);
    EXPECT_EQ(r.text, JavaScriptCompressor(setupFor(JavaScriptCompressor::Mode::PerScript)).compress(kScripts.first()).text);
    EXPECT_EQ(c.helperCalls(), 0);
    EXPECT_EQ(c.processCalls(), 1);
    // The deaf helper is dropped: the next script starts another.
    EXPECT_EQ(c.helperProcessId(), 0);
}

TEST_F(Compressor, ALaterSessionOverTheSameScriptsNeedsNoJava)
{
    JavaScriptCompressor::Setup setup = setupFor(JavaScriptCompressor::Mode::Resident);
    setup.cacheFolder = testenv::home() + "/cache/compressed-scripts";
    const QString rejected = "let double = (x) => x * 2;";
    std::vector<JavaScriptCompressor::Result> first;
    {
        JavaScriptCompressor session(setup);
        for (const QString &script : kScripts)
            first.push_back(session.compress(script));
        first.push_back(session.compress("x"));
        first.push_back(session.compress(rejected));
        EXPECT_EQ(session.helperCalls(), kScripts.size() + 2);
    }
    EXPECT_EQ(first.back().outcome, Outcome::Failed);
    EXPECT_EQ(first[size_t(kScripts.size())].outcome, Outcome::NotSmaller);

    JavaScriptCompressor later(setup);
    for (qsizetype i = 0; i < kScripts.size(); ++i) {
        const auto r = later.compress(kScripts[i]);
        EXPECT_EQ(r.outcome, first[size_t(i)].outcome);
        EXPECT_EQ(r.text, first[size_t(i)].text);
    }
    EXPECT_EQ(later.compress("x").outcome, Outcome::NotSmaller);
    EXPECT_EQ(later.compress(rejected).outcome, Outcome::Failed);
    EXPECT_EQ(later.helperCalls(), 0);
    EXPECT_EQ(later.processCalls(), 0);
    EXPECT_EQ(later.diskHits(), kScripts.size() + 2);

    // Another compressor archive (here the same one elsewhere) answers anew.
    const QString otherJar = testenv::makeDir("other") + "/yc.jar";
    ASSERT_TRUE(QFile::copy(compressorJar(), otherJar));
    JavaScriptCompressor::Setup other = setupFor(JavaScriptCompressor::Mode::Resident, otherJar);
    other.cacheFolder = setup.cacheFolder;
    JavaScriptCompressor withOther(other);
    EXPECT_EQ(withOther.compress(kScripts.first()).text, first.front().text);
    EXPECT_EQ(withOther.helperCalls(), 1);
    EXPECT_EQ(withOther.diskHits(), 0);

    // Forgetting empties the folder too.
    later.ClearCache();
    JavaScriptCompressor afterClear(setup);
    afterClear.compress(kScripts.first());
    EXPECT_EQ(afterClear.diskHits(), 0);
    EXPECT_EQ(afterClear.helperCalls(), 1);
}

// The built-in passes must not change what a script means: the compressor,
// which parses the script fully, gives the same result for the script before
// and after them.
TEST_F(Compressor, BuiltInPassesKeepTheMeaning)
{
    const QString script = QStringLiteral(
        "<!-- hide from old browsers\n"
        "/* header comment with \"quotes\" and 'apostrophes' */\n"
        "var url = \"http://example.com//path\"; // a comment with a ' quote\n"
        "var re = /\\/\\/|[\"']/g , s = 'it\\'s /* not a comment */' ;\n"
        "var a = 1, b = 2, c = 3, i = 0\n"
        "a = b - -c\n"
        "b = a + +c\n"
        "c = a + ++b\n"
        "i++\n"
        "++i\n"
        "function f( x ) {\n"
        "    return /* the value */ x * 2 ;\n"
        "}\n"
        "function g() {\n"
        "    return\n"
        "    { value : 1 };\n"
        "}\n"
        "var t = a / b / c , r = \"a = b , c\".replace( re , \"\" ) ;\n"
        "if ( s.match( /\\d+ = x/ ) ) { f( 1 ) } else { g( ) }\n"
        "//-->\n");
    JavaScriptCompressor c(setupFor(JavaScriptCompressor::Mode::Resident));
    mConditions::SectionSettings builtIn;
    builtIn.UseCompressor = false;
    const QString shrunk = mConditions::ProcessSectionText("script", QString(), script, false, builtIn);
    ASSERT_LT(shrunk.size(), script.size());
    const auto original = c.compress(script);
    const auto after = c.compress(shrunk);
    ASSERT_EQ(original.outcome, Outcome::Compressed);
    ASSERT_NE(after.outcome, Outcome::Failed) << shrunk.toStdString();
    EXPECT_EQ(after.outcome == Outcome::Compressed ? after.text : shrunk, original.text) << shrunk.toStdString();
}

TEST_F(Compressor, ApplicationSetupFromResources)
{
    App::instance().SetUpJavaScriptCompressor(true);
    ASSERT_TRUE(App::instance().JavaInstalled);
    JavaScriptCompressor::shared().configure(JavaScriptCompressor::DefaultSetup());
    QString out = "untouched";
    EXPECT_TRUE(mConditions::OptimizeJSUsingYUI(QString(), out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(mConditions::OptimizeJSUsingYUI("var a = 1 + 2;", out));
    EXPECT_EQ(out, "var a=1+2;");
    EXPECT_EQ(JavaScriptCompressor::shared().helperCalls(), 1);
}

}  // namespace
