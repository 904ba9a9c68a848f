// A documentation site's page whose menu is built by a "$(fn)" callback of
// the jQuery bundle Doxygen ships (html/jquery.js: jQuery 3.4.1 minified,
// jQuery UI and four plug-ins in one file, as Debian's lmdb-doc holds it).
// The compressor renames a call of an outer variable onto a catch clause's
// parameter in it; the run must keep the bundle working. The site is run for
// real with "Optimize Javascript" on and Java, and the optimised page is
// pictured beside its source in the web engine. So is a page whose scripts
// declare "arguments", which the compressor renames.
#include "ReviewSite.h"
#include "engine/html/PageTestSupport.h"
#include "support/PicturedPages.h"
#include "support/TestEnv.h"

#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/script/compressor/JavaScriptCompressor.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/cFileListing.h"
#include "review/PageSnapshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <iterator>

namespace {

// The page paints its menu bar from a ready callback, as Doxygen's pages
// call initMenu: the bar is white unless the callback ran.
const char kPage[] = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Menu</title>\n"
                     "<script type=\"text/javascript\" src=\"jquery.js\"></script>\n"
                     "<style>\n  body { margin: 0; background: #fff }\n  #main-menu { height: 120px }\n</style>\n"
                     "</head>\n<body>\n<div id=\"main-menu\"></div>\n"
                     "<script type=\"text/javascript\">\n"
                     "$(function() {\n  $('#main-menu').css('background-color', '#c03030');\n});\n"
                     "</script>\n</body>\n</html>\n";

// Functions that declare "arguments" in each way the language allows, each
// reading a function's own "arguments" too: what each returns is shown in
// its paragraph (or the error it threw).
struct ArgumentsForm
{
    const char *body;      // the function's body
    const char *expected;  // what it returns
};

const ArgumentsForm kArgumentsForms[] = {
    {"var g = function () { return arguments[0] }; var arguments = \"local\"; return g(\"own\")", "own"},
    {"var arguments; return arguments.length", "0"},
    {"var h = function arguments() { return typeof arguments }; return h()", "object"},
    {"function f(arguments) { var g = function () { return arguments[0] }; return g(\"own\") + \" \" + arguments }\n"
     "  return f(\"param\")",
     "own param"},
    {"function arguments() {} var g = function () { return arguments[0] };\n  return g(\"own\") + \" \" + typeof arguments",
     "own function"},
    {"try { throw \"caught\" } catch (arguments) {\n"
     "    return (function () { return arguments[0] })(\"own\") + \" \" + arguments\n  }",
     "own caught"},
    {"const arguments = \"local\"; var g = function () { return arguments[0] };\n  return g(\"own\") + \" \" + arguments",
     "own local"},
};

// A call of show that puts the form's result into the paragraph id.
QByteArray shown(const QByteArray &id, const ArgumentsForm &form)
{
    return QByteArray("show(\"") + id + "\", function () {\n  " + form.body + "\n});\n";
}

// The run uses the compressor, as where Java is installed.
class ScriptedPageRenderingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString resources = QCoreApplication::applicationDirPath() + QStringLiteral("/Resources");
        if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty()
            || !QFile::exists(resources + QStringLiteral("/resident-compressor.jar")))
            GTEST_SKIP() << "Java or the resident helper is missing";
        App::instance().SetUpJavaScriptCompressor(true);
        ASSERT_TRUE(App::instance().JavaInstalled);
        Preferences::SetBooleanValue(PreferenceKeys::OptimizeJavascript, true);
        JavaScriptCompressor::shared().configure(JavaScriptCompressor::DefaultSetup());
    }
};

}  // namespace

