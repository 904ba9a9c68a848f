// The upload of one site file with the folders it needs: its paths, its
// reply table against a scripted server, and the commands each file costs.
#include "FtpRecorder.h"
#include "QueueRecorder.h"
#include "support/FakeFtpServer.h"
#include "support/FtpTestServer.h"
#include "support/TestEnv.h"

#include "ftp/FTPModule.h"
#include "ftp/FTPSocket.h"
#include "ftp/MakeAction.h"
#include "ftp/UploadAction.h"
#include "ftp/UploadFileAndCreateDirectory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

using testenv::FakeFtpServer;

namespace {

// Joins lines with " / " so lists of commands and events read on one line in failure messages, and
// so a whole list can be compared as one string.
std::string joined(const QStringList &lines)
{
    return lines.join(QStringLiteral(" / ")).toStdString();
}

// Where each queued step of a job goes, run without a server: every MKD and
// the upload succeed.
QStringList stepsOf(UploadFileAndCreateDirectory &job)
{
    FTPStatus status;
    // The status starts at "/", so a STOR sent before any CWD resolves against the root.
    status.SetCurrentDirectory("/");
    QStringList steps;
    // The lambda plays the server: it gets each command line the job sends, with the status it may
    // move, and returns the reply the job will see.
    DriveSequence(job, status, [&](const QString &line, FTPStatus &s) -> FTPResponsePtr {
        const QString argument = line.section(u' ', 1);
        // MKD is recorded as sent, absolute, and answered 257 with the quoted folder, so each
        // level counts as created and the job goes on to the next.
        if (line.startsWith(u"MKD")) {
            steps << line;
            return std::make_shared<FTPResponse>(257, "\"" + argument + "\" created.");
        }
        // CWD is not recorded but moves the status's folder, so a later relative STOR resolves
        // there: after "CWD /www/a/b", "STOR page.html" is listed as "STOR /www/a/b/page.html".
        if (line.startsWith(u"CWD")) {
            s.SetCurrentDirectory(argument);
            return std::make_shared<FTPResponse>(250, QStringLiteral("OK."));
        }
        if (line.startsWith(u"STOR"))
            steps << "STOR " + FTPModule::RelativeToAbsolute(s.CurrentDirectory(), argument);
        // Any other command, the STOR included, gets 226, so the upload always ends as a success
        // here.
        return std::make_shared<FTPResponse>(226, QStringLiteral("Done."));
    });
    return steps;
}

// Each test gets a fresh site folder with a text page two levels down and a small file at its top.
class UploadFileJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        site = testenv::makeDir("site");
        page = testenv::writeFile(site + "/a/b/page.html", "<p>page</p>\n");
        top = testenv::writeFile(site + "/top.png", QByteArray("\x89PNG\r\n", 6));
    }
    QString site;
    QString page;
    QString top;
};

}  // namespace

// Every spelling of the root (relative, with leading or trailing slash, "/", empty) must give the
// same absolute targets, with one MKD per folder level above the file and none for a file at the
// site's top.
TEST_F(UploadFileJobTest, RootsAndSegments)
{
    struct Case
    {
        const char *root;
        QString file;
        QStringList steps;
    };
    const std::vector<Case> cases = {
        {"www", "a/b/page.html", {"MKD /www/a", "MKD /www/a/b", "STOR /www/a/b/page.html"}},
        {"/www", "a/b/page.html", {"MKD /www/a", "MKD /www/a/b", "STOR /www/a/b/page.html"}},
        {"www/", "a/b/page.html", {"MKD /www/a", "MKD /www/a/b", "STOR /www/a/b/page.html"}},
        {"/", "a/b/page.html", {"MKD /a", "MKD /a/b", "STOR /a/b/page.html"}},
        {"", "a/b/page.html", {"MKD /a", "MKD /a/b", "STOR /a/b/page.html"}},
        {"/www/", "top.png", {"STOR /www/top.png"}},
    };
    for (const Case &c : cases) {
        UploadFileAndCreateDirectory job;
        EXPECT_EQ(job.Name(), "QUEUE");
        ASSERT_TRUE(job.UploadFile(c.root, FolderItem(site), FolderItem(site + u'/' + c.file)));
        // One file queued makes a count of one, whatever the number of folders to make.
        EXPECT_EQ(job.Count(), 1);
        EXPECT_EQ(stepsOf(job), c.steps) << c.root << " " << c.file.toStdString();
        // The target is the last step without its five-character "STOR " prefix: "STOR
        // /www/a/b/page.html" gives "/www/a/b/page.html".
        EXPECT_EQ(job.TargetPath(), c.steps.last().mid(5));
        EXPECT_FALSE(job.Failed());
    }
}

