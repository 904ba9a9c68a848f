// Whole-site synchronisation against the local FTP server started by each
// test on 127.0.0.1, with a transcript of the commands the server received.
#include "SyncTestSupport.h"
#include "core/Preferences.h"
#include "support/FtpTestServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <iostream>

using testenv::FtpTestServer;

namespace {

class SyncServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The listing's times are read in local time; with UTC here the
        // measured offset is exactly the server's shift.
        qputenv("TZ", "UTC");
        tzset();
        Preferences::ResetForTesting();
        Preferences::TestSetup();
        root = testenv::makeDir(QStringLiteral("ftproot"));
        site = testenv::makeDir(QStringLiteral("site"));
        transcript = testenv::home() + QStringLiteral("/transcript.txt");
    }
    void TearDown() override { Preferences::ResetForTesting(); }

    void startServer(FtpTestServer::Options options = {})
    {
        options.root = root;
        options.transcript = transcript;
        server = std::make_unique<FtpTestServer>(options);
        ASSERT_TRUE(server->start()) << server->error().toStdString();
    }

    // The server with an empty target folder "/www", and the site.
    void startWithSite(const FtpTestServer::Options &options = {})
    {
        QDir(root).mkpath(QStringLiteral("www"));
        startServer(options);
        makeSite();
    }

    // A small site; every file an hour old, so that the server's copies
    // are newer once sent.
    void makeSite()
    {
        for (const auto &[name, text] : kFiles)
            testenv::writeFile(site + u'/' + name, text);
        testenv::writeFile(site + QStringLiteral("/.secret"), "hidden");
        QDir(site).mkpath(QStringLiteral("empty"));
        ageAll();
    }

    void ageAll()
    {
        const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
        for (const auto &[name, text] : kFiles)
            setModified(site + u'/' + name, hourAgo);
    }

    // Changes a file and dates it after anything the server holds.
    void touch(const QString &name, const QByteArray &text)
    {
        testenv::writeFile(site + u'/' + name, text);
        setModified(site + u'/' + name, QDateTime::currentDateTime().addSecs(120));
    }

    // One run; the transcript then holds its commands only.
    void sync(FTPSync &connection, SyncRecorder &recorder, const QString &remote = QStringLiteral("/www"))
    {
        QFile::resize(transcript, 0);
        recorder.clear();
        connection.SetTimeout(120);
        connection.SyncFolders(remote, FolderItem(site), QStringLiteral("127.0.0.1"), QStringLiteral("tester"),
                               QStringLiteral("secret"), false, server->port());
        ASSERT_TRUE(recorder.waitDone()) << recorder.dump().toStdString();
    }

    QStringList commands() const
    {
        QStringList lines = QString::fromUtf8(testenv::readFile(transcript)).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }
    // The arguments of the commands with this word.
    QStringList argumentsOf(const QString &word) const
    {
        QStringList result;
        for (const QString &line : commands())
            if (line.section(u' ', 0, 0).compare(word, Qt::CaseInsensitive) == 0)
                result << line.section(u' ', 1);
        return result;
    }
    // The stored names, the probe's aside (".tz" and the time, or without
    // the dot where the server refused that).
    QStringList stored() const
    {
        static const QRegularExpression probe(QStringLiteral("^\\.?tz\\d+$"));
        QStringList names = argumentsOf(QStringLiteral("STOR"));
        names.removeIf([](const QString &n) { return probe.match(n).hasMatch(); });
        names.sort();
        return names;
    }
    QString onServer(const QString &path) const { return root + QStringLiteral("/www/") + path; }
    QStringList probeFilesLeft() const
    {
        return QDir(root + QStringLiteral("/www"))
            .entryList({QStringLiteral(".tz*"), QStringLiteral("tz*")}, QDir::Files | QDir::Hidden);
    }

    static inline const std::vector<std::pair<QString, QByteArray>> kFiles = {
        {QStringLiteral("index.html"), "<html><body>home</body></html>\n"},
        {QStringLiteral("café.html"), "<p>names travel in UTF-8</p>\n"},
        {QStringLiteral("style.css"), "body{color:red}\n"},
        {QStringLiteral("doc.pdf"), QByteArray("%PDF-1.4\n\x01\x02\x03", 12)},
        {QStringLiteral(".htaccess"), "RewriteEngine On\n"},
        {QStringLiteral("img/x.png"), QByteArray("\x89PNG\r\n\x1a\nx", 9)},
        {QStringLiteral("img/y.png"), QByteArray("\x89PNG\r\n\x1a\ny", 9)},
        {QStringLiteral("sub/deeper/page.html"), "<p>deep</p>\n"},
    };
    static inline const QStringList kStoredNames = {".htaccess", "café.html", "doc.pdf",  "index.html",
                                                     "page.html", "style.css", "x.png",    "y.png"};

    QString root;
    QString site;
    QString transcript;
    std::unique_ptr<FtpTestServer> server;
};

}  // namespace

