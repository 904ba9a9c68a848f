// The update's road as the user walks it: the check from the Help menu or at
// start-up, the "Software Update" window, the download with its signature
// check, the extraction, "Install and Relaunch" and the quit that swaps the
// installation and starts the new copy. The maker's server is a local HTTPS
// server whose certificate the test trusts.
#include "update/MICheckForUpdate.h"
#include "update/OnOpenVersionCheck.h"
#include "update/UpdateInstaller.h"
#include "update/WNDCheckNew.h"
#include "update/WNDDownloadUpdate.h"

#include "EndlessServer.h"
#include "support/FtpTestServer.h"
#include "support/LocalHttpServer.h"
#include "support/SlowLookup.h"
#include "UpdateFixture.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <cerrno>
#include <memory>

using testhttp::Answer;
using updatetest::KeyPair;
using testhttp::LocalHttpServer;
using updatetest::Recorder;
using updatetest::StandIn;
using testenv::waitFor;

namespace {

// The product page named in the feed. After a refused download this is the one page the program
// opens, as the unverified-download road checks.
const QByteArray kPage = "https://maker.example/trevalon";
// The notes carry ^0 and ^1 so that the first road can check that they reach the offer window's
// notes field exactly as written, with nothing filled in.
const QByteArray kNotes = "Faster PNG recompression.\n^0 and ^1 stay as written.";

// The maker's side: its signing key and its web server, set as the program's
// update server.
struct Maker
{
    // A key pair made fresh for each test. The constructor hands its public key to the installer,
    // so only archives signed by this key pass the download's signature check.
    KeyPair key;
    std::unique_ptr<LocalHttpServer> server;

    // The update server preference is written only after Preferences::TestSetup, and only when a
    // TLS server could be made. Without one, the fixture's SetUp skips the test before the null
    // server is used.
    Maker()
    {
        if (QSslServer *tls = testhttp::TrustedTlsServer())
            server = std::make_unique<LocalHttpServer>(tls);
        Preferences::TestSetup();
        if (server)
            Preferences::SetStringValue(PreferenceKeys::MakerWebServer, server->address(QString(), QStringLiteral("https")));
        // Points the installer's signature check at this key. The stranger's key in the
        // unverified-download road then fails against it.
        UpdateInstaller::Hooks().publicKey = key.publicKey;
    }

    // The https address of path on the maker's server, as UTF-8 bytes for the feed. It needs
    // server to be set.
    QByteArray address(const QByteArray &path) const
    {
        return server->address(QString::fromLatin1(path), QStringLiteral("https")).toUtf8();
    }

    // Publishes version: the feed, and the archive served at path with the
    // signature given (by default the maker's signature of the archive), and
    // the download's size when one is given.
    void publish(const QByteArray &version, const QByteArray &archive, const QByteArray &path = "/dl/Trevalon.zip",
                 std::optional<QByteArray> signature = std::nullopt, std::optional<qint64> statedSize = std::nullopt)
    {
        // With no signature given, the archive is signed with the maker's key and Base64-encoded.
        // An empty QByteArray is kept as it is, which puts an empty signature into the feed (the
        // "no signature" case).
        const QByteArray signed_ = signature ? *signature : key.sign(archive).toBase64();
        // The disk image is listed first and the archive second. The disk image is never routed,
        // so the first road can check that only the archive was fetched.
        QByteArray details =
            updatetest::feedDetails(kNotes, kPage, {address("/dl/Trevalon.dmg"), address(path)}, signed_);
        // Appended only when asked for. The size road states archive.size() - 1 to see a download
        // one byte longer than stated refused.
        if (statedSize)
            details += "<key>productDownloadSize</key><integer>" + QByteArray::number(*statedSize) + "</integer>\n";
        server->route("/pads/trevalonPAD.plist", Answer{200, updatetest::feed(version, details), {}, Answer::Complete});
        server->route(path, Answer{200, archive, {}, Answer::Complete});
    }
};

// What the program runs as: version 1.0, its settings file already written.
struct Running
{
    // Version 1.0 is what the offer reports as "you have 1.0", and what the up-to-date feed
    // repeats.
    Running()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
        Preferences::ResetForTesting();
    }
};

