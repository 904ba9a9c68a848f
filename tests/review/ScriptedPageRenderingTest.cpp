// A documentation site's page whose menu is built by a "$(fn)" callback of
// the jQuery bundle Doxygen ships (html/jquery.js: jQuery 3.4.1 minified,
// jQuery UI and four plug-ins in one file, as Debian's lmdb-doc holds it).
// The compressor renames a call of an outer variable onto a catch clause's
// parameter in it; the run must keep the bundle working. The site is run for
// real with "Optimize Javascript" on and Java, and the optimised page is
// pictured beside its source in the web engine.
#include "ReviewSite.h"
#include "support/PicturedPages.h"
#include "support/TestEnv.h"

#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/JavaScriptCompressor.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/cFileListing.h"
#include "review/PageSnapshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>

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

}  // namespace

TEST(ScriptedPageRenderingTest, DoxygensBundledJQueryRunsItsReadyCallbacksAfterARun)
{
    const QString resources = QCoreApplication::applicationDirPath() + QStringLiteral("/Resources");
    if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty()
        || !QFile::exists(resources + QStringLiteral("/resident-compressor.jar")))
        GTEST_SKIP() << "Java or the resident helper is missing";
    App::instance().SetUpJavaScriptCompressor(true);
    ASSERT_TRUE(App::instance().JavaInstalled);
    Preferences::SetBooleanValue(PreferenceKeys::OptimizeJavascript, true);
    JavaScriptCompressor::shared().configure(JavaScriptCompressor::DefaultSetup());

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