// The sibling "site2" shares the site folder's name as a prefix and must still be refused, as must
// the site folder itself and a file elsewhere.
TEST_F(UploadFileJobTest, AFileOutsideTheSiteFolderIsRefused)
{
    const QString outside = testenv::writeFile(testenv::home() + "/other/secret.txt", "x");
    const QString sibling = testenv::writeFile(testenv::home() + "/site2/page.html", "x");
    for (const QString &file : {outside, sibling, site}) {
        UploadFileAndCreateDirectory job;
        QStringList shown;
        job.SetMessageFunction([&](const FTPResponsePtr &reply) { shown << reply->Message(); });
        EXPECT_FALSE(job.UploadFile("/www", FolderItem(site), FolderItem(file))) << file.toStdString();
        EXPECT_FALSE(job.HasQueue());
        EXPECT_TRUE(job.Failed());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.first().contains("does not lie inside the site folder")) << shown.first().toStdString();
        // Nothing was sent, so the failing result carries code 0, not a server code.
        EXPECT_EQ(job.Result().value<FTPResponsePtr>()->Code(), 0);
    }
}

namespace {

struct ReplyCase
{
    const char *name;
    QByteArray firstMkd;  // the reply to MKD /www/a (empty: "257")
    QByteArray store;     // the reply to STOR (empty: the transfer; 2xx: the transfer ending in it)
    bool uploaded;
    // When set, exactly one message is shown, and it is the failing reply's text after its code.
    bool message;
    bool completed;  // QueueCompleted follows
};

// Scripted server for one case: a working folder that CWD moves and PWD
// reports, replies from the case.
void script(FakeFtpServer &server, const ReplyCase &c, QString &cwd)
{
    // The lambda returns true when it has answered the line itself and false to leave the line to
    // the fake server. It holds the case and the working folder by reference, so both must outlive
    // the server.
    server.onCommand = [&c, &cwd](FakeFtpServer &s, const QString &line) {
        const QString word = line.section(u' ', 0, 0);
        const QString argument = line.section(u' ', 1);
        if (word == u"PWD") {
            s.reply("257 \"" + cwd.toLatin1() + "\"\r\n");
            return true;
        }
        if (word == u"CWD") {
            cwd = argument;
            s.reply("250 OK.\r\n");
            return true;
        }
        // Only the first MKD is scripted; "MKD /www/a/b" and every other command fall through.
        if (line == u"MKD /www/a" && !c.firstMkd.isEmpty()) {
            s.reply(c.firstMkd + "\r\n");
            // A 421 also drops the control connection, so the job cannot go on.
            if (c.firstMkd.startsWith("421"))
                s.closeControl();
            return true;
        }
        // A 2xx store case still receives the data: 150 first, then, once the client closes the
        // data connection, the bytes are kept and the case's reply ends the transfer in place of
        // the usual one.
        if (word == u"STOR" && c.store.startsWith('2')) {
            // A completed store: the data first, then the case's reply.
            s.reply("150 Send it.\r\n");
            s.whenData([&s, &c]() {
                QObject::connect(s.dataSocket(), &QTcpSocket::disconnected, &s, [&s, &c]() {
                    s.uploaded += s.dataSocket()->readAll();
                    s.reply(c.store + "\r\n");
                });
            });
            return true;
        }
        // A non-2xx store case is refused at once, before any data.
        if (word == u"STOR" && !c.store.isEmpty()) {
            s.reply(c.store + "\r\n");
            return true;
        }
        return false;
    };
}

// The scripted server for a case and a connection logged in to it.
struct ScriptedSession
{
    // The members are built in declaration order, server and socket before the recorder that
    // watches the socket.
    explicit ScriptedSession(const ReplyCase &c)
        : recorder(socket)
    {
        script(server, c, cwd);
        EXPECT_TRUE(loginAndWait(socket, recorder, server.port()));
        // The login's lines are dropped, so the server's lines hold only what the job sends.
        server.lines.clear();
    }
    FakeFtpServer server;
    QString cwd = QStringLiteral("/");
    FTPSocket socket;
    FtpRecorder recorder;
};

// Default replies throughout: every MKD is created and the store succeeds.
const ReplyCase kPlain{"plain", "", "", true, false, true};

}  // namespace