// Each road starts from here: the maker publishes, the program runs from a
// stand-in installation, and the update's ready program is noted.
class UpdateRoadTest : public ::testing::Test
{
protected:
    // Skips when no TLS server could be made, since Maker left server null.
    void SetUp() override
    {
        if (!maker.server)
            GTEST_SKIP() << "no TLS support to serve the feed";
        // Records the program the ready update names. Tests pass it to FinishAtQuit as the
        // application would at its quit.
        UpdateInstaller::Ready() = [this](const FolderItem &program) { ready = program; };
    }
    // Cleared because the hook captures this. A later test must not write into a fixture that is
    // gone.
    void TearDown() override { UpdateInstaller::Ready() = {}; }

    // Members are built in declaration order, so Running's Preferences::ResetForTesting runs
    // before Maker sets up the preferences and writes its server address.
    Running running;
    Maker maker;
    const StandIn standIn;
    // Stays empty until the Ready hook fires. The roads test it to know that the download was made
    // ready to install.
    std::optional<FolderItem> ready;
};

// True once neither the offer window nor the download window exists. Roads wait on it after a
// refusal or a dismissal.
bool windowsGone()
{
    return !WNDCheckNew::Existing() && !WNDDownloadUpdate::Existing();
}

// Walks from the menu to the download window and waits until it is ready to
// install (or has closed).
WNDDownloadUpdate *throughTheOffer()
{
    // Event_Action answers false, and the offer comes later. That is why the next step waits for
    // the offer window rather than expecting it at once.
    MICheckForUpdate item;
    item.SetName(QStringLiteral("HelpCheckForUpdates"));
    EXPECT_FALSE(item.Event_Action());
    if (!waitFor([] { return WNDCheckNew::Existing() != nullptr; }))
        return nullptr;
    // The download window exists as soon as the button is clicked. The first road checks this
    // without waiting.
    WNDCheckNew::Existing()->PBGetUpdate->click();
    WNDDownloadUpdate *window = WNDDownloadUpdate::Existing();
    if (!window)
        return nullptr;
    // Held by a QPointer because a refused download closes the window, which nulls the guard.
    // After 60 s of waiting, the window is returned even if it is not yet ready.
    QPointer<WNDDownloadUpdate> guard(window);
    waitFor([&] { return !guard || guard->PBMainButton->text() == QLatin1String("Install and Relaunch"); }, 60000);
    return guard;
}

}  // namespace

