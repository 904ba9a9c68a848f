// The "Software Update" window and the download window on their own: layout,
// keys, the product page as the way out, and every way a download can end
// other than an installation.
#include "update/UpdateInstaller.h"
#include "update/WNDCheckNew.h"
#include "update/WNDDownloadUpdate.h"

#include "EndlessServer.h"
#include "support/LocalHttpServer.h"
#include "support/SlowLookup.h"
#include "support/TextFit.h"
#include "UpdateFixture.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using testhttp::Answer;
using updatetest::KeyPair;
using testhttp::LocalHttpServer;
using updatetest::Recorder;
using updatetest::StandIn;
using testenv::waitFor;

namespace {

bool downloadWindowGone()
{
    return WNDDownloadUpdate::Existing() == nullptr;
}

WNDCheckNew *offer(const QString &page, const QString &download)
{
    // The running version set here is what the offer text shows after "you have", so every
    // expected offer line below reads "you have 1.0".
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    WNDCheckNew *window = WNDCheckNew::Instance();
    // The notes carry literal ^0 and ^1 so the first test can check that placeholders inside
    // release notes are shown exactly as given and are not filled in.
    window->NewVersion(QStringLiteral("2.1b3"), QStringLiteral("Notes with ^0 and ^1."), page, download,
                       QStringLiteral("c2lnbmF0dXJl"));
    return window;
}

}  // namespace

// Checks the offer window's minimum size, offer text and read-only notes, how each control moves
// or stretches as the window grows, and that Return acts as the install button when no download
// address is given.
TEST(WNDCheckNewTest, TheNotesGrowWithTheWindowAndReturnInstalls)
{
    const StandIn standIn;
    Recorder shown;
    Preferences::TestSetup();
    QPointer<WNDCheckNew> window = offer(QStringLiteral("https://maker.example/trevalon"), QString());
    // 563 by 350 is the base layout; every geometry expected after the resize is written as this
    // base plus the growth dx and dy.
    EXPECT_EQ(window->minimumSize(), QSize(563, 350));
    EXPECT_EQ(window->TxtINfo->text(), "Trevalon 2.1b3 is now available (you have 1.0). Would you like to download it now?");
    EXPECT_EQ(window->EditField1->toPlainText(), "Notes with ^0 and ^1.");
    EXPECT_TRUE(window->EditField1->isReadOnly());

    window->resize(563, 350);
    QCoreApplication::processEvents();
    // At the base size the notes field is 438 by 195 at (105, 100); an empty clippedTexts result
    // means no text in the window is cut off.
    EXPECT_EQ(window->EditField1->geometry(), QRect(105, 100, 438, 195));
    EXPECT_EQ(testenv::clippedTexts(window), "");
    window->resize(800, 500);
    QCoreApplication::processEvents();
    // Growth is measured on the central widget, which the controls are laid out in, not on the
    // outer window; for example, a central widget of 800 by 500 gives dx 237 and dy 150, and a
    // notes field of 675 by 345.
    const int dx = window->centralWidget()->width() - 563;
    const int dy = window->centralWidget()->height() - 350;
    ASSERT_GT(dx, 0);
    ASSERT_GT(dy, 0);
    // The notes field grows both ways, while the two text lines above it only widen by dx.
    EXPECT_EQ(window->EditField1->geometry(), QRect(105, 100, 438 + dx, 195 + dy));
    EXPECT_EQ(window->StaticText1->width(), 373 + dx);
    EXPECT_EQ(window->TxtINfo->width(), 438 + dx);
    // Skip stays at the left edge and moves only down; Remind Me Later and Install keep their
    // distance from the bottom-right corner, so both shift by dx and dy; s1 neither moves nor
    // grows.
    EXPECT_EQ(window->PBSkipThisVersion->pos(), QPoint(105, 309 + dy));
    EXPECT_EQ(window->PBRemindMeLater->pos(), QPoint(278 + dx, 310 + dy));
    EXPECT_EQ(window->PBGetUpdate->pos(), QPoint(425 + dx, 310 + dy));
    EXPECT_EQ(window->s1->pos(), QPoint(105, 78));

    // A second offer names its own version.
    window->NewVersion(QStringLiteral("2.2"), QStringLiteral("More."), QStringLiteral("https://maker.example/trevalon"),
                       QString(), QString());
    // The same instance takes a second offer, and the offer text is rebuilt with the new version
    // rather than keeping 2.1b3.
    EXPECT_EQ(window->TxtINfo->text(), "Trevalon 2.2 is now available (you have 1.0). Would you like to download it now?");

    // Return presses Install Update; without a download address it opens the
    // product page and closes.
    QTest::keyClick(window->EditField1, Qt::Key_Return);
    // The recorder lists each page the code asked to open, so exactly one entry means the product
    // page was opened once, and no download window was made.
    EXPECT_EQ(shown.pages, QList<QUrl>({QUrl("https://maker.example/trevalon")}));
    EXPECT_TRUE(waitFor([&] { return window.isNull(); }));
    EXPECT_TRUE(downloadWindowGone());
    // Opening the page is not a skip, so no skip-version preference is written for 2.2.
    EXPECT_FALSE(Preferences::HasKey(PreferenceKeys::SkipVersionPrefix + QStringLiteral("2.2")));
}