TEST_F(SyncServerTest, FullRunThenNothingThenOnlyChangedDocuments)
{
    startWithSite();
    FTPSync connection;
    SyncRecorder recorder(connection);

    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(recorder.summary, QString());
    EXPECT_EQ(recorder.events, QStringList({"LoggedIn", "Done ok"}));
    ASSERT_GE(recorder.statuses.size(), 3);
    EXPECT_EQ(recorder.statuses.mid(0, 3), QStringList({"Connecting...", "Logged In", "Syncing files..."}));
    EXPECT_TRUE(recorder.statuses.contains("File uploaded:/www/sub/deeper/page.html"));
    EXPECT_TRUE(recorder.statuses.contains("Directory created:/www/img"));
    EXPECT_EQ(connection.GMTOffset(), 0);
    EXPECT_EQ(stored(), kStoredNames);
    for (const auto &[name, text] : kFiles)
        EXPECT_EQ(testenv::readFile(onServer(name)), text) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(onServer(".secret")));
    EXPECT_TRUE(QFileInfo(onServer("empty")).isDir());
    EXPECT_EQ(probeFilesLeft(), QStringList());
    // Each folder that gets files is entered once, before its sub-folders,
    // and every upload goes straight into it.
    QStringList entered = argumentsOf("CWD");
    entered.sort();
    EXPECT_EQ(entered, QStringList({"/www", "/www/img", "/www/sub/deeper"}));
    qint64 siteBytes = 0;
    for (const auto &[name, text] : kFiles)
        siteBytes += text.size();
    EXPECT_GE(recorder.progress, siteBytes);

    // Nothing changed: only the probe's file is stored, every file is
    // reported held back, and its size still reaches the progress.
    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList());
    EXPECT_TRUE(recorder.statuses.contains("Skipping file...:/www/index.html"));
    EXPECT_TRUE(recorder.statuses.contains("Skipping file...:/www/.htaccess"));
    EXPECT_TRUE(recorder.statuses.contains("Skipping file...:/www/img/x.png"));
    EXPECT_GE(recorder.progress, siteBytes);

    // A changed page and a changed rules file go again; a PDF changed to
    // another text of the same size does not (downloads are not replaced
    // by date).
    touch("index.html", "<html><body>new home</body></html>\n");
    touch(".htaccess", "RewriteEngine Off\n");
    touch("doc.pdf", "%PDF-1.4 new");
    ASSERT_EQ(QFileInfo(site + "/doc.pdf").size(), kFiles[3].second.size());
    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList({".htaccess", "index.html"}));
    EXPECT_EQ(testenv::readFile(onServer("index.html")), "<html><body>new home</body></html>\n");
    EXPECT_EQ(testenv::readFile(onServer(".htaccess")), "RewriteEngine Off\n");
    EXPECT_EQ(testenv::readFile(onServer("doc.pdf")), kFiles[3].second);

    // The only deletion is the probe's own file, by its exact path, and
    // nothing is renamed.
    const QStringList deleted = argumentsOf("DELE");
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(^/www/\.tz\d+$)").match(deleted.first()).hasMatch()) << deleted.first().toStdString();
    EXPECT_EQ(argumentsOf("RNFR"), QStringList());
    EXPECT_EQ(probeFilesLeft(), QStringList());
}

TEST_F(SyncServerTest, AServerCopyOfAnotherSizeIsSentAgainWhateverItsDate)
{
    // The server keeps what an upload cut short, dated after the local file:
    // by the dates nothing goes again, and a download never would.
    startWithSite();
    FTPSync connection;
    SyncRecorder recorder(connection);
    sync(connection, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString();

    const std::pair<QString, QByteArray> onTheServer[] = {
        {QStringLiteral("doc.pdf"), kFiles[3].second.left(5)},                      // a download, cut
        {QStringLiteral("img/x.png"), QByteArray()},                                // nothing arrived
        {QStringLiteral("index.html"), kFiles[0].second.left(10)},                  // a page (text mode), cut
        {QStringLiteral("style.css"), kFiles[2].second + "p{margin:0}\n"},          // longer than here
    };
    for (const auto &[name, bytes] : onTheServer) {
        testenv::writeFile(onServer(name), bytes);
        ASSERT_GT(QFileInfo(onServer(name)).lastModified(), QFileInfo(site + u'/' + name).lastModified());
    }

    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList({"doc.pdf", "index.html", "style.css", "x.png"}));
    for (const auto &[name, text] : kFiles)
        EXPECT_EQ(testenv::readFile(onServer(name)), text) << name.toStdString();

    // Repaired, they are held back again.
    sync(connection, recorder);
    EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();
}