TEST_F(UpdateRoadTest, FromTheMenuToTheNewCopyStartedAtQuit)
{
    // Collects the messages, questions and opened pages the program would show. This road ends
    // expecting all three to be empty.
    Recorder shown;
    maker.publish("2.0", standIn.archive("2.0"));

    MICheckForUpdate item;
    // The item is enabled and named from the update server preference, as the last test of this
    // file shows for servers without https.
    item.Event_EnableMenu();
    EXPECT_TRUE(item.Enabled());
    EXPECT_EQ(item.Text(), "Check For Update...");
    EXPECT_FALSE(item.Event_Action());
    ASSERT_TRUE(waitFor([] { return WNDCheckNew::Existing() != nullptr; }));
    WNDCheckNew *offer = WNDCheckNew::Existing();
    EXPECT_EQ(offer->windowTitle(), "Software Update");
    EXPECT_EQ(offer->StaticText1->text(), "A new version of Trevalon is available");
    EXPECT_EQ(offer->TxtINfo->text(), "Trevalon 2.0 is now available (you have 1.0). Would you like to download it now?");
    EXPECT_EQ(offer->EditField1->toPlainText(), QString::fromUtf8(kNotes));
    // The check dates itself once the feed has answered, before the user does anything in the
    // offer.
    EXPECT_GT(Preferences::DoubleValue(PreferenceKeys::LastUpdateCheck, 0), 0);

    offer->PBGetUpdate->click();
    WNDDownloadUpdate *download = WNDDownloadUpdate::Existing();
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->windowTitle(), "Updating Trevalon");
    ASSERT_TRUE(waitFor([&] { return download->PBMainButton->text() == QLatin1String("Install and Relaunch"); }, 60000));
    // Once the download starts, the offer window is either gone or hidden.
    EXPECT_TRUE(WNDCheckNew::Existing() == nullptr || !WNDCheckNew::Existing()->isVisible());
    EXPECT_EQ(download->TXTLabel->text(), "Ready to Install");
    EXPECT_TRUE(download->PBMainButton->isDefault());
    EXPECT_TRUE(download->txtTransfer->isHidden());
    // The archive (not the disk image listed first) came over HTTPS into the
    // private download folder; nothing is installed before the quit.
    EXPECT_TRUE(maker.server->requested.contains("/dl/Trevalon.zip"));
    EXPECT_FALSE(maker.server->requested.contains("/dl/Trevalon.dmg"));
    // The download keeps the name "Trevalon Download.zip" in the installer's download folder,
    // while the installed copy still reports 1.0.
    EXPECT_TRUE(QFileInfo::exists(UpdateInstaller::DownloadFolder()->path() + QStringLiteral("/Trevalon Download.zip")));
    EXPECT_EQ(standIn.installedVersion(), "1.0");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->path(), standIn.program());

    int quits = 0;
    // Replaced so that the click counts the quit instead of ending the test process. One click
    // quits once and hides the button. The hook is reset right after.
    WNDDownloadUpdate::QuitApplication = [&] { ++quits; };
    download->PBMainButton->click();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(download->PBMainButton->isHidden());
    WNDDownloadUpdate::QuitApplication = {};

    // The quit, as the application runs it.
    EXPECT_TRUE(UpdateInstaller::FinishAtQuit(*ready));
    EXPECT_EQ(standIn.installedVersion(), "2.0");
    EXPECT_EQ(standIn.trashedVersions(), QList<QByteArray>({"1.0"}));
    EXPECT_EQ(standIn.stagingFolders(), QStringList());
    EXPECT_TRUE(waitFor([&] { return testenv::readFile(standIn.marker) == "2.0\n"; }));
    EXPECT_TRUE(shown.messages.isEmpty());
    EXPECT_TRUE(shown.questions.isEmpty());
    EXPECT_TRUE(shown.pages.isEmpty());
}