// With the executable in a system folder, Install never starts a download, even when a download
// address is offered. It opens the product page only for an http or https address, and the window
// stays open each time.
TEST(WNDCheckNewTest, WhereThisCopyCannotUpdateItselfOnlyAWebPageIsOpened)
{
    const StandIn standIn;
    Preferences::TestSetup();
    // Installed by the system's package manager: the window stays, so the
    // user can still postpone or skip.
    App::instance().SetExecutableFolder(QStringLiteral("/usr/bin"));
    struct Case
    {
        const char *page;
        bool opened;
    };
    // Each case pairs a page address with whether it may be opened: only the http and https forms
    // count, while an empty, script, local-file or mail address opens nothing.
    const Case cases[] = {
        {"https://maker.example/trevalon", true},
        {"http://maker.example/trevalon", true},
        {"", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@maker.example", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        Recorder shown;
        // Every case offers a download address, so downloadWindowGone below shows that the
        // download window is withheld because of the install location, not because no address was
        // given.
        QPointer<WNDCheckNew> window = offer(QString::fromLatin1(c.page), QStringLiteral("https://maker.example/t.zip"));
        window->PBGetUpdate->click();
        EXPECT_EQ(shown.pages.size(), c.opened ? 1 : 0);
        // Lets any queued close run before the check that the window is still there and visible.
        QCoreApplication::processEvents();
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(downloadWindowGone());
        // Remind Me Later closes the window, so the next case starts with a new instance; as this
        // is not a skip, no skip key for 2.1b3 exists at the end.
        window->PBRemindMeLater->click();
        EXPECT_TRUE(waitFor([&] { return window.isNull(); }));
    }
    EXPECT_FALSE(Preferences::HasKey(PreferenceKeys::SkipVersionPrefix + QStringLiteral("2.1b3")));
}

// Each failing download ends in one question offering the product page, with the failure's reason
// in its explanation. No staging folder is left, and the installed version stays 1.0. The chosen
// answer decides whether the page is opened, and requested records whether the server saw the
// download at all.
TEST(DownloadWindowTest, AFailedDownloadOffersTheProductPageAndLeavesNothing)
{
    QSslServer *tls = testhttp::TrustedTlsServer();
    // TrustedTlsServer gives null where TLS is unavailable, and the test is then skipped rather
    // than failed.
    if (!tls)
        GTEST_SKIP() << "no TLS support";
    LocalHttpServer server(tls);
    const StandIn standIn;
    server.route("/dl/missing.zip", Answer{404, "not here", {}, Answer::Complete});
    server.route("/dl/junk.zip", Answer{200, "no archive at all", {}, Answer::Complete});
    const KeyPair maker;
    // With the test key pair's public key installed, the third case's signature over its body is
    // valid, so that case fails only because the body is not a ZIP archive.
    UpdateInstaller::Hooks().publicKey = maker.publicKey;
    const QString page = QStringLiteral("https://maker.example/trevalon");
    struct Case
    {
        const char *what;
        QString address;
        QString signature;
        UpdatePrompts::Answer answer;
        const char *detail;
        bool requested;
    };
    // The plain-HTTP case is refused before any request is made (requested false), and its
    // explanation names https; the 404 case is answered with Cancel, so no page opens.
    const Case cases[] = {
        {"an error status", server.address("/dl/missing.zip", "https"), "c2ln", UpdatePrompts::Cancel, "404", true},
        {"plain HTTP", server.address("/dl/junk.zip", "http"), "c2ln", UpdatePrompts::Action, "https", false},
        {"no archive", server.address("/dl/junk.zip", "https"),
         QString::fromLatin1(maker.sign("no archive at all").toBase64()), UpdatePrompts::Action, "cannot be read as a ZIP archive", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder shown;
        shown.answer = c.answer;
        // Cleared per case, so that requested reflects only this case's download.
        server.requested.clear();
        WNDDownloadUpdate::Instance()->GetFile(c.address, page, c.signature);
        ASSERT_TRUE(waitFor(downloadWindowGone));
        ASSERT_EQ(shown.questions.size(), 1);
        EXPECT_EQ(shown.questions.first().message,
                  "The application can not be installed, would you like to download the update from our website?");
        EXPECT_TRUE(shown.questions.first().explanation.contains(QString::fromLatin1(c.detail)))
            << qPrintable(shown.questions.first().explanation);
        // An Action answer is expected to open the product page once, and Cancel to open none.
        EXPECT_EQ(shown.pages.size(), c.answer == UpdatePrompts::Action ? 1 : 0);
        EXPECT_EQ(standIn.stagingFolders(), QStringList());
        EXPECT_EQ(standIn.installedVersion(), "1.0");
        EXPECT_EQ(!server.requested.isEmpty(), c.requested);
    }
}

// A download that is not a ZIP archive is saved in the download folder under a fixed name, then
// revealed in the file manager and never opened or installed. Only the DMG case first shows a
// message asking the user to quit.
TEST(DownloadWindowTest, OtherFilesAreShownInTheFileManagerAndNeverOpened)
{
    QSslServer *tls = testhttp::TrustedTlsServer();
    if (!tls)
        GTEST_SKIP() << "no TLS support";
    LocalHttpServer server(tls);
    const StandIn standIn;
    const KeyPair maker;
    UpdateInstaller::Hooks().publicKey = maker.publicKey;
    const QByteArray image = "a disk image";
    // The same body is served on every route and signed once in the loop below, so each signature
    // matches.
    for (const char *path : {"/dl/Trevalon.DMG", "/dl/Trevalon.tar.gz", "/dl/get?file=../../x.sh"})
        server.route(path, Answer{200, image, {}, Answer::Complete});
    struct Case
    {
        const char *path;
        const char *saved;
        bool quitFirst;
    };
    // Worked names: ".DMG" is kept with its letter case, ".tar.gz" keeps only its last part ".gz",
    // and the query address with "../" gives no extension at all, so every file lands directly in
    // the download folder.
    const Case cases[] = {
        {"/dl/Trevalon.DMG", "Trevalon Download.DMG", true},
        {"/dl/Trevalon.tar.gz", "Trevalon Download.gz", false},
        {"/dl/get?file=../../x.sh", "Trevalon Download", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Recorder shown;
        WNDDownloadUpdate::Instance()->GetFile(server.address(QString::fromLatin1(c.path), "https"),
                                               QStringLiteral("https://maker.example/trevalon"),
                                               QString::fromLatin1(maker.sign(image).toBase64()));
        ASSERT_TRUE(waitFor(downloadWindowGone));
        const QString saved = UpdateInstaller::DownloadFolder()->path() + u'/' + QString::fromLatin1(c.saved);
        // The revealed list must hold exactly the one saved file, and that file must hold the
        // served bytes unchanged.
        EXPECT_EQ(shown.revealed, QList<FolderItem>({FolderItem(saved)}));
        EXPECT_EQ(testenv::readFile(saved), image);
        EXPECT_EQ(shown.messages.size(), c.quitFirst ? 1 : 0);
        if (c.quitFirst) {
            EXPECT_EQ(shown.messages.first().headline, "Please quit this version of Trevalon before installing the update.");
        }
        // No question, no page and no staging folder: revealing the file is the whole outcome.
        EXPECT_TRUE(shown.questions.isEmpty());
        EXPECT_TRUE(shown.pages.isEmpty());
        EXPECT_EQ(standIn.stagingFolders(), QStringList());
    }
}

// Covers four ways out of the download window without an install: an empty address, Cancel during
// a silent transfer, Cancel during a slow name lookup, and a connection time-out.
TEST(DownloadWindowTest, CancelTimeOutAndAnEmptyAddress)
{
    const StandIn standIn;
    Recorder shown;

    // No address: nothing is requested, the window waits for Cancel.
    QPointer<WNDDownloadUpdate> window = WNDDownloadUpdate::Instance();
    // With an empty address nothing is requested, so the window keeps its starting texts and zero
    // counts until it is cancelled.
    window->GetFile(QString(), QStringLiteral("https://maker.example/trevalon"), QString());
    testenv::spin(100);
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->TXTLabel->text(), "Downloading Update...");
    EXPECT_EQ(window->txtTransfer->text(), "0b of 0b");
    EXPECT_EQ(window->PBMainButton->text(), "Cancel");
    EXPECT_EQ(window->windowTitle(), "Updating Trevalon");
    // The window has no close button but keeps its minimize button, so Escape or Cancel is the way
    // to end it.
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(window->size(), QSize(379, 111));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return window.isNull(); }));

    // A server that answers nothing: Cancel ends the transfer and leaves no file.
    QSslServer *tls = testhttp::TrustedTlsServer();
    // Without TLS only this part is left out; the other parts still run.
    if (tls) {
        LocalHttpServer server(tls);
        // A Silent answer takes the request and sends nothing. The wait for the request makes sure
        // Cancel hits a transfer that is already open.
        server.route("/dl/slow.zip", Answer{200, "never sent", {}, Answer::Silent});
        window = WNDDownloadUpdate::Instance();
        window->GetFile(server.address("/dl/slow.zip", "https"), QString(), QStringLiteral("c2ln"));
        ASSERT_TRUE(waitFor([&] { return server.requested.contains("/dl/slow.zip"); }));
        window->PBMainButton->click();
        EXPECT_TRUE(waitFor([&] { return window.isNull(); }));
        // The cancelled transfer leaves no partial file in the download folder.
        EXPECT_TRUE(QDir(UpdateInstaller::DownloadFolder()->path()).isEmpty());
    }

    // A name whose lookup takes long: Cancel returns at once, while the lookup
    // still runs, and the window goes.
    {
        const testlookup::HeldLookups held(30000);
        // The count before this GetFile, so waiting + 1 marks this window's lookup as started and
        // still held.
        const int waiting = testlookup::Waiting();
        window = WNDDownloadUpdate::Instance();
        window->GetFile(QStringLiteral("https://%1/dl/Trevalon.zip").arg(testlookup::kSlowName), QString(),
                        QStringLiteral("c2ln"));
        ASSERT_TRUE(waitFor([&] { return testlookup::Waiting() == waiting + 1; }));
        window->PBMainButton->click();
        // The click came back while the lookup was still held.
        EXPECT_EQ(testlookup::Waiting(), waiting + 1);
        EXPECT_TRUE(waitFor([&] { return window.isNull(); }));
        // Cancelling is expected to show no message.
        EXPECT_TRUE(shown.messages.isEmpty());
    }

    // No connection within the time-out: the time-out message, then the window closes.
    testhttp::UnreachableServer unreachable;
    window = WNDDownloadUpdate::Instance();
    window->GetFile(QStringLiteral("https://127.0.0.1:%1/dl/Trevalon.zip").arg(unreachable.port), QString(),
                    QStringLiteral("c2ln"));
    // The 60-second wait is far longer than the 5-second connection time-out that the expected
    // text names, so only a time-out that never fires fails it.
    EXPECT_TRUE(waitFor([&] { return window.isNull(); }, 60000));
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.messages.first().headline, "The operation has timed out");
    EXPECT_TRUE(shown.messages.first().explanation.startsWith(
        "No connection to the server was made within 5 seconds.\n\nThe file could not be downloaded"))
        << qPrintable(shown.messages.first().explanation);
    // A time-out gives a plain message, not the question offering the product page.
    EXPECT_TRUE(shown.questions.isEmpty());
}

