// The JavaScript compressor's Java runtime at start-up and quit: started only
// when scripts are to be compressed, and ended by the quit, also while it
// is still starting.
#include "support/TestEnv.h"

#include "app/AppShell.h"
#include "core/App.h"
#include "core/FolderItem.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/script/compressor/JavaScriptCompressor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <csignal>

namespace {

bool javaThere()
{
    return !QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty()
           && QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/resident-compressor.jar"));
}

// Starts the program, with Java there, after a session that saved
// "Optimize Javascript" as given.
AppShell &launchWithJava(bool optimizeJavascript)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    Preferences::SetBooleanValue(PreferenceKeys::OptimizeJavascript, optimizeJavascript);
    Preferences::SetBooleanValue(PreferenceKeys::CheckVersion, false);
    EXPECT_TRUE(Preferences::Save());
    Preferences::ResetForTesting();
    AppShell &s = AppShell::instance();
    s.JavaDetector = [] { return true; };
    s.StartUpdateCheck = {};
    s.ShowMainWindow = false;
    s.Startup();
    s.Event_Open();
    EXPECT_TRUE(App::instance().JavaInstalled);
    return s;
}

}  // namespace

TEST(StartupJava, NoJavaRunsWhenScriptsAreNotToBeCompressed)
{
    if (!javaThere())
        GTEST_SKIP() << "Java or the resident helper is missing";
    AppShell &s = launchWithJava(false);
    // Nor when a site is opened.
    s.Event_OpenDocument(FolderItem(testenv::makeDir(QStringLiteral("site"))));
    JavaScriptCompressor::shared().WaitUntilReady();
    EXPECT_EQ(JavaScriptCompressor::shared().helperProcessId(), 0);
    EXPECT_EQ(JavaScriptCompressor::shared().practiceRounds(), 0);
    s.Event_Close();
}

TEST(StartupJava, TheQuitEndsTheJavaRuntimeEvenWhileItStarts)
{
    if (!javaThere())
        GTEST_SKIP() << "Java or the resident helper is missing";
    AppShell &s = launchWithJava(true);
    // The runtime is under way at launch (starting or practising).
    qint64 pid = 0;
    ASSERT_TRUE(testenv::waitFor([&] { return (pid = JavaScriptCompressor::shared().helperProcessId()) > 0; }));
    s.Event_Close();
    // Gone when the quit returns: ended and reaped, not left running.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(JavaScriptCompressor::shared().helperProcessId(), 0);
}

// At launch the runtime practises only a little; when a site is opened, a
// run is near, and it gets ready for it.
TEST(StartupJava, OpeningASitePreparesTheRuntimeForTheRun)
{
    if (!javaThere())
        GTEST_SKIP() << "Java or the resident helper is missing";
    AppShell &s = launchWithJava(true);
    JavaScriptCompressor &compressor = JavaScriptCompressor::shared();
    compressor.WaitUntilReady();
    const int atLaunch = compressor.practiceRounds();
    const qint64 pid = compressor.helperProcessId();
    ASSERT_GT(pid, 0);
    testenv::writeFile(testenv::makeDir(QStringLiteral("site")) + QStringLiteral("/index.html"), "<html></html>");
    s.Event_OpenDocument(FolderItem(testenv::home() + QStringLiteral("/site")));
    compressor.WaitUntilReady();
    EXPECT_GT(compressor.practiceRounds(), atLaunch);
    EXPECT_EQ(compressor.helperProcessId(), pid) << "the same runtime, prepared";
    // Opened again: it is ready already.
    const int prepared = compressor.practiceRounds();
    s.Event_OpenDocument(FolderItem(testenv::home() + QStringLiteral("/site")));
    compressor.WaitUntilReady();
    EXPECT_EQ(compressor.practiceRounds(), prepared);
    s.Event_Close();
}