TEST_F(SyncServerTest, ATextFileWhoseLineEndsTheServerRewroteIsNotSentAgain)
{
    // Pages, style sheets and scripts go in text mode: every line end
    // travels as CR LF and the server stores its own, so a file with CR LF
    // or CR line ends is listed at another size and is still the same file.
    QDir(root).mkpath(QStringLiteral("www"));
    startServer();
    const std::pair<QString, QByteArray> files[] = {
        {QStringLiteral("crlf.html"), "<p>one</p>\r\n<p>two</p>\r\n"},
        {QStringLiteral("cr.css"), "a{}\rb{}\r"},
        {QStringLiteral("mixed.js"), "a();\r\nb();\nc();\r\n\r"},
        // A CR LF across the 64 KiB pieces a file is read in.
        {QStringLiteral("long.html"), QByteArray(64 * 1024 - 1, 'x') + "\r\n<p>end</p>\r\n"},
    };
    for (const auto &[name, text] : files)
        setModified(testenv::writeFile(site + u'/' + name, text), QDateTime::currentDateTime().addSecs(-3600));
    FTPSync connection;
    SyncRecorder recorder(connection);
    sync(connection, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    ASSERT_EQ(stored().size(), 4);
    // This server ends its lines with LF alone.
    ASSERT_EQ(testenv::readFile(onServer("crlf.html")), "<p>one</p>\n<p>two</p>\n");
    ASSERT_EQ(testenv::readFile(onServer("cr.css")), "a{}\nb{}\n");

    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();

    // One of them cut short goes again.
    testenv::writeFile(onServer("mixed.js"), "a();\n");
    sync(connection, recorder);
    EXPECT_EQ(stored(), QStringList({"mixed.js"}));
    EXPECT_EQ(testenv::readFile(onServer("mixed.js")), "a();\nb();\nc();\n\n");
}

TEST(SyncSizeCheck, TheListedSizeSendsAFileAgainOnlyWhenSendingItCannotGiveThatSize)
{
    // The owner's rule holds every file back here; only the size may send
    // one. Text files may be listed with one or two bytes per line end.
    const QString folder = testenv::makeDir(QStringLiteral("sizes"));
    const QString crlf = testenv::writeFile(folder + "/page.html", "ab\r\ncd\r\n");  // 4 text bytes, 2 line ends
    const QString lf = testenv::writeFile(folder + "/page.css", "ab\ncd\n");
    const QString binary = testenv::writeFile(folder + "/pic.png", "ab\r\ncd\r\n");
    const QString empty = testenv::writeFile(folder + "/empty.js", QByteArray());
    const QString gone = folder + "/gone.html";
    struct Case
    {
        QString file;
        const char *sizeField;  // as the listing line gives it
        bool sent;
        char kind = '-';  // of the server's entry: a file, a link or a folder
    };
    const Case cases[] = {
        {crlf, "8", false},   // kept as sent
        {crlf, "6", false},   // LF line ends
        {crlf, "7", true},    // cut
        {crlf, "5", true},
        {lf, "6", false},
        {lf, "8", false},     // a server that keeps CR LF
        {lf, "4", true},
        {binary, "8", false},
        {binary, "6", true},  // no line ends in binary mode
        {binary, "0", true},
        {binary, "nine", false},  // no size given
        {empty, "0", false},
        {empty, "2", true},
        {gone, "3", false},   // vanished: the owner's rule decides
        // A link lists the length of the name it points to, a folder its own
        // size: neither is the size of a copy of the file.
        {binary, "12", false, 'l'},
        {crlf, "4096", false, 'd'},
    };
    FTPSync sync;
    sync.SetPreventPublishFile([](const FolderItem &, const FTPListItem &) { return true; });
    for (const Case &c : cases) {
        const QString name = QFileInfo(c.file).fileName();
        const QString line = QStringLiteral("%1rwxr-xr-x 1 u g %2 Jan 01 2020 %3%4")
                                 .arg(QChar::fromLatin1(c.kind), QString::fromLatin1(c.sizeField), name,
                                      c.kind == 'l' ? QStringLiteral(" -> elsewhere") : QString());
        const auto entry = std::make_shared<FTPListItem>(line, QStringLiteral("/www"));
        ASSERT_EQ(entry->Name(), name) << line.toStdString();
        ASSERT_EQ(entry->IsFile(), c.kind == '-') << line.toStdString();
        const bool heldBack = sync.SendMessage(QStringLiteral("PreventPublishFile"),
                                               QVariant::fromValue(FolderItem(c.file)), QVariant::fromValue(entry));
        EXPECT_EQ(heldBack, !c.sent) << line.toStdString();
    }
}

TEST_F(SyncServerTest, PublishAllSendsEverythingWithoutListingFolders)
{
    startWithSite();
    FTPSync connection;
    SyncRecorder recorder(connection);
    sync(connection, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString();

    connection.doPublishAllFiles = true;
    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), kStoredNames);
    // The target folder's listing and the probe's: no folder is compared.
    EXPECT_EQ(argumentsOf("LIST").size(), 2);
    EXPECT_FALSE(recorder.statuses.join(u'\n').contains("Skipping file"));
}

TEST_F(SyncServerTest, ServerClockOffsetIsMeasuredAndCorrected)
{
    // The listing shows times shifted by the server's clock; the probe must
    // find the shift, and the comparison must use it: otherwise a server
    // behind the local clock gets every page again, one ahead none.
    struct Case
    {
        int shiftSeconds;
        int expectedOffset;
    };
    // Further off than any zone the exact time still places the listing.
    for (const Case c : {Case{-2 * 3600, 2}, Case{3 * 3600, -3}, Case{-14 * 3600, 14}, Case{15 * 3600, -15},
                         Case{2 * 24 * 3600, -48}}) {
        SCOPED_TRACE(c.shiftSeconds);
        root = testenv::makeDir(QStringLiteral("ftproot%1").arg(c.shiftSeconds));
        FtpTestServer::Options options;
        options.listShiftSeconds = c.shiftSeconds;
        startWithSite(options);
        FTPSync connection;
        SyncRecorder recorder(connection);

        sync(connection, recorder);
        EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        EXPECT_EQ(connection.GMTOffset(), c.expectedOffset);
        EXPECT_EQ(stored(), kStoredNames);

        sync(connection, recorder);
        EXPECT_EQ(connection.GMTOffset(), c.expectedOffset);
        EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();

        touch("index.html", "changed");
        sync(connection, recorder);
        EXPECT_EQ(stored(), QStringList({"index.html"}));
        EXPECT_EQ(probeFilesLeft(), QStringList());
    }
}

TEST_F(SyncServerTest, AClientInAQuarterHourZoneSendsAPageChangedAMinuteAfterPublishing)
{
    // The server lists in UTC, the client lives at +5:30 or +5:45: the
    // offset must keep its minutes, or every listed date reads up to half
    // an hour late and a fresh change is held back as older.
    struct Case
    {
        const char *zone;  // POSIX form: the sign is the other way round
        double expectedOffset;
    };
    for (const Case c : {Case{"IST-5:30", 5.5}, Case{"NPT-5:45", 5.75}}) {
        SCOPED_TRACE(c.zone);
        qputenv("TZ", c.zone);
        tzset();
        root = testenv::makeDir(QStringLiteral("ftproot-%1").arg(QString::fromLatin1(c.zone).left(3)));
        site = testenv::makeDir(QStringLiteral("site-%1").arg(QString::fromLatin1(c.zone).left(3)));
        startWithSite();
        FTPSync connection;
        SyncRecorder recorder(connection);

        sync(connection, recorder);
        EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        EXPECT_EQ(connection.GMTOffset(), c.expectedOffset);
        EXPECT_EQ(stored(), kStoredNames);

        // Changed a minute after it was published.
        testenv::writeFile(site + QStringLiteral("/index.html"), "<html><body>a minute later</body></html>\n");
        setModified(site + QStringLiteral("/index.html"), QDateTime::currentDateTime().addSecs(60));
        sync(connection, recorder);
        EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        EXPECT_EQ(connection.GMTOffset(), c.expectedOffset);
        EXPECT_EQ(stored(), QStringList({"index.html"})) << recorder.dump().toStdString();
        EXPECT_EQ(testenv::readFile(onServer(QStringLiteral("index.html"))),
                  "<html><body>a minute later</body></html>\n");
    }
    qputenv("TZ", "UTC");
    tzset();
}

