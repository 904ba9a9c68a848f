// Whole-site publishing over explicit TLS to the FTP servers web hosts run
// (Debian's pure-ftpd, vsftpd and proftpd with mod_tls, see
// support/RealFtpServer.h), each on loopback with its own TLS defaults: the
// site arrives byte for byte (vsftpd keeps the CR LF that text mode sends,
// as it does for every client), and a second publish right after a complete
// one sends nothing, as these servers hide dot-files from a plain listing
// and list times to the minute only.

#include "SyncTestSupport.h"

#include "core/Preferences.h"
#include "ftp/FTPModule.h"
#include "support/RealFtpServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>

#include <QProcess>
#include <QTcpServer>

#include <cstdlib>
#include <ctime>
#include <functional>

using testenv::RealFtpServer;

namespace {

// A site as the optimiser leaves it: pages with LF and with CR LF line
// ends, styles, scripts, the rules file, pictures and downloads from empty
// to a few megabytes, in nested folders; written a few minutes ago.
void makeSite(const QString &site)
{
    QRandomGenerator random(44);
    const auto binary = [&random](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(random.bounded(256));
        return bytes;
    };
    QByteArray page = "<!DOCTYPE html>\n<html><body>\n";
    for (int p = 0; p < 2000; ++p)
        page += "<p>Paragraph " + QByteArray::number(p) + "</p>\n";
    page += "</body></html>\n";
    QByteArray windowsPage = page;
    windowsPage.replace("\n", "\r\n");
    const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("index.html"), page},
        {QStringLiteral("café.html"), "<p>names travel in UTF-8</p>\n"},
        {QStringLiteral("windows.html"), windowsPage},
        {QStringLiteral(".htaccess"), "RewriteEngine On\n"},
        {QStringLiteral("css/site.css"), "body{color:#123}\n"},
        {QStringLiteral("js/app.js"), "var a=1;\n"},
        {QStringLiteral("img/logo.png"), binary(70000)},
        {QStringLiteral("img/photos/big.jpg"), binary(1500000)},
        {QStringLiteral("downloads/manual.pdf"), binary(3 * 1024 * 1024 + 17)},
        {QStringLiteral("downloads/empty.zip"), QByteArray()},
        {QStringLiteral("docs/a/b/c/deep.html"), "<p>deep</p>\n"},
    };
    const QDateTime written = QDateTime::currentDateTime().addSecs(-300);
    for (const auto &[name, bytes] : files) {
        testenv::writeFile(site + u'/' + name, bytes);
        setModified(site + u'/' + name, written);
    }
}

class RealServerPublishTest : public ::testing::TestWithParam<testenv::RealServerCase>
{
protected:
    void SetUp() override
    {
        TREVALON_NEED_REAL_FTP_SERVER(GetParam().kind);
        prepareClient();
        startServer(0);
    }

    // A client half an hour off the hour from UTC; the servers run in the
    // same zone, and vsftpd lists in UTC by default, so its listing is five
    // and a half hours behind.
    static void prepareClient()
    {
        qputenv("TZ", "IST-5:30");
        tzset();
        Preferences::ResetForTesting();
        Preferences::TestSetup();
    }

