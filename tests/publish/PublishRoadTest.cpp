// Publishing from the end-of-run window to a real FTP server on 127.0.0.1,
// plain and over TLS, in the mode that sends only the files the run wrote and
// in the one that synchronises the whole site; last, the road from Go.

#include "BoxAnswerer.h"
#include "PublishFixture.h"
#include "SyncTestSupport.h"

#include "controls/AddRemoveButtons.h"
#include "core/mLocalization.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/WNDFinished.h"
#include "mainwindow/WNDMain.h"
#include "publish/FTPAccountList.h"
#include "publish/mServer.h"
#include "run/THoptimize.h"
#include "support/FakeFtpServer.h"
#include "support/FtpTestServer.h"
#include "support/TextFit.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QStackedWidget>
#include <QTcpServer>

namespace {

constexpr int kRunTimeoutMs = 90000;

class PublishRoadTest : public PublishFixture
{
protected:
    void SetUp() override
    {
        PublishFixture::SetUp();
        WNDFTPUpload::Install();
        site = testenv::makeDir(QStringLiteral("out-site"));
        serverRoot = testenv::makeDir(QStringLiteral("server"));
        ASSERT_TRUE(QDir(serverRoot).mkpath(QStringLiteral("www")));
        QByteArray picture("\x89PNG\r\n\x1a\n", 8);
        picture += QByteArray(3000, '\0') + QByteArray("\r\n\n\r", 4) + QByteArray(3000, '\xff');
        written = {write(QStringLiteral("index.html"), "<html><body>home</body></html>\n"),
                   write(QStringLiteral("css/style.css"), "p{color:red}\n"),
                   write(QStringLiteral("img/deep/pic.png"), picture),
                   write(QStringLiteral(".htaccess"), "Options -Indexes\n")};
        write(QStringLiteral("unchanged.html"), "<p>not written by the run</p>");
    }

    void TearDown() override
    {
        if (WNDFinished *finished = WNDFinished::Existing())
            finished->close();
        WNDFinished::ShowPublishing = nullptr;
        PublishFixture::TearDown();
        server.reset();
    }

    // The server's publishing folder, empty again for the next mode.
    void emptyServerFolder()
    {
        QDir(serverRoot + QStringLiteral("/www")).removeRecursively();
        ASSERT_TRUE(QDir(serverRoot).mkpath(QStringLiteral("www")));
    }

    FolderItem write(const QString &relative, const QByteArray &bytes)
    {
        return FolderItem(testenv::writeFile(site + u'/' + relative, bytes));
    }

    bool startServer(testenv::FtpTestServer::Options options)
    {
        options.root = serverRoot;
        server = std::make_unique<testenv::FtpTestServer>(options);
        if (!server->start()) {
            ADD_FAILURE() << server->error().toStdString();
            return false;
        }
        WNDFTPUpload::ServerPort = server->port();
        return true;
    }

    // certificate: the server's, one of those makeCertificates writes.
    bool startTlsServer(const QString &certificate = QStringLiteral("server.pem"))
    {
        tls = testenv::makeDir(QStringLiteral("tls"));
        if (!testenv::FtpTestServer::makeCertificates(tls)) {
            ADD_FAILURE() << "no certificates";
            return false;
        }
        testenv::FtpTestServer::Options options;
        options.tlsFolder = tls;
        options.certificate = certificate;
        serverCertificate = certificate;
        return startServer(options);
    }

    QByteArray serverFingerprint() const
    {
        return testenv::FtpTestServer::certificates(tls + u'/' + serverCertificate)
            .value(0)
            .digest(QCryptographicHash::Sha256);
    }

    // The end of a run that wrote `written`, with one more file listed
    // ("unchanged.html"); Next on its publishing page opens the publishing
    // window.
    WNDFTPUpload *openFromEndOfRunWindow(bool onlyModified)
    {
        WNDMain *main = WNDMain::Instance();
        main->modifiedFiles = written;
        // The server rules file and the ".well-known" files are sent but are
        // not among the listed files.
        const qint64 listedWritten = std::count_if(written.begin(), written.end(), [](const FolderItem &f) {
            return f.name() != QStringLiteral(".htaccess") && !f.path().contains(QStringLiteral("/.well-known/"));
        });
        WNDFinished *finished = WNDFinished::Instance();
        finished->ShowMe(FolderItem(site), 0, 0, listedWritten, listedWritten + 1, main);
        EXPECT_EQ(finished->chkFTPOnlyModifiedFiles->text(),
                  QStringLiteral("Publish optimized files only (%1 of %2)").arg(listedWritten).arg(listedWritten + 1));
        finished->chkFTPOnlyModifiedFiles->setChecked(onlyModified);
        finished->PBNext->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(WNDFinished::Existing(), nullptr);
        WNDFTPUpload *w = WNDFTPUpload::Existing();
        if (!w)
            return nullptr;
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->OnlyPublishModifiedFiles(), onlyModified);
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }

    void fillFields(WNDFTPUpload *w, bool secure, const QString &directory = QStringLiteral("/www"))
    {
        type(w->TXTServer, QStringLiteral("127.0.0.1"));
        type(w->TXTName, QStringLiteral("tester"));
        type(w->TXTPass, QStringLiteral("secret"));
        type(w->TXTDir, directory);
        if (w->chkSecure->isChecked() != secure)
            QTest::mouseClick(w->chkSecure, Qt::LeftButton);
    }

    // Keeps the typed fields as a saved account and selects it.
    static void saveTypedAccount(WNDFTPUpload *w)
    {
        w->AddRemoveButtons1->PushAdd();
        w->LSTAccounts->CommitEdit();
        w->LSTAccounts->SetListIndex(0);
    }

    bool waitForNotice(size_t count = 1)
    {
        return QTest::qWaitFor([&] { return notices.size() >= count; }, kRunTimeoutMs);
    }

    static bool isSuccess(const PublishPrompts::Notice &notice)
    {
        return notice.headline == QStringLiteral("Your files have been successfully published to your server.");
    }