TEST_F(SyncServerTest, ASitePublishedInTheMinuteItWasWrittenIsNotSentAgainButALaterEditIs)
{
    // Published right after the run that wrote it, every copy is listed in
    // the minute its local file was written: the listing cannot tell which
    // is older, the server's exact time (MDTM) can. The server lists and
    // answers in UTC, the client lives at +5:30. A copy dated months back
    // is listed by its day alone.
    struct Case
    {
        const char *name;
        bool refuseExactTimes;
        int daysBack;
    };
    for (const Case c : {Case{"exact times", false, 0}, Case{"listed by the day", false, 300},
                         Case{"MDTM refused", true, 0}}) {
        SCOPED_TRACE(c.name);
        qputenv("TZ", "IST-5:30");
        tzset();
        const QString tag = QString::fromLatin1(c.name).replace(u' ', u'-');
        root = testenv::makeDir(QStringLiteral("ftproot-") + tag);
        site = testenv::makeDir(QStringLiteral("site-") + tag);
        FtpTestServer::Options options;
        options.refuseExactTimes = c.refuseExactTimes;
        startWithSite(options);
        for (const auto &[name, text] : kFiles)
            setModified(site + u'/' + name, QDateTime::currentDateTime());
        FTPSync connection;
        SyncRecorder recorder(connection);
        sync(connection, recorder);
        ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        ASSERT_EQ(stored(), kStoredNames);

        // Written 20 s into a minute, uploaded 2 s later.
        const QDateTime written = momentInAPastMinute().addDays(-c.daysBack);
        datePublishedSite(site, root + QStringLiteral("/www"), written, 2);
        sync(connection, recorder);
        EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        EXPECT_EQ(connection.GMTOffset(), 5.5);
        EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();
        // Asked for the documents alone (not the PDF), and of a server that
        // does not know the command only once (for the probe's file).
        QStringList asked = argumentsOf(QStringLiteral("MDTM"));
        asked.sort();
        if (c.refuseExactTimes) {
            EXPECT_EQ(asked.size(), 1) << asked.join(u' ').toStdString();
        } else {
            ASSERT_EQ(asked.filter(QRegularExpression(R"(^/www/\.tz\d+$)")).size(), 1) << asked.join(u' ').toStdString();
            asked.removeIf([](const QString &path) { return path.startsWith(QStringLiteral("/www/.tz")); });
            EXPECT_EQ(asked, QStringList({"/www/.htaccess", "/www/café.html", "/www/img/x.png", "/www/img/y.png",
                                          "/www/index.html", "/www/style.css", "/www/sub/deeper/page.html"}));
        }

        // A page rewritten 2 s after its upload: with the exact time known
        // even one of the same size goes; without it, the size tells.
        const QByteArray edit = c.refuseExactTimes ? QByteArray("<html><body>home, edited</body></html>\n")
                                                   : QByteArray("<html><body>HOME</body></html>\n");
        ASSERT_EQ(edit.size() == kFiles[0].second.size(), !c.refuseExactTimes);
        testenv::writeFile(site + QStringLiteral("/index.html"), edit);
        setModified(site + QStringLiteral("/index.html"), written.addSecs(4));
        sync(connection, recorder);
        EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        EXPECT_EQ(stored(), QStringList({"index.html"})) << recorder.dump().toStdString();
        EXPECT_EQ(testenv::readFile(onServer(QStringLiteral("index.html"))), edit);

        sync(connection, recorder);
        EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();
    }
    qputenv("TZ", "UTC");
    tzset();
}

TEST_F(SyncServerTest, OffsetNotMeasuredSendsDocumentsAgainAndLeavesNoProbeFile)
{
    // Without a measurement every document that the server holds is sent
    // again (its date cannot be trusted); other files stay held back.
    struct Case
    {
        const char *name;
        FtpTestServer::Options options;
    };
    FtpTestServer::Options yearOff;
    yearOff.listShiftSeconds = -400 * 24 * 3600;  // the listing then shows a date a year back
    // A server that never lists dot-files, not even for "LIST -a".
    FtpTestServer::Options hidesDotFiles;
    hidesDotFiles.hideDotFiles = true;
    hidesDotFiles.listAll = QStringLiteral("hidden");
    // The probe's name refused with its dot and without.
    FtpTestServer::Options refusesProbe;
    refusesProbe.refuseStore = QStringLiteral("^\\.?tz");
    // Further off than any zone, and the exact times not given.
    FtpTestServer::Options tooFarAhead;
    tooFarAhead.listShiftSeconds = 15 * 3600;
    tooFarAhead.refuseExactTimes = true;
    for (const Case &c : {Case{"year off", yearOff}, Case{"dot files hidden", hidesDotFiles},
                          Case{"probe refused", refusesProbe}, Case{"15 hours ahead", tooFarAhead}}) {
        SCOPED_TRACE(c.name);
        root = testenv::makeDir(QStringLiteral("ftproot-%1").arg(QString::fromLatin1(c.name).replace(u' ', u'-')));
        startWithSite(c.options);
        FTPSync connection;
        SyncRecorder recorder(connection);

        sync(connection, recorder);
        EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        EXPECT_EQ(connection.GMTOffset(), -5000);
        EXPECT_EQ(stored(), kStoredNames);
        EXPECT_EQ(probeFilesLeft(), QStringList());
        // Even an unlisted probe file is deleted, by its exact path.
        if (c.options.hideDotFiles) {
            EXPECT_EQ(argumentsOf("DELE").size(), 1);
        }

        sync(connection, recorder);
        EXPECT_EQ(connection.GMTOffset(), -5000);
        EXPECT_EQ(stored(), QStringList({".htaccess", "café.html", "index.html", "page.html", "style.css", "x.png", "y.png"}))
            << recorder.dump().toStdString();
    }
}

