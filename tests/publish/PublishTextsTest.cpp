// Every text the publishing window shows can be read whole: the status area
// grows with its text (the window with it) and scrolls only where the screen
// ends; a server's very long reply is cut in the server's words, never in the
// program's advice; the message boxes of a run fit the screen. At the
// window's own scale and at a display scale factor of 2.

#include "PublishFixture.h"

#include "core/mLocalization.h"
#include "publish/ServerAddress.h"
#include "publish/mServer.h"
#include "support/FakeFtpServer.h"
#include "support/ModalBoxWatcher.h"
#include "support/TextFit.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr int kRunTimeoutMs = 60000;

const QString kLongPath =
    QStringLiteral("/public_html/documentation/handbook/chapters/appendix-configuration-reference-examples.html");
// A camera's name for a picture: nowhere a line may break between words.
const QString kUnbreakableName =
    QStringLiteral("IMG_20240101_123456789_HDR_panorama_stitched_final_export_for_the_website_gallery.jpg");

QString timedOut(const QString &what)
{
    return what + u' ' + mLocalization::kFTPTimedOut();
}

// What a server may answer: a few thousand characters, some without a blank.
QString endlessReply()
{
    QString reply = QStringLiteral("Permission denied:");
    for (int i = 0; i < 400; ++i)
        reply += QStringLiteral(" /srv/ftp/users/tester/www/assets/img_%1.png").arg(i);
    return reply + u' ' + QString(3000, u'x');
}

class PublishTexts : public PublishFixture
{
protected:
    // The window as a run shows it. The server address cannot be valid, so
    // the press grows the window and dials nothing.
    WNDFTPUpload *openGrown()
    {
        WNDFTPUpload *w = openWindow();
        type(w->TXTServer, QStringLiteral("127.0.0.1:99999"));
        w->BTNUpload->click();
        notices.clear();
        EXPECT_GE(w->height(), 497);
        // Also on a low screen, the area the press shows is on it.
        EXPECT_TRUE(testenv::liesOnOneScreen(w->frameGeometry()));
        return w;
    }

    static void expectReadableWhole(WNDFTPUpload *w)
    {
        EXPECT_EQ(testenv::unreadableTexts(w), "");
        EXPECT_TRUE(testenv::liesOnOneScreen(w->frameGeometry()));
    }

    // The window filled to publish a site of one page to fake.
    WNDFTPUpload *openForFakeServer(testenv::FakeFtpServer &fake, bool onlyModified)
    {
        const QString site = testenv::makeDir(QStringLiteral("site"));
        const FolderItem page(testenv::writeFile(site + QStringLiteral("/index.html"), "<p>hi</p>"));
        WNDFTPUpload::ServerPort = fake.port();
        WNDFTPUpload *w = openWindow(onlyModified, FolderItem(site), {page});
        type(w->TXTServer, QStringLiteral("127.0.0.1"));
        type(w->TXTName, QStringLiteral("tester"));
        type(w->TXTPass, QStringLiteral("secret"));
        type(w->TXTDir, QStringLiteral("/www"));
        return w;
    }
};

}  // namespace