    // After Stop part of the way through a run of about a megabyte: the
    // status line says so, with the bytes done (in the user's number format),
    // and the bar is empty.
    static void expectStoppedPartWay(WNDFTPUpload *w)
    {
        static const QRegularExpression stopped(QStringLiteral(
            "^Publishing stopped after ([0-9.,]+ (?:b|K|MB)) of [0-9.,]+ MB\\. Press Upload to publish the rest\\.$"));
        const QRegularExpressionMatch match = stopped.match(w->TXTResponse->text());
        ASSERT_TRUE(match.hasMatch()) << w->TXTResponse->text().toStdString();
        EXPECT_NE(match.captured(1), QStringLiteral("0 b"));
        EXPECT_EQ(w->PopProgress->value(), 0);
    }

    QString onServer(const QString &relative) const { return serverRoot + QStringLiteral("/www/") + relative; }

    void expectWrittenFilesOnServer(bool onlyWritten)
    {
        for (const FolderItem &file : written) {
            const QString relative = QDir(site).relativeFilePath(file.path());
            EXPECT_EQ(testenv::readFile(onServer(relative)), testenv::readFile(file.path())) << relative.toStdString();
        }
        EXPECT_NE(QFileInfo::exists(onServer(QStringLiteral("unchanged.html"))), onlyWritten);
    }

    // Publishes the written files and expects the success message, after
    // which the window has closed.
    void publishSuccessfully(WNDFTPUpload *w)
    {
        const bool onlyWritten = w->OnlyPublishModifiedFiles();
        w->BTNUpload->click();
        EXPECT_EQ(w->height(), 497);
        ASSERT_TRUE(waitForNotice()) << w->TXTResponse->text().toStdString();
        ASSERT_EQ(notices.size(), 1u) << notices[0].headline.toStdString();
        EXPECT_TRUE(isSuccess(notices[0])) << notices[0].headline.toStdString() << "\n"
                                           << notices[0].explanation.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(WNDFTPUpload::Existing(), nullptr);
        expectWrittenFilesOnServer(onlyWritten);
        EXPECT_TRUE(messages.messages.isEmpty());
    }

    QString site;
    QString serverRoot;
    QString tls;
    QString serverCertificate;
    std::vector<FolderItem> written;
    std::unique_ptr<testenv::FtpTestServer> server;
};

}  // namespace

TEST_F(PublishRoadTest, OnlyTheWrittenFilesArePublished)
{
    // Names travel in UTF-8, as in the whole-site run: the server stores
    // the name the site links to, "€" included.
    written.push_back(write(QStringLiteral("café/naïve €.html"), "<p>é</p>\n"));
    ASSERT_TRUE(startServer({}));
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->chkUploadAllFiles->isVisibleTo(w));
    fillFields(w, false);
    publishSuccessfully(w);
}

TEST_F(PublishRoadTest, NamesWithALeadingBlankEndUnderTheirOwnNames)
{
    // Two such files in one folder: the first one sent there changes into
    // the folder, the next does not; both must end under their exact names.
    written.push_back(write(QStringLiteral("blanks/ one.html"), "<p>one</p>\n"));
    written.push_back(write(QStringLiteral("blanks/ two.html"), "<p>two</p>\n"));
    ASSERT_TRUE(startServer({}));
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    fillFields(w, false);
    publishSuccessfully(w);
    EXPECT_EQ(QDir(onServer(QStringLiteral("blanks"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({" one.html", " two.html"}));
}

TEST_F(PublishRoadTest, AServerTypedWithItsPortIsReachedThere)
{
    ASSERT_TRUE(startServer({}));
    const int port = server->port();
    for (const bool onlyWritten : {true, false}) {
        SCOPED_TRACE(onlyWritten ? "only the written files" : "the whole site");
        // Nothing listens on the default port: only the typed one leads to
        // the server.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        WNDFTPUpload::ServerPort = closed.serverPort();
        closed.close();
        ASSERT_NO_FATAL_FAILURE(emptyServerFolder());
        notices.clear();
        WNDFTPUpload *w = openFromEndOfRunWindow(onlyWritten);
        ASSERT_NE(w, nullptr);
        fillFields(w, false);
        type(w->TXTServer, QStringLiteral("127.0.0.1:%1").arg(port));
        publishSuccessfully(w);
    }
}

TEST_F(PublishRoadTest, AFolderTypedWithoutALeadingSlashIsTheOneBelowTheLoginFolder)
{
    // The server puts the user into "/www"; "site" means "/www/site" for the
    // check that the folder exists and for every file sent.
    ASSERT_TRUE(QDir(serverRoot).mkpath(QStringLiteral("www/site")));
    testenv::FtpTestServer::Options options;
    options.loginFolder = QStringLiteral("/www");
    ASSERT_TRUE(startServer(options));
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    fillFields(w, false, QStringLiteral("site"));
    w->BTNUpload->click();
    ASSERT_TRUE(waitForNotice());
    EXPECT_TRUE(isSuccess(notices[0]));
    EXPECT_EQ(testenv::readFile(onServer(QStringLiteral("site/css/style.css"))), "p{color:red}\n");
    EXPECT_TRUE(QFileInfo::exists(onServer(QStringLiteral("site/.htaccess"))));
    EXPECT_FALSE(QFileInfo::exists(serverRoot + QStringLiteral("/site")));
}

// An empty folder field names the folder the server puts the user in, the
// same one in both modes.
TEST_F(PublishRoadTest, AnEmptyFolderIsTheLoginFolderInBothModes)
{
    ASSERT_TRUE(QDir(serverRoot).mkpath(QStringLiteral("www")));
    testenv::FtpTestServer::Options options;
    options.loginFolder = QStringLiteral("/www");
    ASSERT_TRUE(startServer(options));
    for (const bool onlyWritten : {true, false}) {
        SCOPED_TRACE(onlyWritten ? "only the written files" : "the whole site");
        ASSERT_NO_FATAL_FAILURE(emptyServerFolder());
        notices.clear();
        WNDFTPUpload *w = openFromEndOfRunWindow(onlyWritten);
        ASSERT_NE(w, nullptr);
        fillFields(w, false, QString());
        publishSuccessfully(w);
        EXPECT_EQ(QDir(serverRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"www"});
    }
}

TEST_F(PublishRoadTest, TheWellKnownFolderIsPublishedInBothModes)
{
    written.push_back(write(QStringLiteral(".well-known/security.txt"), "Contact: mailto:a@example.org\n"));
    written.push_back(write(QStringLiteral(".well-known/acme-challenge/token"), "token.key"));
    write(QStringLiteral(".private/notes.txt"), "stays at home");
    ASSERT_TRUE(startServer({}));
    for (const bool onlyWritten : {true, false}) {
        SCOPED_TRACE(onlyWritten ? "only the written files" : "the whole site");
        ASSERT_NO_FATAL_FAILURE(emptyServerFolder());
        notices.clear();
        WNDFTPUpload *w = openFromEndOfRunWindow(onlyWritten);
        ASSERT_NE(w, nullptr);
        fillFields(w, false);
        publishSuccessfully(w);
        EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral(".private"))));
    }
}

