/*
 * AtomicFile writes to a temporary file beside the target and touches the target only when
 * commit() succeeds. Until then, readers see the old content. Cancelling, or destroying the object
 * without a commit, throws away the new bytes and the temporary file. Failures show up as a false
 * result from open() or commit(), or -1 from write(), with the reason in errorString(). The
 * temporary name comes from TemporaryPathBeside and must stay within the 255-byte name limit.
 */
#include "platform/AtomicFile.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace {

// Lists plain, hidden and system files but not folders, so a leftover temporary file shows up even
// when its name starts with a dot.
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
    // Only the target is left after the commit; no temporary file remains.
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("page.html")});
    // The new file gets ordinary permissions, not a temporary file's private ones.
    EXPECT_TRUE(QFile(target).permissions() & QFileDevice::ReadOther);
}

TEST(AtomicFile, CancelOrDestructionKeepsTheOldContent)
{
    const QString dir = testenv::makeDir(QStringLiteral("atomic"));
    const QString target = testenv::writeFile(dir + QStringLiteral("/a.css"), "old");
    {
        // Goes out of scope without commit() or cancelWriting(), so the destructor alone must
        // discard the write.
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
    // A parent folder that does not exist makes open() fail, with a reason given.
    EXPECT_FALSE(missing.open());
    EXPECT_FALSE(missing.errorString().isEmpty());

    QDir().mkpath(dir + QStringLiteral("/taken"));
    platform::AtomicFile blocked(dir + QStringLiteral("/taken"));
    // open() succeeds because it only creates the temporary file beside "taken"; the clash appears
    // at commit().
    ASSERT_TRUE(blocked.open());
    blocked.write(QByteArray("x"));
    EXPECT_FALSE(blocked.commit());  // a folder stands where the file must go
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/taken")).isDir());
    // The folder is not a file entry, so an empty list means the temporary file was removed after
    // the failed commit.
    EXPECT_EQ(entries(dir), QStringList());
}

TEST(AtomicFile, ANameAtTheLengthLimitStillGetsATemporaryFile)
{
    const QString dir = testenv::makeDir(QStringLiteral("atomic"));
    // 255 bytes: the longest name; in UTF-8 two-byte characters among them,
    // so that the temporary name is cut between characters.
    const QString name = QString(100, QChar(0x00E9)) + QString(55, QLatin1Char('n'));
    // 100 two-byte characters plus 55 one-byte ones make exactly 255 bytes.
    ASSERT_EQ(QFile::encodeName(name).size(), 255);
    platform::AtomicFile out(dir + QLatin1Char('/') + name);
    ASSERT_TRUE(out.open()) << qPrintable(out.errorString());
    EXPECT_EQ(out.write(QByteArray("x")), 1);
    ASSERT_TRUE(out.commit()) << qPrintable(out.errorString());
    EXPECT_EQ(entries(dir), QStringList{name});
    const QString temporary = platform::AtomicFile::TemporaryPathBeside(dir + QLatin1Char('/') + name, ".tmp");
    // The temporary name must also fit in 255 bytes, and must not end in a broken character that
    // would decode as U+FFFD.
    EXPECT_LE(QFile::encodeName(QFileInfo(temporary).fileName()).size(), 255);
    EXPECT_FALSE(QFileInfo(temporary).fileName().contains(QChar::ReplacementCharacter));
}

TEST(AtomicFile, AWriteThatLandsOnlyInPartGivesTheSystemsReason)
{
    // The file system takes only part of a write, as a disk that fills up
    // does; here the limit on a file's size makes it happen anywhere.
    const QString dir = testenv::makeDir(QStringLiteral("atomic"));
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // When a file grows past the size limit, SIGXFSZ by default ends the process. Ignoring it
    // makes the write fail with EFBIG instead.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = old;
    // A limit of 64 KiB, far below the 512 KiB written below.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    platform::AtomicFile out(dir + QStringLiteral("/big.bin"));
    const bool opened = out.open();
    const qint64 written = opened ? out.write(QByteArray(512 * 1024, 'x')) : 0;
    const QString error = out.errorString();
    // Limits and the signal action are restored before any assertion, because a failed ASSERT
    // returns early and would leave them changed.
    out.cancelWriting();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_TRUE(opened);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_TRUE(entries(dir).isEmpty());
}
