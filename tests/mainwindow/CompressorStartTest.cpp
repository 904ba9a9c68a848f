// Go while the script compressor's Java runtime is still starting: the run
// waits for it, the progress window says so meanwhile, and the scripts get
// the compressor's own output, as they would from a runtime that was ready.
#include "SiteFixture.h"

#include "engine/script/compressor/CompressorTestSupport.h"

#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/script/compressor/JavaScriptCompressor.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/WNDProgress.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>

namespace {

using compressortest::resourcesFolder;
using compressortest::setupFor;

}  // namespace

TEST(CompressorStart, AtGoTheRunWaitsForTheStartingCompressorAndSaysSo)
{
    // The run needs both a java executable on the search path and the resident helper jar in the
    // compressor's resources folder. Without either one the test is skipped.
    if (QStandardPaths::findExecutable("java").isEmpty()
        || !QFile::exists(resourcesFolder() + "/resident-compressor.jar"))
        GTEST_SKIP() << "Java or the resident helper is missing";
    App::instance().SetUpJavaScriptCompressor(true);
    ASSERT_TRUE(App::instance().JavaInstalled);
    // Turning on JavaScript optimization makes the run send js/app.js through the compressor. The
    // save location gives the run a mirror folder to write into.
    Preferences::SetBooleanValue(PreferenceKeys::OptimizeJavascript, true);
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(testenv::makeDir("save")));

    // A runtime that becomes ready only when the test lets it.
    const QString gate = testenv::home() + "/ready";
    // The wrapper passes any call whose first argument is "-jar" straight to java. Every other
    // call polls every 0.05 seconds until the gate file exists, then runs java with the same
    // arguments. This keeps the runtime in the starting state until the test creates the gate.
    const QString program = testenv::writeFile(testenv::home() + "/gated-java",
                                               "#!/bin/sh\n"
                                               "if [ \"$1\" = \"-jar\" ]; then exec java \"$@\"; fi\n"
                                               "while [ ! -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.05; done\n"
                                               "exec java \"$@\"\n");
    // Only the owner gets read, write and execute bits; execute is needed for the script to be
    // started as the Java program.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The shared compressor is reconfigured in resident mode with the wrapper as its Java program,
    // so the run started by Go uses the gated runtime.
    JavaScriptCompressor::Setup gated = setupFor(JavaScriptCompressor::Mode::Resident);
    gated.javaProgram = program;
    JavaScriptCompressor::shared().configure(gated);

    const QByteArray script = "// adds two numbers\nfunction add( first, second ) {\n    return first + second;\n}\n";
    const QString root = testenv::makeDir("site");
    testenv::writeFile(root + "/index.html", "<html><head><script src=\"js/app.js\"></script></head></html>\n");
    testenv::writeFile(root + "/js/app.js", script);

    WNDMain *window = WNDMain::Instance();
    window->GoToOptimizer(FolderItem(root));
    ASSERT_EQ(window->CurrentPage(), 1);
    RunDriver *driver = RunDriver::For(window);
    QSignalSpy ended(driver, &RunDriver::runEnded);
    window->BtnGo->click();
    ASSERT_TRUE(driver->RunActive());

    // While the run waits for the runtime, the progress window must show this text in place of a
    // file name.
    const QString starting = QStringLiteral("Starting the JavaScript compressor\u2026");
    EXPECT_TRUE(testenv::waitFor([&] {
        const WNDProgress *progress = WNDProgress::Existing();
        return progress && progress->txtFileName->text() == starting;
    }));
    // Creating the gate lets the waiting runtime go on, so the run can finish.
    testenv::writeFile(gate, "");
    // If the run already ended, RunActive is false and no wait is needed. Otherwise the spy waits
    // up to 300000 ms, five minutes, for runEnded.
    ASSERT_TRUE(!driver->RunActive() || ended.wait(300000));

    // A separate per-script compressor built by the same setup helper produces the reference
    // output. The mirrored app.js must match it byte for byte.
    const QString expected = JavaScriptCompressor(setupFor(JavaScriptCompressor::Mode::PerScript))
                                 .compress(QString::fromUtf8(script))
                                 .text;
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(testenv::readFile(window->FinalFolder->path() + "/js/app.js"), expected.toUtf8());
    // No per-script process was started by the run, and the resident helper was called exactly
    // once, for the one script.
    EXPECT_EQ(JavaScriptCompressor::shared().processCalls(), 0);
    EXPECT_EQ(JavaScriptCompressor::shared().helperCalls(), 1);
    // Shutting the shared compressor down keeps its resident state from carrying into later tests.
    JavaScriptCompressor::shared().Shutdown();
}