TEST_F(UploadFileJobTest, ReplyTable)
{
    const std::vector<ReplyCase> cases = {
        {"created", "", "", true, false, true},
        {"exists", "550 Folder exists.", "", true, false, true},
        {"250 to MKD", "250 Already there.", "", true, false, true},
        {"521 to MKD", "521 Exists.", "", true, false, true},
        {"421 to MKD", "421 Closing.", "", false, false, false},
        {"553 to MKD", "553 Not allowed.", "", false, true, true},
        {"550 to STOR", "", "550 Permission denied.", false, true, true},
        {"250 to STOR", "", "250 Stored.", true, false, true},
        {"451 to STOR", "", "451 Local error.", false, true, true},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session(c);
        FakeFtpServer &server = session.server;
        FTPSocket &socket = session.socket;
        FtpRecorder &recorder = session.recorder;

        auto job = std::make_shared<UploadFileAndCreateDirectory>();
        QStringList shown;
        job->SetMessageFunction([&](const FTPResponsePtr &reply) { shown << reply->Message(); });
        ASSERT_TRUE(job->UploadFile("www", FolderItem(site), FolderItem(page)));
        socket.Perform(std::static_pointer_cast<FTPSequence>(job));
        ASSERT_TRUE(waitForSequenceEnd(socket)) << joined(recorder.events);

        // The STOR goes out relative, because the job has entered the file's folder by then.
        const bool stored = server.lines.contains("STOR page.html");
        // The second MKD is sent only when the first reply still lets the folder count as present
        // (257, 550, 250 or 521); a 421 or 553 stops the job at the first level.
        EXPECT_EQ(server.lines.contains("MKD /www/a/b"), c.firstMkd.isEmpty() || c.firstMkd.startsWith("550")
                                                             || c.firstMkd.startsWith("250")
                                                             || c.firstMkd.startsWith("521"))
            << joined(server.lines);
        EXPECT_EQ(job->Failed(), !c.uploaded) << joined(server.lines);
        if (c.uploaded) {
            EXPECT_TRUE(stored);
            // The ".html" file goes in text mode, so its "\n" arrives as "\r\n".
            EXPECT_EQ(server.uploaded, "<p>page</p>\r\n");  // text mode, by the extension
            EXPECT_EQ(job->StoredPath(), "/www/a/b/page.html");
        } else {
            // The failing code comes from the store reply when the case scripts one, else from the
            // first MKD: "451 Local error." gives 451.
            const QByteArray reply = c.store.isEmpty() ? c.firstMkd : c.store;
            EXPECT_EQ(job->Result().value<FTPResponsePtr>()->Code(), reply.left(3).toInt());
        }
        EXPECT_EQ(shown.size(), c.message ? 1 : 0) << joined(shown);
        if (c.message) {
            // mid(4) drops the code and its blank: "553 Not allowed." gives "Not allowed.".
            EXPECT_EQ(shown.first().toLatin1(), (c.store.isEmpty() ? c.firstMkd : c.store).mid(4));
        }
        // Only the 421 case lacks QueueCompleted; the connection reports the closing reply
        // instead, and the sequence still ends.
        EXPECT_EQ(joined(recorder.events), c.completed ? "QueueCompleted QUEUE / Completed sequence QUEUE"
                                                       : "ProtocolError 421 Closing. / Completed sequence QUEUE");
        EXPECT_EQ(recorder.lastQueue == job, c.completed);
    }
}