TEST_F(PublishRoadTest, OnlyTheWrittenFilesArePublishedOverTls)
{
    ASSERT_TRUE(startTlsServer());
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    w->FTPupload->SetCaCertificates(testenv::FtpTestServer::certificates(tls + QStringLiteral("/ca.pem")));
    fillFields(w, true);
    publishSuccessfully(w);
    EXPECT_TRUE(questions.empty());
}

TEST_F(PublishRoadTest, ACertificateThatFailsTheCheckIsTrustedByItsFingerprintForTheAccount)
{
    ASSERT_TRUE(startTlsServer());
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    fillFields(w, true);
    saveTypedAccount(w);
    trustAnswer = true;
    publishSuccessfully(w);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(questions[0].fingerprint, serverFingerprint());
    EXPECT_TRUE(questions[0].reason.startsWith(QStringLiteral("The server's certificate could not be verified")))
        << questions[0].reason.toStdString();
    const auto stored = storedAccounts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->trustedCertificateSHA256, serverFingerprint());

    // The next session trusts that certificate without asking.
    notices.clear();
    QFile::remove(onServer(QStringLiteral("index.html")));
    w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    w->LSTAccounts->SetListIndex(0);
    ASSERT_EQ(w->TXTPass->Text(), QStringLiteral("secret"));
    ASSERT_TRUE(w->chkSecure->isChecked());
    publishSuccessfully(w);
    EXPECT_EQ(questions.size(), 1u);
}

// The real question, a modal box with its own event loop, is answered while
// the failed secure session still has events on its way; then the real
// success message. The trust is kept with the account, and the next session
// asks nothing.
TEST_F(PublishRoadTest, TrustingASelfSignedCertificateInTheRealQuestionPublishesAndIsRemembered)
{
    ASSERT_TRUE(startTlsServer(QStringLiteral("selfsigned.pem")));
    PublishPrompts::SetTrustHandler(nullptr);
    PublishPrompts::SetTellHandler(nullptr);
    const QString success = QStringLiteral("Your files have been successfully published to your server.");
    const QString question = QStringLiteral("The certificate of \"127.0.0.1\" could not be verified.");
    for (const bool onlyWritten : {true, false}) {
        SCOPED_TRACE(onlyWritten ? "only the written files" : "the whole site");
        storeAccounts({});
        ASSERT_NO_FATAL_FAILURE(emptyServerFolder());

        BoxAnswerer boxes([&](const QString &headline) {
            return headline == question ? QStringLiteral("Trust Certificate") : QStringLiteral("OK");
        });
        WNDFTPUpload *w = openFromEndOfRunWindow(onlyWritten);
        ASSERT_NE(w, nullptr);
        fillFields(w, true);
        w->AddRemoveButtons1->PushAdd();
        w->LSTAccounts->CommitEdit();
        w->LSTAccounts->SetListIndex(0);
        w->BTNUpload->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return WNDFTPUpload::Existing() == nullptr; }, kRunTimeoutMs))
            << w->TXTResponse->text().toStdString();
        QTest::qWait(200);  // whatever the closed sessions still have queued
        ASSERT_EQ(boxes.seen.size(), 2u);
        EXPECT_EQ(boxes.seen[0].text, question);
        EXPECT_TRUE(boxes.seen[0].informative.contains(PublishPrompts::FormatFingerprint(serverFingerprint())))
            << boxes.seen[0].informative.toStdString();
        EXPECT_TRUE(boxes.seen[0].informative.contains(QStringLiteral("self-signed")))
            << boxes.seen[0].informative.toStdString();
        EXPECT_EQ(boxes.seen[1].text, success);
        expectWrittenFilesOnServer(onlyWritten);
        const auto stored = storedAccounts();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]->trustedCertificateSHA256, serverFingerprint());

        // The next session trusts that certificate without asking.
        boxes.seen.clear();
        QFile::remove(onServer(QStringLiteral("index.html")));
        w = openFromEndOfRunWindow(onlyWritten);
        ASSERT_NE(w, nullptr);
        w->LSTAccounts->SetListIndex(0);
        ASSERT_TRUE(w->chkSecure->isChecked());
        w->BTNUpload->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return WNDFTPUpload::Existing() == nullptr; }, kRunTimeoutMs))
            << w->TXTResponse->text().toStdString();
        QTest::qWait(200);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, success);
        EXPECT_EQ(testenv::readFile(onServer(QStringLiteral("index.html"))), testenv::readFile(written[0].path()));
    }
}

