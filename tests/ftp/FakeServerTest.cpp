// What a real server will not do, played by a scripted server on 127.0.0.1.
#include "FtpRecorder.h"
#include "support/FakeFtpServer.h"
#include "support/TestEnv.h"

#include "ftp/DeleteAction.h"
#include "ftp/FTPSocket.h"
#include "ftp/MakeAction.h"
#include "ftp/ModificationTimesAction.h"
#include "ftp/PathAction.h"
#include "ftp/TransferSocket.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

using testenv::FakeFtpServer;

namespace {

// Joins recorded events or server lines with " / " so that a failed expectation prints the whole
// history on one line.
QString joined(const QStringList &list)
{
    return list.join(QStringLiteral(" / "));
}

// Logs in to the fake server and clears what the login recorded.
void login(FTPSocket &socket, FtpRecorder &recorder, FakeFtpServer &server)
{
    // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test, so a
    // failed login still lets the test run on and report its own failures.
    ASSERT_TRUE(loginAndWait(socket, recorder, server.port()));
    // Only the login's commands are dropped, so later exact comparisons of server.lines, such as
    // the TYPE/SIZE/PASV/REST/RETR list, see just the commands of the operation under test.
    server.lines.clear();
}

// The tests pass only the start of an event here and to has(), e.g. "Completed" or "ProtocolError
// 504", leaving the rest of the text open; on a timeout every event recorded so far is printed.
void runTo(FtpRecorder &recorder, const QString &event = QStringLiteral("Completed"))
{
    ASSERT_TRUE(recorder.waitFor(event)) << joined(recorder.events).toStdString();
}

// The next command hears its own answer: the session is in step.
void expectInStep(FTPSocket &socket, FtpRecorder &recorder)
{
    // Cleared first, so the check sees only the NOOP's outcome and not an earlier operation's
    // events.
    recorder.clear();
    socket.SendCommand(QStringLiteral("NOOP"));
    runTo(recorder, "Completed RAW");
    // A stray or late reply would be taken as the NOOP's answer and turn up here in place of the
    // 200, so this shows the reply queue holds nothing left over.
    EXPECT_TRUE(recorder.has("CustomSuccess NOOP -> 200")) << joined(recorder.events).toStdString();
}

}  // namespace

// Each PASV reply below is either read as host plus port, with the host ignored, or refused whole;
// a refused reply must stop the transfer before any data connection or LIST.
TEST(FakeServerTest, PassiveRepliesAreParsedStrictlyAndNeverRedirect)
{
    FakeFtpServer server;
    // One listing entry, so a listing that was read whole shows up as the event "ListReceived /
    // 1".
    server.listing = "-rw-r--r-- 1 u g 3 Jan 01 2020 a.txt\r\n";
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, server);

    // The reply names another host: the data connection still goes to the
    // server this connection talks to.
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        // Returning false hands every other command to the fake server's own default answers.
        if (line != u"PASV")
            return false;
        s.reply(FakeFtpServer::passiveReply(s.openPassive(), "10,0,0,7"));
        return true;
    };
    socket.ListFiles(false);
    runTo(recorder);
    EXPECT_TRUE(server.dataAccepted);
    EXPECT_TRUE(recorder.has("ListReceived / 1")) << joined(recorder.events).toStdString();

    // The port is p1*256+p2 from the fifth and sixth numbers. The cases are a host byte above 255,
    // only five numbers, port 0*256+0 = 0, a port byte of 256, no numbers at all, and a four-digit
    // field.
    const char *hostile[] = {
        "227 Entering Passive Mode (300,1,1,1,1,1).", "227 Entering Passive Mode (1,2,3,4,5).",
        "227 Entering Passive Mode (127,0,0,1,0,0).", "227 Entering Passive Mode (127,0,0,1,256,1).",
        "227 No numbers at all.",                     "227 Entering Passive Mode (1234,0,0,1,4,1).",
    };
    // No connection goes anywhere and the listing is never asked for; the
    // listing fails with the reply, and the session goes on in step.
    for (const char *reply : hostile) {
        // Adds the reply text to any failure message from this iteration, so it is clear which of
        // the six replies broke.
        SCOPED_TRACE(reply);
        server.onCommand = [reply](FakeFtpServer &s, const QString &line) {
            if (line != u"PASV")
                return false;
            s.reply(QByteArray(reply) + "\r\n");
            return true;
        };
        // Events, server lines and the data flag are all reset, so each reply is judged on its own
        // round only.
        recorder.clear();
        server.lines.clear();
        server.dataAccepted = false;
        socket.ListFiles(false);
        runTo(recorder);
        // The error quotes the server's line exactly, without its line end.
        EXPECT_TRUE(recorder.has(QStringLiteral("ProtocolError 0 The server's passive reply could not be read: ")
                                 + QString::fromLatin1(reply)))
            << joined(recorder.events).toStdString();
        EXPECT_FALSE(server.dataAccepted);
        // Had the client sent LIST after the bad reply, the server would have waited for a data
        // connection, so the absence of LIST shows that the failure happened first.
        EXPECT_FALSE(server.lines.contains("LIST")) << joined(server.lines).toStdString();

        expectInStep(socket, recorder);
    }
}

// In active mode the client listens and the server connects. A connection from a different source
// address has to be dropped, and the connection from the peer is still taken after that.
TEST(FakeServerTest, ActiveModeTakesOneConnectionFromThePeerOnly)
{
    FakeFtpServer server;
    server.listing = "-rw-r--r-- 1 u g 3 Jan 01 2020 a.txt\r\n";
    // Both sockets belong to the test so that they outlive the handler calls; the handler captures
    // them by reference.
    QTcpSocket intruder;
    QTcpSocket data;
    server.onCommand = [&](FakeFtpServer &s, const QString &line) {
        if (line.startsWith(u"PORT ")) {
            // The PORT argument is "h1,h2,h3,h4,p1,p2"; for example "127,0,0,1,4,1" gives port
            // 4*256+1 = 1025.
            const QStringList n = line.mid(5).split(u',');
            const quint16 port = static_cast<quint16>(n[4].toInt() * 256 + n[5].toInt());
            EXPECT_EQ(n.mid(0, 4).join(u'.'), "127.0.0.1");
            intruder.bind(QHostAddress(QStringLiteral("127.0.0.2")));
            intruder.connectToHost(QHostAddress::LocalHost, port);
            intruder.waitForConnected(10000);
            // qWaitFor keeps the event loop running while the handler blocks, so the client can
            // see the intruder and close it; only then does the genuine data connection come in.
            EXPECT_TRUE(
                QTest::qWaitFor([&]() { return intruder.state() == QAbstractSocket::UnconnectedState; }, 10000));
            data.connectToHost(QHostAddress::LocalHost, port);
            data.waitForConnected(10000);
            // PORT is confirmed only after both connection attempts, so the client has already
            // dealt with both before it sees the 200.
            s.reply("200 PORT ok.\r\n");
            return true;
        }
        // The listing goes over the data socket the test itself opened; the socket is closed
        // before 226, so the client sees a finished transfer.
        if (line == u"LIST") {
            s.reply("150 Here.\r\n");
            data.write(s.listing);
            data.flush();
            data.disconnectFromHost();
            s.reply("226 Done.\r\n");
            return true;
        }
        return false;
    };
    FTPSocket socket;
    // Without passive mode the client sends PORT, which drives the handler above.
    socket.SetUsePassive(false);
    FtpRecorder recorder(socket);
    login(socket, recorder, server);
    socket.ListFiles(false);
    runTo(recorder);
    EXPECT_TRUE(recorder.has("ListReceived / 1")) << joined(recorder.events).toStdString();
    // The intruder must still be closed at the end, so the client did not take it up later either.
    EXPECT_EQ(intruder.state(), QAbstractSocket::UnconnectedState);
}