TEST_F(SyncServerTest, AServerThatRefusesTheProbesHiddenNameHasItsClockMeasuredUnderAPlainOne)
{
    // Some hosts refuse to store names that begin with a dot: the probe's
    // file goes under the same name without it, the clock is measured to
    // the second, and a site published a moment after it was written is
    // not sent again. Both of the probe's names are deleted, nothing else.
    FtpTestServer::Options options;
    options.refuseStore = QStringLiteral("^\\.tz");
    startWithSite(options);
    for (const auto &[name, text] : kFiles)
        setModified(site + u'/' + name, QDateTime::currentDateTime().addSecs(-2));
    FTPSync connection;
    SyncRecorder recorder(connection);

    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), kStoredNames);
    EXPECT_EQ(connection.GMTOffset(), 0);
    ASSERT_TRUE(connection.ExactTimeOffset().has_value());
    EXPECT_NEAR(*connection.ExactTimeOffset(), 0, 1);
    const QStringList probes = argumentsOf(QStringLiteral("STOR")).filter(QRegularExpression(R"(^\.?tz\d+$)"));
    ASSERT_EQ(probes.size(), 2) << commands().join(u' ').toStdString();
    EXPECT_TRUE(probes[0].startsWith(u'.'));
    EXPECT_EQ(probes[1], probes[0].mid(1));
    EXPECT_EQ(argumentsOf(QStringLiteral("DELE")), QStringList({"/www/" + probes[1], "/www/" + probes[0]}));
    EXPECT_EQ(probeFilesLeft(), QStringList());

    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();
    EXPECT_EQ(probeFilesLeft(), QStringList());
}

TEST_F(SyncServerTest, AServerThatHidesDotFilesFromAPlainListingStillShowsTheProbeAndTheRulesFile)
{
    // Most servers leave dot-files out of a plain LIST: the clock probe's
    // file and the site's .htaccess must still be found, or the offset is
    // never measured and every document (and the rules file) goes again at
    // every publish. Servers differ in what they make of "LIST -a".
    struct Case
    {
        const char *name;
        bool hideDotFiles;
        const char *listAll;
        // Whether the folders are listed with "-a" after the probe's
        // listing: not where the server refuses it or lists nothing for
        // it, so that no folder costs a listing more.
        bool foldersWithHidden;
    };
    for (const Case c : {Case{"hidden from LIST, shown by LIST -a", true, "show", true},
                         Case{"LIST -a refused, LIST shows all", false, "refuse", false},
                         Case{"LIST -a lists nothing, LIST shows all", false, "empty", false}}) {
        SCOPED_TRACE(c.name);
        root = testenv::makeDir(QStringLiteral("ftproot-%1").arg(QString::fromLatin1(c.listAll)));
        FtpTestServer::Options options;
        options.hideDotFiles = c.hideDotFiles;
        options.listAll = QString::fromLatin1(c.listAll);
        startWithSite(options);
        FTPSync connection;
        SyncRecorder recorder(connection);

        sync(connection, recorder);
        EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        EXPECT_EQ(connection.GMTOffset(), 0);
        EXPECT_EQ(stored(), kStoredNames);
        EXPECT_EQ(probeFilesLeft(), QStringList());

        sync(connection, recorder);
        EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        EXPECT_EQ(connection.GMTOffset(), 0);
        EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();
        EXPECT_EQ(probeFilesLeft(), QStringList());
        // The target folder's first plain look, the probe's listing (with
        // a plain one after it where "-a" failed) and the site's five
        // folders.
        const QStringList listings = argumentsOf(QStringLiteral("LIST"));
        EXPECT_EQ(listings.count(QStringLiteral("-a")), c.foldersWithHidden ? 6 : 1)
            << listings.join(u'|').toStdString();
        EXPECT_EQ(listings.size(), c.foldersWithHidden ? 7 : 8) << listings.join(u'|').toStdString();
    }
}

TEST_F(SyncServerTest, TypedFolderIsTakenFromTheLoginFolderForEveryStep)
{
    FtpTestServer::Options options;
    options.loginFolder = QStringLiteral("/home/web");
    QDir(root).mkpath(QStringLiteral("home/web/site"));
    QDir(root).mkpath(QStringLiteral("site"));
    startServer(options);
    makeSite();
    FTPSync connection;
    SyncRecorder recorder(connection);

    sync(connection, recorder, QStringLiteral("site/"));
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(connection.RemoteFolder(), "/home/web/site");
    EXPECT_EQ(testenv::readFile(root + "/home/web/site/index.html"), kFiles[0].second);
    EXPECT_EQ(testenv::readFile(root + "/home/web/site/sub/deeper/page.html"), kFiles[7].second);
    EXPECT_EQ(QDir(root + "/site").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(root + "/home/web/site").entryList({".tz*"}, QDir::Files | QDir::Hidden), QStringList());
    for (const QString &path : argumentsOf("MKD"))
        EXPECT_TRUE(path.startsWith("/home/web/site")) << path.toStdString();
}