// The success message of a publish over TLS is the real modal box, left
// standing while the ended session's sockets still have events under way,
// then answered; nothing of the session runs inside the box's own loop.
TEST_F(PublishRoadTest, TheRealSuccessMessageOfATlsPublishIsAnsweredAfterTheSessionEnded)
{
    ASSERT_TRUE(startTlsServer());
    PublishPrompts::SetTellHandler(nullptr);
    const QString success = QStringLiteral("Your files have been successfully published to your server.");
    for (const bool onlyWritten : {true, false}) {
        SCOPED_TRACE(onlyWritten ? "only the written files" : "the whole site");
        ASSERT_NO_FATAL_FAILURE(emptyServerFolder());
        BoxAnswerer boxes(nullptr, 1500);
        WNDFTPUpload *w = openFromEndOfRunWindow(onlyWritten);
        ASSERT_NE(w, nullptr);
        const auto authority = testenv::FtpTestServer::certificates(tls + QStringLiteral("/ca.pem"));
        w->FTPupload->SetCaCertificates(authority);
        w->mySocket->SetCaCertificates(authority);
        fillFields(w, true);
        w->BTNUpload->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return WNDFTPUpload::Existing() == nullptr; }, kRunTimeoutMs))
            << w->TXTResponse->text().toStdString();
        QTest::qWait(300);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, success);
        expectWrittenFilesOnServer(onlyWritten);
        EXPECT_TRUE(questions.empty());
    }
}

TEST_F(PublishRoadTest, ACertificateNotTrustedStopsWithTheReason)
{
    ASSERT_TRUE(startTlsServer());
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    fillFields(w, true);
    trustAnswer = false;
    w->BTNUpload->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !questions.empty() && w->BTNUpload->isEnabled(); }, kRunTimeoutMs));
    EXPECT_TRUE(w->TXTResponse->text().startsWith(QStringLiteral("The server's certificate could not be verified")))
        << w->TXTResponse->text().toStdString();
    EXPECT_FALSE(w->BTNStop->isEnabled());
    EXPECT_EQ(w->AllModifiedFiles().size(), written.size());
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("index.html"))));
}

TEST_F(PublishRoadTest, AServerThatRefusesTlsStopsWithAClearStatusLine)
{
    ASSERT_TRUE(startServer({}));  // plain only: it does not know AUTH TLS
    for (const bool onlyWritten : {true, false}) {
        SCOPED_TRACE(onlyWritten ? "only the written files" : "the whole site");
        WNDFTPUpload *w = openFromEndOfRunWindow(onlyWritten);
        ASSERT_NE(w, nullptr);
        fillFields(w, true);
        w->BTNUpload->click();
        const auto refused = [&] {
            return w->TXTResponse->text().startsWith(QStringLiteral("The server refused a secure connection (500 "));
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return refused() && w->BTNUpload->isEnabled(); }, kRunTimeoutMs))
            << w->TXTResponse->text().toStdString();
        QTest::qWait(300);  // the end of the run that follows keeps the line
        EXPECT_TRUE(refused()) << w->TXTResponse->text().toStdString();
        EXPECT_TRUE(w->BTNUpload->isEnabled());
        EXPECT_FALSE(w->BTNStop->isEnabled());
        EXPECT_TRUE(questions.empty());
        EXPECT_TRUE(notices.empty());
        EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("index.html"))));
        w->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(PublishRoadTest, ARefusedPasswordSaysWhatToCheck)
{
    ASSERT_TRUE(startServer({}));
    const QString expected = QStringLiteral("The server refused the user name or password (530 Authentication "
                                            "failed). Check them in FTP Details and try again.");
    for (const bool onlyWritten : {true, false}) {
        SCOPED_TRACE(onlyWritten ? "only the written files" : "the whole site");
        WNDFTPUpload *w = openFromEndOfRunWindow(onlyWritten);
        ASSERT_NE(w, nullptr);
        fillFields(w, false);
        type(w->TXTPass, QStringLiteral("wrong"));
        w->BTNUpload->click();
        // The whole-site run ends after the refusal; its end keeps the line.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !w->mySocket->IsSyncing() && w->TXTResponse->text() == expected; }, kRunTimeoutMs))
            << w->TXTResponse->text().toStdString();
        EXPECT_EQ(testenv::clippedTexts(w), "");
        EXPECT_TRUE(w->BTNUpload->isEnabled());
        EXPECT_FALSE(w->BTNStop->isEnabled());
        EXPECT_TRUE(w->TXTPass->isEnabled());
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(w->AllModifiedFiles(), written);
        EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("index.html"))));
        w->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(PublishRoadTest, FilesTheServerRefusesAreSummarisedOnceAndKeptForTheNextPress)
{
    // The server lets the user read its "www/locked" folder, not write it.
    ASSERT_TRUE(QDir(serverRoot).mkpath(QStringLiteral("www/locked")));
    written.push_back(write(QStringLiteral("locked/a.html"), "<p>a</p>"));
    written.push_back(write(QStringLiteral("locked/b.css"), "b{}"));
    testenv::FtpTestServer::Options options;
    options.readOnlyFolder = QStringLiteral("www/locked");
    ASSERT_TRUE(startServer(options));

    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    fillFields(w, false);
    w->BTNUpload->click();
    ASSERT_TRUE(waitForNotice());
    QTest::qWait(200);  // nothing more follows
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].headline, QStringLiteral("2 files could not be published."));
    const QStringList lines = notices[0].explanation.split(u'\n');
    ASSERT_EQ(lines.size(), 2) << notices[0].explanation.toStdString();
    // Sent from the end of the list: b.css first.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("locked/b.css: 550"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("locked/a.html: 550"))) << lines[1].toStdString();
    EXPECT_TRUE(messages.messages.isEmpty());

    // The window stays, ready to send the two again.
    ASSERT_EQ(WNDFTPUpload::Existing(), w);
    EXPECT_EQ(w->TXTResponse->text(),
              QStringLiteral("2 files could not be published. Press Upload to send again what failed."));
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    EXPECT_FALSE(w->BTNStop->isEnabled());
    EXPECT_EQ(w->AllModifiedFiles(), (std::vector<FolderItem>{written[4], written[5]}));
    // The bar counts what was sent: all but the two refused files.
    EXPECT_EQ(w->PopProgress->value(), w->PopProgress->maximum() - int(written[4].size() + written[5].size()));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(QFileInfo::exists(onServer(QDir(site).relativeFilePath(written[i].path()))));
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("locked/a.html"))));

    // The next press tries only those two, and says so again.
    notices.clear();
    w->BTNUpload->click();
    ASSERT_TRUE(waitForNotice());
    EXPECT_EQ(notices[0].headline, QStringLiteral("2 files could not be published."));
    EXPECT_EQ(w->AllModifiedFiles().size(), 2u);
}

