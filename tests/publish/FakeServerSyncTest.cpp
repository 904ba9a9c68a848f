// The clock probe and the ends of a synchronisation that a real server will
// not produce on demand, against a scripted server on 127.0.0.1.
#include "SyncTestSupport.h"
#include "support/FakeFtpServer.h"
#include "support/TestEnv.h"

#include "core/mLocalization.h"
#include "ftp/FTPSocket.h"
#include "publish/FTPGMTOffset.h"
#include "publish/PublishPrompts.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>
#include <QTcpSocket>

#include <functional>

using testenv::FakeFtpServer;

namespace {

// A listing line in the DOS form, which states its year.
QByteArray dosLine(const QDateTime &when, const QString &name)
{
    return (QLocale::c().toString(when, QStringLiteral("MM-dd-yy  hh:mmAP")) + QStringLiteral("       1 ") + name
            + QStringLiteral("\r\n"))
        .toLatin1();
}

struct ProbeCase
{
    const char *name;
    // The listing to show, given the probe's file name and the time of its
    // upload.
    std::function<QByteArray(const QString &probe, const QDateTime &now)> listing;
    double expected;
    const char *refuse = nullptr;  // a command the server refuses: its word, or its whole line
    // The listings asked: "LIST -a" (dot-files are hidden from a plain LIST
    // on most servers), then a plain "LIST" when that did not show the file.
    int listings = 1;
    // Whether folders are to be listed with "-a" from here on.
    bool listsHidden = true;
    const char *refusal = "550 Not allowed.\r\n";
};

// Logs in to the server and runs the probe on "/" there to its end.
::testing::AssertionResult runProbe(FakeFtpServer &server, FTPSocket &socket, const FTPGMTOffsetPtr &probe)
{
    bool loggedIn = false;
    QObject::connect(&socket, &FTPSocket::LoggedIn, [&]() { loggedIn = true; });
    socket.Login("127.0.0.1", server.port(), "tester", "secret");
    if (!QTest::qWaitFor([&]() { return loggedIn; }, 60000))
        return ::testing::AssertionFailure() << "no login";
    bool finished = false;
    QObject::connect(&socket, &FTPSocket::QueueCompleted, [&](const FTPQueuePtr &queue) { finished = queue == probe; });
    probe->GetGMTOffset("/");
    socket.Perform(probe);
    if (!QTest::qWaitFor([&]() { return finished; }, 60000))
        return ::testing::AssertionFailure() << "the probe did not end: " << server.lines.join(" / ").toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ClockProbeTest, MeasuresQuarterHoursAndDeletesOnlyItsOwnFile)
{
    const auto at = [](qint64 seconds) {
        return [seconds](const QString &probe, const QDateTime &now) { return dosLine(now.addSecs(seconds), probe); };
    };
    const std::vector<ProbeCase> cases = {
        {"2 hours behind", at(-2 * 3600), 2},
        {"1:20 ahead", at(80 * 60), -1.25},
        {"7 minutes behind", at(-7 * 60), 0},
        {"29 minutes behind", at(-29 * 60), 0.5},
        {"5:30 behind", at(-(5 * 60 + 30) * 60), 5.5},
        {"5:45 behind", at(-(5 * 60 + 45) * 60), 5.75},
        {"9:30 ahead", at((9 * 60 + 30) * 60), -9.5},
        {"14 hours behind", at(-14 * 3600), 14},
        {"15 hours behind", at(-15 * 3600), -5000},
        {"a year behind", at(-365 * 24 * 3600), -5000},
        {"listed in capitals only",
         [](const QString &probe, const QDateTime &now) { return dosLine(now.addSecs(-7200), probe.toUpper()); }, 2},
        {"the exact name wins over a capital twin",
         [](const QString &probe, const QDateTime &now) {
             return dosLine(now.addSecs(-5 * 3600), probe.toUpper()) + dosLine(now.addSecs(-3600), probe);
         },
         1},
        {"two twins in other letter case, neither exact",
         [](const QString &probe, const QDateTime &now) {
             QString mixed = probe.toUpper();
             mixed[1] = u't';
             return dosLine(now.addSecs(-7200), probe.toUpper()) + dosLine(now.addSecs(-7200), mixed);
         },
         -5000, nullptr, 2},
        {"not listed", [](const QString &, const QDateTime &now) { return dosLine(now, "index.html"); }, -5000,
         nullptr, 2},
        {"listed without a date", [](const QString &probe, const QDateTime &) {
             return (QStringLiteral("02-30-26  03:00PM       1 ") + probe + QStringLiteral("\r\n")).toLatin1();
         },
         -5000},
        {"upload refused", at(0), -5000, "STOR", 0},
        {"listing refused", at(0), -5000, "LIST", 2},
        {"deletion refused", at(-7200), -5000, "DELE"},
        // Servers that do not take "-a": the plain listing is asked once.
        {"\"-a\" taken for a name that is not there", at(-7200), 2, "LIST -a", 2, false,
         "450 -a: No such file or directory.\r\n"},
        {"\"-a\" refused, the plain listing shows the file", at(-3600), 1, "LIST -a", 2, false,
         "501 Unknown option.\r\n"},
        {"\"-a\" refused, the plain listing does not show the file",
         [](const QString &, const QDateTime &now) { return dosLine(now, "index.html"); }, -5000, "LIST -a", 2, false,
         "501 Unknown option.\r\n"},
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        QString stored;
        server.onCommand = [&](FakeFtpServer &s, const QString &line) {
            const QString word = line.section(u' ', 0, 0);
            if (c.refuse && (word == QLatin1String(c.refuse) || line == QLatin1String(c.refuse))) {
                s.reply(c.refusal);
                return true;
            }
            if (word == u"STOR") {
                stored = line.mid(5);
                s.listing = c.listing(stored, QDateTime::currentDateTime());
            }
            return false;
        };
        FTPSocket socket;
        const auto probe = std::make_shared<FTPGMTOffset>();
        ASSERT_TRUE(runProbe(server, socket, probe));


        EXPECT_EQ(probe->TimeOffsetInHours(), c.expected);
        // Where every store is refused, the hidden name is tried first and
        // then the plain one.
        const bool storesRefused = c.refuse && QLatin1String(c.refuse) == u"STOR";
        EXPECT_EQ(probe->FileName().startsWith(".tz"), !storesRefused) << probe->FileName().toStdString();
        EXPECT_TRUE(server.lines.contains("STOR " + probe->FileName())) << server.lines.join(" / ").toStdString();
        EXPECT_EQ(server.lines.filter(QRegularExpression("^LIST")),
                  QStringList({"LIST -a", "LIST"}).mid(0, c.listings));
        EXPECT_EQ(probe->ListsHiddenEntries(), c.listsHidden);
        // Its own file, by its exact path, whatever the listing showed; and
        // the hidden name the server refused.
        QStringList deleted = {"DELE /" + probe->FileName()};
        if (storesRefused)
            deleted << "DELE /." + probe->FileName();
        EXPECT_EQ(server.lines.filter(QRegularExpression("^DELE ")), deleted);
    }
}

TEST(ClockProbeTest, MeasuresTheServerClockToTheSecondFromItsFilesExactTime)
{
    // The server stamps the probe's file with its own clock, skewSeconds
    // off the local one; its listing shows that time in a zone zoneSeconds
    // ahead of the client's, its reply to MDTM in UTC. The listing alone gives the
    // zone; the exact time, taken against the moments the upload went out
    // and was confirmed, gives the clock to the second.
    struct Case
    {
        const char *name;
        int skewSeconds;
        int zoneSeconds;
        const char *exactReply;  // nullptr: the time of the file; else this reply
        std::optional<qint64> exact;
        qint64 listing;
        double hours;
    };
    const Case cases[] = {
        {"a clock 37 s ahead", 37, 0, nullptr, -37, -37, 0},
        {"a clock 150 s behind", -150, 0, nullptr, 150, 150, 0},
        {"a clock on time", 0, 0, nullptr, 0, 0, 0},
        {"listed at +5:30, the clock 37 s behind", -37, 19800, nullptr, 37, 37 - 19800, -5.5},
        {"listed at -9:30, the clock 7 minutes ahead", 420, -34200, nullptr, -420, -420 + 34200, 9.5},
        {"the exact time refused", 37, 0, "502 Command not implemented.", std::nullopt, 0, 0},
        {"an exact time that is no time", 37, 0, "213 soon", std::nullopt, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        QDateTime written;
        QString name;
        server.onCommand = [&](FakeFtpServer &s, const QString &line) {
            const QString word = line.section(u' ', 0, 0);
            if (word == u"STOR") {
                name = line.mid(5);
                written = QDateTime::currentDateTime().addSecs(c.skewSeconds);
                s.listing = dosLine(written.addSecs(c.zoneSeconds), name);
            } else if (word == u"MDTM") {
                EXPECT_EQ(line.mid(5), u'/' + name);
                s.reply(c.exactReply ? QByteArray(c.exactReply) + "\r\n"
                                     : "213 " + written.toUTC().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1()
                                           + "\r\n");
                return true;
            }
            return false;
        };
        FTPSocket socket;
        const auto probe = std::make_shared<FTPGMTOffset>();
        ASSERT_TRUE(runProbe(server, socket, probe));

        EXPECT_EQ(probe->TimeOffsetInHours(), c.hours);
        EXPECT_EQ(probe->ExactOffsetSeconds().has_value(), c.exact.has_value());
        if (c.exact && probe->ExactOffsetSeconds()) {
            EXPECT_NEAR(*probe->ExactOffsetSeconds(), *c.exact, 1);
            EXPECT_NEAR(probe->ListingOffsetSeconds(), c.listing, 1);
            // Both carry the same error, whatever it is.
            EXPECT_EQ(*probe->ExactOffsetSeconds() - probe->ListingOffsetSeconds(), *c.exact - c.listing);
        } else {
            EXPECT_EQ(probe->ListingOffsetSeconds(), qRound64(c.hours * 3600));
        }
        EXPECT_EQ(server.lines.filter(QRegularExpression("^DELE ")), QStringList({"DELE /" + probe->FileName()}));
    }
}

// The server's clock from the moments an upload went out and was confirmed
// and the exact time the server gave its file: the file was written in
// between, in a second the reply cuts off. Within a second the middle is
// taken; where the moments lie further apart, the earliest, so that copies
// never look newer than they are.
TEST(ClockProbeTest, TheExactOffsetIsTheMiddleOfWhatTheMomentsAllow)
{
    const qint64 at = QDateTime(QDate(2026, 12, 14), QTime(7, 57, 48), Qt::UTC).toMSecsSinceEpoch();
    struct Case
    {
        const char *name;
        qint64 sent;
        qint64 confirmed;
        const char *reply;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"on time, early in the second", at + 100, at + 140, "20261214075748", 0},
        {"on time, late in the second", at + 900, at + 940, "20261214075748", 0},
        {"37 s ahead", at + 300, at + 350, "20261214075825", -37},
        {"150 s behind", at + 300, at + 350, "20261214075518", 150},
        {"a far server: half a second between", at + 200, at + 700, "20261214075748", 0},
        {"a fraction in the reply", at + 300, at + 350, "20261214075825.123", -37},
        // The middle would be 1 s later than the file may have been
        // written, and every copy would look a second newer.
        {"confirmed 2 s late", at + 100, at + 2100, "20261214075748", 0},
        {"confirmed 2 s late, 37 s ahead", at + 300, at + 2350, "20261214075825", -37},
        {"confirmed 2 s late, written late in the window", at + 100, at + 2100, "20261214075750", -2},
        {"no time", at, at + 40, "File not found", std::nullopt},
        {"the moments unknown", 0, 0, "20261214075748", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<qint64> offset = FTPGMTOffset::ExactOffset(c.sent, c.confirmed, QString::fromLatin1(c.reply));
        EXPECT_EQ(offset, c.expected);
    }
    // The listing's zone is set apart from the clock's error: the same
    // moment, listed at +5:30 and cut to its minute, 37 s ahead.
    const qint64 exact = QDateTime(QDate(2026, 12, 14), QTime(7, 58, 25), Qt::UTC).toSecsSinceEpoch();
    const QDateTime listed(QDate(2026, 12, 14), QTime(13, 28), Qt::UTC);  // a listing read as UTC
    EXPECT_EQ(FTPGMTOffset::ListingOffset(-37, listed, exact), -37 - 19800);
    EXPECT_EQ(FTPGMTOffset::ListingOffset(-37, QDateTime(QDate(2026, 12, 14), QTime(7, 58), Qt::UTC), exact), -37);
}

// How far the server's clock is off, said where no time zone explains the
// exact offset and the difference is more than the measure can tell.
TEST(ClockProbeTest, AClockOffByWhatNoZoneExplainsIsSaid)
{
    struct Case
    {
        const char *name;
        qint64 exact;
        qint64 windowMs;
        std::optional<qint64> error;
    };
    const Case cases[] = {
        {"on time", 0, 5, std::nullopt},
        {"within the measure", 2, 5, std::nullopt},
        {"within a slow measure", -3, 2500, std::nullopt},
        {"37 s ahead", -37, 5, -37},
        {"150 s behind", 150, 5, 150},
        {"2 days ahead", -2 * 86400, 5, -2 * 86400},
        {"exact times in a zone 5:30 ahead", -19800, 5, std::nullopt},
        {"a zone and 37 s", -19837, 5, -19837},
        {"beyond the widest zone", -15 * 3600, 5, -15 * 3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FTPGMTOffset::ClockError(c.exact, c.windowMs), c.error);
    }
    EXPECT_TRUE(FTPGMTOffset::ClockErrorText(-2 * 86400)
                    .startsWith("The server's clock is 2 days ahead of this computer's clock."));
    EXPECT_TRUE(FTPGMTOffset::ClockErrorText(-37).startsWith("The server's clock is 37 seconds ahead of"));
    EXPECT_TRUE(FTPGMTOffset::ClockErrorText(3725).startsWith(
        "The server's clock is 1 hour, 2 minutes and 5 seconds behind this computer's clock."));
    EXPECT_TRUE(FTPGMTOffset::ClockErrorText(86401).startsWith("The server's clock is 1 day and 1 second behind"));
}

// A listing states whole minutes while the local clock runs on: late in a
// minute, the seconds must not tip a measurement into the next quarter hour.
TEST(ClockProbeTest, TheSecondsOfTheLocalClockDoNotCount)
{
    const QDateTime local(QDate(2026, 3, 1), QTime(12, 34, 59));
    const auto listedMinutesBehind = [&](int minutes) {
        const QDateTime listed = local.addSecs(-minutes * 60);
        return QDateTime(listed.date(), QTime(listed.time().hour(), listed.time().minute()));
    };
    EXPECT_EQ(FTPGMTOffset::OffsetInHours(local, listedMinutesBehind(0)), 0);
    EXPECT_EQ(FTPGMTOffset::OffsetInHours(local, listedMinutesBehind(7)), 0);
    EXPECT_EQ(FTPGMTOffset::OffsetInHours(local, listedMinutesBehind(22)), 0.25);
    EXPECT_EQ(FTPGMTOffset::OffsetInHours(local, listedMinutesBehind(5 * 60 + 30)), 5.5);
    EXPECT_EQ(FTPGMTOffset::OffsetInHours(local, listedMinutesBehind(-(9 * 60 + 30))), -9.5);
}

namespace {

struct FakeSync
{
    explicit FakeSync(FakeFtpServer &server, int timeout = 120)
        : recorder(connection)
    {
        site = testenv::makeDir(QStringLiteral("site"));
        testenv::writeFile(site + QStringLiteral("/index.html"), "x");
        connection.SetTimeout(timeout);
        connection.SyncFolders("/www", FolderItem(site), "127.0.0.1", "tester", "secret", false, server.port());
    }

    QString site;
    FTPSync connection;
    SyncRecorder recorder;
};

const QString kWhatToDo = u' ' + mLocalization::kFTPTimedOut();

}  // namespace

TEST(FakeServerSyncTest, TimeOutWithoutAnyReplySaysTheGreetingDidNotCome)
{
    FakeFtpServer server{QByteArray()};  // never greets
    FakeSync run(server, 1);
    ASSERT_TRUE(run.recorder.waitDone()) << run.recorder.dump().toStdString();
    EXPECT_EQ(run.recorder.events, QStringList({"Disconnected", "Done failed"}));
    const QString timedOut = QStringLiteral("The server did not send its greeting within 1 second.") + kWhatToDo;
    EXPECT_EQ(run.recorder.statuses, QStringList({"Connecting...", timedOut}));
    EXPECT_EQ(run.recorder.summary, timedOut);
}

TEST(FakeServerSyncTest, TimeOutNamesTheUnansweredCommandAndAddsTheLastReply)
{
    FakeFtpServer server;
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (line.startsWith("MKD"))
            return true;  // no answer: the queue stalls
        if (line.startsWith("DELE")) {
            s.reply("250 Probe file gone.\r\n");
            return true;
        }
        return false;
    };
    FakeSync run(server, 1);
    ASSERT_TRUE(run.recorder.waitDone()) << run.recorder.dump().toStdString();
    EXPECT_EQ(run.recorder.events, QStringList({"LoggedIn", "Disconnected", "Done failed"}));
    EXPECT_EQ(run.recorder.statuses.last(), "The server did not answer \"MKD /www\" within 1 second." + kWhatToDo
                                                + " The server's last reply was: Probe file gone.");
    EXPECT_FALSE(run.recorder.succeeded);
    EXPECT_FALSE(run.connection.IsConnected());
}

TEST(FakeServerSyncTest, ATimeOutOnATransferSaysWhetherDataOrTheConfirmationDidNotCome)
{
    struct Case
    {
        const char *name;
        bool sendsData;
        const char *expected;
    };
    for (const Case c : {Case{"no data", false, "The server sent no data on the transfer \"LIST\" for 1 second."},
                         Case{"no confirmation", true,
                              "The server did not confirm the transfer \"LIST\" within 1 second after its data had "
                              "ended."}}) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        server.onCommand = [&c](FakeFtpServer &s, const QString &line) {
            if (line != u"LIST")
                return false;
            s.reply("150 Here it comes.\r\n");
            if (c.sendsData)
                s.whenData([&s]() {
                    s.sendData("-rw-r--r-- 1 u g 1 Jan 01 00:00 a.html\r\n");
                    s.closeData();
                });
            return true;
        };
        FakeSync run(server, 1);
        ASSERT_TRUE(run.recorder.waitDone()) << run.recorder.dump().toStdString();
        EXPECT_EQ(run.recorder.summary.toStdString(),
                  (QString::fromUtf8(c.expected) + kWhatToDo + " The server's last reply was: Here it comes.")
                      .toStdString());
    }
}