TEST_F(UpdateRoadTest, AnUnverifiedDownloadIsNeitherUnpackedNorInstalled)
{
    const QByteArray archive = standIn.archive("2.0");
    QByteArray tampered = archive;
    tampered.replace("echo 2.0", "echo 6.6");
    ASSERT_NE(tampered, archive);
    const KeyPair stranger;

    struct Case
    {
        const char *what;
        QByteArray served;
        QByteArray signature;
        bool requested;
    };
    // requested is false only for the missing signature. With no signature in the feed, the
    // archive is refused before it is fetched. In the other two cases it is fetched and then
    // refused.
    const Case cases[] = {
        {"a changed archive", tampered, maker.key.sign(archive).toBase64(), true},
        {"another key's signature", archive, stranger.sign(archive).toBase64(), true},
        {"no signature", archive, QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder shown;
        // Cleared so that each case's check of requested sees only its own fetch.
        maker.server->requested.clear();
        maker.publish("2.0", c.served, "/dl/Trevalon.zip", c.signature);
        WNDDownloadUpdate *download = throughTheOffer();
        // The refusal closes the download window, so throughTheOffer returns null.
        EXPECT_EQ(download, nullptr);
        ASSERT_TRUE(waitFor(windowsGone));
        EXPECT_EQ(maker.server->requested.contains("/dl/Trevalon.zip"), c.requested);
        // Each refusal asks exactly one question, naming the signature, and opens kPage. Nothing
        // is installed or staged, the downloaded file is removed, and no update is left pending.
        ASSERT_EQ(shown.questions.size(), 1);
        EXPECT_TRUE(shown.questions.first().message.startsWith("The application can not be installed"));
        EXPECT_TRUE(shown.questions.first().explanation.contains("sign")) << qPrintable(shown.questions.first().explanation);
        EXPECT_EQ(shown.pages, QList<QUrl>({QUrl(QString::fromLatin1(kPage))}));
        EXPECT_EQ(standIn.installedVersion(), "1.0");
        EXPECT_EQ(standIn.stagingFolders(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(UpdateInstaller::DownloadFolder()->path() + QStringLiteral("/Trevalon Download.zip")));
        EXPECT_FALSE(UpdateInstaller::HasPendingUpdate());
    }
    // No case ever wrote the marker, so nothing from a refused archive ran.
    EXPECT_FALSE(QFileInfo::exists(standIn.marker));
}

TEST_F(UpdateRoadTest, TheSizeTheFeedStatesBoundsTheDownload)
{
    const QByteArray archive = standIn.archive("2.0");
    // For an archive of N bytes, a stated size of N - 1 must refuse the download, and a stated
    // size of N must reach "Ready to Install".
    for (const qint64 stated : {qint64(archive.size() - 1), qint64(archive.size())}) {
        const bool fits = stated == archive.size();
        SCOPED_TRACE(fits ? "the exact size" : "one byte less");
        Recorder shown;
        // RealBoxAnswerer is given the same Recorder, so its questions are counted below.
        const updatetest::RealBoxAnswerer answerer(shown);
        maker.publish("2.0", archive, "/dl/Trevalon.zip", std::nullopt, stated);
        WNDDownloadUpdate *download = throughTheOffer();
        if (fits) {
            ASSERT_NE(download, nullptr);
            EXPECT_EQ(download->TXTLabel->text(), "Ready to Install");
            EXPECT_TRUE(shown.questions.isEmpty());
            EXPECT_TRUE(ready);
            // The exact size is the last case, so the window left open here is not in the way of
            // another case.
            continue;
        }
        EXPECT_EQ(download, nullptr);
        ASSERT_TRUE(waitFor(windowsGone));
        ASSERT_EQ(shown.questions.size(), 1);
        EXPECT_TRUE(shown.questions.first().explanation.contains("that the update feed states"))
            << qPrintable(shown.questions.first().explanation);
        // After the refusal the download folder is empty, with no partial file kept, and no update
        // is pending.
        EXPECT_TRUE(QDir(UpdateInstaller::DownloadFolder()->path()).isEmpty());
        EXPECT_FALSE(UpdateInstaller::HasPendingUpdate());
    }
}

TEST_F(UpdateRoadTest, AFailedSwapAtQuitLeavesTheOldInstallationWorking)
{
    Recorder shown;
    maker.publish("2.0", standIn.archive("2.0"));
    ASSERT_NE(throughTheOffer(), nullptr);
    ASSERT_TRUE(ready);
    // One staging folder holds the extracted copy before the quit. The failing quit must remove it
    // too.
    ASSERT_EQ(standIn.stagingFolders().size(), 1);

    // The exchange fails, and so would the two renames' second step.
    UpdateInstaller::Hooks().failStep = [](UpdateInstaller::SwapStep step) {
        // Zero lets every other step go ahead, so the failure comes only from the steps named.
        return step == UpdateInstaller::SwapStep::Exchange ? EINVAL
               : step == UpdateInstaller::SwapStep::MoveIn ? EXDEV
                                                           : 0;
    };
    // After the refusal, the old installation stays in place as a runnable file, nothing goes to
    // the trash, and the staging folder is gone.
    EXPECT_FALSE(UpdateInstaller::FinishAtQuit(*ready));
    EXPECT_EQ(standIn.installedVersion(), "1.0");
    const QFileInfo program(standIn.program());
    EXPECT_TRUE(program.isFile() && program.isExecutable());
    EXPECT_TRUE(standIn.trashedVersions().isEmpty());
    EXPECT_EQ(standIn.stagingFolders(), QStringList());
    // Gives a started copy time to write its marker, so the marker's absence shows that no copy
    // was started.
    testenv::spin(500);
    EXPECT_FALSE(QFileInfo::exists(standIn.marker));
}

TEST_F(UpdateRoadTest, SkipThisVersionHoldsAtStartUpButNotFromTheMenu)
{
    Recorder shown;
    maker.publish("2.1b3", standIn.archive("2.1b3"));
    // Skipping is kept per version, under a key made from the prefix and the version string
    // "2.1b3".
    const QString skipKey = PreferenceKeys::SkipVersionPrefix + QStringLiteral("2.1b3");
    // Resets the date of the last check so that the start-up check finds one due. It then waits
    // until the check dates itself again and returns whether it did.
    const auto checkAtLaunch = [&] {
        Preferences::SetDoubleValue(PreferenceKeys::LastUpdateCheck, 0);
        EXPECT_NE(OnOpenVersionCheck::StartAtLaunch(), nullptr);
        return waitFor([] { return Preferences::DoubleValue(PreferenceKeys::LastUpdateCheck, 0) != 0; });
    };

    // Remind Me Later keeps nothing: the next start-up offers it again.
    ASSERT_TRUE(checkAtLaunch());
    ASSERT_NE(WNDCheckNew::Existing(), nullptr);
    EXPECT_EQ(WNDCheckNew::Existing()->TxtINfo->text(),
              "Trevalon 2.1b3 is now available (you have 1.0). Would you like to download it now?");
    WNDCheckNew::Existing()->PBRemindMeLater->click();
    ASSERT_TRUE(waitFor(windowsGone));
    EXPECT_FALSE(Preferences::HasKey(skipKey));
    ASSERT_TRUE(checkAtLaunch());
    ASSERT_NE(WNDCheckNew::Existing(), nullptr);

    WNDCheckNew::Existing()->PBSkipThisVersion->click();
    ASSERT_TRUE(waitFor(windowsGone));
    EXPECT_TRUE(Preferences::BooleanValue(skipKey, false));
    ASSERT_TRUE(checkAtLaunch());
    // Gives a window time to appear. None should appear, since the skipped version is held back at
    // start-up.
    testenv::spin(200);
    EXPECT_EQ(WNDCheckNew::Existing(), nullptr);

    // From the menu a skipped version is offered all the same.
    EXPECT_NE(OnOpenVersionCheck::StartFromMenu(), nullptr);
    EXPECT_TRUE(waitFor([] { return WNDCheckNew::Existing() != nullptr; }));
    EXPECT_TRUE(shown.messages.isEmpty());
    WNDCheckNew::Existing()->close();
    EXPECT_FALSE(WNDDownloadUpdate::Existing());
}

TEST_F(UpdateRoadTest, TheOutcomesOfACheckAreShownOnlyWhenAskedFor)
{
    struct Case
    {
        const char *what;
        Answer feed;
        bool fromMenu;
        QString headline;
        QString explanation;
    };
    // The feed names 1.0, the running version, so the program is up to date. A 404 stands for a
    // server that answers but has no feed.
    const Answer current{200, updatetest::feed("1.0"), {}, Answer::Complete};
    const Answer missing{404, "gone", {}, Answer::Complete};
    const Case cases[] = {
        {"up to date, from the menu", current, true, "Your copy is up to date!",
         "Trevalon 1.0 is currently the newest version available."},
        // The server's fault is not blamed on the user's connection.
        {"a missing feed, from the menu", missing, true, "An error occurred while trying to check for updates",
         "The server answered with status 404.\n\nPlease try again later."},
        {"up to date, at start-up", current, false, QString(), QString()},
        {"a missing feed, at start-up", missing, false, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder shown;
        maker.server->route("/pads/trevalonPAD.plist", c.feed);
        // Reset so that the wait below sees this case's own dating.
        Preferences::SetDoubleValue(PreferenceKeys::LastUpdateCheck, 0);
        EXPECT_NE(c.fromMenu ? OnOpenVersionCheck::StartFromMenu() : OnOpenVersionCheck::StartAtLaunch(), nullptr);
        // Every check that ends with an answer is dated, a failed one too.
        ASSERT_TRUE(waitFor([] { return Preferences::DoubleValue(PreferenceKeys::LastUpdateCheck, 0) != 0; }));
        const double written = Preferences::DoubleValue(PreferenceKeys::LastUpdateCheck, 0);
        // Within a minute of TotalSecondsNow, so the date is written on the same clock as the
        // check uses.
        EXPECT_NEAR(written, OnOpenVersionCheck::TotalSecondsNow(), 60);
        if (c.headline.isEmpty()) {
            EXPECT_TRUE(shown.messages.isEmpty());
        } else {
            ASSERT_EQ(shown.messages.size(), 1);
            EXPECT_EQ(shown.messages.first().headline, c.headline);
            EXPECT_EQ(shown.messages.first().explanation, c.explanation);
        }
        // No case opens the offer window.
        EXPECT_EQ(WNDCheckNew::Existing(), nullptr);
    }

    // A server that never takes the connection: at start-up nothing is shown,
    // from the menu the check says so; either way the check stays due.
    testhttp::UnreachableServer unreachable;
    // Points the program at a port that never takes the connection.
    Preferences::SetStringValue(PreferenceKeys::MakerWebServer,
                                QStringLiteral("https://127.0.0.1:%1").arg(unreachable.port));
    for (const bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu ? "unreachable, from the menu" : "unreachable, at start-up");
        Recorder shown;
        Preferences::SetDoubleValue(PreferenceKeys::LastUpdateCheck, 0);
        QPointer<OnOpenVersionCheck> check =
            fromMenu ? OnOpenVersionCheck::StartFromMenu() : OnOpenVersionCheck::StartAtLaunch();
        ASSERT_TRUE(check);
        // The check is deleted when it ends, which nulls the QPointer. Up to 60 s is allowed for
        // the connection to give up.
        EXPECT_TRUE(waitFor([&] { return check.isNull(); }, 60000));
        if (fromMenu) {
            ASSERT_EQ(shown.messages.size(), 1);
            EXPECT_EQ(shown.messages.first().headline, "An error occurred while trying to check for updates");
            EXPECT_EQ(shown.messages.first().explanation,
                      "No connection to the server was made within 3 seconds.\n\nCheck your internet connection and "
                      "try again later");
        } else {
            EXPECT_TRUE(shown.messages.isEmpty());
        }
        // Unlike the 404 above, a check that never reached the server is not dated, so the next
        // start-up checks again.
        EXPECT_EQ(Preferences::DoubleValue(PreferenceKeys::LastUpdateCheck, 0), 0);
    }
}

TEST_F(UpdateRoadTest, ACheckFromTheMenuThatFailsSaysWhy)
{
    const QString certs = testenv::makeDir(QStringLiteral("certs"));
    ASSERT_TRUE(testenv::FtpTestServer::makeCertificates(certs));
    const auto pem = [&](const char *name) { return certs + u'/' + QString::fromLatin1(name); };
    // Each server serves a 2.0 feed, so the only thing that can fail is the connection. trusted
    // adds ca.pem when the server is built.
    const auto server = [&](const char *certificate, bool trusted = false) {
        auto listening = std::make_unique<LocalHttpServer>(
            testhttp::TlsServerWith(pem(certificate), trusted ? pem("ca.pem") : QString()));
        listening->route("/pads/trevalonPAD.plist", Answer{200, updatetest::feed("2.0"), {}, Answer::Complete});
        return listening;
    };
    const auto expired = server("expired.pem", true);
    const auto elsewhere = server("wronghost.pem", true);
    const auto stranger = server("stranger.pem");
    const auto selfSigned = server("selfsigned.pem");
    const testhttp::OldTlsServer oldTls(pem("server.pem"));
    // A zero port would mean the old-protocol server did not start.
    ASSERT_NE(oldTls.port, 0);
    // TCP is taken, TLS never answered.
    LocalHttpServer noHandshake;
    // Answers 401 with a Basic challenge. The proxy server below answers 407 the same way.
    updatetest::EndlessServer login(64 * 1024 * 1024, testhttp::TlsServerWith(pem("server.pem"), pem("ca.pem")));
    login.answerWith("401 Unauthorized", {{"WWW-Authenticate", "Basic realm=\"updates\""}});
    updatetest::EndlessServer proxyLogin(64 * 1024 * 1024, testhttp::TlsServerWith(pem("server.pem")));
    proxyLogin.answerWith("407 Proxy Authentication Required", {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
    // The fixture's own TLS server, which the earlier roads trust, used here for the dripping feed
    // and the unreadable answer.
    LocalHttpServer &maker = *this->maker.server;
    // 4000 spaces padded into the feed and sent with Answer::DripBody. That case lowers the feed's
    // time limit to 1500 ms.
    Answer drip{200, updatetest::feed("2.0", QByteArray(4000, ' ')), {}, Answer::DripBody};
    maker.route("/drip/pads/trevalonPAD.plist", drip);
    // A raw answer with the transfer coding "gzip, chunked", which the expected explanation says
    // the program does not decode.
    maker.route("/gzip/pads/trevalonPAD.plist",
                Answer{200, "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", {},
                       Answer::Raw});
    // Restores the feed's time limit to its default when the test ends, even when an ASSERT leaves
    // early.
    const auto limit = qScopeGuard([] { MacPADVersionCheckSocket::FeedTimeLimitMs = MacPADVersionCheckSocket::kFeedTimeLimitMs; });
    // Lookups of the slow name are held for 120 s, far beyond the 3 s the check allows.
    const testlookup::HeldLookups held(120000);

    const QString later = QStringLiteral("\n\nPlease try again later.");
    struct Case
    {
        const char *what;
        QString server;
        QString explanation;
        // Only the dripping feed changes the limit. Every other case keeps the default.
        int timeLimitMs = MacPADVersionCheckSocket::kFeedTimeLimitMs;
    };
    const Case cases[] = {
        {"a login", login.address(QString(), QStringLiteral("https")),
         "The server refused access: it asked for a login (status 401)." + later},
        {"a proxy's login", proxyLogin.address(QString(), QStringLiteral("https")),
         "The server refused access: a proxy asked for a login (status 407)." + later},
        {"an expired certificate", expired->address(QString(), QStringLiteral("https")),
         "The server's certificate has expired, so the secure connection was refused. (Should this computer's date "
         "be wrong, setting it right may help.)" + later},
        {"a certificate for another name", elsewhere->address(QString(), QStringLiteral("https")),
         "The server's certificate is not for the name \"127.0.0.1\", so the secure connection was refused." + later},
        {"an unknown issuer", stranger->address(QString(), QStringLiteral("https")),
         "The server's certificate was issued by an authority that this computer does not trust, so the secure "
         "connection was refused." + later},
        {"a self-signed certificate", selfSigned->address(QString(), QStringLiteral("https")),
         "The server's certificate is self-signed: no authority that this computer trusts vouches for it, so the "
         "secure connection was refused." + later},
        {"a protocol too old", QStringLiteral("https://127.0.0.1:%1").arg(oldTls.port),
         "The server offers only an outdated secure protocol (older than TLS 1.2), so no secure connection was made."
             + later},
        {"no TLS handshake", noHandshake.address(QString(), QStringLiteral("https")),
         "The server took the connection but did not complete the secure handshake within 3 seconds." + later},
        // Its lookup is held far longer than the check may take.
        {"a name lookup that does not end",
         QStringLiteral("https://%1:%2").arg(testlookup::kSlowName).arg(maker.url(QString()).port()),
         "The server's name (slow-lookup.test) could not be looked up within 3 seconds.\n\nCheck your internet "
         "connection and try again later"},
        {"a feed that drips", maker.address(QStringLiteral("/drip"), QStringLiteral("https")),
         "The server did not send the whole answer within 1.5 seconds." + later, 1500},
        {"an answer that cannot be read", maker.address(QStringLiteral("/gzip"), QStringLiteral("https")),
         "The server's answer could not be read: it is sent in the transfer coding \"gzip, chunked\", which this "
         "program does not decode." + later},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder shown;
        Preferences::SetStringValue(PreferenceKeys::MakerWebServer, c.server);
        // Set on every case, so the 1500 ms of the dripping feed does not carry over to the case
        // after it.
        MacPADVersionCheckSocket::FeedTimeLimitMs = c.timeLimitMs;
        QPointer<OnOpenVersionCheck> check = OnOpenVersionCheck::StartFromMenu();
        ASSERT_TRUE(check);
        // The message comes first, and the check is deleted only afterwards. Waiting for both
        // ensures that one check has ended before the next case starts.
        ASSERT_TRUE(waitFor([&] { return !shown.messages.isEmpty(); }));
        EXPECT_TRUE(waitFor([&] { return check.isNull(); }));
        ASSERT_EQ(shown.messages.size(), 1);
        EXPECT_EQ(shown.messages.first().headline, "An error occurred while trying to check for updates");
        // Compared as std::string so that a mismatch prints both texts in full.
        EXPECT_EQ(shown.messages.first().explanation.toStdString(), c.explanation.toStdString());
        EXPECT_EQ(WNDCheckNew::Existing(), nullptr);
    }
    // The check ended at its limit, while its lookup still went on.
    EXPECT_EQ(testlookup::Waiting(), 1);
}

TEST(UpdateCheckTest, WithoutASecureUpdateServerNoCheckRunsAndTheMenuSaysSo)
{
    Preferences::TestSetup();
    struct Case
    {
        const char *server;
        const char *feed;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"http://maker.example", ""},
        {"ftp://maker.example", ""},
        {"https://", ""},
        {"not an address", ""},
        {"https://maker.example", "https://maker.example/pads/trevalonPAD.plist"},
        {" https://maker.example/base/?x=1#top ", "https://maker.example/base/pads/trevalonPAD.plist"},
        {"HTTPS://maker.example:8443/base", "https://maker.example:8443/base/pads/trevalonPAD.plist"},
    };
    MICheckForUpdate item;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        Preferences::SetStringValue(PreferenceKeys::MakerWebServer, QString::fromLatin1(c.server));
        EXPECT_EQ(OnOpenVersionCheck::FeedAddress(), QString::fromLatin1(c.feed));
        // The menu item counts as on exactly when a feed address could be derived.
        const bool on = *c.feed != '\0';
        item.Event_EnableMenu();
        EXPECT_EQ(item.Enabled(), on);
        EXPECT_EQ(item.Text(), on ? "Check For Update..." : "Check For Update (No Update Server Set)");
        // Without a feed address, neither way of starting a check returns one.
        if (!on) {
            EXPECT_EQ(OnOpenVersionCheck::StartAtLaunch(), nullptr);
            EXPECT_EQ(OnOpenVersionCheck::StartFromMenu(), nullptr);
        }
    }
}

TEST(UpdateCheckTest, TheArchiveIsPreferredToTheDiskImage)
{
    struct Case
    {
        QStringList urls;
        QString picked;
    };
    // A .zip is matched in any case and wins over a disk image. A disk image is taken only when no
    // .zip is listed. Neither .tar.gz, .exe, nor a path merely ending in "zip" is picked. Among
    // two archives, the first listed wins, and an empty list gives an empty string.
    const Case cases[] = {
        {{"https://m.example/a.dmg", "https://m.example/b.ZIP"}, "https://m.example/b.ZIP"},
        {{"https://m.example/a.Dmg", "https://m.example/b.tar.gz"}, "https://m.example/a.Dmg"},
        {{"https://m.example/a.exe", "https://m.example/zip"}, ""},
        {{}, ""},
        {{"https://m.example/a.zip", "https://m.example/b.zip"}, "https://m.example/a.zip"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OnOpenVersionCheck::PickDownloadURL(c.urls), c.picked) << qPrintable(c.urls.join(' '));
}
