#include "core/Preferences.h"
#include "publish/PublishRule.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// The local files' modification time; its half second must not count.
const QDateTime kLocal = QDateTime::fromString(QStringLiteral("2024-05-01T12:00:00.500Z"), Qt::ISODateWithMs);

class PublishRuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences::ResetForTesting();
        Preferences::TestSetup();
        folder = testenv::makeDir(QStringLiteral("site"));
    }
    void TearDown() override { Preferences::ResetForTesting(); }

    FolderItem file(const QString &name) const
    {
        const QString path = testenv::writeFile(folder + QLatin1Char('/') + name, "x");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(kLocal, QFileDevice::FileModificationTime));
        return FolderItem(path);
    }

    QString folder;
};

struct Case
{
    const char *name;
    int listedSeconds;  // the server's date, relative to the local file's whole second
    bool heldBack;
};

}  // namespace

TEST_F(PublishRuleTest, DocumentsAreComparedByDateAndOtherFilesHeldBack)
{
    const Case cases[] = {
        {"index.html", -1, false},  // the server's copy is older: sent again
        {"index.html", 0, true},    // same second (the local half second does not count)
        {"index.html", 3600, true},
        {"INDEX.HTML", -60, false},  // extension letter case does not matter
        {"page.php", -60, false},
        {"style.css", -60, false},
        {"photo.JPEG", -60, false},
        {"archive.pdf", -1000000, true},  // not a document: kept whatever the dates
        {"bundle.zip", -60, true},
        {"README", -60, true},            // no extension
        {"notes.abcdefghij", -60, true},  // an extension of ten letters is none
        {".htaccess", -60, false},        // the server's rules are re-sent when changed
        {".htaccess", 0, true},
        {".hidden", -60, true},
        {".well-known/security.txt", -60, false},  // replaced before it expires
        {".well-known/security.txt", 0, true},
        {"docs/security.txt", -60, true},
    };
    const QDateTime second = QDateTime::fromSecsSinceEpoch(kLocal.toSecsSinceEpoch(), Qt::UTC);
    for (const Case &c : cases) {
        EXPECT_EQ(PublishRule::PreventPublishFile(file(QString::fromLatin1(c.name)), second.addSecs(c.listedSeconds), folder),
                  c.heldBack)
            << c.name << " listed " << c.listedSeconds;
    }
}

// A site that itself lies below a folder named ".well-known": only the
// ".well-known" folder inside the site is compared by date, so the site's
// downloads are not sent again.
TEST_F(PublishRuleTest, OnlyTheSitesOwnWellKnownFolderCounts)
{
    folder = testenv::makeDir(QStringLiteral("mirror/.well-known/site"));
    const QDateTime older = QDateTime::fromSecsSinceEpoch(kLocal.toSecsSinceEpoch() - 60, Qt::UTC);
    EXPECT_TRUE(PublishRule::PreventPublishFile(file(QStringLiteral("bundle.zip")), older, folder));
    EXPECT_TRUE(PublishRule::PreventPublishFile(file(QStringLiteral("media/clip.mp4")), older, folder));
    EXPECT_FALSE(PublishRule::PreventPublishFile(file(QStringLiteral(".well-known/security.txt")), older, folder));
}

TEST_F(PublishRuleTest, AFileTheListingGivesNoDateForIsSent)
{
    for (const char *name : {"index.html", "archive.pdf", "README"})
        EXPECT_FALSE(PublishRule::PreventPublishFile(file(QString::fromLatin1(name)), QDateTime(), folder)) << name;
}

TEST_F(PublishRuleTest, TheStoredExtensionListsDecideWhatIsADocument)
{
    const QDateTime older = kLocal.addSecs(-60);
    // A list that leaves out php makes a page an ordinary file.
    Preferences::SetStringValue(QStringLiteral("HTML"), QStringLiteral("html;htm"));
    EXPECT_TRUE(PublishRule::PreventPublishFile(file(QStringLiteral("page.php")), older, folder));
    EXPECT_FALSE(PublishRule::PreventPublishFile(file(QStringLiteral("page.htm")), older, folder));
    // Lists are read as the optimiser reads them: items trimmed, empty items
    // matching nothing (a file without extension stays an ordinary file).
    Preferences::SetStringValue(QStringLiteral("HTML"), QStringLiteral("html; php;;"));
    Preferences::SetStringValue(QStringLiteral("Javscript"), QString());
    EXPECT_FALSE(PublishRule::PreventPublishFile(file(QStringLiteral("page.php")), older, folder));
    EXPECT_TRUE(PublishRule::PreventPublishFile(file(QStringLiteral("README")), older, folder));
    EXPECT_TRUE(PublishRule::PreventPublishFile(file(QStringLiteral("app.js")), older, folder));
}

// A listing gives the minute (or only the day) of the server's copy: the
// listed date opens a span, and only a span wholly before the local file
// proves the copy older. A local date inside the span is left to the
// server's exact time; where none comes, the file is held back, so a site
// published in the minute it was written is not sent again.
TEST_F(PublishRuleTest, AListedMinuteOrDayDecidesOnlyWhenItDoesNotHoldTheLocalDate)
{
    struct SpanCase
    {
        const char *name;
        int listedSeconds;  // the span's start, relative to the local file's whole second
        int precision;
        bool listingDecides;
        bool heldBack;
    };
    const SpanCase cases[] = {
        {"index.html", 0, 60, false, true},     // written at the start of the listed minute
        {"index.html", -48, 60, false, true},   // written 48 s into it, as a publish in the same minute lists it
        {"index.html", -59, 60, false, true},   // the last second of the minute
        {"index.html", -60, 60, true, false},   // the minute before: older, sent
        {"index.html", 1, 60, true, true},      // the minute after: newer, held back
        {"index.html", -43200, 86400, false, true},  // the same day
        {"index.html", -86400, 86400, true, false},  // the day before
        {"index.html", 0, 1, true, true},       // a date to the second always decides
        {"index.html", -1, 1, true, false},
        {"archive.pdf", -48, 60, true, true},   // no document: no time is asked, held back
        {".htaccess", -48, 60, false, true},
    };
    const QDateTime second = QDateTime::fromSecsSinceEpoch(kLocal.toSecsSinceEpoch(), Qt::UTC);
    for (const SpanCase &c : cases) {
        const FolderItem local = file(QString::fromLatin1(c.name));
        const QDateTime listed = second.addSecs(c.listedSeconds);
        EXPECT_EQ(PublishRule::ListingDecides(local, listed, c.precision, folder), c.listingDecides)
            << c.name << " listed " << c.listedSeconds << " for " << c.precision;
        EXPECT_EQ(PublishRule::PreventPublishFile(local, listed, c.precision, folder), c.heldBack)
            << c.name << " listed " << c.listedSeconds << " for " << c.precision;
    }
    // Without a date the listing decides: the file is sent.
    EXPECT_TRUE(PublishRule::ListingDecides(file(QStringLiteral("index.html")), QDateTime(), 60, folder));
    EXPECT_FALSE(PublishRule::PreventPublishFile(file(QStringLiteral("index.html")), QDateTime(), 60, folder));
}