TEST_F(SyncServerTest, EachFailureEndsWithItsStatusText)
{
    startWithSite();

    {
        SCOPED_TRACE("login refused");
        FTPSync connection;
        SyncRecorder recorder(connection);
        connection.SyncFolders("/www", FolderItem(site), "127.0.0.1", "tester", "wrong", false, server->port());
        ASSERT_TRUE(recorder.waitDone()) << recorder.dump().toStdString();
        EXPECT_EQ(recorder.events, QStringList({"LoginFailed", "Done failed"}));
        EXPECT_TRUE(recorder.statuses.last().startsWith("Login Failed: ")) << recorder.dump().toStdString();
        EXPECT_GT(recorder.statuses.last().size(), QStringLiteral("Login Failed: ").size());
        EXPECT_EQ(recorder.summary, recorder.statuses.last());
        EXPECT_FALSE(connection.IsConnected());
    }
    {
        SCOPED_TRACE("target folder missing");
        FTPSync connection;
        SyncRecorder recorder(connection);
        connection.SyncFolders("/nowhere", FolderItem(site), "127.0.0.1", "tester", "secret", false, server->port());
        ASSERT_TRUE(recorder.waitDone()) << recorder.dump().toStdString();
        EXPECT_EQ(recorder.events, QStringList({"LoggedIn", "Done failed"}));
        EXPECT_TRUE(recorder.statuses.last().startsWith("Protocol Error: ")) << recorder.dump().toStdString();
        EXPECT_TRUE(connection.IsConnected());
        EXPECT_FALSE(QFileInfo::exists(root + "/nowhere"));
    }
    {
        SCOPED_TRACE("nobody listening");
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        FTPSync connection;
        SyncRecorder recorder(connection);
        connection.SyncFolders("/www", FolderItem(site), "127.0.0.1", "tester", "secret", false, port);
        ASSERT_TRUE(recorder.waitDone()) << recorder.dump().toStdString();
        EXPECT_EQ(recorder.events, QStringList({"Disconnected", "Done failed"}));
        EXPECT_EQ(recorder.statuses.last(),
                  "TCP Error: Error 22: Could not connect to server. Check server address and try again.");
    }
    {
        SCOPED_TRACE("site folder gone");
        FTPSync connection;
        SyncRecorder recorder(connection);
        const QString gone = site + QStringLiteral("/no such folder");
        connection.SyncFolders("/www", FolderItem(gone), "127.0.0.1", "tester", "secret", false, server->port());
        ASSERT_TRUE(recorder.waitDone()) << recorder.dump().toStdString();
        EXPECT_FALSE(recorder.succeeded);
        EXPECT_EQ(connection.Failures(), QStringList({"The site folder " + gone + " could not be found."}));
        EXPECT_TRUE(recorder.summary.contains(gone)) << recorder.summary.toStdString();
    }
}

TEST_F(SyncServerTest, FailedItemsEndInASummaryAndTheRestIsPublished)
{
    // A folder on the server where a page must go, a file where a folder
    // must go, and a server that refuses style sheets.
    FtpTestServer::Options options;
    options.refuseStore = QStringLiteral("\\.css$");
    startWithSite(options);
    QDir(root).mkpath(QStringLiteral("www/index.html"));
    testenv::writeFile(root + QStringLiteral("/www/img"), "not a folder");
    FTPSync connection;
    SyncRecorder recorder(connection);

    sync(connection, recorder);
    EXPECT_FALSE(recorder.succeeded);
    EXPECT_EQ(recorder.events, QStringList({"LoggedIn", "Done failed"}));
    ASSERT_EQ(connection.Failures().size(), 3) << connection.Failures().join('\n').toStdString();
    EXPECT_TRUE(connection.Failures().filter("/www/index.html could not be uploaded: ").size() == 1);
    EXPECT_TRUE(connection.Failures().contains("/www/style.css could not be uploaded: Refused by the test server."));
    EXPECT_TRUE(connection.Failures().filter("The folder /www/img could not be listed on the server: ").size() == 1);
    EXPECT_EQ(testenv::readFile(root + QStringLiteral("/www/img")), "not a folder");
    EXPECT_EQ(recorder.statuses.last(), "3 items could not be published:");
    EXPECT_TRUE(recorder.summary.startsWith("3 items could not be published:\n")) << recorder.summary.toStdString();
    EXPECT_TRUE(recorder.summary.contains("/www/style.css could not be uploaded")) << recorder.summary.toStdString();
    EXPECT_EQ(testenv::readFile(onServer("sub/deeper/page.html")), kFiles[7].second);
    EXPECT_EQ(testenv::readFile(onServer("doc.pdf")), kFiles[3].second);
    EXPECT_TRUE(QFileInfo(onServer("index.html")).isDir());
}

TEST_F(SyncServerTest, LinksAndOddItemsAreLeftOutWithAWarning)
{
    startWithSite();
    ASSERT_TRUE(QFile::link(site + "/missing.html", site + "/gone.html"));
    ASSERT_TRUE(QFile::link(site, site + "/sub/loop"));                       // back up the tree
    ASSERT_TRUE(QFile::link(site + "/index.html", site + "/sub/home.html"));  // a link to a file is sent
    ASSERT_EQ(::mkfifo(QFile::encodeName(site + "/pipe").constData(), 0600), 0);
    FTPSync connection;
    SyncRecorder recorder(connection);

    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    const QStringList warnings = connection.Warnings();
    EXPECT_EQ(warnings.size(), 3) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.contains("gone.html is a link to an item that does not exist, so it was left out."));
    EXPECT_TRUE(warnings.contains("sub/loop leads to a folder that is published already, so it was left out."));
    EXPECT_TRUE(warnings.contains("pipe is not a regular file, so it was left out."));
    EXPECT_TRUE(recorder.summary.startsWith("Left out of the publication:")) << recorder.summary.toStdString();
    EXPECT_EQ(testenv::readFile(onServer("sub/home.html")), kFiles[0].second);
    EXPECT_FALSE(QFileInfo::exists(onServer("sub/loop")));
    EXPECT_FALSE(QFileInfo::exists(onServer("gone.html")));
    EXPECT_EQ(testenv::readFile(onServer("sub/deeper/page.html")), kFiles[7].second);
}

