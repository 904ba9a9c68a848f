// Reading folders as the file system holds them: names that are not valid
// UTF-8 are reported (Qt leaves them out), and a folder that cannot be read
// says why.
#include "platform/FolderListing.h"

#include "support/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The bad names are made with raw POSIX calls, because a QString path cannot hold bytes that are
// not valid UTF-8. One is a stray 0xFF; the other ends in a lead byte with nothing after it. Valid
// entries carry name and path; the others carry rawName and isFolder.
TEST(FolderListing, NamesThatAreNotUTF8AreReportedWithTheirBytes)
{
    const QString dir = testenv::makeDir(QStringLiteral("listing"));
    testenv::writeFile(dir + QStringLiteral("/caf\u00e9.html"), "x");
    const QByteArray raw = QFile::encodeName(dir);
    const QByteArray badFile = raw + "/bad\xff.html", badFolder = raw + "/dir\xc3";
    ::close(::open(badFile.constData(), O_WRONLY | O_CREAT, 0644));
    ::mkdir(badFolder.constData(), 0755);

    const platform::FolderListing listing = platform::ListFolder(dir);
    ::unlink(badFile.constData());  // Qt cannot remove them with the test's home
    ::rmdir(badFolder.constData());

    EXPECT_EQ(listing.error, 0);
    // All three entries are listed, including the two that cannot be decoded.
    ASSERT_EQ(listing.entries.size(), 3u);
    int invalid = 0;
    for (const platform::FolderEntry &e : listing.entries) {
        if (e.nameValid) {
            EXPECT_EQ(e.name, QStringLiteral("caf\u00e9.html"));
            EXPECT_EQ(e.path, dir + QStringLiteral("/caf\u00e9.html"));
            continue;
        }
        ++invalid;
        if (e.rawName == "bad\xff.html") {
            EXPECT_FALSE(e.isFolder);
            // Bytes that cannot be decoded are written as \x with two uppercase hex digits.
            EXPECT_EQ(platform::EscapedFileName(e.rawName), QStringLiteral("bad\\xFF.html"));
        } else {
            EXPECT_EQ(e.rawName, QByteArray("dir\xc3"));
            EXPECT_TRUE(e.isFolder);
            EXPECT_TRUE(platform::UndecodableNameError(e).contains(QStringLiteral("everything in it")));
        }
    }
    EXPECT_EQ(invalid, 2);
    // Valid sequences decode, so é stays é. The control byte 0x01 is escaped too, and an
    // incomplete sequence at the end is escaped byte by byte.
    EXPECT_EQ(platform::EscapedFileName(QByteArray("caf\xc3\xa9\x01\xe2\x82")), QStringLiteral("caf\u00e9\\x01\\xE2\\x82"));
}

TEST(FolderListing, AFolderThatCannotBeListedSaysWhy)
{
    const QString dir = testenv::makeDir(QStringLiteral("listing"));
    const QString file = testenv::writeFile(dir + QStringLiteral("/not-a-folder"), "x");
    QString why;
    // CanReadFolder on a plain file returns false and puts the system's text for ENOTDIR into why.
    // The last call below shows that why may be left out.
    EXPECT_FALSE(platform::CanReadFolder(file, &why));
    EXPECT_EQ(why, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    EXPECT_EQ(platform::ListFolder(dir + QStringLiteral("/missing")).error, ENOENT);
    EXPECT_TRUE(platform::CanReadFolder(dir));
}
