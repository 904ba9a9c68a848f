#include "publish/UploadQueue.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

QString unixLine(const QString &kind, const QString &name)
{
    return kind + QStringLiteral("rw-r--r--   1 web  web   10 Mar  5 14:07 ") + name + QStringLiteral("\r\n");
}

}  // namespace

TEST(UploadQueueTest, FindsTheListedFileByExactNameThenByASingleCaseTwin)
{
    struct Case
    {
        const char *name;
        QString listing;
        QString local;
        QString found;  // empty: no match
    };
    const QString file = QStringLiteral("-");
    const QString folder = QStringLiteral("d");
    const QString link = QStringLiteral("l");
    const std::vector<Case> cases = {
        {"exact", unixLine(file, "a.html") + unixLine(file, "b.html"), "b.html", "b.html"},
        {"one twin in other case", unixLine(file, "index.html"), "Index.html", "index.html"},
        {"exact beats a twin", unixLine(file, "INDEX.HTML") + unixLine(file, "Index.html"), "Index.html",
         "Index.html"},
        {"two twins, no exact", unixLine(file, "INDEX.HTML") + unixLine(file, "index.html"), "Index.html", ""},
        {"a folder of that name", unixLine(folder, "a.html"), "a.html", ""},
        {"a link of that name", unixLine(link, "a.html -> b.html"), "a.html", ""},
        {"a folder twin does not make a file twin ambiguous", unixLine(folder, "A.HTML") + unixLine(file, "a.Html"),
         "a.html", "a.Html"},
        {"absent", unixLine(file, "a.html"), "b.html", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FTPListing listing(QStringLiteral("/www"), c.listing);
        const FTPListItemPtr item = UploadQueue::FindListed(listing, c.local);
        EXPECT_EQ(item ? item->Name() : QString(), c.found);
        if (item) {
            EXPECT_EQ(item->Path(), QStringLiteral("/www/") + c.found);
        }
    }
}

TEST(UploadQueueTest, RemoteFolderAlwaysBeginsAndEndsWithASlash)
{
    EXPECT_EQ(UploadQueue::FolderPath(""), "/");
    EXPECT_EQ(UploadQueue::FolderPath("/"), "/");
    EXPECT_EQ(UploadQueue::FolderPath("public_html"), "/public_html/");
    EXPECT_EQ(UploadQueue::FolderPath("/a/b/"), "/a/b/");
}

// The server's exact time of a file (its reply to MDTM) on the local clock,
// checked against the span its listing gave. The reply is in UTC by the
// standard, in the server's own zone on some servers (the clock probe's
// exact offset then holds that zone); the listing may be in either: what
// lies inside the listed minute counts, whatever the zones. Here the client
// lives at +5:30 and so does the listing.
TEST(UploadQueueTest, TheServersExactTimeIsPutOnTheLocalClockInsideTheListedSpan)
{
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "IST-5:30");
    tzset();
    struct Case
    {
        const char *name;
        QString line;
        qint64 listingOffset;
        qint64 exactOffset;
        QString reply;
        qint64 expected;  // seconds since the epoch (UTC), or -1: no time
    };
    const QString minute = QStringLiteral("12-14-26  01:27PM                   10 a.html");  // 07:57 UTC
    // The same copy on a server whose clock is 37 s ahead: listed a minute on.
    const QString minuteAhead = QStringLiteral("12-14-26  01:28PM                   10 a.html");
    const QString day = QStringLiteral("-rw-r--r--   1 web  web   10 Dec 14  2020 a.html");  // from 18:30 UTC the day before
    const qint64 written = QDateTime(QDate(2026, 12, 14), QTime(7, 57, 48), Qt::UTC).toSecsSinceEpoch();
    const qint64 dayReply = QDateTime(QDate(2020, 12, 14), QTime(10, 15), Qt::UTC).toSecsSinceEpoch();
    const std::vector<Case> cases = {
        {"in UTC", minute, 0, 0, "20261214075748", written},
        {"in the server's zone", minute, 0, -19800, "20261214132748", written},
        {"with a fraction", minute, 0, 0, "20261214075748.917", written},
        {"a server clock 37 s ahead", minuteAhead, -37, -37, "20261214075825", written},
        {"a server clock 150 s behind", QStringLiteral("12-14-26  01:25PM                   10 a.html"), 150, 150,
         "20261214075518", written},
        {"outside the listed minute: changed since", minute, 0, 0, "20261214075848", -1},
        {"no time", minute, 0, 0, "File not found.", -1},
        {"a digit short", minute, 0, 0, "2026121407574", -1},
        {"no such month", minute, 0, 0, "20261314075748", -1},
        {"more than a fraction", minute, 0, 0, "20261214075748Z", -1},
        {"a listed day, the reply in UTC", day, 0, 0, "20201214101500", dayReply},
        {"a listed day, the server 150 s behind", day, 150, 150, "20201214101230", dayReply},
        {"a reply days away from the listed day", day, 0, 0, "20201220101500", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FTPListItem listed(c.line, QStringLiteral("/www"));
        ASSERT_TRUE(listed.LastModified().isValid());
        const QDateTime exact = UploadQueue::ExactTime(listed, c.listingOffset, c.exactOffset, c.reply);
        EXPECT_EQ(exact.isValid() ? exact.toSecsSinceEpoch() : -1, c.expected);
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
}