TEST_F(SyncServerTest, TheWellKnownFolderIsSentAndKeptCurrent)
{
    startWithSite();
    const QString hourAgoFiles[] = {QStringLiteral(".well-known/security.txt"),
                                    QStringLiteral(".well-known/acme-challenge/token-1")};
    testenv::writeFile(site + QStringLiteral("/.well-known/security.txt"), "Contact: mailto:a@example.org\n");
    testenv::writeFile(site + QStringLiteral("/.well-known/acme-challenge/token-1"), "token-1.key");
    testenv::writeFile(site + QStringLiteral("/.well-known/.notes"), "private");
    testenv::writeFile(site + QStringLiteral("/.config/settings"), "private");
    for (const QString &name : hourAgoFiles)
        setModified(site + u'/' + name, QDateTime::currentDateTime().addSecs(-3600));
    FTPSync connection;
    SyncRecorder recorder(connection);

    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(testenv::readFile(onServer(".well-known/security.txt")), "Contact: mailto:a@example.org\n");
    EXPECT_EQ(testenv::readFile(onServer(".well-known/acme-challenge/token-1")), "token-1.key");
    EXPECT_FALSE(QFileInfo::exists(onServer(".well-known/.notes")));
    EXPECT_FALSE(QFileInfo::exists(onServer(".config")));

    // A renewed security.txt replaces the server's copy.
    touch(QStringLiteral(".well-known/security.txt"), "Contact: mailto:b@example.org\n");
    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList({"security.txt"}));
    EXPECT_EQ(testenv::readFile(onServer(".well-known/security.txt")), "Contact: mailto:b@example.org\n");
}

TEST_F(SyncServerTest, AFileInAnExistingFolderCostsItsTransferAlone)
{
    // Commands a run sends for one changed page against eleven in the same
    // existing folder: the difference per page is the data connection and
    // the store, nothing else (no change of folder, no listing, no TYPE).
    startServer();
    QDir(root).mkpath(QStringLiteral("www"));
    for (int i = 0; i < 11; ++i)
        testenv::writeFile(site + QStringLiteral("/pages/p%1.html").arg(i), "<p>x</p>\n");
    testenv::writeFile(site + QStringLiteral("/pages/pic.png"), "png");
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    for (const QString &name : QDir(site + "/pages").entryList(QDir::Files))
        setModified(site + "/pages/" + name, hourAgo);
    FTPSync connection;
    SyncRecorder recorder(connection);
    sync(connection, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString();

    touch("pages/p0.html", "<p>one</p>\n");
    sync(connection, recorder);
    ASSERT_EQ(stored(), QStringList({"p0.html"}));
    const QStringList one = commands();

    for (int i = 0; i < 11; ++i)
        touch(QStringLiteral("pages/p%1.html").arg(i), "<p>all</p>\n");
    sync(connection, recorder);
    ASSERT_EQ(stored().size(), 11);
    const QStringList eleven = commands();

    EXPECT_EQ(eleven.size() - one.size(), 10 * 2) << eleven.join('\n').toStdString();
    QStringList words;
    for (const QString &line : eleven)
        words << line.section(u' ', 0, 0);
    EXPECT_EQ(words.count("STOR"), 12);  // the pages and the probe
    EXPECT_EQ(words.count("CWD"), 2);    // into the target folder and into pages, once each
    std::cout << "[ figures  ] commands of a run: " << one.size() << " for one changed page, " << eleven.size()
              << " for eleven\n";
}

TEST_F(SyncServerTest, TheExactTimesOfAFoldersCopiesAreAskedTogether)
{
    // Copies listed in the minute their local files were written: each
    // needs the server's exact time. The server answers only once it holds
    // three questions, as many as each folder has: a run that waited for
    // each answer before the next question would never hear one.
    FtpTestServer::Options options;
    options.holdExactTimes = 3;
    QDir(root).mkpath(QStringLiteral("www"));
    startServer(options);
    const QStringList names = {"a.html", "b.html", "c.css", "sub/d.html", "sub/e.js", "sub/f.html"};
    writePagesNamed(site, names);
    FTPSync connection;
    SyncRecorder recorder(connection);
    sync(connection, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    ASSERT_EQ(stored().size(), names.size());

    // Written 20 s into a minute, uploaded 2 s later.
    const QDateTime written = momentInAPastMinute();
    datePublishedSite(site, root + QStringLiteral("/www"), written, 2);
    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();
    EXPECT_EQ(argumentsOf(QStringLiteral("MDTM")).filter(QStringLiteral("/www/.tz")).size(), 1);
    EXPECT_EQ(argumentsOf(QStringLiteral("MDTM")).size(), 1 + names.size());

    // One page edited 2 s after its upload, to bytes of the same size.
    testenv::writeFile(site + QStringLiteral("/sub/e.js"), "<p>sub/E.js</p>\n");
    setModified(site + QStringLiteral("/sub/e.js"), written.addSecs(4));
    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList({"e.js"})) << recorder.dump().toStdString();
}

TEST_F(SyncServerTest, AnExactTimeRefusedForOneFileSpeaksForThatFileAlone)
{
    // The server may not read two of its copies and says so for each: one
    // in the site folder, asked before the folders below it, and one among
    // a folder of many, more than fit in one window of questions. Every
    // other copy is still asked, so each same-size edit goes; the two
    // whose time cannot be had go once, as the listing cannot decide them.
    FtpTestServer::Options options;
    options.denyExactTimeOf = QStringLiteral("^(a\\.html|an-article-with-a-name-long-enough-050\\.html)$");
    QDir(root).mkpath(QStringLiteral("www"));
    startServer(options);
    QStringList names = {"a.html", "index.html", "style.css", "later/z.html"};
    names << articlesWithLongNames(99);
    writePagesNamed(site, names);
    FTPSync connection;
    SyncRecorder recorder(connection);
    sync(connection, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    ASSERT_EQ(stored().size(), names.size());

    // Written 20 s into a minute, uploaded 2 s later; then a third of the
    // pages edited 2 s after their upload, to bytes of the same size.
    const QDateTime written = momentInAPastMinute();
    datePublishedSite(site, root + QStringLiteral("/www"), written, 2);
    QStringList edited;
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (i % 3 != 1 && !names[i].startsWith(QStringLiteral("later/")))
            continue;
        const QString path = site + u'/' + names[i];
        QByteArray bytes = testenv::readFile(path);
        bytes[1] = 'P';
        testenv::writeFile(path, bytes);
        setModified(path, written.addSecs(4));
        edited << names[i].section(u'/', -1);
    }
    ASSERT_TRUE(edited.contains(QStringLiteral("z.html")));
    ASSERT_TRUE(edited.contains(QStringLiteral("an-article-with-a-name-long-enough-096.html")));
    QStringList expected = edited + QStringList{"a.html", "an-article-with-a-name-long-enough-050.html"};
    expected.sort();
    expected.removeDuplicates();

    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), expected) << recorder.dump().toStdString();
    // Every copy asked once, the probe's too.
    EXPECT_EQ(argumentsOf(QStringLiteral("MDTM")).size(), 1 + names.size());
    for (const QString &name : names)
        EXPECT_EQ(testenv::readFile(onServer(name)), testenv::readFile(site + u'/' + name)) << name.toStdString();

    // Those copies are newer than their files now: the listing decides.
    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();
}