TEST_F(PublishRoadTest, AWrittenFileThatVanishedIsReportedButNotKept)
{
    // Nothing can send it again: the summary names it, the status line does
    // not offer another press, and the files still to send are none.
    ASSERT_TRUE(startServer({}));
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QFile::remove(written[1].path()));  // css/style.css
    fillFields(w, false);
    w->BTNUpload->click();
    ASSERT_TRUE(waitForNotice()) << w->TXTResponse->text().toStdString();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].headline, QStringLiteral("1 file could not be published."));
    EXPECT_EQ(notices[0].explanation, QStringLiteral("css/style.css: the file no longer exists."));
    ASSERT_EQ(WNDFTPUpload::Existing(), w);
    EXPECT_EQ(w->TXTResponse->text(), QStringLiteral("1 file could not be published."));
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    EXPECT_TRUE(w->AllModifiedFiles().empty());
    EXPECT_EQ(testenv::readFile(onServer(QStringLiteral("index.html"))), testenv::readFile(written[0].path()));
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("css/style.css"))));
}

TEST_F(PublishRoadTest, AFailureOfTheClientsOwnIsSummarisedWithItsReasonAlone)
{
    // The server confirms every upload but holds fewer bytes than were
    // sent: the binary uploads, whose size is checked, fail by the
    // program's own check.
    testenv::FakeFtpServer fake;
    fake.onCommand = [](testenv::FakeFtpServer &server, const QString &line) {
        if (!line.startsWith(QStringLiteral("SIZE ")))
            return false;
        server.reply("213 3\r\n");
        return true;
    };
    WNDFTPUpload::ServerPort = fake.port();
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    fillFields(w, false);
    w->BTNUpload->click();
    ASSERT_TRUE(waitForNotice()) << w->TXTResponse->text().toStdString();
    EXPECT_EQ(notices[0].headline, QStringLiteral("2 files could not be published."));
    const QStringList lines = notices[0].explanation.split(u'\n');
    ASSERT_EQ(lines.size(), 2) << notices[0].explanation.toStdString();
    // Sent from the end of the list; no reply code where the server gave none.
    EXPECT_EQ(lines[0].toStdString(),
              ".htaccess: The server holds 3 bytes of the 17 that were sent, so the file did not arrive whole.");
    EXPECT_EQ(lines[1], QStringLiteral("img/deep/pic.png: The server holds 3 bytes of the %1 that were sent, so the "
                                       "file did not arrive whole.")
                            .arg(QFileInfo(written[2].path()).size()));
    EXPECT_EQ(w->AllModifiedFiles().size(), 2u);
}

TEST_F(PublishRoadTest, APassiveReplyThatCannotBeReadFailsItsFileAloneAndSaysItsCopyIsKept)
{
    // The folder's listing goes through; no later passive reply can be
    // read. No upload command goes out without a data connection, so the
    // server's copies stay as they were: each file is summarised with that,
    // the run goes on to the last file, and every file waits for the next
    // press.
    testenv::FakeFtpServer fake;
    int passive = 0;
    fake.onCommand = [&passive](testenv::FakeFtpServer &server, const QString &line) {
        if (!line.startsWith(QStringLiteral("PASV")) || ++passive == 1)
            return false;
        server.reply("227 No numbers here.\r\n");
        return true;
    };
    WNDFTPUpload::ServerPort = fake.port();
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    fillFields(w, false);
    w->BTNUpload->click();
    ASSERT_TRUE(waitForNotice()) << w->TXTResponse->text().toStdString();
    EXPECT_EQ(notices[0].headline, QStringLiteral("%1 files could not be published.").arg(written.size()));
    const QStringList lines = notices[0].explanation.split(u'\n');
    ASSERT_EQ(lines.size(), qsizetype(written.size())) << notices[0].explanation.toStdString();
    // Sent from the end of the list.
    const QString reason = QStringLiteral(": The server gave a data connection address that could not be read, so "
                                          "nothing was sent and any copy already on the server is kept as it was "
                                          "(227 No numbers here.).");
    EXPECT_EQ(lines[0], QStringLiteral(".htaccess") + reason);
    EXPECT_EQ(lines[1], QStringLiteral("img/deep/pic.png") + reason);
    EXPECT_EQ(fake.lines.filter(QRegularExpression(QStringLiteral("^(STOR|APPE) "))), QStringList());
    EXPECT_EQ(w->AllModifiedFiles().size(), written.size());
}

TEST_F(PublishRoadTest, StopEndsTheUploadAndKeepsTheFileUnderWay)
{
    written = {write(QStringLiteral("big.bin"), QByteArray(1 << 20, 'x'))};
    testenv::FtpTestServer::Options options;
    options.bytesPerSecond = 16384;
    ASSERT_TRUE(startServer(options));
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    fillFields(w, false);
    w->BTNUpload->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->PopProgress->value() > 0; }, kRunTimeoutMs));
    EXPECT_EQ(w->TXTResponse->text(), QStringLiteral("Uploading: big.bin"));
    EXPECT_EQ(w->PopProgress->maximum(), 1 << 20);
    EXPECT_TRUE(w->BTNStop->isEnabled());
    EXPECT_FALSE(w->BTNUpload->isEnabled());
    EXPECT_FALSE(w->TXTServer->isEnabled());

    w->BTNStop->click();
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    EXPECT_FALSE(w->BTNStop->isEnabled());
    EXPECT_TRUE(w->TXTServer->isEnabled());
    const QString stopped = w->TXTResponse->text();
    expectStoppedPartWay(w);
    EXPECT_FALSE(w->FTPupload->IsConnected());
    EXPECT_EQ(w->AllModifiedFiles(), written);
    QTest::qWait(300);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(w->TXTResponse->text(), stopped);
    EXPECT_EQ(w->PopProgress->value(), 0);
}