// SendMessage with "Error" or "uncompressed" and a payload that is null or an empty FolderItem
// must return false. Each of the four combinations closes the window after one question and leaves
// no pending update.
TEST(DownloadWindowTest, AnExtractionThatFailsOrReportsNothingInstallsNothing)
{
    const StandIn standIn;
    for (const QVariant &payload : {QVariant(), QVariant::fromValue(FolderItem())}) {
        for (const char *message : {"Error", "uncompressed"}) {
            SCOPED_TRACE(message);
            Recorder shown;
            shown.answer = UpdatePrompts::Cancel;
            QPointer<WNDDownloadUpdate> window = WNDDownloadUpdate::Instance();
            EXPECT_FALSE(window->SendMessage(QString::fromLatin1(message), payload));
            EXPECT_TRUE(waitFor([&] { return window.isNull(); }));
            EXPECT_EQ(shown.questions.size(), 1);
            EXPECT_FALSE(UpdateInstaller::HasPendingUpdate());
        }
    }
}

// The size limit is the stated size when that is above 0 and within the ceiling, and otherwise the
// ceiling. For example, a stated 64 GB against a 256 K ceiling names 256 K. Each over-long
// download is stopped and nothing of it is kept.
TEST(DownloadWindowTest, ADownloadPastItsSizeIsStoppedAndNothingOfItIsKept)
{
    QSslServer *tls = testhttp::TrustedTlsServer();
    QSslServer *endlessTls = testhttp::TrustedTlsServer();
    if (!tls || !endlessTls)
        GTEST_SKIP() << "no TLS support";
    LocalHttpServer server(tls);
    // The server would send up to 64 MB; the three endless cases must each be ended by the window,
    // as closedByClient of 3 and stoppedByItself of 0 show at the end.
    updatetest::EndlessServer endless(64 * 1024 * 1024, endlessTls);
    const StandIn standIn;
    // 300 K against a stated 100 K makes the first case fail on size, while the ceiling of 256 K
    // is not reached.
    server.route("/dl/Trevalon.zip", Answer{200, QByteArray(300 * 1024, 'z'), {}, Answer::Complete});
    const QString page = QStringLiteral("https://maker.example/trevalon");
    struct Case
    {
        const char *what;
        QString address;
        qint64 statedSize;
        const char *detail;
    };
    const Case cases[] = {
        {"a length past the stated size", server.address("/dl/Trevalon.zip", "https"), 100 * 1024,
         "The download is larger than the 100 K that the update feed states, so it was stopped and nothing of it "
         "was kept."},
        {"an endless download, size stated", endless.address("/dl/Trevalon.zip", "https"), 200 * 1024,
         "The download is larger than the 200 K that the update feed states"},
        {"an endless download, no size stated", endless.address("/dl/Trevalon.zip", "https"), 0,
         "The download is larger than 256 K, more than any update of this program should be"},
        {"an endless download, a size stated far past the ceiling", endless.address("/dl/Trevalon.zip", "https"),
         qint64(64) * 1024 * 1024 * 1024,
         "The download is larger than 256 K, more than any update of this program should be"},
    };
    WNDDownloadUpdate::DownloadCeiling = 256 * 1024;
    // Put back however the test ends, so that no later test downloads under it.
    const auto ceiling = qScopeGuard([] { WNDDownloadUpdate::DownloadCeiling = WNDDownloadUpdate::kMaxDownloadBytes; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder shown;
        shown.answer = UpdatePrompts::Cancel;
        const updatetest::RealBoxAnswerer answerer(shown);
        WNDDownloadUpdate::Instance()->GetFile(c.address, page, QStringLiteral("c2ln"), c.statedSize);
        // 30 seconds leaves room for an endless transfer to reach its limit before the window
        // stops it.
        ASSERT_TRUE(waitFor(downloadWindowGone, 30000));
        ASSERT_EQ(shown.questions.size(), 1);
        EXPECT_TRUE(shown.questions.first().explanation.contains(QString::fromLatin1(c.detail)))
            << qPrintable(shown.questions.first().explanation);
        // Hidden and system entries are included, so a hidden partial file also fails the
        // emptiness check.
        EXPECT_TRUE(QDir(UpdateInstaller::DownloadFolder()->path())
                        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        EXPECT_EQ(standIn.stagingFolders(), QStringList());
    }
    // The window ended every endless answer itself.
    EXPECT_TRUE(waitFor([&] { return endless.closedByClient == 3; }));
    EXPECT_EQ(endless.stoppedByItself, 0);
}

// A 401 or 407 answer must be reported as a login request from the server or from a proxy. Both
// servers send endless bodies, so the window has to decide on the status line alone and hang up
// each one.
TEST(DownloadWindowTest, AServerThatAsksForALoginIsNamedAsTheReason)
{
    QSslServer *loginTls = testhttp::TrustedTlsServer();
    QSslServer *proxyTls = testhttp::TrustedTlsServer();
    if (!loginTls || !proxyTls)
        GTEST_SKIP() << "no TLS support";
    // Endless bodies behind both: nothing of them may be waited for.
    updatetest::EndlessServer login(64 * 1024 * 1024, loginTls);
    login.answerWith("401 Unauthorized", {{"WWW-Authenticate", "Basic realm=\"downloads\""}});
    updatetest::EndlessServer proxyLogin(64 * 1024 * 1024, proxyTls);
    proxyLogin.answerWith("407 Proxy Authentication Required", {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
    const StandIn standIn;
    const QString page = QStringLiteral("https://maker.example/trevalon");
    const std::pair<updatetest::EndlessServer *, const char *> cases[] = {
        {&login, "The server refused access: it asked for a login (status 401)."},
        {&proxyLogin, "The server refused access: a proxy asked for a login (status 407)."},
    };
    for (const auto &[server, detail] : cases) {
        SCOPED_TRACE(detail);
        Recorder shown;
        shown.answer = UpdatePrompts::Cancel;
        const updatetest::RealBoxAnswerer answerer(shown);
        WNDDownloadUpdate::Instance()->GetFile(server->address(QStringLiteral("/dl/Trevalon.zip"), QStringLiteral("https")),
                                               page, QStringLiteral("c2ln"));
        ASSERT_TRUE(waitFor(downloadWindowGone));
        ASSERT_EQ(shown.questions.size(), 1);
        EXPECT_TRUE(shown.questions.first().explanation.contains(QString::fromLatin1(detail)))
            << qPrintable(shown.questions.first().explanation);
        EXPECT_TRUE(QDir(UpdateInstaller::DownloadFolder()->path())
                        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
    EXPECT_TRUE(waitFor([&] { return login.closedByClient == 1 && proxyLogin.closedByClient == 1; }));
    EXPECT_EQ(login.stoppedByItself + proxyLogin.stoppedByItself, 0);
}

// UnZip is called directly on an archive with two entries under the same name. The explanation
// must end with that reason, and nothing may be staged.
TEST(DownloadWindowTest, AnArchiveThatCannotBeOpenedSaysWhy)
{
    const StandIn standIn;
    Recorder shown;
    shown.answer = UpdatePrompts::Cancel;
    const QString archive = testenv::makeDir(QStringLiteral("twice")) + QStringLiteral("/Trevalon Download.zip");
    ASSERT_TRUE(updatetest::buildZipWithANameTwice(archive));
    WNDDownloadUpdate::Instance()->UnZip(FolderItem(archive));
    ASSERT_TRUE(waitFor(downloadWindowGone));
    ASSERT_EQ(shown.questions.size(), 1);
    EXPECT_TRUE(shown.questions.first().explanation.endsWith(
        QStringLiteral("\n\nThe archive holds two entries named \"Trevalon/trevalon\", so it cannot be told which one "
                       "to unpack.")))
        << qPrintable(shown.questions.first().explanation);
    EXPECT_EQ(standIn.stagingFolders(), QStringList());
}

// With 20 ms between drips, and a byte in each as the comment says, the rate is about 50 bytes a
// second. A megabyte at that rate takes 1,048,576 / 50 ≈ 20,972 s, about 5.8 hours, which is past
// the 2-hour limit the message names. The shortened rate window lets this be judged within about a
// second.
TEST(DownloadWindowTest, ADownloadTooSlowToFinishShowsItsRateAndEndsSayingSo)
{
    QSslServer *tls = testhttp::TrustedTlsServer();
    if (!tls)
        GTEST_SKIP() << "no TLS support";
    LocalHttpServer server(tls);
    const StandIn standIn;
    // A byte now and then of a megabyte: never silent for long, never near its end.
    Answer drip{200, QByteArray(1024 * 1024, 'z'), {}, Answer::DripBody};
    drip.dripMs = 20;
    server.route("/dl/Trevalon.zip", drip);
    WNDDownloadUpdate::RateWindowMs = 1000;
    // Restores the rate window however the test ends, so that later tests measure over the normal
    // span.
    const auto window = qScopeGuard([] { WNDDownloadUpdate::RateWindowMs = WNDDownloadUpdate::kRateWindowMs; });
    Recorder shown;
    shown.answer = UpdatePrompts::Cancel;
    const updatetest::RealBoxAnswerer answerer(shown);

    QPointer<WNDDownloadUpdate> download = WNDDownloadUpdate::Instance();
    download->GetFile(server.address("/dl/Trevalon.zip", "https"), QStringLiteral("https://maker.example/trevalon"),
                      QStringLiteral("c2ln"));
    // While it goes, the window shows how fast, and Cancel stays.
    ASSERT_TRUE(waitFor([&] { return !download || download->TXTLabel->text().endsWith(QStringLiteral(" b/s")); }));
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->TXTLabel->text().startsWith(QStringLiteral("Downloading Update... ")))
        << qPrintable(download->TXTLabel->text());
    // The total "1 MB" comes from the answer's stated length, while the part before "Of" grows as
    // bytes arrive.
    EXPECT_TRUE(download->txtTransfer->text().endsWith(QStringLiteral(" Of 1 MB"))) << qPrintable(download->txtTransfer->text());
    EXPECT_EQ(download->PBMainButton->text(), "Cancel");
    EXPECT_TRUE(download->PBMainButton->isVisible());
    EXPECT_EQ(testenv::clippedTexts(download), "");

    ASSERT_TRUE(waitFor(downloadWindowGone));
    ASSERT_EQ(shown.questions.size(), 1);
    const QString explanation = shown.questions.first().explanation;
    EXPECT_TRUE(explanation.contains(QStringLiteral("\n\nThe server was sending only ")))
        << qPrintable(explanation);
    EXPECT_TRUE(explanation.endsWith(QStringLiteral(" a second; at that rate the transfer would not finish within 2 "
                                                    "hours, so it was stopped.")))
        << qPrintable(explanation);
    EXPECT_TRUE(QDir(UpdateInstaller::DownloadFolder()->path())
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}