TEST_F(PublishTexts, EveryStatusTextOfARunIsShownWhole)
{
    const QString longReply = QStringLiteral("150 Opening BINARY mode data connection for ") + kLongPath.mid(1)
        + QStringLiteral(" (382000000 bytes)");
    QStringList texts = {
        timedOut(QStringLiteral("The server did not confirm the transfer \"STOR %1\" within 120 seconds after its "
                                "data had ended.")
                     .arg(kLongPath)),
        timedOut(QStringLiteral("The server did not confirm the transfer \"STOR %1\" within 120 seconds after its "
                                "data had ended.")
                     .arg(kLongPath))
            + QStringLiteral(" The server's last reply was: ") + longReply,
        timedOut(QStringLiteral("The server did not finish setting up the secure connection within 120 seconds.")),
        timedOut(QStringLiteral("The server took no data of the transfer \"STOR %1\" for 120 seconds.")
                     .arg(kUnbreakableName)),
        QStringLiteral("Uploading: ") + kUnbreakableName,
        QStringLiteral("File uploaded:") + kLongPath,
        QStringLiteral("Skipping file...:") + kLongPath,
        QStringLiteral("Publishing stopped after 123.4 MB of 382.0 MB. Press Upload to publish the rest."),
        QStringLiteral("The server refused the user name or password (530 Login authentication failed for user "
                       "tester: the account is locked after too many attempts). Check them in FTP Details and try "
                       "again."),
        QStringLiteral("The server refused a secure connection (534 Policy requires SSL; TLS is not configured on "
                       "this server). Ask your hosting provider whether it offers FTP over TLS."),
        QStringLiteral("550 ") + kLongPath
            + QStringLiteral(": No such file or directory. Press the upload button to continue publishing from where "
                             "you left off"),
        QStringLiteral("12 files could not be published. Press Upload to send again what failed."),
        QStringLiteral("Login Failed: ") + longReply,
        ServerAddress::Parse(QStringLiteral("ftp.example-hosting-provider.com:21000000"), 21).error,
        ServerAddress::Parse(QStringLiteral("[2001:db8:85a3::8a2e:370:7334"), 21).error,
    };
    for (const int code : {22, 100, 101, 102, 103, 105, 107, 301, 302, 403, 404, 500})
        texts << QStringLiteral("TCP Error: ") + mServer::ReturnSocketError(code);

    WNDFTPUpload *w = openGrown();
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        w->ShowStatus(text);
        EXPECT_EQ(w->TXTResponse->text(), text);
        expectReadableWhole(w);
    }
    // A short text after the longest: still whole, and the window is at
    // least its grown height.
    w->ShowStatus(mLocalization::kFTPLoggedIn());
    expectReadableWhole(w);
    EXPECT_GE(w->height(), 497);
}

TEST_F(PublishTexts, AStatusEndingInAnEndlessReplyKeepsTheProgramsWordsWhole)
{
    // The synchronisation's time-out: what happened and what to do, then the
    // server's last reply, which may be of any length.
    const QString ours = timedOut(QStringLiteral("The server did not answer \"NLST\" within 120 seconds."));
    WNDFTPUpload *w = openGrown();
    w->ShowStatus(ours + QStringLiteral(" The server's last reply was: ") + endlessReply());
    const QString shown = w->TXTResponse->text();
    EXPECT_TRUE(shown.startsWith(ours + QStringLiteral(" The server's last reply was: Permission denied:")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    EXPECT_LE(shown.size(), 1001);
    expectReadableWhole(w);
}

// A server that answers with a reply of thousands of characters: the status
// line names what the server said, cut short, and the advice after it stays.
TEST_F(PublishTexts, AnEndlessReplyIsCutInTheServersWordsAndTheAdviceStays)
{
    struct Case
    {
        const char *name;
        bool onlyModified;
        QString refused;  // the command the server refuses
        QByteArray code;
        QString advice;   // how the status line must end
    };
    const QString checkLogin = QStringLiteral("). Check them in FTP Details and try again.");
    const Case cases[] = {
        {"a refused login, only the written files", true, QStringLiteral("PASS"), "530 ", checkLogin},
        {"a refused login, the whole site", false, QStringLiteral("PASS"), "530 ", checkLogin},
        {"a folder that cannot be listed", true, QStringLiteral("LIST"), "550 ",
         QStringLiteral(". Press the upload button to continue publishing from where you left off")},
    };
    const QByteArray reply = endlessReply().toUtf8();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testenv::FakeFtpServer fake;
        fake.onCommand = [&](testenv::FakeFtpServer &server, const QString &line) {
            if (!line.startsWith(c.refused))
                return false;
            server.reply(c.code + reply + "\r\n");
            return true;
        };
        WNDFTPUpload *w = openForFakeServer(fake, c.onlyModified);
        w->BTNUpload->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w->BTNUpload->isEnabled() && w->TXTResponse->text().endsWith(c.advice); }, kRunTimeoutMs))
            << w->TXTResponse->text().left(200).toStdString();
        const QString shown = w->TXTResponse->text();
        EXPECT_TRUE(shown.contains(QStringLiteral("Permission denied: /srv/ftp/users/tester/www/assets/img_0.png")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
        EXPECT_LE(shown.size(), 500) << shown.toStdString();
        expectReadableWhole(w);
        w->close();
        QCoreApplication::processEvents();
    }
}