// Each request hides a second command behind CR, LF, CRLF or NUL. Every one must be refused before
// anything is sent, and the session must stay usable.
TEST(FakeServerTest, CommandsWithLineBreaksAreNeverSent)
{
    FakeFtpServer server;
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, server);

    // The requests cover a download path, a directory name, a rename target, a chmod path, a raw
    // command and an upload path, so each place that builds a command line is tried.
    const std::function<void()> requests[] = {
        [&]() { socket.DownloadFile("a\r\nDELE x", FolderItem(testenv::home() + "/a"), false, false); },
        [&]() { socket.CreateDirectory("new\nDELE x"); },
        [&]() { socket.Rename("a", QString("b") + QChar(0) + "DELE x"); },
        [&]() { socket.ChangePermissions("/x\r\nDELE y", "644"); },
        [&]() { socket.SendCommand("NOOP\rDELE x"); },
        [&]() { socket.UploadFile(QByteArray("x"), "/d/evil\r\nDELE x", true, false); },
    };
    for (const auto &request : requests) {
        recorder.clear();
        request();
        runTo(recorder);
        // Every request fails with the same leading text and the numeric code 0, which marks a
        // failure raised by the client rather than a server reply.
        EXPECT_TRUE(recorder.has("ProtocolError 0 The command")) << joined(recorder.events).toStdString();
    }
    // The server splits what it reads into lines, so any smuggled DELE would appear as its own
    // line or inside one.
    for (const QString &line : server.lines)
        EXPECT_FALSE(line.contains("DELE")) << line.toStdString();
    // The session goes on.
    recorder.clear();
    // The fake server's default PWD answer is "/", so this event shows that the control connection
    // is still usable.
    socket.GetDirectory();
    runTo(recorder);
    EXPECT_TRUE(recorder.has("GotDirectory /"));
}

// A 421, whether given as the greeting or later in reply to a command, ends the session: exactly
// one failure event, then the completion, then no connection.
TEST(FakeServerTest, ServiceClosingIsFatal)
{
    FakeFtpServer refusing("421 Too many users, try later.\r\n");
    FTPSocket socket;
    FtpRecorder recorder(socket);
    socket.Login("127.0.0.1", refusing.port(), "u", "p");
    runTo(recorder, "Completed LOGIN");
    // The exact list shows that the 421 is reported once, as a login failure carrying the server's
    // code and text.
    EXPECT_EQ(recorder.events, QStringList({"LoginFailed 421 Too many users, try later.", "Completed LOGIN"}));
    // After the refusal the client may send QUIT or nothing, but never USER or PASS.
    EXPECT_TRUE(refusing.lines.isEmpty() || refusing.lines == QStringList({"QUIT"}));
    EXPECT_FALSE(socket.IsConnected());

    FakeFtpServer leaving;
    // The handler stays unarmed during login, because login sends its own PWD (see the command
    // list in the line-end test) and must get the default answer.
    bool armed = false;
    leaving.onCommand = [&armed](FakeFtpServer &s, const QString &line) {
        if (line != u"PWD" || !armed)
            return false;
        s.reply("421 Shutting down.\r\n");
        // The control connection closes right after the 421, so the client has to report the 421
        // and not just a dropped connection.
        s.closeControl();
        return true;
    };
    // The same socket is reused after its failed login, so a new Login has to work on a socket
    // whose last session ended with a 421.
    login(socket, recorder, leaving);
    armed = true;
    socket.GetDirectory();
    runTo(recorder);
    // The 421 is the only error reported; the close that follows it adds no TCP error event.
    EXPECT_EQ(recorder.events, QStringList({"ProtocolError 421 Shutting down.", "Completed PATH"}));
    EXPECT_FALSE(socket.IsConnected());
}

TEST(FakeServerTest, BoundsOnRepliesCloseTheConnection)
{
    // 70*1024 = 71680 bytes with no line end, more than 64 KiB = 65536, so the client must give up
    // before a line ever ends.
    FakeFtpServer endless(QByteArray(70 * 1024, 'x'));
    FTPSocket socket;
    FtpRecorder recorder(socket);
    socket.Login("127.0.0.1", endless.port(), "u", "p");
    runTo(recorder, "Completed LOGIN");
    EXPECT_TRUE(recorder.has("LoginFailed 0 The server sent a reply line longer than 64 KiB"))
        << joined(recorder.events).toStdString();
    EXPECT_FALSE(socket.IsConnected());

    // Lines of 1000 'y' plus CRLF (1002 bytes each) are added until the greeting reaches 1100*1024
    // = 1126400 bytes. Each line stays under the 64 KiB line limit, but the reply as a whole
    // passes 1 MiB = 1048576 before its closing "220 ready" line.
    QByteArray huge = "220-Welcome\r\n";
    while (huge.size() < 1100 * 1024)
        huge += QByteArray(1000, 'y') + "\r\n";
    FakeFtpServer chatty(huge + "220 ready\r\n");
    // The socket that was closed by the first limit logs in again here, so the limits also apply
    // to a fresh session on the same object.
    recorder.clear();
    socket.Login("127.0.0.1", chatty.port(), "u", "p");
    runTo(recorder, "Completed LOGIN");
    EXPECT_TRUE(recorder.has("LoginFailed 0 The server sent a reply longer than 1 MiB"))
        << joined(recorder.events).toStdString();
}