TEST(FakeServerSyncTest, AReplyThatEndsTheSessionEndsTheRunAsAFailure)
{
    FakeFtpServer server;
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (!line.startsWith("MKD"))
            return false;
        s.reply("421 Service closing.\r\n");
        s.closeControl();
        return true;
    };
    FakeSync run(server);
    ASSERT_TRUE(run.recorder.waitDone()) << run.recorder.dump().toStdString();
    EXPECT_EQ(run.recorder.events, QStringList({"LoggedIn", "Disconnected", "Done failed"}));
    EXPECT_EQ(run.recorder.statuses.last(), "Protocol Error: Service closing.");
    EXPECT_FALSE(run.recorder.succeeded);
    EXPECT_EQ(run.recorder.summary, "Protocol Error: Service closing.");
    // The probe ran before: its file was deleted by its exact name.
    EXPECT_EQ(server.lines.filter(QRegularExpression("^DELE ")).size(), 1);
}

TEST(FakeServerSyncTest, TheOwnersStopEndsTheRunWithoutADone)
{
    FakeFtpServer server;
    FTPSync *stopping = nullptr;
    server.onCommand = [&](FakeFtpServer &, const QString &line) {
        if (!line.startsWith("MKD"))
            return false;
        stopping->DisconnectFromServer();  // Stop pressed while the queue waits
        return true;
    };
    FakeSync run(server);
    stopping = &run.connection;
    ASSERT_TRUE(QTest::qWaitFor([&]() { return server.lines.contains("QUIT"); }, 60000))
        << server.lines.join(" / ").toStdString();
    QTest::qWait(200);
    EXPECT_EQ(run.recorder.done, 0) << run.recorder.dump().toStdString();
    EXPECT_FALSE(run.connection.IsSyncing());
    EXPECT_FALSE(run.connection.IsConnected());
}