    // A server (with its clock clockOffsetSeconds off the machine's, and
    // its options changed by adjust) over new, empty folders named with tag.
    void startServer(int clockOffsetSeconds, QString tag = QString(),
                     const std::function<void(RealFtpServer::Options &)> &adjust = nullptr)
    {
        server.reset();
        if (clockOffsetSeconds != 0)
            tag += QStringLiteral("-clock%1").arg(clockOffsetSeconds);
        root = testenv::makeDir(QStringLiteral("ftproot") + tag);
        site = testenv::makeDir(QStringLiteral("site") + tag);
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("www")));
        RealFtpServer::Options options = testenv::realServerOptions(GetParam(), root);
        options.clockOffsetSeconds = clockOffsetSeconds;
        if (adjust)
            adjust(options);
        server = std::make_unique<RealFtpServer>(options);
        ASSERT_TRUE(server->start()) << server->error().toStdString();
    }

    void TearDown() override
    {
        server.reset();
        Preferences::ResetForTesting();
        qputenv("TZ", "UTC");
        tzset();
    }

    void publish(FTPSync &sync, SyncRecorder &recorder)
    {
        recorder.clear();
        sync.SetTrustedCertificate(server->fingerprint());
        sync.SetTimeout(60);
        sync.SyncFolders(QStringLiteral("/www"), FolderItem(site), QStringLiteral("127.0.0.1"), server->user(),
                         server->password(), true, server->port());
        ASSERT_TRUE(recorder.waitDone(300000)) << recorder.dump().toStdString();
    }

    static QString uploaded(const SyncRecorder &recorder)
    {
        QStringList files;
        for (const QString &status : recorder.statuses)
            if (status.startsWith(QStringLiteral("File uploaded:")))
                files << status.mid(14);
        files.sort();
        return files.join(u' ');
    }

    // What the server must hold for a local file: its bytes, except that a
    // text file (sent in text mode, every line end as CR LF) is stored with
    // the server's line ends: LF, or CR LF on vsftpd, which keeps what text
    // mode sends.
    QByteArray expectedOnServer(const QString &relative, QByteArray bytes) const
    {
        if (!FTPModule::IsTextFile(relative))
            return bytes;
        bytes.replace("\r\n", "\n");
        if (GetParam().kind == RealFtpServer::Kind::Vsftpd)
            bytes.replace("\n", "\r\n");
        return bytes;
    }

    // The files of the site that the server does not hold as sent.
    QString differing() const
    {
        QStringList result;
        QDirIterator it(site, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(site).relativeFilePath(path);
            const QByteArray expected = expectedOnServer(relative, testenv::readFile(path));
            const QByteArray stored = testenv::readFile(root + QStringLiteral("/www/") + relative);
            if (stored != expected)
                result << QStringLiteral("%1 (%2 of %3 bytes)").arg(relative).arg(stored.size()).arg(expected.size());
        }
        return result.join(QStringLiteral(", "));
    }

    // Rewrites index.html to other bytes of the same size, dated `when`;
    // the next publish sends that page alone and it arrives whole, the one
    // after it sends nothing.
    void editedPageAloneIsSent(FTPSync &sync, SyncRecorder &recorder, const QDateTime &when)
    {
        const QString page = site + QStringLiteral("/index.html");
        QByteArray edited = testenv::readFile(page);
        const qsizetype size = edited.size();
        edited.replace("<p>Paragraph 7</p>", "<p>Paragraph Z</p>");
        ASSERT_EQ(edited.size(), size);
        testenv::writeFile(page, edited);
        setModified(page, when);
        publish(sync, recorder);
        ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
        EXPECT_EQ(uploaded(recorder), QStringLiteral("/www/index.html")) << recorder.dump().toStdString();
        EXPECT_EQ(differing(), QString());

        publish(sync, recorder);
        EXPECT_EQ(uploaded(recorder), QString()) << recorder.dump().toStdString();
    }

    // The files below a folder as "/www/..." paths, sorted.
    static QString filesBelow(const QString &top)
    {
        QStringList files;
        QDirIterator it(top, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QStringLiteral("/www/") + QDir(top).relativeFilePath(it.next());
        files.sort();
        return files.join(u' ');
    }
    QString siteFiles() const { return filesBelow(site); }
    QString serverFiles() const { return filesBelow(root + QStringLiteral("/www")); }

    QString root;
    QString site;
    std::unique_ptr<RealFtpServer> server;
};

}  // namespace

TEST_P(RealServerPublishTest, TheWholeSiteArrivesByteForByteAndASecondPublishSendsNothing)
{
    makeSite(site);
    FTPSync sync;
    SyncRecorder recorder(sync);

    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    EXPECT_EQ(uploaded(recorder), siteFiles());
    EXPECT_EQ(serverFiles(), siteFiles());
    EXPECT_EQ(differing(), QString());
    // The clock probe found its file, though the server hides dot-files
    // from a plain listing.
    EXPECT_NE(sync.GMTOffset(), FTPGMTOffset::NotMeasured);

    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    EXPECT_EQ(uploaded(recorder), QString()) << recorder.dump().toStdString();
    EXPECT_NE(sync.GMTOffset(), FTPGMTOffset::NotMeasured);
    EXPECT_TRUE(recorder.statuses.contains(QStringLiteral("Skipping file...:/www/index.html")));
    EXPECT_EQ(serverFiles(), siteFiles());
    EXPECT_EQ(differing(), QString());
}