TEST(FakeServerTest, RepliesAreJoinedAndReadWhateverTheLineEnd)
{
    // A text line of a multi-line greeting that starts with another code does
    // not end it; lines may end with LF alone; a 120 is not the greeting.
    FakeFtpServer server("120 Wait a moment.\n");
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        // Every reply here ends with a bare LF. In the PASS reply, "220 is not the end" has a code
        // and a space but the wrong code, so only "230 Logged in." closes it.
        if (line.startsWith(u"USER"))
            s.reply("331 Password.\n");
        else if (line.startsWith(u"PASS"))
            s.reply("230-Welcome\n220 is not the end\n230-nor is this\n230 Logged in.\n");
        else if (line == u"PWD")
            s.reply("257 \"/home/u\"\n");
        else
            return false;
        return true;
    };
    FTPSocket socket;
    FtpRecorder recorder(socket);
    socket.Login("127.0.0.1", server.port(), "u", "p");
    // After 300 ms with only the 120 received, the server must have read no USER.
    QTest::qWait(300);
    EXPECT_TRUE(server.lines.isEmpty());
    // The greeting's middle line "230 not the end either" looks like a final line with another
    // code; the reply ends only at "220 Ready.".
    server.reply("220-Hello\n230 not the end either\n220 Ready.\n");
    runTo(recorder, "Completed LOGIN");
    EXPECT_TRUE(recorder.has("LoggedIn")) << joined(recorder.events).toStdString();
    // Login sends exactly these three lines, and PWD's 257 answer sets the current directory.
    EXPECT_EQ(server.lines, QStringList({"USER u", "PASS p", "PWD"}));
    EXPECT_EQ(socket.CurrentDirectory(), "/home/u");

    // A reply that nothing asked for is dropped and never runs anything again.
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (line != u"NOOP")
            return false;
        // Two extra replies follow the 200 that nothing asked for; the client has to discard them.
        s.reply("200 OK.\r\n226 Stray.\r\n550 Stray too.\r\n");
        return true;
    };
    recorder.clear();
    socket.SendCommand("NOOP");
    runTo(recorder);
    // Waits long enough for the stray replies to arrive, so any event they caused would already be
    // recorded.
    QTest::qWait(200);
    EXPECT_EQ(recorder.events, QStringList({"CustomSuccess NOOP -> 200 OK.", "Completed RAW"}));
    recorder.clear();
    // If the strays had been queued, this NOOP would be answered by the stray 226 and not by its
    // own 200.
    socket.SendCommand("NOOP");
    runTo(recorder);
    EXPECT_EQ(recorder.events, QStringList({"CustomSuccess NOOP -> 200 OK.", "Completed RAW"}));
}

// The order of transfer commands: a resumed download sends REST only after PASV, and a refused
// TYPE ends the operation before anything else goes out.
TEST(FakeServerTest, CommandOrderOfTransfers)
{
    FakeFtpServer server;
    // Ten bytes, so REST 5 asks for the last five.
    server.download = "0123456789";
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, server);

    // REST goes right before RETR, after the type, the size and PASV.
    socket.ResumeDownload("x.bin", 5, false, false);
    runTo(recorder);
    // The exact list also shows that SIZE comes after TYPE I, and that REST is the last command
    // before RETR.
    EXPECT_EQ(server.lines, QStringList({"TYPE I", "SIZE x.bin", "PASV", "REST 5", "RETR x.bin"}));
    EXPECT_TRUE(recorder.has("FileComplete x.bin down binary resumed")) << joined(recorder.events).toStdString();

    // A refused TYPE fails the operation.
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (!line.startsWith(u"TYPE"))
            return false;
        s.reply("504 Type not supported.\r\n");
        return true;
    };
    server.lines.clear();
    recorder.clear();
    socket.DownloadFile("page.html", FolderItem(testenv::home() + "/page.html"), false, false);
    runTo(recorder);
    EXPECT_TRUE(recorder.has("ProtocolError 504")) << joined(recorder.events).toStdString();
    EXPECT_EQ(server.lines, QStringList({"TYPE A"}));
}

TEST(FakeServerTest, TransfersEndedWith250CompleteLike226)
{
    // Some servers end a transfer with 250 rather than 226, and may send it
    // before the data connection has closed: the data still arrives whole
    // and a download replaces its target only then.
    QByteArray payload;
    // The decimal numbers separated by commas never repeat, so a chunk that is lost, doubled or
    // out of order changes the bytes, and the loop stops at the first size of at least 1 MiB.
    for (int i = 0; payload.size() < 1024 * 1024; ++i)
        payload += QByteArray::number(i) + ',';
    FakeFtpServer server;
    server.download = payload;
    bool replyFirst = false;
    server.onCommand = [&replyFirst](FakeFtpServer &s, const QString &line) {
        if (line.startsWith(u"RETR")) {
            s.reply("150 Here it comes.\r\n");
            // whenData runs its callback once the client's data connection is there. In the plain
            // mode the 250 comes after the data is closed; in the other it comes after only 1000
            // bytes, and the rest follows 300 ms later.
            s.whenData([&s, &replyFirst]() {
                if (!replyFirst) {
                    s.sendData(s.download);
                    s.closeData();
                    s.reply("250 Requested file action completed.\r\n");
                    return;
                }
                s.sendData(s.download.left(1000));
                s.reply("250 Requested file action completed.\r\n");
                // The 300 ms delay makes the 250 arrive well before the data ends, so finishing
                // the download on the 250 alone would leave the file short.
                QTimer::singleShot(300, &s, [&s]() {
                    s.sendData(s.download.mid(1000));
                    s.closeData();
                });
            });
            return true;
        }
        if (line.startsWith(u"STOR")) {
            s.reply("150 Send it.\r\n");
            s.whenData([&s]() {
                // For STOR the server reads the upload only once the client has closed the data
                // connection, and answers 250 after that.
                QObject::connect(s.dataSocket(), &QTcpSocket::disconnected, &s, [&s]() {
                    s.uploaded += s.dataSocket()->readAll();
                    s.reply("250 Requested file action completed.\r\n");
                });
            });
            return true;
        }
        return false;
    };
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, server);

    for (const bool first : {false, true}) {
        SCOPED_TRACE(first ? "250 before the data ends" : "250 after the data ends");
        replyFirst = first;
        recorder.clear();
        // The target already holds "old", so the check shows it was fully replaced and that no
        // ".part" file is left beside it.
        const QString target = testenv::writeFile(testenv::home() + "/site.bin", "old");
        socket.DownloadFile("site.bin", FolderItem(target), false, false);
        runTo(recorder);
        // The exact list means a single FileComplete and no error in either order of reply and
        // data.
        EXPECT_EQ(recorder.events, QStringList({"FileComplete site.bin down binary", "Completed DOWNLOAD"}));
        EXPECT_TRUE(testenv::readFile(target) == payload) << QFileInfo(target).size();
        EXPECT_FALSE(QFile::exists(target + ".part"));
    }

    recorder.clear();
    server.uploaded.clear();
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", payload);
    socket.UploadFile(FolderItem(source), "up.bin", false, false);
    runTo(recorder);
    EXPECT_EQ(recorder.events, QStringList({"FileComplete up.bin up binary", "Completed UPLOAD"}));
    EXPECT_TRUE(server.uploaded == payload) << server.uploaded.size();

    // A 250 to REST is a refusal, not a finished transfer: nothing came.
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (!line.startsWith(u"REST"))
            return false;
        s.reply("250 Restart ignored.\r\n");
        return true;
    };
    recorder.clear();
    server.lines.clear();
    socket.ResumeDownload("site.bin", 5, false, false);
    runTo(recorder);
    EXPECT_TRUE(recorder.has("ProtocolError 0 The server did not accept the restart: 250 Restart ignored."))
        << joined(recorder.events).toStdString();
    EXPECT_FALSE(recorder.has("FileComplete"));
    // The resume stops before RETR, so no partial download starts.
    EXPECT_FALSE(server.lines.contains("RETR site.bin"));
}

