// The Java test's answer is kept for the runtime it was given by, and asked
// again when that runtime is replaced or gone.
#include "core/App.h"
#include "core/GLOBALS.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

class JavaTestMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bin = testenv::makeDir(QStringLiteral("bin"));
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_bin) + ':' + m_path);
        writeProgram("#!/bin/sh\necho 'openjdk version \"17\"' >&2\n");
    }
    void TearDown() override { qputenv("PATH", m_path); }

    void writeProgram(const QByteArray &text)
    {
        const QString program = testenv::writeFile(m_bin + QStringLiteral("/fakejava"), text);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The remembered test, counting how often the real probe ran.
    bool test(bool probeAnswer)
    {
        return App::RememberedJavaTest(QStringLiteral("fakejava"), [&] {
            ++probes;
            return probeAnswer;
        });
    }

    QString m_bin;
    QByteArray m_path;
    int probes = 0;
};

TEST_F(JavaTestMemory, TheAnswerIsKeptForTheSameRuntime)
{
    EXPECT_TRUE(test(true));
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(test(false)) << "kept: the probe does not run again";
    EXPECT_EQ(probes, 1);

    // Another runtime at the same place (a new version): asked again, and a
    // "no" is kept as well.
    writeProgram("#!/bin/sh\necho 'something else, longer than before' >&2\nexit 1\n");
    EXPECT_FALSE(test(false));
    EXPECT_EQ(probes, 2);
    EXPECT_FALSE(test(true));
    EXPECT_EQ(probes, 2);
}

TEST_F(JavaTestMemory, NoRuntimeOrAnUnreadableRecordMeansAskingAgain)
{
    QFile::remove(m_bin + QStringLiteral("/fakejava"));
    EXPECT_FALSE(test(false));
    EXPECT_FALSE(test(false));
    EXPECT_EQ(probes, 2) << "nothing to remember an answer for";

    writeProgram("#!/bin/sh\n");
    EXPECT_TRUE(test(true));
    EXPECT_EQ(probes, 3);
    // A record that says neither yes nor no is not believed.
    const QString record = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/java-test");
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    text.replace("yes", "maybe");
    file.resize(0);
    file.write(text);
    file.close();
    EXPECT_FALSE(test(false));
    EXPECT_EQ(probes, 4);
}

}  // namespace

namespace {

// A runtime too slow to answer once (a busy machine) is not remembered as
// missing: this launch goes without it, the next one asks again.
TEST_F(JavaTestMemory, ATestWithoutAnAnswerInTimeIsNotKept)
{
    const QString slowMarker = m_bin + QStringLiteral("/slow");
    writeProgram("#!/bin/sh\nif [ -e '" + QFile::encodeName(slowMarker)
                 + "' ]; then exec sleep 30; fi\necho 'openjdk version \"17\"' >&2\n");
    testenv::writeFile(slowMarker, "");
    const auto realTest = [&] {
        return App::RememberedJavaTest(QStringLiteral("fakejava"), [&] {
            ++probes;
            return GLOBALS::isJavaEnabledWithin(QStringLiteral("fakejava"), 300);
        });
    };
    EXPECT_FALSE(realTest());
    QFile::remove(slowMarker);
    EXPECT_TRUE(realTest()) << "the slow answer was kept as no Java";
    EXPECT_EQ(probes, 2);
    // An answer in time is kept as before.
    EXPECT_TRUE(test(false));
    EXPECT_EQ(probes, 2);
}

}  // namespace