TEST_F(PublishRoadTest, ATimeOutGivesTheControlsBackAndKeepsTheFiles)
{
    testenv::FakeFtpServer fake;
    fake.onCommand = [](testenv::FakeFtpServer &, const QString &line) {
        return line.startsWith(QStringLiteral("PASV"));  // the listing never starts
    };
    WNDFTPUpload::ServerPort = fake.port();
    // Two accounts, none published with: the window opens with neither
    // selected, and the fields typed belong to no account.
    storeAccounts({account(QStringLiteral("Other"), QStringLiteral("other.example")),
                   account(QStringLiteral("Second"), QStringLiteral("second.example"))});
    WNDFTPUpload *w = openFromEndOfRunWindow(true);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->LSTAccounts->SelCount(), 0);
    fillFields(w, false);
    w->FTPupload->SetTimeout(2);
    w->BTNUpload->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->BTNStop->isEnabled(); }, kRunTimeoutMs));
    EXPECT_EQ(w->TXTResponse->text(), mLocalization::kFTPLoggedIn());

    // While the run is under way another account fills the fields but does
    // not make Upload available.
    w->LSTAccounts->SetListIndex(0);
    EXPECT_EQ(w->TXTServer->Text(), QStringLiteral("other.example"));
    EXPECT_FALSE(w->BTNUpload->isEnabled());
    EXPECT_FALSE(w->TXTServer->isEnabled());

    // The status says what the server left unanswered, then what to do.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return w->TXTResponse->text()
                   == QStringLiteral("The server did not answer \"PASV\" within 2 seconds. ") + mLocalization::kFTPTimedOut();
        },
        kRunTimeoutMs))
        << w->TXTResponse->text().toStdString();
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    EXPECT_FALSE(w->BTNStop->isEnabled());
    EXPECT_TRUE(w->TXTServer->isEnabled());
    EXPECT_EQ(w->AllModifiedFiles(), written);
    EXPECT_TRUE(notices.empty());
}

// ---------------------------------------------------------------- the whole site

namespace {

// Every regular file below folder, by relative path, with its bytes.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), testenv::readFile(path));
    }
    return files;
}

// What a transcript's session stored, the clock probe's file left out.
QStringList storedFiles(const QString &transcript)
{
    QStringList stored;
    for (const QString &line : QString::fromUtf8(testenv::readFile(transcript)).split(u'\n')) {
        const QString path = line.mid(5).trimmed();
        if (line.startsWith(QStringLiteral("STOR ")) && !path.section(u'/', -1).startsWith(QStringLiteral(".tz")))
            stored << path;
    }
    return stored;
}

}  // namespace

TEST_F(PublishRoadTest, TheWholeSiteIsSynchronised)
{
    ASSERT_TRUE(startServer({}));
    WNDFTPUpload *w = openFromEndOfRunWindow(false);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->chkUploadAllFiles->isVisibleTo(w));
    fillFields(w, false);
    publishSuccessfully(w);
    // Everything, the file the run did not write included; the clock probe's
    // file is gone again.
    EXPECT_EQ(filesBelow(serverRoot + QStringLiteral("/www")), filesBelow(site));
}

TEST_F(PublishRoadTest, AWholeSitePublishedRightAfterTheRunSendsNothingTheNextTime)
{
    // With a saved account the site is uploaded in the minute the run wrote
    // it, so the listing shows every copy in its local file's minute.
    const QString transcript = testenv::home() + QStringLiteral("/transcript.txt");
    testenv::FtpTestServer::Options options;
    options.transcript = transcript;
    ASSERT_TRUE(startServer(options));
    WNDFTPUpload *w = openFromEndOfRunWindow(false);
    ASSERT_NE(w, nullptr);
    fillFields(w, false);
    saveTypedAccount(w);
    publishSuccessfully(w);
    ASSERT_EQ(filesBelow(serverRoot + QStringLiteral("/www")), filesBelow(site));

    // Written 20 s into a minute, each file uploaded 2 s later.
    datePublishedSite(site, serverRoot + QStringLiteral("/www"), momentInAPastMinute(), 2);
    QFile::resize(transcript, 0);
    notices.clear();
    w = openFromEndOfRunWindow(false);
    ASSERT_NE(w, nullptr);
    w->LSTAccounts->SetListIndex(0);
    publishSuccessfully(w);
    EXPECT_EQ(storedFiles(transcript).join(u' ').toStdString(), "");
    EXPECT_EQ(filesBelow(serverRoot + QStringLiteral("/www")), filesBelow(site));
}

TEST_F(PublishRoadTest, TheWholeSiteIsSynchronisedOverTlsWithACertificateTrustedByItsFingerprint)
{
    ASSERT_TRUE(startTlsServer());
    WNDFTPUpload *w = openFromEndOfRunWindow(false);
    ASSERT_NE(w, nullptr);
    fillFields(w, true);
    trustAnswer = true;
    publishSuccessfully(w);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].fingerprint, serverFingerprint());
    EXPECT_EQ(filesBelow(serverRoot + QStringLiteral("/www")), filesBelow(site));
}

TEST_F(PublishRoadTest, TheWholeSiteRunSummarisesWhatTheServerRefused)
{
    ASSERT_TRUE(QDir(serverRoot).mkpath(QStringLiteral("www/locked")));
    write(QStringLiteral("locked/a.html"), "<p>a</p>");
    write(QStringLiteral("locked/b.css"), "b{}");
    testenv::FtpTestServer::Options options;
    options.readOnlyFolder = QStringLiteral("www/locked");
    ASSERT_TRUE(startServer(options));

    WNDFTPUpload *w = openFromEndOfRunWindow(false);
    ASSERT_NE(w, nullptr);
    fillFields(w, false);
    w->BTNUpload->click();
    ASSERT_TRUE(waitForNotice());
    QTest::qWait(200);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].headline, QStringLiteral("2 items could not be published:"));
    EXPECT_TRUE(notices[0].explanation.contains(QStringLiteral("a.html"))) << notices[0].explanation.toStdString();
    EXPECT_TRUE(notices[0].explanation.contains(QStringLiteral("b.css"))) << notices[0].explanation.toStdString();
    EXPECT_TRUE(messages.messages.isEmpty());
    ASSERT_EQ(WNDFTPUpload::Existing(), w);
    EXPECT_EQ(w->TXTResponse->text(), QStringLiteral("2 items could not be published:"));
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    EXPECT_FALSE(w->BTNStop->isEnabled());
    EXPECT_LE(w->PopProgress->value(), w->PopProgress->maximum());
    EXPECT_EQ(testenv::readFile(onServer(QStringLiteral("index.html"))), testenv::readFile(site + "/index.html"));
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("locked/a.html"))));
}