TEST(FakeServerTest, TheReplyThatFailedIsReported)
{
    FakeFtpServer server;
    QString cwd = "/";
    // The handler keeps its own working directory: CWD sets it and PWD reports it, while RETR
    // always fails with 550.
    server.onCommand = [&cwd](FakeFtpServer &s, const QString &line) {
        if (line.startsWith(u"CWD ")) {
            cwd = line.mid(4);
            s.reply("250 OK.\r\n");
        } else if (line == u"PWD") {
            s.reply("257 \"" + cwd.toUtf8() + "\"\r\n");
        } else if (line.startsWith(u"RETR")) {
            s.reply("550 No such file.\r\n");
        } else {
            return false;
        }
        return true;
    };
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, server);
    const QString target = testenv::writeFile(testenv::home() + "/kept.txt", "kept");
    socket.DownloadFile("/d/missing.txt", FolderItem(target), false, false);
    runTo(recorder);
    // The download of "/d/missing.txt" includes a CWD to "/".
    EXPECT_TRUE(server.lines.contains("CWD /")) << joined(server.lines).toStdString();
    // The reported error is the RETR's 550, not a reply from any of the other commands the
    // download sent.
    EXPECT_TRUE(recorder.has("ProtocolError 550 No such file.")) << joined(recorder.events).toStdString();
    // A failed download leaves the existing local file as it was.
    EXPECT_EQ(testenv::readFile(target), "kept");
}

TEST(FakeServerTest, TimeOuts)
{
    // A server that never greets.
    FakeFtpServer silent("");
    FTPSocket socket;
    // A period of 1 makes the missing greeting time out quickly; later tests show that a wait of
    // 1500 ms is longer than one such period.
    socket.SetTimeout(1);
    FtpRecorder recorder(socket);
    socket.Login("127.0.0.1", silent.port(), "u", "p");
    runTo(recorder, "TimedOut");
    EXPECT_FALSE(socket.IsConnected());

    // A transfer that stalls.
    FakeFtpServer stalling;
    // The server sends 1000 bytes and then nothing, and it keeps the data connection open, so only
    // the timeout can end the download.
    stalling.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (!line.startsWith(u"RETR"))
            return false;
        s.reply("150 Here it comes.\r\n");
        s.whenData([&s]() { s.sendData(QByteArray(1000, 'a')); });
        return true;
    };
    // Login runs with a long timeout so that it cannot time out itself; only the transfer runs
    // under the short one.
    socket.SetTimeout(30);
    login(socket, recorder, stalling);
    socket.SetTimeout(1);
    const QString target = testenv::writeFile(testenv::home() + "/stall.bin", "old");
    socket.DownloadFile("stall.bin", FolderItem(target), false, false);
    runTo(recorder, "TimedOut");
    // The timeout names the command that was waiting, here the RETR.
    EXPECT_TRUE(recorder.has("TimedOut RETR stall.bin")) << joined(recorder.events).toStdString();
    EXPECT_EQ(testenv::readFile(target), "old");
    EXPECT_FALSE(socket.IsConnected());
}

TEST(FakeServerTest, ServerClosingMidTransfer)
{
    FakeFtpServer server;
    // For RETR, 5000 bytes arrive and then both connections close without a completion reply. For
    // STOR, the data connection is aborted with 426 once the server holds any uploaded bytes.
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (line.startsWith(u"RETR")) {
            s.reply("150 Here it comes.\r\n");
            s.whenData([&s]() {
                s.sendData(QByteArray(5000, 'a'));
                s.closeData();
                s.closeControl();
            });
            return true;
        }
        if (line.startsWith(u"STOR")) {
            s.reply("150 Send it.\r\n");
            s.whenData([&s]() {
                QObject::connect(s.dataSocket(), &QTcpSocket::readyRead, &s, [&s]() {
                    if (s.uploaded.size() > 0 && s.dataSocket()) {
                        s.dataSocket()->abort();
                        s.reply("426 Connection closed; transfer aborted.\r\n");
                    }
                });
            });
            return true;
        }
        return false;
    };
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, server);
    // 4 MiB is large enough that the upload is still running when the server aborts it.
    const QByteArray big(4 * 1024 * 1024, 'b');
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", big);
    socket.UploadFile(FolderItem(source), "up.bin", false, false);
    runTo(recorder);
    // The server's 426 is reported and no completion is claimed.
    EXPECT_TRUE(recorder.has("ProtocolError 426")) << joined(recorder.events).toStdString();
    EXPECT_FALSE(recorder.has("FileComplete"));

    recorder.clear();
    const QString target = testenv::writeFile(testenv::home() + "/cut.bin", "old");
    socket.DownloadFile("cut.bin", FolderItem(target), false, false);
    // A control connection that drops during a download shows up as a TCPError, here with code
    // 102, and the partial data never replaces "old".
    runTo(recorder, "TCPError");
    EXPECT_TRUE(recorder.has("TCPError 102")) << joined(recorder.events).toStdString();
    EXPECT_FALSE(recorder.has("FileComplete"));
    EXPECT_EQ(testenv::readFile(target), "old");
    EXPECT_FALSE(socket.IsConnected());
}

TEST(FakeServerTest, AbortSendsAborAndDropsTheStoppedReplies)
{
    FakeFtpServer server;
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (line.startsWith(u"RETR")) {
            s.reply("150 Here it comes.\r\n");
            // 3000 bytes are sent while the data connection stays open, so the download stays in
            // progress until it is aborted.
            s.whenData([&s]() { s.sendData(QByteArray(3000, 'a')); });
            return true;
        }
        if (line == u"ABOR") {
            // ABOR is answered with two replies, the 426 for the stopped transfer and the 226 for
            // the abort; the client has to take in both.
            s.reply("426 Transfer aborted.\r\n226 ABOR successful.\r\n");
            return true;
        }
        return false;
    };
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, server);
    bool stopped = false;
    // The flag makes sure the abort is requested only once, on the first progress signal, even
    // though more progress may be signalled after it.
    QObject::connect(&socket, &FTPSocket::TransferProgress, [&]() {
        if (!stopped) {
            stopped = true;
            socket.Abort(true);
        }
    });
    socket.ResumeDownload("a.bin", 0, true, false);
    runTo(recorder, "AbortSuccess");
    EXPECT_TRUE(server.lines.contains("ABOR")) << joined(server.lines).toStdString();
    EXPECT_TRUE(socket.IsIdle());
    recorder.clear();
    socket.GetDirectory();
    runTo(recorder);
    // The next operation's events contain nothing from the 426 or the 226, so both were taken in
    // by the abort.
    EXPECT_EQ(recorder.events, QStringList({"GotDirectory /", "Completed PATH"}));
}