// A file the server refuses with an endless reply: the summary names the
// file and what the server said, cut short; the rest of the run goes on.
TEST_F(PublishTexts, TheSummaryOfRefusedFilesCutsTheServersWordsShort)
{
    const QByteArray reply = endlessReply().toUtf8();
    for (const bool onlyModified : {true, false}) {
        SCOPED_TRACE(onlyModified ? "only the written files" : "the whole site");
        testenv::FakeFtpServer fake;
        fake.onCommand = [&](testenv::FakeFtpServer &server, const QString &line) {
            if (!line.startsWith(QStringLiteral("STOR")) || !line.endsWith(QStringLiteral("index.html")))
                return false;
            server.reply("553 " + reply + "\r\n");
            return true;
        };
        notices.clear();
        WNDFTPUpload *w = openForFakeServer(fake, onlyModified);
        w->BTNUpload->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, kRunTimeoutMs))
            << w->TXTResponse->text().left(200).toStdString();
        const PublishPrompts::Notice &notice = notices.front();
        EXPECT_TRUE(notice.headline.startsWith(QStringLiteral("1 "))) << notice.headline.toStdString();
        EXPECT_LE(notice.headline.size(), 1001);
        EXPECT_TRUE(notice.explanation.contains(QStringLiteral("index.html")));
        EXPECT_TRUE(notice.explanation.contains(QStringLiteral("Permission denied: /srv/ftp/users/tester/www/assets/img_0.png")))
            << notice.explanation.left(300).toStdString();
        for (const QString &line : notice.explanation.split(u'\n'))
            EXPECT_LE(line.size(), 501) << line.left(300).toStdString();
        expectReadableWhole(w);
        w->close();
        QCoreApplication::processEvents();
    }
}

// The summary of a run that could not publish everything names up to 20
// files, each with what the server said: a real box, answered by the test
// once it is up, lies wholly on the screen and lets every line be read.
TEST_F(PublishTexts, TheSummaryBoxOfARunFitsTheScreen)
{
    PublishPrompts::SetTellHandler(nullptr);
    QStringList items;
    for (int i = 0; i < 25; ++i)
        items << QStringLiteral("documentation/handbook/chapters/appendix-%1-configuration-reference.html: 553 ").arg(i)
                     + PublishPrompts::ServerWords(endlessReply());
    std::string unreadable = "no box came up";
    QRect frame;
    testenv::ModalBoxWatcher watcher(
        [&](QMessageBox *box) {
            unreadable = testenv::unreadableTexts(box);
            frame = box->frameGeometry();
            box->accept();
        },
        50);
    WNDFTPUpload *w = openGrown();
    PublishPrompts::Tell(w, QStringLiteral("25 files could not be published."), PublishPrompts::ItemLines(items));
    EXPECT_EQ(unreadable, "");
    EXPECT_TRUE(testenv::liesOnOneScreen(frame)) << frame.height();
}

TEST(PublishTextsScaled, AtScaleFactorTwoInAChildProcess)
{
    if (testenv::isScaleFactorChild())
        GTEST_SKIP() << "already the child";
    // A 1920 x 1080 display at a scale factor of 2: 960 x 540 to lay out in,
    // too little for the longest texts without scrolling.
    const testenv::ChildRun child = testenv::runAtScaleFactorTwo(
        QStringLiteral("PublishTexts.*"), 180000, testenv::offscreenWithScreens({QRect(0, 0, 1920, 1080)}));
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 5 tests")) << child.output.toStdString();
}