TEST_F(SyncServerTest, AnEditASecondAfterItsCopyGoesThroughAProbeConfirmedLate)
{
    // The server confirms the clock probe's upload 2 s after it wrote the
    // file: its clock may have stamped the file at any moment of those two
    // seconds. Taken in their middle, every copy would look a second newer
    // than it is, and an edit made a second after its copy would stay.
    FtpTestServer::Options options;
    options.lateProbeConfirmation = 2;
    QDir(root).mkpath(QStringLiteral("www"));
    startServer(options);
    const QStringList names = {"index.html", "about.html", "style.css"};
    writePagesNamed(site, names);
    FTPSync connection;
    SyncRecorder recorder(connection);
    sync(connection, recorder);
    ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    ASSERT_EQ(stored().size(), names.size());

    const QDateTime written = momentInAPastMinute();
    datePublishedSite(site, root + QStringLiteral("/www"), written, 2);
    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList()) << recorder.dump().toStdString();

    testenv::writeFile(site + QStringLiteral("/index.html"), "<p>INDEX.html</p>\n");
    setModified(site + QStringLiteral("/index.html"), written.addSecs(3));
    sync(connection, recorder);
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(stored(), QStringList({"index.html"})) << recorder.dump().toStdString();
    ASSERT_TRUE(connection.ExactTimeOffset().has_value());
    EXPECT_LE(*connection.ExactTimeOffset(), 0);
}

TEST_F(SyncServerTest, ARefusedDataConnectionKeepsTheServersCopyAndTheRestIsSent)
{
    // Every file edited since the last publish; the server answers one
    // request for a data connection in the middle of the next publish with
    // 425: after the second page stored (the next page's own request), or
    // after the second picture stored (the request made while its size is
    // checked, for the next picture). That one file fails and says its copy
    // on the server is kept; the server's copy is the old one, whole; every
    // other file is sent; the publish after that sends the one that failed.
    for (const QString &extension : {QStringLiteral("html"), QStringLiteral("png")}) {
        SCOPED_TRACE(extension.toStdString());
        root = testenv::makeDir("ftproot-refused-" + extension);
        site = testenv::makeDir("site-refused-" + extension);
        QDir(root).mkpath(QStringLiteral("www"));
        QStringList names;
        for (const char *name : {"a", "b", "c", "d", "e"})
            names << QStringLiteral("%1.%2").arg(QLatin1String(name), extension);
        const auto version = [](const QString &name, int v) {
            return QByteArray("<p>") + name.toUtf8() + QByteArray(v * 40, 'v') + "</p>\n";
        };
        for (const QString &name : names)
            setModified(testenv::writeFile(site + u'/' + name, version(name, 1)),
                        QDateTime::currentDateTime().addSecs(-3600));
        startServer();
        FTPSync connection;
        SyncRecorder recorder(connection);
        sync(connection, recorder);
        ASSERT_TRUE(recorder.succeeded) << recorder.dump().toStdString();

        // Of another size: sent again whatever the dates say.
        for (const QString &name : names)
            setModified(testenv::writeFile(site + u'/' + name, version(name, 2)),
                        QDateTime::currentDateTime().addSecs(-60));
        FtpTestServer::Options refusing;
        refusing.refusePassiveAfterStores = 2;
        server.reset();
        startServer(refusing);
        sync(connection, recorder);
        EXPECT_FALSE(recorder.succeeded);
        ASSERT_EQ(connection.Failures().size(), 1) << recorder.dump().toStdString();
        const QString failure = connection.Failures().first();
        QString failed;
        for (const QString &name : names) {
            const QByteArray held = testenv::readFile(onServer(name));
            if (held == version(name, 1))
                failed = name;
            else
                EXPECT_EQ(held, version(name, 2)) << name.toStdString();
        }
        ASSERT_FALSE(failed.isEmpty()) << recorder.dump().toStdString();
        EXPECT_EQ(failure, QStringLiteral("/www/%1 could not be uploaded: The server refused a data connection for it, "
                                          "so nothing was sent and any copy already on the server is kept as it was "
                                          "(425 Can't open data connection: all passive ports are busy.).")
                               .arg(failed));
        EXPECT_TRUE(recorder.summary.contains(failure)) << recorder.summary.toStdString();
        EXPECT_EQ(stored().size(), 4) << stored().join(u' ').toStdString();

        server.reset();
        startServer();
        sync(connection, recorder);
        EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
        EXPECT_EQ(stored(), QStringList({failed}));
        for (const QString &name : names)
            EXPECT_EQ(testenv::readFile(onServer(name)), version(name, 2)) << name.toStdString();
    }
}
