/*
 * Tests the update-feed check: the version comparison rules, entity decoding, how each kind of
 * feed answer maps to a Finished code and error text, the stated download size, the feed size
 * limit, argument checks and the offer text. Each network case makes a MacPADVersionCheckSocket,
 * connects Finished to capture its code, calls CheckVersion with a feed address and the running
 * version "1.0", and waits for the code before reading the parsed fields. VersionCheck only
 * re-exposes two protected helpers so that they can be called directly.
 */
#include "update/MacPADVersionCheckSocket.h"

#include "update/CheckVersionStrings.h"

#include "EndlessServer.h"
#include "support/LocalHttpServer.h"
#include "UpdateFixture.h"
#include "core/mLocalization.h"

#include <gtest/gtest.h>

#include <optional>

using testhttp::Answer;
using updatetest::feed;
using testhttp::LocalHttpServer;
using testenv::waitFor;

namespace {

class VersionCheck : public MacPADVersionCheckSocket
{
public:
    using MacPADVersionCheckSocket::compareVersion;
    using MacPADVersionCheckSocket::translateEntities;
};

}  // namespace

// Worked rules from the cases: numeric parts compare by value as digit strings, so "1.10" beats
// "1.9", "2" loses to "10", and 23-digit parts compare without overflow. A letter part after the
// numbers marks a pre-release, so "1.0" beats "1.0b2" and "1.0.0" beats "1.0b". An empty feed
// version is never newer.
TEST(VersionCheckTest, VersionsCompare)
{
    struct Case
    {
        const char *feedVersion;
        const char *running;
        bool newer;
    };
    const Case cases[] = {
        {"1.1", "1.0.9", true},
        {"1.10", "1.9", true},
        {"2", "10", false},
        {"1.0", "1.0", false},
        {"1.0.1", "1.0", true},
        {"1.0", "1.0.1", false},
        {"1.0", "1.0b2", true},
        {"1.0b2", "1.0", false},
        {"1.0b3", "1.0b2", true},
        {"1.0b", "1.0a", true},
        {"1.0.0", "1.0b", true},
        {"1.a", "1.1", false},
        {"1.0b10", "1.0b", true},
        {"", "1.0", false},
        // Parts are compared as digit strings: no overflow, leading zeros ignored.
        {"1.4294967296", "1.1", true},
        {"1.99999999999999999999999", "1.99999999999999999999998", true},
        {"1.99999999999999999999998", "1.99999999999999999999999", false},
        {"2147483648", "2147483647", true},
        {"1.00", "1.0", false},
        {"1.0", "1.00", false},
        {"1.010", "1.9", true},
        {"1.002", "1.1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.feedVersion) + " against " + c.running);
        EXPECT_EQ(VersionCheck::compareVersion(QString::fromLatin1(c.feedVersion), QString::fromLatin1(c.running)),
                  c.newer);
    }
    // Digit runs and letter runs stay whole, and each separator is its own entry; "1..2" gives two
    // "." entries, and an empty version gives a list of one empty string.
    EXPECT_EQ(MacPADVersionCheckSocket::splitVersion(QStringLiteral("1.10b2")),
              (QStringList{QStringLiteral("1"), QStringLiteral("."), QStringLiteral("10"), QStringLiteral("b"),
                           QStringLiteral("2")}));
    EXPECT_EQ(MacPADVersionCheckSocket::splitVersion(QStringLiteral("1..2")),
              (QStringList{QStringLiteral("1"), QStringLiteral("."), QStringLiteral("."), QStringLiteral("2")}));
    EXPECT_EQ(MacPADVersionCheckSocket::splitVersion(QString()), QStringList{QString()});
}

TEST(VersionCheckTest, EntitiesAreTranslatedOnce)
{
    // "&amp;lt;" becomes "&lt;", not "<": entities are decoded in a single pass, so a decoded "&"
    // never starts a new entity.
    EXPECT_EQ(VersionCheck::translateEntities(QStringLiteral("a &lt;b&gt; &quot;c&quot; &amp; d &amp;lt;")),
              QStringLiteral("a <b> \"c\" & d &lt;"));
}

TEST(VersionCheckTest, TheFeedsOutcomes)
{
    LocalHttpServer server;
    // The full feed's version "2.0B2" is expected back as "2.0b2". Its notes and page address hold
    // entities, it lists three download addresses, and its stated size is 5,242,880 bytes (5 MB).
    const QByteArray full = feed(
        "2.0B2",
        "<key>productReleaseNotes</key><string>Faster &amp; smaller: &quot;Go&quot; &amp;lt;b&gt;</string>\n"
        "<key>productPageURL</key><string>https://example.invalid/trevalon?a=1&amp;b=2</string>\n"
        "<key>productDownloadURL</key><array>\n"
        "  <string>https://example.invalid/t.dmg</string>\n"
        "  <string>https://example.invalid/t.ZIP</string>\n"
        "  <string>https://example.invalid/t.tar</string>\n"
        "</array>\n"
        "<key>productDownloadSignature</key><string>c2lnbmF0dXJl</string>\n"
        "<key>productDownloadSize</key>\n  <integer>5242880</integer>\n");
    server.route("/full", Answer{200, full, {}, Answer::Complete});
    // Text before the XML is skipped; version 1.0 equals the running one, so the result is code 0.
    server.route("/junk-first", Answer{200, "\n\n  junk\n" + feed("1.0"), {}, Answer::Complete});
    server.route("/minimal", Answer{200, feed("0.9"), {}, Answer::Complete});
    server.route("/not-xml", Answer{200, "<html>busy</html>", {}, Answer::Complete});
    // The 404 and 500 routes carry a valid, newer feed, yet the result is code 3, so the status is
    // judged before the body.
    server.route("/missing", Answer{404, feed("9.0"), {}, Answer::Complete});
    server.route("/failing", Answer{500, feed("9.0"), {}, Answer::Complete});
    server.route("/no-key", Answer{200, "<?xml version=\"1.0\"?><plist><dict></dict></plist>", {}, Answer::Complete});
    server.route("/no-string",
                 Answer{200, "<?xml version=\"1.0\"?><plist><dict><key>productVersion</key><real>2</real>", {},
                        Answer::Complete});
    server.route("/no-end",
                 Answer{200, "<?xml version=\"1.0\"?><plist><dict><key>productVersion</key><string>2.0", {},
                        Answer::Complete});
    server.route("/moved", Answer::redirect(301, "/full"));
    server.route("/stalled", Answer{200, feed("3.0"), {}, Answer::Stall});

    // A closed port refuses the connection, giving code 2 and "Socket error 1".
    const QString refused = QStringLiteral("http://127.0.0.1:%1/feed").arg(testhttp::ClosedPort());

    struct Case
    {
        QString url;
        int code;
        const char *message;
    };
    // The codes seen: 5 a newer version, 0 none, 3 a bad answer or status, 4 a missing version
    // tag, 2 a socket failure.
    const Case cases[] = {
        {server.address(QStringLiteral("/full")), 5, "New version found"},
        {server.address(QStringLiteral("/junk-first")), 0, "No new version"},
        {server.address(QStringLiteral("/minimal")), 0, "No new version"},
        {server.address(QStringLiteral("/not-xml")), 3, "File was not valid XML"},
        {server.address(QStringLiteral("/missing")), 3, "404 error returned from server"},
        {server.address(QStringLiteral("/failing")), 3, "500 error returned from server"},
        {server.address(QStringLiteral("/no-key")), 4, "productVersion tag was not found"},
        {server.address(QStringLiteral("/no-string")), 4, "string key after productVersion tag was not found"},
        {server.address(QStringLiteral("/no-end")), 4, "The closing tag for the version string was not found"},
        {server.address(QStringLiteral("/moved")), 5, "New version found"},
        {refused, 2, "Socket error 1: "},
        {server.address(QStringLiteral("/stalled")), 2, "Socket error -4: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.url));
        MacPADVersionCheckSocket check;
        // The 3-second inactivity limit lets the stalled route end the check soon with "Socket
        // error -4".
        check.SetInactivityTimeout(3000);
        std::optional<int> code;  // of Finished
        QObject::connect(&check, &MacPADVersionCheckSocket::Finished, [&](int finished) { code = finished; });
        check.CheckVersion(c.url, QStringLiteral("1.0"));
        ASSERT_TRUE(waitFor([&] { return code.has_value(); }));
        EXPECT_EQ(*code, c.code);
        EXPECT_TRUE(check.ErrorMessage().startsWith(QString::fromLatin1(c.message))) << qPrintable(check.ErrorMessage());
        // The connection is closed after every outcome, including success.
        EXPECT_FALSE(check.IsConnected());
        if (c.url.endsWith(QStringLiteral("/full")) || c.url.endsWith(QStringLiteral("/moved"))) {
            EXPECT_EQ(check.NewVersion(), QStringLiteral("2.0b2"));
            EXPECT_EQ(check.ReleaseNotes(), QStringLiteral("Faster & smaller: \"Go\" &lt;b>"));
            EXPECT_EQ(check.ProductPageURL(), QStringLiteral("https://example.invalid/trevalon?a=1&b=2"));
            ASSERT_EQ(check.DownloadURLCount(), 3);
            // Download addresses are indexed from 0, so with a count of 3, index 3 and index -1
            // both give an empty string.
            EXPECT_EQ(check.DownloadURL(1), QStringLiteral("https://example.invalid/t.ZIP"));
            EXPECT_EQ(check.DownloadURL(3), QString());
            EXPECT_EQ(check.DownloadURL(-1), QString());
            EXPECT_EQ(check.DownloadSignature(), QStringLiteral("c2lnbmF0dXJl"));
            EXPECT_EQ(check.DownloadSize(), 5242880);
        }
        if (c.url.endsWith(QStringLiteral("/minimal"))) {
            EXPECT_EQ(check.NewVersion(), QStringLiteral("0.9"));
            // A feed without notes gives the fixed "release notes unavailable" text, and every
            // other field is empty or 0.
            EXPECT_EQ(check.ReleaseNotes(), CheckVersionStrings::kReleaseNotesUnavailable());
            EXPECT_EQ(check.ProductPageURL(), QString());
            EXPECT_EQ(check.DownloadURLCount(), 0);
            EXPECT_EQ(check.DownloadURL(0), QString());
            EXPECT_EQ(check.DownloadSignature(), QString());
            EXPECT_EQ(check.DownloadSize(), 0);
        }
    }
}

// The stated size is taken from an integer or a trimmed string only when it fits and is not
// negative. Any other case, or a value that does not directly follow its key, leaves the size at
// 0. The feed itself still counts as a newer version each time.
TEST(VersionCheckTest, TheStatedDownloadSizeIsReadOnlyWhenItIsUsable)
{
    LocalHttpServer server;
    struct Case
    {
        const char *path;
        QByteArray key;
        qint64 size;
    };
    const Case cases[] = {
        {"/integer", "<key>productDownloadSize</key><integer>1048576</integer>", 1048576},
        {"/string", "<key>productDownloadSize</key> <string> 4096 </string>", 4096},
        {"/negative", "<key>productDownloadSize</key><integer>-5</integer>", 0},
        {"/words", "<key>productDownloadSize</key><string>large</string>", 0},
        {"/overflow", "<key>productDownloadSize</key><integer>99999999999999999999</integer>", 0},
        // The value must follow its key: no later element is taken for it.
        {"/no-value", "<key>productDownloadSize</key><key>other</key><integer>7</integer>", 0},
        {"/none", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        server.route(c.path, Answer{200, feed("2.0", c.key), {}, Answer::Complete});
        MacPADVersionCheckSocket check;
        std::optional<int> code;
        QObject::connect(&check, &MacPADVersionCheckSocket::Finished, [&](int finished) { code = finished; });
        check.CheckVersion(server.address(QString::fromLatin1(c.path)), QStringLiteral("1.0"));
        ASSERT_TRUE(waitFor([&] { return code.has_value(); }));
        EXPECT_EQ(*code, MacPADVersionCheckSocket::kNewVersionFound);
        EXPECT_EQ(check.DownloadSize(), c.size);
    }
}

TEST(VersionCheckTest, AnEndlessFeedEndsTheCheckAtItsLimit)
{
    // The server would go on to 64 MB; the check must stop it near 1 MB.
    updatetest::EndlessServer endless(64 * 1024 * 1024);
    MacPADVersionCheckSocket check;
    std::optional<int> code;
    QObject::connect(&check, &MacPADVersionCheckSocket::Finished, [&](int finished) { code = finished; });
    check.CheckVersion(endless.address(QStringLiteral("/pads/trevalonPAD.plist")), QStringLiteral("1.0"));
    ASSERT_TRUE(waitFor([&] { return code.has_value(); }, 30000));
    EXPECT_EQ(*code, MacPADVersionCheckSocket::kServerError);
    EXPECT_TRUE(check.ErrorMessage().startsWith(QStringLiteral("The update feed is too large")))
        << qPrintable(check.ErrorMessage());
    EXPECT_TRUE(check.ErrorMessage().contains(QStringLiteral("more than the 1 MB allowed")))
        << qPrintable(check.ErrorMessage());
    EXPECT_FALSE(check.IsConnected());
    EXPECT_TRUE(waitFor([&] { return endless.closedByClient == 1; }));
    EXPECT_EQ(endless.stoppedByItself, 0);
    EXPECT_LT(endless.sent, 16 * 1024 * 1024);
}

// A missing address or missing running version ends the check with kNothingGiven and a matching
// message, without any connection.
TEST(VersionCheckTest, MissingArgumentsEndTheCheckAtOnce)
{
    for (const auto &[url, version, message] :
         {std::tuple{QString(), QStringLiteral("1.0"), QStringLiteral("URL was not given")},
          std::tuple{QStringLiteral("http://127.0.0.1:9/feed"), QString(), QStringLiteral("Current version was not given")}}) {
        MacPADVersionCheckSocket check;
        std::optional<int> code;
        QObject::connect(&check, &MacPADVersionCheckSocket::Finished, [&](int c) { code = c; });
        check.CheckVersion(url, version);
        // Finished must already have been emitted when CheckVersion returns.
        ASSERT_TRUE(code.has_value());  // before CheckVersion returned
        EXPECT_EQ(*code, MacPADVersionCheckSocket::kNothingGiven);
        EXPECT_EQ(check.ErrorMessage(), message);
        EXPECT_FALSE(check.IsConnected());
    }
}

// The offer text fills ^0 with the product and version and ^1 with the running version. Reading
// kWhichVersion again returns the same text, which shows filling does not change it, and the
// unknown language "xx" gives the same text as the default.
TEST(VersionCheckTest, TextsKeepTheirPlaceholders)
{
    const QString offer = CheckVersionStrings::kWhichVersion();
    const QString filled = mLocalization::ReplacePlaceholders(
        offer, {QStringLiteral("Trevalon 2.0"), QStringLiteral("1.0")});
    EXPECT_EQ(filled, QStringLiteral("Trevalon 2.0 is now available (you have 1.0). Would you like to download it now?"));
    EXPECT_EQ(CheckVersionStrings::kWhichVersion(), offer);
    EXPECT_EQ(CheckVersionStrings::kWhichVersion(QStringLiteral("xx")), offer);
    EXPECT_TRUE(CheckVersionStrings::kTimoutWhileDownloading().startsWith(
        QStringLiteral("The operation has timed out\r\rThe file could not be downloaded")));
}

// When no connection is made, only TimedOut is emitted. Finished stays unsent even 300 ms later,
// so a background check ends without reporting anything.
TEST(VersionCheckTest, ACheckWithoutConnectionEndsSilently)
{
    testhttp::UnreachableServer unreachable;
    MacPADVersionCheckSocket check;
    bool finished = false;
    bool timedOut = false;
    QObject::connect(&check, &MacPADVersionCheckSocket::Finished, [&] { finished = true; });
    QObject::connect(&check, &TimeOutSocket::TimedOut, [&] { timedOut = true; });
    check.CheckVersion(QStringLiteral("http://127.0.0.1:%1/pads/feed.plist").arg(unreachable.port), QStringLiteral("1.0"));
    ASSERT_TRUE(waitFor([&] { return timedOut; }));
    testenv::spin(300);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(check.IsConnected());
}