TEST_F(PublishRoadTest, StopEndsTheWholeSiteRun)
{
    write(QStringLiteral("big.bin"), QByteArray(1 << 20, 'x'));
    testenv::FtpTestServer::Options options;
    options.bytesPerSecond = 16384;
    ASSERT_TRUE(startServer(options));
    WNDFTPUpload *w = openFromEndOfRunWindow(false);
    ASSERT_NE(w, nullptr);
    fillFields(w, false);
    w->BTNUpload->click();
    EXPECT_EQ(w->PopProgress->maximum(), int(*ByteProgress::FolderBytes(FolderItem(site))));
    // The big file is the slow one: the run is under way once bytes count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->PopProgress->value() > 0; }, kRunTimeoutMs))
        << w->TXTResponse->text().toStdString();
    EXPECT_TRUE(w->BTNStop->isEnabled());
    EXPECT_FALSE(w->BTNUpload->isEnabled());

    w->BTNStop->click();
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    EXPECT_FALSE(w->BTNStop->isEnabled());
    EXPECT_TRUE(w->TXTName->isEnabled());
    const QString stopped = w->TXTResponse->text();
    expectStoppedPartWay(w);
    EXPECT_FALSE(w->mySocket->IsConnected());
    QTest::qWait(300);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(w->TXTResponse->text(), stopped);
    EXPECT_EQ(w->PopProgress->value(), 0);
}

TEST_F(PublishRoadTest, ALostConnectionGivesTheControlsBackInTheWholeSiteRun)
{
    testenv::FakeFtpServer fake;
    fake.onCommand = [](testenv::FakeFtpServer &server, const QString &line) {
        if (!line.startsWith(QStringLiteral("PASV")))
            return false;
        server.closeControl();  // the connection drops when the listing would start
        return true;
    };
    WNDFTPUpload::ServerPort = fake.port();
    WNDFTPUpload *w = openFromEndOfRunWindow(false);
    ASSERT_NE(w, nullptr);
    fillFields(w, false);
    w->BTNUpload->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->TXTResponse->text().startsWith(QStringLiteral("TCP Error: ")); },
                                kRunTimeoutMs))
        << w->TXTResponse->text().toStdString();
    EXPECT_EQ(w->TXTResponse->text(), QStringLiteral("TCP Error: ") + mServer::ReturnSocketError(102));
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    EXPECT_FALSE(w->BTNStop->isEnabled());
    EXPECT_TRUE(w->TXTServer->isEnabled());
    EXPECT_TRUE(notices.empty());
}

TEST_F(PublishRoadTest, AWholeSitePressWithoutASiteFolderOnlySounds)
{
    WNDFTPUpload *w = WNDFTPUpload::Instance();
    w->ShowMe(FolderItem(site + QStringLiteral("/gone")), nullptr, false, {});
    type(w->TXTServer, QStringLiteral("127.0.0.1"));
    w->BTNUpload->click();
    EXPECT_EQ(w->height(), 497);
    EXPECT_EQ(w->TXTResponse->text(), QStringLiteral(":"));
    EXPECT_FALSE(w->mySocket->IsConnected());
    EXPECT_TRUE(w->BTNUpload->isEnabled());
}

// After Stop the next press of Upload publishes what is left, with a bar
// that counts from the start again.
TEST_F(PublishRoadTest, AfterStopTheNextUploadPublishesTheRest)
{
    written.push_back(write(QStringLiteral("big.bin"), QByteArray(1 << 20, 'x')));
    for (const bool onlyModified : {true, false}) {
        SCOPED_TRACE(onlyModified ? "only the written files" : "the whole site");
        emptyServerFolder();
        testenv::FtpTestServer::Options slow;
        slow.bytesPerSecond = 16384;
        ASSERT_TRUE(startServer(slow));
        WNDFTPUpload *w = openFromEndOfRunWindow(onlyModified);
        ASSERT_NE(w, nullptr);
        fillFields(w, false);
        w->BTNUpload->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->PopProgress->value() > 0; }, kRunTimeoutMs));
        const int firstMaximum = w->PopProgress->maximum();
        w->BTNStop->click();
        ASSERT_NO_FATAL_FAILURE(expectStoppedPartWay(w));

        // The same server, now at full speed.
        server.reset();
        ASSERT_TRUE(startServer({}));
        std::vector<int> values;
        QObject::connect(w->PopProgress, &QProgressBar::valueChanged, w, [&](int v) { values.push_back(v); });
        w->BTNUpload->click();
        ASSERT_TRUE(waitForNotice()) << w->TXTResponse->text().toStdString();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(isSuccess(notices[0])) << notices[0].headline.toStdString();
        expectWrittenFilesOnServer(onlyModified);
        ASSERT_FALSE(values.empty());
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(values.back(), firstMaximum);
        notices.clear();
        QCoreApplication::processEvents();
    }
}

// ------------------------------------------------------- from Go, as a user