namespace {

// Hands out the operations it was given, one after another, and records
// what the connection tells it.
struct ListedSequence : FTPSequence
{
    // The actions are handed out in vector order; the name QUEUE is what "Completed sequence
    // QUEUE" reports.
    explicit ListedSequence(std::vector<FTPActionPtr> items)
        : items(std::move(items))
    {
        SetName(QStringLiteral("QUEUE"));
    }
    std::vector<FTPActionPtr> items;
    // Index of the next action to hand out; both events advance it.
    size_t next = 0;
    // Names of the actions in the order they completed, with " failed" added to those that failed.
    QStringList ended;

    // An empty list yields nullptr, which the empty-sequence case below shows leaves the
    // connection idle; otherwise the first action is returned and next becomes 1.
    FTPActionPtr Event_StartSequence(FTPStatus &) override { return items.empty() ? nullptr : items[next++]; }
    // Returning false ends the sequence once every action has been handed out; otherwise the next
    // action is passed back through following, whether or not the last one failed.
    bool Event_ActionCompleted(FTPStatus &, const FTPActionPtr &done, FTPActionPtr &following) override
    {
        ended << done->Name() + (done->Failed() ? QStringLiteral(" failed") : QString());
        if (next >= items.size())
            return false;
        following = items[next++];
        return true;
    }
};

}  // namespace

TEST(FakeServerTest, SequencesAreReportedOnceAtTheirEnd)
{
    FakeFtpServer server;
    // Only DELE is refused, so the middle action fails while the others succeed.
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (!line.startsWith(u"DELE"))
            return false;
        s.reply("550 No such file.\r\n");
        return true;
    };
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, server);
    auto sequence = std::make_shared<ListedSequence>(std::vector<FTPActionPtr>{
        std::make_shared<PathAction>(), std::make_shared<DeleteAction>("/gone", false),
        std::make_shared<MakeAction>("/new")});
    socket.Perform(sequence);
    // Perform marks the connection busy at once, before any reply comes back.
    EXPECT_TRUE(socket.IsBusy());
    socket.GetDirectory();  // busy: dropped without a word
    runTo(recorder, "Completed sequence");
    // A sequence reports only its own completion; the events of the actions inside it are not
    // recorded.
    EXPECT_EQ(recorder.events, QStringList({"Completed sequence QUEUE"}));
    // The DELETE that failed does not stop the sequence: MAKE still runs after it.
    EXPECT_EQ(sequence->ended, QStringList({"PATH", "DELETE failed", "MAKE"}));
    EXPECT_EQ(recorder.progress, QStringList({"Getting Directory|Requesting", "Deleting File...|Deleting \"gone\"",
                                              "Creating New Directory...|Creating \"/new\""}));
    // The GetDirectory that was dropped while the connection was busy sent no second PWD.
    EXPECT_EQ(server.lines, QStringList({"PWD", "DELE /gone", "MKD /new"}));
    EXPECT_TRUE(socket.IsIdle());
    EXPECT_FALSE(socket.UsingSequence());

    // A sequence with nothing to do leaves the connection idle, silently.
    recorder.clear();
    // Event_StartSequence returns nullptr here, so nothing is sent and no event is raised.
    socket.Perform(std::make_shared<ListedSequence>(std::vector<FTPActionPtr>{}));
    EXPECT_TRUE(socket.IsIdle());
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST(FakeServerTest, HandlersStartNewWorkFromInsideEvents)
{
    FakeFtpServer server;
    server.listing = "-rw-r--r-- 1 u g 3 Jan 01 2020 a.txt\r\n";
    FTPSocket socket;
    FtpRecorder recorder(socket);
    // Both handlers start new work from inside signals. The expected order shows that each
    // operation reports its own completion before the work started from its handler begins.
    QObject::connect(&socket, &FTPSocket::LoggedIn, &socket, [&]() { socket.ListFiles("/", false); });
    QObject::connect(&socket, &FTPSocket::ListReceived, &socket, [&]() { socket.CreateDirectory("/made"); });
    socket.Login("127.0.0.1", server.port(), "u", "p");
    runTo(recorder, "Completed MAKE");
    EXPECT_EQ(recorder.events, QStringList({"LoggedIn", "Completed LOGIN", "ListReceived / 1", "Completed LIST",
                                            "DirectoryCreated /made", "Completed MAKE"}));
}

TEST(FakeServerTest, AnIdleSessionOutlivesItsTimeOut)
{
    FakeFtpServer server;
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, server);
    socket.SetTimeout(1);
    // The GetDirectory makes the new period of 1 take effect.
    socket.GetDirectory();  // restarts the timer with the new period
    runTo(recorder);
    recorder.clear();
    // Waiting longer than one period with nothing in flight must raise no timeout and must not
    // drop the connection.
    QTest::qWait(1500);
    EXPECT_TRUE(recorder.events.isEmpty()) << joined(recorder.events).toStdString();
    EXPECT_TRUE(socket.IsConnected());
}

TEST(FakeServerTest, AbortKeepingTheSequenceGoesOnWithItsNextOperation)
{
    FakeFtpServer server;
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        // The handler swallows the MKD without replying, so it stays pending until the test
        // answers it by hand.
        return line.startsWith(u"MKD /slow");  // never answered
    };
    FTPSocket socket;
    socket.SetTimeout(30);
    FtpRecorder recorder(socket);
    login(socket, recorder, server);
    auto sequence = std::make_shared<ListedSequence>(
        std::vector<FTPActionPtr>{std::make_shared<MakeAction>("/slow"), std::make_shared<PathAction>()});
    socket.Perform(sequence);
    // The abort is requested only once the server has the MKD, so a reply is really owed.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return server.lines.contains("MKD /slow"); }, 10000));
    // Abort(false) keeps the sequence: after the aborted action, the sequence moves on to its next
    // one.
    socket.Abort(false);
    // The MKD still owes its reply: the abort waits for it (here: until the
    // server answers it late).
    EXPECT_FALSE(recorder.has("AbortSuccess"));
    // The late 257 is the reply the abort was waiting for; only after it arrives are the abort and
    // the next action reported.
    server.reply("257 \"/slow\" created late.\r\n");
    runTo(recorder, "Completed sequence");
    EXPECT_EQ(recorder.events, QStringList({"AbortSuccess", "Completed sequence QUEUE"}));
    // The MKD counts as failed because it was aborted, even though the server created the
    // directory, and PATH runs next.
    EXPECT_EQ(sequence->ended, QStringList({"MAKE failed", "PATH"}));
}