TEST(FakeServerSyncTest, StoresAnsweredWith250AreUploadsAndTheWalkEnds)
{
    // Some servers end a store with 250 rather than 226; in publish-all
    // mode that must neither fail every file nor send the folder again.
    FakeFtpServer server;
    QString cwd = QStringLiteral("/");
    server.onCommand = [&](FakeFtpServer &s, const QString &line) {
        const QString word = line.section(u' ', 0, 0);
        const QString argument = line.section(u' ', 1);
        if (word == u"CWD") {
            cwd = argument.startsWith(u'/') ? argument : (cwd == u"/" ? QString() : cwd) + u'/' + argument;
            s.reply("250 OK.\r\n");
            return true;
        }
        if (word == u"PWD") {
            s.reply("257 \"" + cwd.toLatin1() + "\" is the current directory.\r\n");
            return true;
        }
        if (word == u"STOR") {
            s.reply("150 Send it.\r\n");
            s.whenData([&s]() {
                QObject::connect(s.dataSocket(), &QTcpSocket::disconnected, &s,
                                 [&s]() { s.reply("250 Requested file action completed.\r\n"); });
            });
            return true;
        }
        return false;
    };
    const QString site = testenv::makeDir(QStringLiteral("site"));
    for (const char *name : {"a.html", "b.css", "img/x.png"})
        testenv::writeFile(site + u'/' + QLatin1String(name), "data");
    FTPSync connection;
    SyncRecorder recorder(connection);
    connection.doPublishAllFiles = true;
    connection.SyncFolders("/www", FolderItem(site), "127.0.0.1", "tester", "secret", false, server.port());
    ASSERT_TRUE(recorder.waitDone()) << recorder.dump().toStdString();
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();
    QStringList stores = server.lines.filter(QRegularExpression("^STOR "));
    stores.sort();
    ASSERT_EQ(stores.size(), 4) << server.lines.join(" / ").toStdString();
    EXPECT_TRUE(stores[0].startsWith("STOR .tz"));
    EXPECT_EQ(stores.mid(1), QStringList({"STOR a.html", "STOR b.css", "STOR x.png"}));
    EXPECT_TRUE(recorder.statuses.contains("File uploaded:/www/img/x.png"));
    EXPECT_EQ(server.lines.filter(QRegularExpression("^MKD ")).size(), 2);
}