namespace {

// The main window's Go on root, waiting for the run to end.
bool optimize(WNDMain *main, const QString &root)
{
    // A run before this one may still be finishing its thread; Go is
    // refused until it has.
    if (!QTest::qWaitFor([&] { return !main->OptimizeThread->isRunning(); }, kRunTimeoutMs))
        return false;
    main->GoToOptimizer(FolderItem(root));
    RunDriver *driver = RunDriver::For(main);
    QSignalSpy ended(driver, &RunDriver::runEnded);
    main->BtnGo->click();
    return !driver->RunActive() || ended.wait(300000);
}

QByteArray sourcePage(const QString &word)
{
    return "<!DOCTYPE html>\n<html>\n  <head>\n    <title>" + word.toUtf8()
           + "</title>\n  </head>\n  <body>\n    <!-- the page -->\n    <p>  " + word.toUtf8()
           + "  </p>\n  </body>\n</html>\n";
}

}  // namespace

// Go, Export, Next and Upload with a saved account take seconds: the site
// is uploaded in the minute the run wrote it. The next Upload must send
// nothing, and after an edit and another Go only the edited page.
TEST_F(PublishRoadTest, FromGoAWholeSiteUploadedAtOnceIsNotSentAgain)
{
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(testenv::makeDir("save")));
    const QString root = testenv::makeDir(QStringLiteral("site"));
    testenv::writeFile(root + QStringLiteral("/index.html"), sourcePage(QStringLiteral("Home")));
    testenv::writeFile(root + QStringLiteral("/about.html"), sourcePage(QStringLiteral("About")));
    testenv::writeFile(root + QStringLiteral("/docs/guide.html"), sourcePage(QStringLiteral("Guide")));
    testenv::writeFile(root + QStringLiteral("/css/style.css"), "p {\n    color : #ffffff;\n}\n");
    testenv::writeFile(root + QStringLiteral("/js/app.js"), "// adds\nfunction add( a, b ) {\n    return a + b;\n}\n");
    // Written 20 s into a minute; the run dates its output like its source.
    const QDateTime written = momentInAPastMinute();
    for (const QString &file : filesBelow(root).keys())
        setModified(root + u'/' + file, written);

    const QString transcript = testenv::home() + QStringLiteral("/transcript.txt");
    testenv::FtpTestServer::Options options;
    options.transcript = transcript;
    ASSERT_TRUE(startServer(options));
    const QString remote = serverRoot + QStringLiteral("/www");
    auto saved = account(QStringLiteral("Site"), QStringLiteral("127.0.0.1"), QStringLiteral("tester"),
                         QStringLiteral("/www"));
    saved->password = QStringLiteral("secret");
    storeAccounts({saved});

    // The success message is a real box, answered once it is up.
    PublishPrompts::SetTellHandler(nullptr);
    BoxAnswerer boxes(nullptr, 300);
    WNDMain *main = WNDMain::Instance();
    // Export, the publishing page's Next for the whole site, the saved
    // account, Upload; the run ends with its message and the window closes.
    const auto upload = [&]() {
        main->BtnGo->click();
        WNDFinished *finished = WNDFinished::Existing();
        ASSERT_NE(finished, nullptr);
        EXPECT_EQ(finished->PagePanel1->currentIndex(), 1);
        finished->chkFTPOnlyModifiedFiles->setChecked(false);
        finished->PBNext->click();
        QCoreApplication::processEvents();
        WNDFTPUpload *w = WNDFTPUpload::Existing();
        ASSERT_NE(w, nullptr);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        w->LSTAccounts->SetListIndex(0);
        ASSERT_EQ(w->TXTServer->Text(), QStringLiteral("127.0.0.1"));
        QFile::resize(transcript, 0);
        const size_t before = boxes.seen.size();
        w->BTNUpload->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return WNDFTPUpload::Existing() == nullptr && boxes.seen.size() > before; },
                                    kRunTimeoutMs))
            << w->TXTResponse->text().toStdString();
        ASSERT_EQ(boxes.seen.size(), before + 1);
        EXPECT_EQ(boxes.seen.back().text,
                  QStringLiteral("Your files have been successfully published to your server."))
            << boxes.seen.back().informative.toStdString();
    };

    ASSERT_TRUE(optimize(main, root));
    ASSERT_TRUE(main->FinalFolder.has_value());
    const QString output = main->FinalFolder->path();
    const QStringList pages = {QStringLiteral("index.html"), QStringLiteral("about.html"),
                               QStringLiteral("docs/guide.html"), QStringLiteral("css/style.css"),
                               QStringLiteral("js/app.js")};
    for (const QString &page : pages)
        ASSERT_EQ(QFileInfo(output + u'/' + page).lastModified(), written) << page.toStdString();
    ASSERT_NO_FATAL_FAILURE(upload());
    EXPECT_EQ(storedFiles(transcript).size(), filesBelow(output).size())
        << storedFiles(transcript).join(u' ').toStdString();
    ASSERT_EQ(filesBelow(remote), filesBelow(output));

    // Each copy stored 2 s after its file was written: the listing shows
    // both in one minute.
    datePublishedSite(output, remote, written, 2);
    ASSERT_NO_FATAL_FAILURE(upload());
    EXPECT_EQ(storedFiles(transcript).join(u' ').toStdString(), "");

    // The home page edited 2 s after the upload, to as many bytes; Go again.
    testenv::writeFile(root + QStringLiteral("/index.html"), sourcePage(QStringLiteral("Hame")));
    setModified(root + QStringLiteral("/index.html"), written.addSecs(4));
    ASSERT_TRUE(optimize(main, root));
    ASSERT_EQ(QFileInfo(output + QStringLiteral("/index.html")).size(),
              QFileInfo(remote + QStringLiteral("/index.html")).size());
    ASSERT_EQ(QFileInfo(output + QStringLiteral("/index.html")).lastModified(), written.addSecs(4));
    ASSERT_NE(testenv::readFile(output + QStringLiteral("/index.html")),
              testenv::readFile(remote + QStringLiteral("/index.html")));
    ASSERT_NO_FATAL_FAILURE(upload());
    const QStringList stored = storedFiles(transcript);
    ASSERT_EQ(stored.size(), 1) << stored.join(u' ').toStdString();
    EXPECT_TRUE(stored[0].endsWith(QStringLiteral("index.html"))) << stored[0].toStdString();
    EXPECT_EQ(filesBelow(remote), filesBelow(output));
}