TEST_F(UploadFileJobTest, KnownFoldersSaveTheirMkdForLaterFiles)
{
    testenv::writeFile(site + "/a/b/second.html", "2");
    testenv::writeFile(site + "/a/c/pic.png", "3");
    ScriptedSession session(kPlain);
    FakeFtpServer &server = session.server;
    FTPSocket &socket = session.socket;
    FtpRecorder &recorder = session.recorder;

    // One set for the session; each file gets a new job from the handler
    // of the previous one's end, as the publishing does.
    auto known = std::make_shared<QSet<QString>>();
    const QStringList files = {site + "/a/b/page.html", site + "/a/b/second.html", site + "/a/c/pic.png"};
    QList<QStringList> perFile;
    int next = 0;
    // Each start clears the server's lines and hands the next file to a new job sharing the one
    // set of known folders.
    std::function<void()> startNext = [&]() {
        perFile << QStringList();
        server.lines.clear();
        auto job = std::make_shared<UploadFileAndCreateDirectory>();
        job->SetKnownFolders(known);
        ASSERT_TRUE(job->UploadFile("/www", FolderItem(site), FolderItem(files.at(next++))));
        socket.Perform(std::static_pointer_cast<FTPSequence>(job));
    };
    // Starting the next job from inside this handler is the order under test; the finished file's
    // commands are stored first, before the clear.
    QObject::connect(&socket, &FTPSocket::QueueCompleted, &socket, [&](const FTPQueuePtr &) {
        perFile.last() = server.lines;
        if (next < files.size())
            startNext();
    });
    recorder.clear();
    startNext();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return recorder.events.count("Completed sequence QUEUE") == 3; }, 60000))
        << joined(recorder.events);
    ASSERT_EQ(perFile.size(), 3);
    // The session stays where the last file went: a second file in that
    // folder is its transfer alone.
    EXPECT_EQ(joined(perFile[0]), "MKD /www/a / MKD /www/a/b / CWD /www/a/b / PWD / TYPE A / PASV / STOR page.html");
    // In the same folder as before, no MKD, CWD, PWD or TYPE is sent; the text type from the first
    // file still holds.
    EXPECT_EQ(joined(perFile[1]), "PASV / STOR second.html");
    EXPECT_EQ(joined(perFile[2]), "MKD /www/a/c / CWD /www/a/c / PWD / TYPE I / PASV / STOR pic.png / SIZE pic.png");
    EXPECT_EQ(*known, QSet<QString>({"/www/a", "/www/a/b", "/www/a/c"}));
}

TEST_F(UploadFileJobTest, ANameWithALeadingBlankEndsUnderItsOwnName)
{
    testenv::writeFile(site + "/a/ lead.html", "x");
    testenv::writeFile(site + "/ root.html", "y");
    ScriptedSession session(kPlain);
    FakeFtpServer &server = session.server;
    FTPSocket &socket = session.socket;
    FtpRecorder &recorder = session.recorder;

    struct Case
    {
        QString file, target, command, rename;
    };
    // Into the folder the session is in, the name goes out as it is; into
    // another folder (after a CWD) the blank becomes "_", and the job
    // renames the file back to its own name.
    for (const Case &c : {Case{" root.html", "/ root.html", "STOR  root.html", ""},
                          Case{"a/ lead.html", "/a/ lead.html", "STOR _lead.html",
                               "RNFR /a/_lead.html / RNTO /a/ lead.html"}}) {
        server.lines.clear();
        auto job = std::make_shared<UploadFileAndCreateDirectory>();
        ASSERT_TRUE(job->UploadFile("/", FolderItem(site), FolderItem(site + u'/' + c.file)));
        socket.Perform(std::static_pointer_cast<FTPSequence>(job));
        ASSERT_TRUE(waitForSequenceEnd(socket)) << joined(recorder.events);
        EXPECT_FALSE(job->Failed());
        EXPECT_EQ(job->TargetPath(), c.target);
        EXPECT_EQ(job->StoredPath(), c.target);
        EXPECT_TRUE(server.lines.contains(c.command)) << joined(server.lines);
        // Only the rename lines are kept; the first case expects none, so the joined string is
        // empty.
        EXPECT_EQ(joined(server.lines.filter(QRegularExpression("^RN(FR|TO) "))), c.rename.toStdString());
    }
}

TEST_F(UploadFileJobTest, ARefusedRenameBackFailsTheJobWithAMessage)
{
    testenv::writeFile(site + "/a/ lead.html", "x");
    ScriptedSession session(kPlain);
    // This replaces the session's script, so only RNTO gets a scripted refusal and every other
    // line falls through.
    session.server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (line.startsWith(u"RNTO")) {
            s.reply("553 Not allowed.\r\n");
            return true;
        }
        return false;
    };
    auto job = std::make_shared<UploadFileAndCreateDirectory>();
    QStringList shown;
    job->SetMessageFunction([&](const FTPResponsePtr &reply) { shown << reply->Message(); });
    ASSERT_TRUE(job->UploadFile("/", FolderItem(site), FolderItem(site + "/a/ lead.html")));
    session.socket.Perform(std::static_pointer_cast<FTPSequence>(job));
    ASSERT_TRUE(waitForSequenceEnd(session.socket)) << joined(session.recorder.events);
    EXPECT_TRUE(job->Failed());
    // The file stays under the "_" name it was stored as, and the message names the refused reply.
    EXPECT_EQ(job->StoredPath(), "/a/_lead.html");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains("could not be renamed")) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().contains("553 Not allowed.")) << shown.first().toStdString();
}