TEST(FakeServerTest, SessionsAndCharacterSets)
{
    FakeFtpServer first;
    FakeFtpServer second;
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder, first);
    // A new login ends the old session first; no user name means anonymous.
    socket.Login("127.0.0.1", second.port(), QString(), "ignored");
    runTo(recorder, "Completed LOGIN");
    EXPECT_TRUE(QTest::qWaitFor([&]() { return first.lines.contains("QUIT"); }, 10000));
    EXPECT_EQ(second.lines.mid(0, 2), QStringList({"USER anonymous", "PASS anonymous@example.com"}));

    // Names travel in the connection's character set; one that cannot be
    // written in it is refused, not mangled.
    recorder.clear();
    second.lines.clear();
    // Under the connection's default character set this name cannot be written, so it is refused
    // with code 0 and nothing reaches the server.
    socket.CreateDirectory(QString::fromUtf8("/\xe6\x97\xa5\xe6\x9c\xac"));
    runTo(recorder);
    EXPECT_TRUE(recorder.has("ProtocolError 0 The command")) << joined(recorder.events).toStdString();
    EXPECT_TRUE(second.lines.isEmpty());
    // After the switch to UTF-8, names go out as UTF-8 bytes.
    socket.SetEncoding("UTF-8");
    recorder.clear();
    socket.CreateDirectory(QString::fromUtf8("/caf\xc3\xa9"));
    runTo(recorder);
    // The expected line is the raw UTF-8 bytes read as Latin-1, one character per byte, so the
    // check is that exactly those bytes went out.
    EXPECT_EQ(second.lines, QStringList({QString::fromLatin1("MKD /caf\xc3\xa9")}));
}

