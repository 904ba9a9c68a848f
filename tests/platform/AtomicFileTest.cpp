#include "platform/AtomicFile.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace

TEST(AtomicFile, CommitReplacesTargetAndLeavesNoTemporaryFile)
{
    const QString dir = testenv::makeDir(QStringLiteral("atomic"));
    const QString target = testenv::writeFile(dir + QStringLiteral("/page.html"), "old");
    platform::AtomicFile out(target);
    ASSERT_TRUE(out.open());
    EXPECT_EQ(out.write(QByteArray("new ")), 4);
    EXPECT_EQ(out.write(QByteArray("content")), 7);
    EXPECT_EQ(testenv::readFile(target), "old");  // readers see the old file until the commit
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(testenv::readFile(target), "new content");
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("page.html")});
    // The new file gets ordinary permissions, not a temporary file's private ones.
    EXPECT_TRUE(QFile(target).permissions() & QFileDevice::ReadOther);
}

TEST(AtomicFile, CancelOrDestructionKeepsTheOldContent)
{
    const QString dir = testenv::makeDir(QStringLiteral("atomic"));
    const QString target = testenv::writeFile(dir + QStringLiteral("/a.css"), "old");
    {
        platform::AtomicFile out(target);
        ASSERT_TRUE(out.open());
        out.write(QByteArray("half"));
    }
    EXPECT_EQ(testenv::readFile(target), "old");
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("a.css")});
}

TEST(AtomicFile, MissingFolderOrFolderInTheWayIsReported)
{
    const QString dir = testenv::makeDir(QStringLiteral("atomic"));
    platform::AtomicFile missing(dir + QStringLiteral("/no/such/folder/x"));
    EXPECT_FALSE(missing.open());
    EXPECT_FALSE(missing.errorString().isEmpty());

    QDir().mkpath(dir + QStringLiteral("/taken"));
    platform::AtomicFile blocked(dir + QStringLiteral("/taken"));
    ASSERT_TRUE(blocked.open());
    blocked.write(QByteArray("x"));
    EXPECT_FALSE(blocked.commit());  // a folder stands where the file must go
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/taken")).isDir());
    EXPECT_EQ(entries(dir), QStringList());
}