TEST_P(RealServerPublishTest, ASitePublishedInTheMinuteItWasWrittenSendsOnlyALaterEditNextTime)
{
    // The road after an optimisation run: the site is published as soon as
    // it is written, so each copy is listed in the minute in which its local
    // file was written, and only the server's exact time tells which is
    // older. vsftpd lists and answers in UTC, the others list in the zone
    // they run in (+5:30 here).
    makeSite(site);
    QDirIterator files(site, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        setModified(files.next(), QDateTime::currentDateTime());
    FTPSync sync;
    SyncRecorder recorder(sync);
    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    ASSERT_EQ(uploaded(recorder), siteFiles());

    // Written 20 s into a minute, uploaded 2 s later.
    const QDateTime written = momentInAPastMinute();
    datePublishedSite(site, root + QStringLiteral("/www"), written, 2);
    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    EXPECT_EQ(uploaded(recorder), QString()) << recorder.dump().toStdString();

    // One page rewritten 2 s after its upload, other bytes of the same size.
    editedPageAloneIsSent(sync, recorder, written.addSecs(4));
}

TEST_P(RealServerPublishTest, AFolderOfManyCopiesHasTheirExactTimesAskedTogether)
{
    // Copies listed only by their day (months back), the day their local
    // files were written: each needs the server's exact time, and a folder
    // of many has them asked together, more than fit in one window of
    // questions on their way, without waiting for each answer.
    const QString folder = site + QStringLiteral("/articles");
    for (int i = 0; i < 80; ++i)
        testenv::writeFile(folder + QStringLiteral("/a-page-with-a-rather-longer-name-%1.html").arg(i, 3, 10, QChar(u'0')),
                           "<p>" + QByteArray::number(i) + "</p>\n");
    FTPSync sync;
    SyncRecorder recorder(sync);
    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    ASSERT_EQ(uploaded(recorder), siteFiles());

    const QDateTime written(QDate::currentDate().addDays(-300), QTime(12, 0));
    datePublishedSite(site, root + QStringLiteral("/www"), written, 5);
    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    EXPECT_EQ(uploaded(recorder), QString()) << recorder.dump().toStdString();

    // One of them edited after its upload, to other bytes of the same size.
    const QString page = folder + QStringLiteral("/a-page-with-a-rather-longer-name-079.html");
    testenv::writeFile(page, "<p>xyz</p>\n");
    setModified(page, written.addSecs(10));
    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    EXPECT_EQ(uploaded(recorder), QStringLiteral("/www/articles/a-page-with-a-rather-longer-name-079.html"))
        << recorder.dump().toStdString();
    EXPECT_EQ(differing(), QString());
}

namespace {

// A publish whose server loses one copy (another user deletes it) after
// the folder was listed and before the copy's exact time is asked: the
// server then answers that question for that file with a refusal of its own
// making.
class SyncLosingACopy : public FTPSync
{
public:
    QString localFile;
    QString copy;

    bool SendMessage(const QVariant &message, const QVariant &item, const QVariant &detail) override
    {
        if (message.toString() == u"NeedsExactTime" && item.value<FolderItem>().path() == localFile)
            QFile::remove(copy);
        return FTPSync::SendMessage(message, item, detail);
    }
};

}  // namespace

TEST_P(RealServerPublishTest, ACopyGoneBeforeItsExactTimeIsAskedIsSentAndEveryOtherCopyIsAsked)
{
    // The copy is gone from the site folder, whose files are asked before
    // the folders below it; one of those holds more copies than fit in one
    // window of questions. Each server refuses the one question in its own
    // words; every other copy is asked all the same, so each same-size edit
    // goes, and the lost copy is sent again.
    QStringList names = {"a.html", "index.html", "later/z.html"};
    names << articlesWithLongNames(40);
    writePagesNamed(site, names);
    SyncLosingACopy sync;
    SyncRecorder recorder(sync);
    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    ASSERT_EQ(uploaded(recorder), siteFiles());

    // Written 20 s into a minute, uploaded 2 s later; then some pages
    // edited 2 s after their upload, to bytes of the same size.
    const QDateTime written = momentInAPastMinute();
    datePublishedSite(site, root + QStringLiteral("/www"), written, 2);
    QStringList expected = {QStringLiteral("/www/a.html")};
    for (const QString &name : names) {
        if (name == u"a.html" || (name.startsWith(QStringLiteral("articles/")) && !name.contains(u'7')))
            continue;
        const QString path = site + u'/' + name;
        QByteArray bytes = testenv::readFile(path);
        bytes[1] = 'P';
        testenv::writeFile(path, bytes);
        setModified(path, written.addSecs(4));
        expected << QStringLiteral("/www/") + name;
    }
    expected.sort();
    sync.localFile = site + QStringLiteral("/a.html");
    sync.copy = root + QStringLiteral("/www/a.html");
    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    EXPECT_EQ(uploaded(recorder), expected.join(u' ')) << recorder.dump().toStdString();
    EXPECT_EQ(differing(), QString());

    sync.localFile.clear();
    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    EXPECT_EQ(uploaded(recorder), QString()) << recorder.dump().toStdString();
}

// The servers whose clock libfaketime moves together with the times they
// read of their files, as on a host whose clock is off: pure-ftpd and
// proftpd. vsftpd reads its files' times past libfaketime, so only its own
// clock would move.
class RealServerClockTest : public RealServerPublishTest
{
protected:
    void SetUp() override
    {
        TREVALON_NEED_REAL_FTP_SERVER(GetParam().kind);
        if (RealFtpServer::clockLibrary().isEmpty()) {
            const char *missing = "libfaketime is not installed (scripts/test.sh installs it)";
            if (RealFtpServer::required())
                FAIL() << missing;
            GTEST_SKIP() << missing;
        }
        prepareClient();
    }

    // A small site written a moment before it is published, as a user does.
    void writeSite()
    {
        QByteArray page = "<!DOCTYPE html>\n<html><body>\n";
        for (int p = 0; p < 50; ++p)
            page += "<p>Paragraph " + QByteArray::number(p) + "</p>\n";
        page += "</body></html>\n";
        const std::pair<QString, QByteArray> files[] = {
            {QStringLiteral("index.html"), page},
            {QStringLiteral("about.html"), "<p>about</p>\n"},
            {QStringLiteral(".htaccess"), "RewriteEngine On\n"},
            {QStringLiteral("css/site.css"), "body{color:#123}\n"},
            {QStringLiteral("img/logo.png"), QByteArray(3000, '\x89')},
        };
        const QDateTime written = QDateTime::currentDateTime().addSecs(-2);
        for (const auto &[name, bytes] : files)
            setModified(testenv::writeFile(site + u'/' + name, bytes), written);
    }
};

TEST_P(RealServerClockTest, AServerClockSecondsMinutesOrDaysOffLosesNoEditAndSendsNothingTwice)
{
    // 37 s ahead, a copy uploaded a few seconds before an edit looks newer
    // than the edit; 150 s behind, a site published right after it was
    // written looks older than it. Every time the server gives (listed,
    // exact) carries the error: only a measure of its clock to the second
    // tells. 2 days ahead, no time zone explains the listing, but the
    // exact time measures it all the same.
    for (const int offset : {37, -150, 2 * 24 * 3600}) {
        SCOPED_TRACE(offset);
        startServer(offset);
        writeSite();
        FTPSync sync;
        SyncRecorder recorder(sync);
        publish(sync, recorder);
        ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
        ASSERT_EQ(uploaded(recorder), siteFiles());
        // Said once, in the run's summary.
        EXPECT_EQ(recorder.summary.count(QStringLiteral("The server's clock is ")), 1) << recorder.summary.toStdString();
        EXPECT_TRUE(recorder.summary.contains(offset > 0 ? QStringLiteral(" ahead of this computer's clock.")
                                                         : QStringLiteral(" behind this computer's clock.")))
            << recorder.summary.toStdString();
        if (offset == 2 * 24 * 3600) {
            EXPECT_TRUE(recorder.summary.contains(QStringLiteral("The server's clock is 2 days ")))
                << recorder.summary.toStdString();
        }

        publish(sync, recorder);
        ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
        EXPECT_EQ(uploaded(recorder), QString()) << recorder.dump().toStdString();
        ASSERT_TRUE(sync.ExactTimeOffset().has_value());
        EXPECT_NEAR(*sync.ExactTimeOffset(), -offset, 1);

        // Uploaded 12 s ago, each file written a moment before; then one
        // page edited 10 s after its upload, to other bytes of the same size.
        const QDateTime upload = QDateTime::currentDateTime().addSecs(-12);
        datePublishedSite(site, root + QStringLiteral("/www"), upload.addSecs(-1), 1);
        editedPageAloneIsSent(sync, recorder, upload.addSecs(10));
    }
}

std::vector<testenv::RealServerCase> serversWhoseClockMoves()
{
    std::vector<testenv::RealServerCase> result;
    for (const testenv::RealServerCase &c : testenv::realServerCases())
        if (c.kind != RealFtpServer::Kind::Vsftpd)
            result.push_back(c);
    return result;
}

// pure-ftpd as some hosts run it: with few passive ports, or refusing
// names that begin with a dot.
class PureFtpdHostTest : public RealServerPublishTest
{
protected:
    void SetUp() override
    {
        TREVALON_NEED_REAL_FTP_SERVER(GetParam().kind);
        prepareClient();
    }

    // Pages (and a picture) with the given number of v's in them, written
    // `age` seconds ago: each version has a size of its own.
    void writePages(const QStringList &names, int v, int age)
    {
        const QDateTime written = QDateTime::currentDateTime().addSecs(-age);
        for (const QString &name : names)
            setModified(testenv::writeFile(site + u'/' + name, page(name, v)), written);
    }
    static QByteArray page(const QString &name, int v)
    {
        return "<p>" + name.toUtf8() + "</p>\n" + QByteArray(v * 50, 'v') + "\n";
    }
};

TEST_P(PureFtpdHostTest, APassivePortHeldByAnotherSessionLeavesTheServersCopyWhole)
{
    // The host has one passive port. In the middle of a publish that sends
    // every page again, another session holds that port while one upload
    // asks for its data connection: pure-ftpd refuses it (425). That page's
    // copy on the server stays as it was and the publish says so; the other
    // pages are sent, and the next publish sends the one that failed.
    startServer(0, QStringLiteral("-held"), [](RealFtpServer::Options &options) { options.passivePorts = 1; });
    const QStringList names = {"a.html", "b.html", "c.html", "d.html", "e.html"};
    writePages(names, 1, 300);
    FTPSync sync;
    SyncRecorder recorder(sync);
    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    ASSERT_EQ(differing(), QString());

    writePages(names, 2, 0);
    std::unique_ptr<QTcpServer> holder;
    bool held = false;
    QByteArray closeOutput;  // what ss said, should the port stay taken
    int stored = 0;
    int startedWhileHeld = 0;
    // From the end of the second upload until the upload after the next
    // one starts. pure-ftpd keeps a session's passive listener open between
    // its transfers (and takes that port again at the next PASV), so no
    // other session can take it there: the test, as root, closes that idle
    // listener under the server's feet (ss -K) and holds the port itself,
    // as another session would.
    const QMetaObject::Connection onStored = QObject::connect(&sync, &FTPSync::UpdateStatus, [&](const QString &text) {
        if (!text.startsWith(QStringLiteral("File uploaded:")) || ++stored != 2)
            return;
        const QString port = QString::number(server->passivePortLow());
        QProcess close;
        close.start(QStringLiteral("ss"), {QStringLiteral("-K"), QStringLiteral("-tl"), QStringLiteral("sport"),
                                           QStringLiteral("="), u':' + port});
        close.waitForFinished(30000);
        closeOutput = close.readAllStandardError() + close.readAllStandardOutput();
        holder = std::make_unique<QTcpServer>();
        held = holder->listen(QHostAddress::LocalHost, server->passivePortLow());
    });
    const QMetaObject::Connection onStarted =
        QObject::connect(&sync, &FTPSocket::ProgressChange, [&](const QString &, const QString &status) {
            if (holder && status.startsWith(QStringLiteral("Transferring")) && ++startedWhileHeld == 2)
                holder.reset();
        });
    publish(sync, recorder);
    QObject::disconnect(onStored);
    QObject::disconnect(onStarted);
    ASSERT_TRUE(held) << "the server's idle passive port could not be taken over (ss -K needs root and a kernel "
                         "that can close sockets): "
                      << closeOutput.toStdString();
    EXPECT_FALSE(recorder.succeeded);
    ASSERT_EQ(sync.Failures().size(), 1) << recorder.dump().toStdString() << server->log().toStdString();
    QString failed;
    for (const QString &name : names) {
        const QByteArray copy = testenv::readFile(root + QStringLiteral("/www/") + name);
        if (copy == page(name, 1))
            failed = name;
        else
            EXPECT_EQ(copy, page(name, 2)) << name.toStdString();
    }
    ASSERT_FALSE(failed.isEmpty()) << recorder.dump().toStdString();
    const QString failure = sync.Failures().first();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("/www/%1 could not be uploaded: The server refused a data "
                                                  "connection for it, so nothing was sent and any copy already on "
                                                  "the server is kept as it was (425 All reserved TCP ports are busy")
                                       .arg(failed)))
        << failure.toStdString();
    EXPECT_TRUE(recorder.summary.contains(failure)) << recorder.summary.toStdString();

    publish(sync, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
    EXPECT_EQ(uploaded(recorder), QStringLiteral("/www/") + failed);
    EXPECT_EQ(differing(), QString());
}