// A binary upload the server confirmed counts only when the server holds as
// many bytes as were sent; a server that does not know SIZE is trusted on
// its confirmation and not asked again; a text upload is never asked.
TEST(FakeServerTest, TheStoredSizeDecidesWhetherABinaryUploadIsComplete)
{
    // The binary source holds 300000 bytes and page.html is the text file; both are written once
    // and used for every case.
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", patterned(300000));
    const QString page = testenv::writeFile(testenv::home() + "/page.html", "<p>text</p>\n");
    const struct
    {
        const char *name;
        QByteArray size;  // the reply to SIZE; empty: the fake server's own (the bytes it got)
        // The leading part of the event the first upload must produce.
        const char *outcome;
    } cases[] = {
        {"the size matches", "", "FileComplete up.bin up"},
        {"fewer bytes stored", "213 118784\r\n",
         "ProtocolError 0 The server holds 118784 bytes of the 300000 that were sent, so the file did not arrive "
         "whole."},
        {"SIZE unknown", "500 Unknown command.\r\n", "FileComplete up.bin up"},
        {"no size for this file", "550 Not a plain file.\r\n", "FileComplete up.bin up"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        server.onCommand = [&c](FakeFtpServer &s, const QString &line) {
            // If the case has no SIZE answer of its own, SIZE falls through to the server's
            // default, which gives the count of bytes it received.
            if (!line.startsWith(u"SIZE") || c.size.isEmpty())
                return false;
            s.reply(c.size);
            return true;
        };
        FTPSocket socket;
        FtpRecorder recorder(socket);
        login(socket, recorder, server);
        runToEnd(recorder, [&]() { socket.UploadFile(FolderItem(source), "up.bin", false, false); });
        EXPECT_TRUE(recorder.has(c.outcome)) << joined(recorder.events).toStdString();
        // Exactly one SIZE follows the first binary upload, whatever the answer.
        EXPECT_EQ(server.lines.filter(QStringLiteral("SIZE")), QStringList({"SIZE up.bin"}));

        // The next upload in the session: a server that does not know SIZE
        // is not asked again; a text upload never is.
        server.lines.clear();
        runToEnd(recorder, [&]() { socket.UploadFile(FolderItem(source), "again.bin", false, false); });
        // Only the 500 makes the client stop asking SIZE for the rest of the session; after a 550,
        // which concerns only that file, the next binary upload is asked again.
        EXPECT_EQ(server.lines.contains("SIZE again.bin"), !c.size.startsWith("500"))
            << joined(server.lines).toStdString();
        runToEnd(recorder, [&]() { socket.UploadFile(FolderItem(page), "page.html", false, false); });
        EXPECT_TRUE(recorder.has("FileComplete page.html up text")) << joined(recorder.events).toStdString();
        // A text upload is never checked by size.
        EXPECT_FALSE(server.lines.contains("SIZE page.html")) << joined(server.lines).toStdString();
    }
}

// A session that ends between the server's confirmation of a binary upload
// and its answer to SIZE (the connection drops, or the server ends it with a
// 421) has not shown that the file arrived whole: the upload is not complete.
TEST(FakeServerTest, AnUploadIsNotCompleteWhenTheSessionEndsBeforeItsStoredSizeIsKnown)
{
    const QByteArray payload = patterned(300000);
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", payload);
    const struct
    {
        const char *name;
        // An empty reply means the server closes without answering, which the client sees as a
        // TCPError.
        QByteArray reply;  // to SIZE, before the server closes the connection
        const char *end;
    } cases[] = {
        {"the connection drops", "", "TCPError"},
        {"the server ends the session", "421 Shutting down.\r\n", "ProtocolError 421"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        server.onCommand = [&c](FakeFtpServer &s, const QString &line) {
            if (!line.startsWith(u"SIZE"))
                return false;
            // The reply, if any, goes out first and the connection closes right after it, so the
            // client never gets the stored size.
            s.reply(c.reply);
            s.closeControl();
            return true;
        };
        FTPSocket socket;
        FtpRecorder recorder(socket);
        login(socket, recorder, server);
        recorder.clear();
        socket.UploadFile(FolderItem(source), "up.bin", false, false);
        runTo(recorder, QString::fromLatin1(c.end));
        // The server did receive every byte, yet the upload must not count as complete because its
        // size was never confirmed.
        EXPECT_TRUE(server.uploaded == payload);
        EXPECT_TRUE(server.lines.contains("SIZE up.bin")) << joined(server.lines).toStdString();
        EXPECT_FALSE(recorder.has("FileComplete")) << joined(recorder.events).toStdString();
        EXPECT_FALSE(socket.IsConnected());
    }
}

TEST(FakeServerTest, TheTimesOfFilesAreAskedWithoutWaitingForEachAnswer)
{
    // The server answers its questions only once it holds as many as the
    // client may have on their way (a window of bytes, here so many
    // questions): a client that waited for each answer would never hear
    // one. The answers come back in order. After an answer that the server
    // does not know the command nothing more is asked; a refusal for one
    // file leaves the others asked. The answers still owed never reach the
    // next operation.
    struct Case
    {
        const char *name;
        // Number of paths whose times are asked.
        int files;
        // How many questions the client may have outstanding at once; it is turned into the byte
        // window below.
        int window;
        // Index of the answer that carries the refusal.
        int refusedAt;  // -1: none
        const char *refusal;
        // How many MDTM questions the server should see.
        int asked;
        // Whether times->Refused() should be true at the end.
        bool refused;
    };
    const Case cases[] = {
        {"all at once", 4, 8, -1, "", 4, false},
        {"a window at a time", 5, 2, -1, "", 5, false},
        // The first answer makes room for one more question before the
        // refusal is read; that one is still answered.
        {"the command unknown ends the questions", 6, 3, 1, "502 Command not implemented.", 4, true},
        {"a command error ends them too", 6, 3, 1, "500 Unknown command.", 4, true},
        {"a refusal for one file", 6, 3, 1, "550 page1.html: Permission denied", 6, false},
        {"a file gone", 6, 2, 0, "550 Can't check for file existence", 6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        QStringList held;
        int answered = 0;
        int mostHeld = 0;
        server.onCommand = [&](FakeFtpServer &s, const QString &line) {
            if (!line.startsWith(u"MDTM "))
                return false;
            // Questions are held, and mostHeld records the peak, which shows how far ahead the
            // client went.
            held << line.mid(5);
            mostHeld = std::max(mostHeld, int(held.size()));
            // The server answers once it holds as many questions as may be outstanding, or as many
            // as are still to come. With 5 files and a window of 2: 2 held and answered, then 2
            // more, then min(2, 5-4) = 1 for the last.
            const int due = std::min(c.window, c.asked - answered);
            if (held.size() < due)
                return true;
            // Answers go out in the order the questions came, and answered counts them across
            // batches.
            for (; !held.isEmpty(); held.removeFirst(), ++answered) {
                // The refusal replaces exactly one answer. Every other answer is a 213 whose text
                // ends in the answer's index, so each reply can be matched to its question.
                if (answered == c.refusedAt)
                    s.reply(QByteArray(c.refusal) + "\r\n");
                else
                    s.reply("213 2026121407574" + QByteArray::number(answered) + "\r\n");
            }
            return true;
        };
        FTPSocket socket;
        FtpRecorder recorder(socket);
        login(socket, recorder, server);
        QStringList paths;
        for (int i = 0; i < c.files; ++i)
            paths << QStringLiteral("/www/page%1.html").arg(i);
        // Each question is "MDTM /www/pageN.html" and its line end.
        const auto times = std::make_shared<ModificationTimesAction>(paths, c.window * 22);
        socket.Perform(times);
        runTo(recorder, "Completed TIMES");
        EXPECT_EQ(recorder.events, QStringList({"Completed TIMES"}));
        EXPECT_EQ(server.lines.filter(QStringLiteral("MDTM")).size(), c.asked) << joined(server.lines).toStdString();
        // The peak held equals the window, or the file count when that is smaller: the client
        // filled the window and never went past it.
        EXPECT_EQ(mostHeld, std::min(c.window, c.files));
        EXPECT_EQ(times->Refused(), c.refused);
        // Replies keeps one entry per path; entries for paths never asked stay null.
        ASSERT_EQ(times->Replies().size(), size_t(c.files));
        for (int i = 0; i < c.files; ++i) {
            SCOPED_TRACE(i);
            const FTPResponsePtr &reply = times->Replies()[size_t(i)];
            if (i >= c.asked) {
                EXPECT_FALSE(reply);
                continue;
            }
            ASSERT_TRUE(reply);
            // The refusal's code is read from the first three characters of its line, e.g. 502 or
            // 550.
            EXPECT_EQ(reply->Code(), i == c.refusedAt ? QByteArray(c.refusal).left(3).toInt() : 213);
            if (i != c.refusedAt) {
                EXPECT_EQ(reply->Message(), QStringLiteral("2026121407574%1").arg(i));
            }
        }

        // The next operation hears its own answer.
        expectInStep(socket, recorder);
    }
}

TEST(FakeServerTest, NoTransferCommandGoesOutBeforeTheServerHasGivenItsDataConnection)
{
    // The server refuses the data connection, or names it so that it
    // cannot be read. A transfer command sent all the same would be taken
    // (some servers empty the file it names, others answer 150 and wait
    // for a connection that never comes, as this one does): the transfer
    // fails with nothing sent, says so for an upload, and the session goes
    // on in step.
    const QByteArray payload(70000, 'u');
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", payload);
    const QString target = testenv::home() + "/down.bin";
    // Shared middle part of the upload failure messages; the server's own line is quoted in the
    // parentheses.
    const QString kept = QStringLiteral(", so nothing was sent and any copy already on the server is kept as it was (");
    struct Answer
    {
        const char *line;
        QString upload;    // what an upload fails with
        QString download;  // what a download or listing fails with
    };
    const Answer answers[] = {
        {"425 All reserved TCP ports are busy.",
         "0 The server refused a data connection for it" + kept + "425 All reserved TCP ports are busy.).",
         "425 All reserved TCP ports are busy."},
        {"227 No numbers here.",
         "0 The server gave a data connection address that could not be read" + kept + "227 No numbers here.).",
         "0 The server's passive reply could not be read: 227 No numbers here."},
    };
    struct Transfer
    {
        const char *name;
        const char *command;
        std::function<void(FTPSocket &)> start;
        bool upload;
    };
    const Transfer transfers[] = {
        {"upload", "STOR", [&](FTPSocket &s) { s.UploadFile(FolderItem(source), "up.bin", false, false); }, true},
        {"continued upload", "APPE", [&](FTPSocket &s) { s.ResumeUpload(FolderItem(source), "up.bin", false, false); },
         true},
        {"download", "RETR", [&](FTPSocket &s) { s.DownloadFile("down.bin", FolderItem(target), false, false); },
         false},
        {"listing", "LIST", [](FTPSocket &s) { s.ListFiles(false); }, false},
    };
    for (const Answer &answer : answers) {
        for (const Transfer &transfer : transfers) {
            SCOPED_TRACE(std::string(transfer.name) + ", " + answer.line);
            // The local target is reset for each pairing, so a download that wrote anything would
            // show up in the final check.
            testenv::writeFile(target, "as it was");
            FakeFtpServer server;
            server.onCommand = [&answer](FakeFtpServer &s, const QString &line) {
                if (line == u"PASV") {
                    s.reply(QByteArray(answer.line) + "\r\n");
                    return true;
                }
                const QString word = line.section(u' ', 0, 0);
                // Transfer commands and REST get a 150 but no data connection ever comes, so a
                // command sent here would leave the client waiting until its timeout.
                if (word == u"STOR" || word == u"APPE" || word == u"RETR" || word == u"LIST" || word == u"REST") {
                    s.reply("150 Waiting for the data connection.\r\n");
                    return true;
                }
                return false;
            };
            FTPSocket socket;
            FtpRecorder recorder(socket);
            // A timeout of 10 keeps a pairing that did send a transfer command from hanging the
            // test.
            socket.SetTimeout(10);
            login(socket, recorder, server);
            transfer.start(socket);
            runTo(recorder);
            // Uploads and downloads fail with different texts: an upload says that nothing was
            // sent and the server's copy is kept, while a download or listing gives the bare reply
            // or the passive-reply error.
            const QString expected = QStringLiteral("ProtocolError ") + (transfer.upload ? answer.upload : answer.download);
            EXPECT_TRUE(recorder.has(expected)) << expected.toStdString() << "\n" << joined(recorder.events).toStdString();
            EXPECT_FALSE(server.dataAccepted);
            // The \b keeps the pattern to whole command words, so neither the transfer command nor
            // REST may appear among the lines.
            EXPECT_EQ(server.lines.filter(QRegularExpression(QStringLiteral("^(%1|REST)\\b").arg(transfer.command))),
                      QStringList())
                << joined(server.lines).toStdString();
            EXPECT_EQ(testenv::readFile(target), QByteArray("as it was"));

            expectInStep(socket, recorder);
        }
    }
}

namespace {

// Uploads queued at once; while one runs, the queue tells the connection
// that another transfer follows (as the publishing queue does within a
// folder), unless told otherwise.
struct UploadsQueue : FTPQueue
{
    // When false, the queue never announces a following transfer.
    bool announce = true;
    // Remote paths of the uploads that completed, in order.
    QStringList done;

    // Count() is checked while one upload is running, so a following item, even a MKD, counts as a
    // following transfer.
    bool TransferFollows() const override { return announce && Count() > 0; }

protected:
    void Event_FileComplete(const QString &remotePath, const std::optional<FolderItem> &, const QByteArray &, bool,
                            bool, bool, bool, const QString &) override
    {
        // Only the remote path is recorded; the other details of the completion are ignored.
        done << remotePath;
    }
};

}  // namespace

TEST(FakeServerTest, TheNextUploadsDataConnectionIsAskedWhileTheLastOnesSizeIsChecked)
{
    // The server answers the size check of an upload only once it has the
    // next upload's PASV too. Where no transfer follows (or another kind of
    // command comes next), the answer to that PASV is dropped and every
    // operation still hears its own replies.
    const QByteArray payload(70000, 'v');
    const QString a = testenv::writeFile(testenv::home() + "/a.bin", payload);
    const QString b = testenv::writeFile(testenv::home() + "/b.bin", payload + "b");
    for (const bool announce : {true, false}) {
        SCOPED_TRACE(announce ? "a transfer follows" : "none announced");
        FakeFtpServer server;
        QString heldSize;
        // When a transfer is announced, the answer to SIZE a.bin is held back. The next PASV has
        // that SIZE answered first, and then falls through so the PASV gets its default answer.
        server.onCommand = [&](FakeFtpServer &s, const QString &line) {
            if (announce && line == u"SIZE a.bin") {
                heldSize = line;
                return true;
            }
            if (line == u"PASV" && !heldSize.isEmpty()) {
                s.answer(heldSize);
                heldSize.clear();
            }
            return false;
        };
        FTPSocket socket;
        FtpRecorder recorder(socket);
        socket.SetTimeout(10);
        login(socket, recorder, server);
        recorder.clear();
        auto queue = std::make_shared<UploadsQueue>();
        queue->announce = announce;
        queue->UploadFile(FolderItem(a), QStringLiteral("a.bin"), false, false);
        queue->UploadFile(FolderItem(b), QStringLiteral("b.bin"), false, false);
        // A MKD between b.bin and c.bin: while b.bin runs, a transfer is still announced, so a
        // PASV asked then is answered and dropped before MKD goes out.
        queue->Perform(std::make_shared<MakeAction>(QStringLiteral("/next")));
        queue->UploadFile(FolderItem(b), QStringLiteral("c.bin"), false, false);
        socket.Perform(queue);
        runTo(recorder, "QueueCompleted");
        // All three uploads complete and none is missing, so the dropped PASV answer cost no
        // transfer.
        EXPECT_EQ(queue->done, QStringList({"a.bin", "b.bin", "c.bin"})) << joined(server.lines).toStdString();
        EXPECT_FALSE(queue->HasErrors()) << joined(server.lines).toStdString();
        // One PASV per transfer: asked ahead for b.bin, dropped before the
        // MKD where one was asked after b.bin, and asked anew for c.bin.
        EXPECT_EQ(server.lines.filter(QRegularExpression("^PASV$")).size(), announce ? 4 : 3)
            << joined(server.lines).toStdString();
        EXPECT_TRUE(server.lines.contains("MKD /next")) << joined(server.lines).toStdString();

        expectInStep(socket, recorder);
    }
}

TEST(FakeServerTest, ADataConnectionAskedAheadAndRefusedFailsOnlyTheUploadThatWaitedForIt)
{
    // The data connection asked for while a.bin's size is checked is
    // refused (or cannot be read): b.bin, which waited for it, fails
    // without its STOR ever going out, and c.bin is sent as usual.
    const QByteArray payload(70000, 'w');
    const QString a = testenv::writeFile(testenv::home() + "/a.bin", payload);
    const QString b = testenv::writeFile(testenv::home() + "/b.bin", payload + "b");
    const QString c = testenv::writeFile(testenv::home() + "/c.bin", payload + "c");
    for (const char *refusal : {"425 All reserved TCP ports are busy.", "227 No numbers here."}) {
        SCOPED_TRACE(refusal);
        FakeFtpServer server;
        int passive = 0;
        server.onCommand = [&](FakeFtpServer &s, const QString &line) {
            // Only the second PASV is refused, which is the one asked ahead while a.bin's size is
            // checked.
            if (line != u"PASV" || ++passive != 2)
                return false;
            s.reply(QByteArray(refusal) + "\r\n");
            return true;
        };
        FTPSocket socket;
        FtpRecorder recorder(socket);
        socket.SetTimeout(10);
        login(socket, recorder, server);
        auto queue = std::make_shared<UploadsQueue>();
        queue->UploadFile(FolderItem(a), QStringLiteral("a.bin"), false, false);
        queue->UploadFile(FolderItem(b), QStringLiteral("b.bin"), false, false);
        queue->UploadFile(FolderItem(c), QStringLiteral("c.bin"), false, false);
        socket.Perform(queue);
        runTo(recorder, "QueueCompleted");
        // b.bin never completes, but c.bin gets a fresh PASV and goes through.
        EXPECT_EQ(queue->done, QStringList({"a.bin", "c.bin"})) << joined(server.lines).toStdString();
        // Exactly one error is kept by the queue, b.bin's, and its message ends with the server's
        // refusal in parentheses.
        ASSERT_EQ(queue->Errors().size(), 1) << joined(server.lines).toStdString();
        EXPECT_TRUE(queue->Errors().first()->Message().endsWith(
            QStringLiteral("so nothing was sent and any copy already on the server is kept as it was (%1).")
                .arg(QLatin1String(refusal))))
            << queue->Errors().first()->Message().toStdString();
        // The PASV after a.bin's store was the one asked ahead.
        EXPECT_EQ(server.lines.indexOf("PASV", server.lines.indexOf("SIZE a.bin")),
                  server.lines.indexOf("SIZE a.bin") + 1)
            << joined(server.lines).toStdString();
        // b.bin's STOR never goes out, so no file on the server can have been emptied or left
        // waiting.
        EXPECT_FALSE(server.lines.contains("STOR b.bin")) << joined(server.lines).toStdString();

        expectInStep(socket, recorder);
    }
}
