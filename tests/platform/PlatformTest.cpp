#include "platform/Dictionary.h"
#include "platform/ProcessRunner.h"

#include "support/TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

using platform::Dictionary;

TEST(Dictionary, KeysIgnoreCaseAndKeepOrderAndFirstSpelling)
{
    Dictionary<int> d;
    d.insert(QStringLiteral("Remove_VBScript_Comments"), 1);
    d.insert(QStringLiteral("b"), 2);
    d.insert(QStringLiteral("remove_vbscript_COMMENTS"), 3);
    ASSERT_EQ(d.count(), 2);
    EXPECT_EQ(d.key(0), QStringLiteral("Remove_VBScript_Comments"));
    EXPECT_EQ(*d.value(u"REMOVE_VBSCRIPT_COMMENTS"), 3);
    EXPECT_TRUE(d.remove(u"B"));
    EXPECT_FALSE(d.hasKey(u"b"));
}

TEST(Dictionary, LargeMapsStayConsistentThroughTheIndex)
{
    Dictionary<int> d;
    for (int i = 0; i < 100; ++i)
        d.insert(QStringLiteral("Key%1").arg(i), i);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(d.valueOr(QStringLiteral("KEY%1").arg(i), -1), i);
    d.remove(u"key50");
    EXPECT_EQ(d.count(), 99);
    EXPECT_EQ(d.valueOr(u"key51", -1), 51);
    EXPECT_EQ(d.key(50), QStringLiteral("Key51"));
    EXPECT_FALSE(d.hasKey(u"key50"));
}

TEST(ProcessRunner, SeparatesOutputsAndReportsStatus)
{
    auto r = platform::runProcess(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3"), QStringLiteral("x")});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.standardOutput, "out\n");
    EXPECT_EQ(r.standardError, "err\n");
}

TEST(ProcessRunner, ArgumentsAreNeverInterpretedByAShell)
{
    auto r = platform::runProcess(QStringLiteral("/bin/echo"), {QStringLiteral("a b; rm -rf x $(id)")});
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.standardOutput, "a b; rm -rf x $(id)\n");
}

TEST(ProcessRunner, TimeOutKillsAndMissingProgramIsReported)
{
    platform::ProcessOptions o;
    o.timeoutMs = 200;
    auto slow = platform::runProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("10")}, o);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.succeeded());
    auto missing = platform::runProcess(QStringLiteral("/nonexistent/tool"), {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.errorText.isEmpty());
}

TEST(ProcessRunner, FeedsStandardInput)
{
    platform::ProcessOptions o;
    o.standardInput = "hello";
    auto r = platform::runProcess(QStringLiteral("/bin/cat"), {}, o);
    EXPECT_EQ(r.standardOutput, "hello");
}

// A processor-time limit ends a program that computes past it, and leaves
// one that only waits on the clock alone, however long it waits.
TEST(ProcessRunner, AProcessorTimeLimitCountsComputingNotWaiting)
{
    platform::ProcessOptions o;
    o.cpuLimitSeconds = 1;
    o.timeoutMs = 120000;
    auto busy = platform::runProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")}, o);
    EXPECT_TRUE(busy.started);
    EXPECT_FALSE(busy.timedOut);
    EXPECT_TRUE(busy.crashed);
    EXPECT_FALSE(busy.succeeded());
    auto waiting = platform::runProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("2")}, o);
    EXPECT_TRUE(waiting.succeeded());
}

// A program ended for its processor time is no crash worth a core dump: where
// the user allows them, one would land in the working folder (the user's
// home, for a program started from the desktop), as large as the program's
// memory, hundreds of megabytes for a Java runtime.
TEST(ProcessRunner, AProgramEndedForItsProcessorTimeLeavesNoCoreDump)
{
    const QByteArray pattern = testenv::readFile(QStringLiteral("/proc/sys/kernel/core_pattern")).trimmed();
    if (pattern.isEmpty() || pattern.startsWith('|') || pattern.contains('/'))
        GTEST_SKIP() << "core dumps do not go to the working folder here";
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    core.rlim_cur = core.rlim_max;  // as the user's shell may allow them
    if (core.rlim_cur == 0 || ::setrlimit(RLIMIT_CORE, &core) != 0)
        GTEST_SKIP() << "core dumps cannot be allowed here";
    platform::ProcessOptions o;
    o.cpuLimitSeconds = 1;
    o.timeoutMs = 120000;
    o.workingDirectory = testenv::makeDir(QStringLiteral("work"));
    const auto busy = platform::runProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")}, o);
    EXPECT_TRUE(busy.crashed);
    EXPECT_EQ(QDir(o.workingDirectory).entryList(QDir::Files).join(u' ').toStdString(), "");
}