TEST_P(PureFtpdHostTest, AHostThatRefusesDotFilesHasItsClockReadAndASecondPublishWritesNothing)
{
    // pure-ftpd's -x refuses to store names that begin with a dot, -X to
    // read or store them: the clock probe's file goes under a plain name,
    // the clock is read to the second, and a publish right after the
    // first, of a site written a moment before it, sends nothing.
    for (const char *option : {"-x", "-X"}) {
        SCOPED_TRACE(option);
        startServer(0, QLatin1String(option), [option](RealFtpServer::Options &options) {
            options.extraArguments << QLatin1String(option);
        });
        const QStringList names = {"index.html", "about.html", "css/site.css", "img/logo.png"};
        writePages(names, 3, 2);
        FTPSync sync;
        SyncRecorder recorder(sync);
        publish(sync, recorder);
        ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
        ASSERT_EQ(uploaded(recorder), siteFiles());
        EXPECT_TRUE(sync.ExactTimeOffset().has_value());

        publish(sync, recorder);
        ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString() << server->log().toStdString();
        EXPECT_EQ(uploaded(recorder), QString()) << recorder.dump().toStdString();
        ASSERT_TRUE(sync.ExactTimeOffset().has_value());
        EXPECT_NEAR(*sync.ExactTimeOffset(), 0, 1);
        // No probe file is left, under either name.
        EXPECT_EQ(serverFiles(), siteFiles());
        EXPECT_EQ(differing(), QString());
    }
}

INSTANTIATE_TEST_SUITE_P(PureFtpd, PureFtpdHostTest,
                         ::testing::Values(testenv::RealServerCase{RealFtpServer::Kind::PureFtpd, false, "PureFtpd"}),
                         [](const auto &info) { return testenv::realServerCaseName(info.param); });

INSTANTIATE_TEST_SUITE_P(ServersWhoseClockMoves, RealServerClockTest, ::testing::ValuesIn(serversWhoseClockMoves()),
                         [](const auto &info) { return testenv::realServerCaseName(info.param); });

INSTANTIATE_TEST_SUITE_P(Servers, RealServerPublishTest, ::testing::ValuesIn(testenv::realServerCases()),
                         [](const auto &info) { return testenv::realServerCaseName(info.param); });