// A server may answer with thousands of characters, over several lines: each
// sentence of a run that quotes it keeps the program's own words whole and
// holds the server's on one line, cut after a whole word.
TEST(FakeServerSyncTest, EverySentenceThatQuotesAReplyCutsTheServersWordsShort)
{
    QByteArray endless = "-Permission denied:\r\n";
    for (int i = 0; i < 60; ++i)
        endless += "-" + QByteArray::number(i) + " /srv/ftp/users/tester/www/assets/img_" + QByteArray::number(i)
                   + ".png\r\n";
    endless += " " + QByteArray(3000, 'x') + "\r\n";
    const auto replyTo = [&endless](const char *code) {
        QByteArray reply;
        for (const QByteArray &line : endless.split('\n'))
            if (!line.isEmpty())
                reply += code + line + '\n';
        return reply;
    };

    struct Case
    {
        const char *name;
        const char *command;  // the command answered with the endless reply
        const char *code;
        QString ours;         // the program's words before the server's
        bool silentMkd = false;  // MKD gets no answer: the run times out
        bool closes = false;     // the server ends the session after its reply
        QString listed;          // the words before the reply in a failed item's line of the summary
    };
    const Case cases[] = {
        {"a refused login", "PASS", "530", QStringLiteral("Login Failed: "), false, false, {}},
        {"a reply that ends the session", "MKD", "421", QStringLiteral("Protocol Error: "), false, true, {}},
        {"a time-out after a reply", "DELE", "250",
         QStringLiteral("The server did not answer \"MKD /www\" within 1 second.") + kWhatToDo
             + QStringLiteral(" The server's last reply was: "),
         true, false, {}},
        {"a refused file", "STOR", "553", QStringLiteral("1 item could not be published:"), false, false,
         QStringLiteral("index.html could not be uploaded: ")},
        {"a folder that cannot be created", "MKD", "553", QStringLiteral("1 item could not be published:"), false,
         false, QStringLiteral(" could not be created on the server: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        server.onCommand = [&](FakeFtpServer &s, const QString &line) {
            if (c.silentMkd && line.startsWith("MKD"))
                return true;
            // The clock probe's own file is stored as usual.
            if (!line.startsWith(QLatin1String(c.command)) || (line.startsWith("STOR") && line.contains(".tz")))
                return false;
            s.reply(replyTo(c.code));
            if (c.closes)
                s.closeControl();
            return true;
        };
        FakeSync run(server, c.silentMkd ? 1 : 120);
        ASSERT_TRUE(run.recorder.waitDone()) << run.recorder.dump().left(300).toStdString();
        EXPECT_FALSE(run.recorder.succeeded);
        QString sentence = run.recorder.summary;
        QString head = c.ours;
        if (!c.listed.isEmpty()) {
            // The headline, then the failed items, one a line.
            const QStringList lines = run.recorder.summary.split(u'\n');
            EXPECT_EQ(lines.first(), c.ours);
            const QStringList quoting = lines.filter(c.listed);
            ASSERT_EQ(quoting.size(), 1) << run.recorder.summary.left(300).toStdString();
            sentence = quoting.first();
            head = sentence.left(sentence.indexOf(c.listed) + c.listed.size());
        } else {
            EXPECT_EQ(run.recorder.statuses.last(), sentence);
        }
        EXPECT_TRUE(sentence.startsWith(head + QStringLiteral("Permission denied: 0 /srv/ftp/users/tester/www/")))
            << sentence.left(300).toStdString();
        EXPECT_TRUE(sentence.endsWith(QStringLiteral("…"))) << sentence.right(100).toStdString();
        EXPECT_LE(sentence.size(), head.size() + PublishPrompts::MaxServerWords + 1);
        EXPECT_FALSE(sentence.contains(u'\r') || sentence.contains(u'\n')) << sentence.left(300).toStdString();
    }
}