// A page whose scripts, inline and linked, declare "arguments": after a run
// with the defaults (the compressor on) it shows what its source shows, and
// no script of it fails where the source's runs.
TEST_F(ScriptedPageRenderingTest, ScriptsThatDeclareArgumentsShowWhatTheirSourceShows)
{
    pagetest::loadRules();
    pagetest::setDefaultSwitches();
    // Each form in a script of its own on the page, and in a file of its own
    // the page links; the page's title gathers every paragraph.
    const QString root = testenv::makeDir(QStringLiteral("arguments-site"));
    QByteArray scripts, paragraphs, expected;
    QStringList files;
    for (size_t i = 0; i < std::size(kArgumentsForms); ++i) {
        const QByteArray n = QByteArray::number(qulonglong(i));
        scripts += "<script>\n" + shown("i" + n, kArgumentsForms[i]) + "</script>\n<script src=\"form" + n
                   + ".js\"></script>\n";
        files << testenv::writeFile(root + "/form" + n + ".js", shown("l" + n, kArgumentsForms[i]));
        paragraphs += "<p id=\"i" + n + "\"></p><p id=\"l" + n + "\"></p>\n";
        expected += QByteArray(i ? " | " : "") + kArgumentsForms[i].expected + " | " + kArgumentsForms[i].expected;
    }
    const QString page = testenv::writeFile(
        root + QStringLiteral("/index.html"),
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Forms</title>\n"
        "<style>body { margin: 8px; font: 16px/1.4 sans-serif } p { margin: 0 }</style>\n"
        "<script>\nfunction show(id, f) {\n  var shown;\n  try { shown = f() } catch (e) { shown = \"error: \" + e.message }\n"
        "  document.getElementById(id).textContent = shown;\n}\n</script>\n</head>\n<body>\n"
            + paragraphs + scripts
            + "<script>\nvar all = [];\n"
              "for (var p = document.querySelectorAll(\"p\"), k = 0; k < p.length; ++k) all.push(p[k].textContent);\n"
              "document.title = all.join(\" | \");\n</script>\n</body>\n</html>\n");

    WNDMain *main = reviewsite::runSite(root);
    cFileListing *list = main->LSTPages;
    const int pageRow = reviewsite::rowOf(list, page);
    ASSERT_TRUE(pageRow >= 0 && list->GetOptimizedFile(pageRow));
    for (const QString &file : files) {
        const int row = reviewsite::rowOf(list, file);
        ASSERT_TRUE(row >= 0 && list->GetOptimizedFile(row)) << file.toStdString();
    }
    EXPECT_GE(JavaScriptCompressor::shared().helperCalls() + JavaScriptCompressor::shared().processCalls(), 1);

    const testenv::PicturedPair pair(QStringLiteral("arguments"), page, list->GetOptimizedFile(pageRow)->path());
    ASSERT_TRUE(testenv::waitForPictures(pair)) << "the pages were not pictured";
    ASSERT_FALSE(pair.before().isNull() || pair.after().isNull());
    ASSERT_EQ(pair.source.View()->page()->title().toStdString(), expected.toStdString());
    EXPECT_EQ(pair.optimised.View()->page()->title().toStdString(), expected.toStdString());
    EXPECT_TRUE(pair.after() == pair.before()) << "the optimised page looks other than its source";
}

TEST_F(ScriptedPageRenderingTest, DoxygensBundledJQueryRunsItsReadyCallbacksAfterARun)
{
    const QString root = testenv::makeDir(QStringLiteral("doxygen-site"));
    const QString bundle = root + QStringLiteral("/jquery.js");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TREVALON_TEST_DATA "/doxygen/jquery.js"), bundle));
    const QString page = testenv::writeFile(root + QStringLiteral("/index.html"), kPage);

    WNDMain *main = reviewsite::runSite(root);
    cFileListing *list = main->LSTPages;
    const int pageRow = reviewsite::rowOf(list, page);
    const int bundleRow = reviewsite::rowOf(list, bundle);
    ASSERT_TRUE(pageRow >= 0 && bundleRow >= 0);
    ASSERT_TRUE(list->GetOptimizedFile(pageRow) && list->GetOptimizedFile(bundleRow));
    const QString optimisedPage = list->GetOptimizedFile(pageRow)->path();
    // The bundle went to the compressor and came out shrunk.
    EXPECT_GE(JavaScriptCompressor::shared().helperCalls() + JavaScriptCompressor::shared().processCalls(), 1);
    EXPECT_LT(QFile(list->GetOptimizedFile(bundleRow)->path()).size(), QFile(bundle).size());

    const testenv::PicturedPair pair(QStringLiteral("menu"), page, optimisedPage);
    ASSERT_TRUE(testenv::waitForPictures(pair)) << "the pages were not pictured";
    const QImage before = pair.before();
    const QImage after = pair.after();
    ASSERT_FALSE(before.isNull() || after.isNull());
    // The source's callback painted its menu bar; so must the optimised page's.
    ASSERT_EQ(before.pixelColor(10, 10).name().toStdString(), "#c03030");
    EXPECT_EQ(after.pixelColor(10, 10).name().toStdString(), "#c03030") << "the ready callback did not run";
    EXPECT_TRUE(after == before);
}
