// The resident compressor's Java runtime as a user meets it: started when it
// can be needed, never awaited by a quit, waited for (not given up) when it
// starts slowly, started again when a start failed, and giving every script
// the same answer however busy the machine is.
#include "engine/script/compressor/JavaScriptCompressor.h"

#include "CompressorTestSupport.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <sys/wait.h>

namespace {

using Outcome = JavaScriptCompressor::Outcome;

using compressortest::resourcesFolder;
using compressortest::setupFor;

JavaScriptCompressor::Setup setupWith(const QString &javaProgram)
{
    JavaScriptCompressor::Setup s = setupFor(JavaScriptCompressor::Mode::Resident);
    s.javaProgram = javaProgram;
    return s;
}

// A program that stands in for java: a per-script command ("-jar" first)
// runs the real java; as the helper it runs helperPart, a shell fragment
// that may end with "exec java "$@"".
QString fakeJava(const QString &name, const QByteArray &helperPart)
{
    const QString program = testenv::writeFile(testenv::home() + "/" + name,
                                               "#!/bin/sh\n"
                                               "if [ \"$1\" = \"-jar\" ]; then exec java \"$@\"; fi\n"
                                               + helperPart);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

const QString kScript = QStringLiteral("var total = 0;\nfunction add( value ) {\n  total = total + value;\n  return total;\n}\n");

QString referenceOutput(const QString &script)
{
    return JavaScriptCompressor(setupFor(JavaScriptCompressor::Mode::PerScript))
        .compress(script)
        .text;
}

class CompressorRuntime : public compressortest::WithRealCompressor
{
};

// Quitting must not wait for a runtime that is still starting: it is ended
// at once, and no Java process is left behind.
TEST_F(CompressorRuntime, QuittingWhileTheHelperStartsEndsItAtOnce)
{
    const QString pidFile = testenv::home() + "/helper.pid";
    // A helper that never becomes ready (it keeps the process id it gives).
    const QString program = fakeJava("never-ready-java", "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 600\n");
    JavaScriptCompressor c(setupWith(program));
    c.StartInBackground();
    ASSERT_TRUE(testenv::waitFor([&] { return testenv::readFile(pidFile).trimmed().toLongLong() > 0; }));
    const qint64 pid = testenv::readFile(pidFile).trimmed().toLongLong();
    // The helper may write its id before the launch has noted it.
    EXPECT_TRUE(testenv::waitFor([&] { return c.helperProcessId() == pid; })) << c.helperProcessId() << " " << pid;

    auto quit = std::async(std::launch::async, [&] { c.Shutdown(); });
    // Ending a process is quick; this bound only guards against waiting for
    // the start.
    const bool ended = quit.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the quit waited for the helper's start";
    quit.wait();
    EXPECT_TRUE(processGone(pid));
    EXPECT_EQ(c.helperProcessId(), 0);
}

// A helper whose start failed is started again: the session does not go on
// with one Java process per script.
TEST_F(CompressorRuntime, AHelperWhoseStartFailedIsStartedAgain)
{
    const QString marker = testenv::home() + "/failed-once";
    const QString program = fakeJava("fails-once-java", "if [ ! -e '" + QFile::encodeName(marker) + "' ]; then\n"
                                                        "  : > '" + QFile::encodeName(marker) + "'\n"
                                                        "  exit 1\n"
                                                        "fi\n"
                                                        "exec java \"$@\"\n");
    JavaScriptCompressor c(setupWith(program));
    const auto r = c.compress(kScript);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_EQ(r.outcome, Outcome::Compressed);
    EXPECT_EQ(r.text, referenceOutput(kScript));
    EXPECT_EQ(c.helperCalls(), 1);
    EXPECT_EQ(c.processCalls(), 0);
    EXPECT_NE(c.helperProcessId(), 0);
}

// On a busy machine a start can take far longer on the clock than on a quiet
// one. The scripts that come meanwhile wait for it (and say so), and get the
// helper's answers; no limit on the clock sends them to one process each.
TEST_F(CompressorRuntime, AHelperThatStartsSlowlyIsWaitedFor)
{
    // Ready only after longer than any start took on a quiet machine.
    const QString program = fakeJava("slow-java", "sleep 35\nexec java \"$@\"\n");
    JavaScriptCompressor c(setupWith(program));
    EXPECT_FALSE(c.scriptsWaitForStart());
    auto first = std::async(std::launch::async, [&] { return c.compress(kScript); });
    EXPECT_TRUE(testenv::waitFor([&] { return c.scriptsWaitForStart(); }));
    const auto r = first.get();
    EXPECT_FALSE(c.scriptsWaitForStart());
    EXPECT_EQ(r.outcome, Outcome::Compressed);
    EXPECT_EQ(r.text, referenceOutput(kScript));
    EXPECT_EQ(c.helperCalls(), 1);
    EXPECT_EQ(c.processCalls(), 0);
}

// A new setup while a script waits for the old setup's helper to start: the
// script and those after it are compressed by the new setup's helper, never
// by one of the old setup's (whose answers would be kept under the new
// setup's name).
TEST_F(CompressorRuntime, ANewSetupWhileAScriptWaitsForTheStartServesItWithTheNewHelper)
{
    const QString go = testenv::home() + "/go";
    const auto recording = [](const QString &name, const QByteArray &wait) {
        const QByteArray pids = QFile::encodeName(testenv::home() + "/" + name + ".pids");
        return fakeJava(name, "echo $$ >> '" + pids + "'\n" + wait + "exec java \"$@\"\n");
    };
    const auto pidsOf = [](const QString &name) {
        return testenv::readFile(testenv::home() + "/" + name + ".pids").split('\n');
    };
    // The old setup's helper starts only once the test lets it.
    JavaScriptCompressor c(
        setupWith(recording("old-java", "while [ ! -e '" + QFile::encodeName(go) + "' ]; do sleep 0.1; done\n")));
    c.StartInBackground();
    ASSERT_TRUE(testenv::waitFor([&] { return !pidsOf("old-java").first().isEmpty(); }));
    auto waiting = std::async(std::launch::async, [&] { return c.compress(kScript); });
    ASSERT_TRUE(testenv::waitFor([&] { return c.scriptsWaitForStart(); }));

    c.configure(setupWith(recording("new-java", "")));
    testenv::writeFile(go, "");
    const auto r = waiting.get();
    EXPECT_EQ(r.outcome, Outcome::Compressed);
    EXPECT_EQ(r.text, referenceOutput(kScript));
    EXPECT_EQ(c.compress(QStringLiteral("var again = 1;")).text, QStringLiteral("var again=1;"));
    const QByteArray helper = QByteArray::number(c.helperProcessId());
    EXPECT_TRUE(pidsOf("new-java").contains(helper)) << helper.constData();
    EXPECT_FALSE(pidsOf("old-java").contains(helper)) << helper.constData();
}

// A script's time is the processor time it takes, not time on the clock: a
// helper that gets no processor for longer than the script's whole time (a
// very busy machine) still gives the script its answer, the same as on a
// quiet machine.
TEST_F(CompressorRuntime, AScriptGetsItsAnswerWhenTheHelperIsStarved)
{
    JavaScriptCompressor::Setup setup = setupFor(JavaScriptCompressor::Mode::Resident);
    setup.timeoutMs = 3000;
    JavaScriptCompressor c(setup);
    ASSERT_EQ(c.compress(QStringLiteral("var a = 1 + 2;")).outcome, Outcome::Compressed);
    const qint64 pid = c.helperProcessId();
    ASSERT_GT(pid, 0);

    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    auto answer = std::async(std::launch::async, [&] { return c.compress(kScript); });
    // Stopped for well over the script's time.
    answer.wait_for(std::chrono::seconds(8));
    ::kill(pid_t(pid), SIGCONT);
    const auto r = answer.get();
    EXPECT_EQ(r.outcome, Outcome::Compressed);
    EXPECT_EQ(r.text, referenceOutput(kScript));
    EXPECT_EQ(c.helperProcessId(), pid) << "the helper was not stuck";
    EXPECT_EQ(c.helperCalls(), 2);
    EXPECT_EQ(c.processCalls(), 0);
}

}  // namespace

namespace {

// The resident set of a process in megabytes, and the processor time it has
// used in seconds.
qint64 residentMegabytes(qint64 pid)
{
    for (const QByteArray &line : testenv::readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

double processorSeconds(qint64 pid)
{
    const QByteArray stat = testenv::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace

// The helper is started at launch, when scripts are to be compressed; a
// launch on which nothing is optimised must cost little for it: its runtime
// takes its memory as scripts use it, and the practice is bounded.
TEST_F(CompressorRuntime, TheHelperStartedAtLaunchCostsLittle)
{
    JavaScriptCompressor::Setup setup = setupFor(JavaScriptCompressor::Mode::Resident);
    setup.helperArchive = resourcesFolder() + "/resident-compressor.jsa";
    JavaScriptCompressor c(setup);
    c.StartInBackground();
    c.WaitUntilReady();
    const qint64 pid = c.helperProcessId();
    ASSERT_GT(pid, 0);
    const qint64 megabytes = residentMegabytes(pid);
    const double seconds = processorSeconds(pid);
    RecordProperty("helper_resident_mb", int(megabytes));
    RecordProperty("helper_cpu_ms", int(seconds * 1000));
    EXPECT_GT(megabytes, 0);
    EXPECT_LE(megabytes, 150);
    EXPECT_LT(seconds, 2.0);
    // And it serves scripts as a helper that practised longer would.
    EXPECT_EQ(c.compress(kScript).text, referenceOutput(kScript));
    EXPECT_EQ(c.helperCalls(), 1);
}
