// How a data connection ends, and what it may leave behind: a protected
// connection that never becomes secure, an upload cut short (the server must
// see a reset, not a normal end), a whole protected upload to a server that
// is slow to read (every byte must reach it), and a download whose part file
// name is taken by a link. Played by scripted servers on 127.0.0.1.
#include "FtpRecorder.h"
#include "support/FakeFtpServer.h"
#include "support/FtpTestServer.h"
#include "support/TestEnv.h"

#include "ftp/FTPSocket.h"
#include "ftp/TransferSocket.h"

#include <gtest/gtest.h>

#include <memory>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <optional>
#include <utility>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using testenv::FakeFtpServer;

namespace {

QString joined(const QStringList &list)
{
    return list.join(QStringLiteral(" / "));
}

void runTo(FtpRecorder &recorder, const QString &event = QStringLiteral("Completed"))
{
    ASSERT_TRUE(recorder.waitFor(event)) << joined(recorder.events).toStdString();
}

// The data side of a server that reads an upload to its very end before it
// looks at the control connection, and tells how the client ended it: a
// normal end ("fin") or a reset ("reset"). It reads the socket itself, as
// Qt reports both alike.
class EndProbe : public QTcpServer
{
public:
    EndProbe() { listen(QHostAddress::LocalHost, 0); }
    ~EndProbe() override
    {
        if (myFd >= 0)
            ::close(myFd);
    }

    QByteArray received;
    QString end;  // empty while the connection lasts
    std::function<void()> onEnd;

    // A store ends well only with a normal end of the data.
    bool endedWell() const { return end == u"fin"; }

    // Set: once the upload has ended normally, the server sends bytes of its
    // own until the connection takes no more, before it answers for the
    // upload, as a server that keeps sending would.
    bool floodAfterEnd = false;
    qint64 flooded = 0;

    // How the client let go of the connection after such a flood: "reset"
    // when it closed it with bytes of the server's unread, "drained" when it
    // read them all; empty while it still holds it.
    QString letGo()
    {
        if (myFd < 0 || !myLetGo.isEmpty())
            return myLetGo;
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(myFd, SOL_SOCKET, SO_ERROR, &error, &size);
        int unsent = 0;
        ::ioctl(myFd, SIOCOUTQ, &unsent);
        if (error != 0)
            myLetGo = QStringLiteral("reset");
        else if (unsent == 0)
            myLetGo = QStringLiteral("drained");
        return myLetGo;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (myFd >= 0) {
            ::close(static_cast<int>(descriptor));
            return;
        }
        myFd = static_cast<int>(descriptor);
        myNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(myNotifier, &QSocketNotifier::activated, this, [this]() { readSome(); });
    }

private:
    void readSome()
    {
        char buffer[65536];
        const ssize_t n = ::recv(myFd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, n);
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        end = n == 0 ? QStringLiteral("fin") : errno == ECONNRESET ? QStringLiteral("reset") : QStringLiteral("error");
        myNotifier->setEnabled(false);
        if (floodAfterEnd && n == 0) {
            static const QByteArray block(64 * 1024, 'z');
            for (ssize_t sent; (sent = ::send(myFd, block.constData(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;)
                flooded += sent;
        }
        if (onEnd)
            onEnd();
    }

    int myFd = -1;
    QSocketNotifier *myNotifier = nullptr;
    QString myLetGo;
};

// A control side for a data side (EndProbe, SlowTlsReader): PROT is
// accepted, PASV names the data side, STOR is answered 226 once the data has
// ended well, SIZE with the bytes received, and ABOR ends the stopped STOR. The
// answer to ABOR comes a while after it, as from a busy server, and the
// lines after it wait for it, so a client that resets the data connection
// before the server has answered the stop is seen doing so.
struct UploadControl
{
    // Set: ABOR is answered with these bytes alone (nothing when empty), and
    // the lines after it are answered at once.
    std::optional<QByteArray> aborAnswer;
    bool aborAnswered = false;
    bool aborPending = false;
    QStringList heldBack;
    // Whether ABOR had been answered when the data connection ended.
    std::optional<bool> aborAnsweredAtEnd;
    // Set: STOR is answered only once the data connection is secured (as
    // some servers do), for a data side that tells when it is.
    bool acceptOnceSecured = false;
};

template <typename DataSide>
void serveUploadsTo(FakeFtpServer &server, DataSide &probe, UploadControl &control)
{
    server.onCommand = [&probe, &control](FakeFtpServer &s, const QString &line) {
        if (control.aborPending) {
            control.heldBack << line;
            return true;
        }
        if (line.startsWith(u"PROT")) {
            s.reply("200 Protection level set.\r\n");
            return true;
        }
        if (line == u"PASV") {
            s.reply(FakeFtpServer::passiveReply(probe.serverPort()));
            return true;
        }
        if (line.startsWith(u"STOR")) {
            probe.onEnd = [&probe, &s, &control]() {
                control.aborAnsweredAtEnd = control.aborAnswered;
                if (probe.endedWell())
                    s.reply("226 Stored.\r\n");
            };
            if constexpr (requires { probe.onSecured; }) {
                if (control.acceptOnceSecured && !probe.isSecured) {
                    probe.onSecured = [&s]() { s.reply("150 Send it.\r\n"); };
                    return true;
                }
            }
            s.reply("150 Send it.\r\n");
            return true;
        }
        if (line.startsWith(u"SIZE")) {
            s.reply("213 " + QByteArray::number(probe.received.size()) + "\r\n");
            return true;
        }
        if (line == u"ABOR" && control.aborAnswer) {
            s.reply(*control.aborAnswer);
            return true;
        }
        if (line == u"ABOR") {
            control.aborPending = true;
            QTimer::singleShot(300, &s, [&s, &control]() {
                s.reply("426 Transfer cut.\r\n226 ABOR done.\r\n");
                control.aborAnswered = true;
                control.aborPending = false;
                const QStringList held = std::exchange(control.heldBack, {});
                for (const QString &next : held) {
                    if (!s.onCommand(s, next))
                        s.answer(next);
                }
            });
            return true;
        }
        return false;
    };
}

// The state of a connection's end on this machine, as the system lists it:
// the end at port from, talking to port to on 127.0.0.1 (0 when not listed).
int tcpState(quint16 from, quint16 to)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray local = "0100007F:" + QByteArray::number(from, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote = "0100007F:" + QByteArray::number(to, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[2] == remote)
            return fields[3].toInt(nullptr, 16);
    }
    return 0;
}

// The protected data side of a scripted server: takes one connection and
// secures it at once with the test certificate (the key in the same PEM
// file), then reads everything that comes.
class TlsDataSide : public QTcpServer
{
public:
    explicit TlsDataSide(const QString &pem)
    {
        myCertificate = QSslCertificate::fromPath(pem).value(0);
        QFile file(pem);
        if (file.open(QIODevice::ReadOnly))
            myKey = QSslKey(file.readAll(), QSsl::Ec, QSsl::Pem);
        listen(QHostAddress::LocalHost, 0);
    }

    QByteArray received;
    bool isSecured = false;
    bool ended = false;
    std::function<void()> onSecured;
    std::function<void()> onEnd;

    // As many servers do, it takes any end of the data for the end of the
    // file, a reset included.
    bool endedWell() const { return ended; }

protected:
    virtual void secured() {}
    virtual void readable() { received += mySocket->readAll(); }
    // The connection ended: what is still to read is read first.
    virtual void ending() { received += mySocket->readAll(); }

    void incomingConnection(qintptr descriptor) override
    {
        if (mySocket) {
            ::close(static_cast<int>(descriptor));
            return;
        }
        mySocket = new QSslSocket(this);
        mySocket->setSocketDescriptor(descriptor);
        mySocket->setLocalCertificate(myCertificate);
        mySocket->setPrivateKey(myKey);
        connect(mySocket, &QSslSocket::encrypted, this, [this]() {
            isSecured = true;
            secured();
            if (onSecured)
                onSecured();
        });
        connect(mySocket, &QSslSocket::readyRead, this, [this]() { readable(); });
        connect(mySocket, &QSslSocket::disconnected, this, [this]() { end(); });
        connect(mySocket, &QSslSocket::errorOccurred, this, [this]() { end(); });
        mySocket->startServerEncryption();
    }

    QPointer<QSslSocket> mySocket;

private:
    void end()
    {
        if (ended)
            return;
        ending();
        ended = true;
        if (onEnd)
            onEnd();
    }

    QSslCertificate myCertificate;
    QSslKey myKey;
};

// The data side of a server that is slow to read a protected upload, as a
// busy one is: it takes little from the connection (its receive buffer is
// small) until the client has ended its sending, then sends a few bytes of
// its own, as a TLS 1.3 server sends its session tickets once it gets round
// to the end of the handshake, and only then reads everything.
class SlowTlsReader : public TlsDataSide
{
public:
    explicit SlowTlsReader(const QString &pem)
        : TlsDataSide(pem)
    {
        const int small = 4096;
        ::setsockopt(static_cast<int>(socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }

protected:
    void secured() override
    {
        mySocket->setReadBufferSize(1);
        myWatch.setInterval(5);
        connect(&myWatch, &QTimer::timeout, this, [this]() { watchClient(); });
        myWatch.start();
    }

    void readable() override
    {
        if (myReading)
            received += mySocket->readAll();
    }

    void ending() override
    {
        if (myReading)
            received += mySocket->readAll();
        myWatch.stop();
    }

private:
    void watchClient()
    {
        // Still established: the client is sending, or waits to send more.
        if (tcpState(mySocket->peerPort(), mySocket->localPort()) == 1)
            return;
        myWatch.stop();
        mySocket->write("late");
        myReading = true;
        mySocket->setReadBufferSize(0);
        received += mySocket->readAll();
    }

    QTimer myWatch;
    bool myReading = false;
};

// How an upload is cut short, at its first progress: not at all, by its file
// shrinking while it is read, by Abort, or by the session ending.
enum class Cut { None, Shrinks, Abort, Disconnect };

void cutAtFirstProgress(FTPSocket &socket, const QObject *context, Cut how, const QString &source)
{
    if (how == Cut::None)
        return;
    auto done = std::make_shared<bool>(false);
    QObject::connect(&socket, &FTPSocket::TransferProgress, context, [&socket, how, source, done]() {
        if (*done)
            return;
        *done = true;
        if (how == Cut::Shrinks)
            QFile::resize(source, 1000);
        else if (how == Cut::Abort)
            socket.Abort(true);
        else
            socket.DisconnectFromServer();
    });
}

// Logs in to a scripted server whose data side is protected with the
// certificate in pem (trusted by its fingerprint), and asks for PROT P.
::testing::AssertionResult protectedLogin(FTPSocket &socket, FtpRecorder &recorder, quint16 port, const QString &pem)
{
    socket.SetTrustedCertificate(QSslCertificate::fromPath(pem).value(0).digest(QCryptographicHash::Sha256));
    const ::testing::AssertionResult loggedIn = loginAndWait(socket, recorder, port);
    if (!loggedIn)
        return loggedIn;
    runToEnd(recorder, [&]() { socket.SendCommand(QStringLiteral("PROT P")); });
    if (!recorder.has("CustomSuccess PROT P -> 200"))
        return ::testing::AssertionFailure() << joined(recorder.events).toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace

// A server that accepted PROT P but speaks in the clear on the data
// connection, or closes it without a handshake: nothing it sent is taken,
// the local file stays as it was, a listing fails instead of coming back
// empty, and the session goes on.
TEST(DataConnectionEndTest, AProtectedDataConnectionThatIsNeverSecuredFailsTheTransfer)
{
    FakeFtpServer server;
    FTPSocket socket;
    FtpRecorder recorder(socket);
    ASSERT_TRUE(loginAndWait(socket, recorder, server.port()));
    // This server's control connection is plain; a PROT P sent as a command
    // of its own still makes every data connection a protected one.
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (!line.startsWith(u"PROT"))
            return false;
        s.reply("200 Protection level set.\r\n");
        return true;
    };
    runToEnd(recorder, [&]() { socket.SendCommand(QStringLiteral("PROT P")); });
    ASSERT_TRUE(recorder.has("CustomSuccess PROT P -> 200")) << joined(recorder.events).toStdString();

    const QString target = testenv::writeFile(testenv::home() + "/keep.bin", "old content");
    for (const QByteArray &sent : {QByteArray("plain bytes that must not land\r\n"), QByteArray()}) {
        SCOPED_TRACE(sent.isEmpty() ? "closed at once" : "plain bytes");
        server.download = sent;
        server.listing = sent.isEmpty() ? QByteArray() : "-rw-r--r-- 1 u g 3 Jan 01 2020 a.txt\r\n";

        runToEnd(recorder, [&]() { socket.DownloadFile("a.bin", FolderItem(target), true, false); });
        EXPECT_TRUE(recorder.has("ProtocolError 0 The data connection could not be secured"))
            << joined(recorder.events).toStdString();
        EXPECT_FALSE(recorder.has("FileComplete"));
        EXPECT_EQ(testenv::readFile(target).toStdString(), "old content");
        EXPECT_FALSE(QFileInfo::exists(target + ".part"));

        runToEnd(recorder, [&]() { socket.ListFiles(false); });
        EXPECT_TRUE(recorder.has("ProtocolError 0 The data connection could not be secured"))
            << joined(recorder.events).toStdString();
        EXPECT_FALSE(recorder.has("ListReceived"));

        runToEnd(recorder, [&]() { socket.ResumeDownload("a.bin", 0, true, false); });
        EXPECT_FALSE(recorder.has("FileComplete")) << joined(recorder.events).toStdString();
    }
    runToEnd(recorder, [&]() { socket.GetDirectory(); });
    EXPECT_EQ(joined(recorder.events).toStdString(), "GotDirectory / / Completed PATH");
}

// A server that refuses a command over a protected data connection may drop
// that connection before it answers: its refusal is what the user hears,
// not a data connection that "could not be secured", and no ABOR follows.
TEST(DataConnectionEndTest, ARefusalAfterTheProtectedDataConnectionWasDroppedIsReportedAsTheServerSaidIt)
{
    FakeFtpServer server;
    FTPSocket socket;
    FtpRecorder recorder(socket);
    ASSERT_TRUE(loginAndWait(socket, recorder, server.port()));
    server.onCommand = [](FakeFtpServer &s, const QString &line) {
        if (line.startsWith(u"PROT")) {
            s.reply("200 Protection level set.\r\n");
            return true;
        }
        const QString word = line.section(u' ', 0, 0);
        if (word != u"RETR" && word != u"LIST" && word != u"STOR")
            return false;
        // The data connection goes first; the refusal follows a moment
        // later, once the client has surely seen the close.
        const QByteArray refusal = word == u"STOR" ? "553 Not allowed here.\r\n" : "550 No such file.\r\n";
        s.whenData([&s, refusal]() {
            s.closeData();
            QTimer::singleShot(200, &s, [&s, refusal]() { s.reply(refusal); });
        });
        return true;
    };
    runToEnd(recorder, [&]() { socket.SendCommand(QStringLiteral("PROT P")); });
    ASSERT_TRUE(recorder.has("CustomSuccess PROT P -> 200")) << joined(recorder.events).toStdString();

    const QString target = testenv::writeFile(testenv::home() + "/keep.bin", "old content");
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", patterned(300000));
    const struct
    {
        const char *name;
        std::function<void()> request;
        const char *reply;
    } cases[] = {{"download", [&]() { socket.DownloadFile("a.bin", FolderItem(target), true, false); },
                  "ProtocolError 550 No such file."},
                 {"listing", [&]() { socket.ListFiles(false); }, "ProtocolError 550 No such file."},
                 {"upload", [&]() { socket.UploadFile(FolderItem(source), "up.bin", false, false); },
                  "ProtocolError 553 Not allowed here."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.lines.clear();
        runToEnd(recorder, c.request);
        EXPECT_TRUE(recorder.has(c.reply)) << joined(recorder.events).toStdString();
        EXPECT_FALSE(joined(recorder.events).contains(QStringLiteral("could not be secured"))) << joined(recorder.events).toStdString();
        EXPECT_FALSE(recorder.has("FileComplete"));
        EXPECT_FALSE(recorder.has("ListReceived"));
        EXPECT_EQ(testenv::readFile(target).toStdString(), "old content");
        // The session goes on, with nothing stopped that was never started.
        runToEnd(recorder, [&]() { socket.GetDirectory(); });
        EXPECT_EQ(joined(recorder.events).toStdString(), "GotDirectory / / Completed PATH");
        EXPECT_FALSE(server.lines.contains("ABOR")) << joined(server.lines).toStdString();
    }
}

// An upload that ends well closes normally; one that fails (the file shrinks
// while it is read) or is stopped resets its data connection, so that the
// server sees a cut transfer and not a complete, shorter file.
TEST(DataConnectionEndTest, AnUploadCutShortEndsWithAResetAndAWholeOneNormally)
{
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", patterned(16 * 1024 * 1024));
    const struct
    {
        Cut cut;
        const char *name;
        const char *end;
    } cases[] = {{Cut::None, "whole", "fin"},
                 {Cut::Shrinks, "the file shrinks", "reset"},
                 {Cut::Abort, "stopped", "reset"},
                 {Cut::Disconnect, "the session ends", "reset"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testenv::writeFile(source, patterned(c.cut == Cut::None ? 300000 : 16 * 1024 * 1024));
        FakeFtpServer server;
        EndProbe probe;
        FTPSocket socket;
        FtpRecorder recorder(socket);
        ASSERT_TRUE(loginAndWait(socket, recorder, server.port()));
        UploadControl control;
        serveUploadsTo(server, probe, control);
        cutAtFirstProgress(socket, &socket, c.cut, source);
        socket.UploadFile(FolderItem(source), "up.bin", false, false);
        if (c.cut != Cut::Disconnect)
            runTo(recorder, c.cut == Cut::Abort ? QStringLiteral("AbortSuccess") : QStringLiteral("Completed"));
        ASSERT_TRUE(QTest::qWaitFor([&]() { return !probe.end.isEmpty(); }, 10000));
        EXPECT_EQ(probe.end.toStdString(), c.end);
        if (c.cut == Cut::None) {
            EXPECT_TRUE(recorder.has("FileComplete up.bin up")) << joined(recorder.events).toStdString();
            EXPECT_EQ(probe.received, patterned(300000));
        } else {
            EXPECT_FALSE(recorder.has("FileComplete")) << joined(recorder.events).toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&]() { return server.lines.contains("ABOR"); }, 10000))
                << joined(server.lines).toStdString();
            // The reset reaches the server only after it has answered the
            // stop, also when the session ends with the stop.
            EXPECT_EQ(control.aborAnsweredAtEnd, std::optional<bool>(true));
        }
        if (c.cut == Cut::Disconnect) {
            EXPECT_TRUE(QTest::qWaitFor([&]() { return server.lines.contains("QUIT"); }, 10000));
            continue;
        }
        if (c.cut == Cut::Shrinks) {
            EXPECT_TRUE(recorder.has("ProtocolError 0 The file")) << joined(recorder.events).toStdString();
        }
        // The session goes on.
        runToEnd(recorder, [&]() { socket.GetDirectory(); });
        EXPECT_EQ(joined(recorder.events).toStdString(), "GotDirectory / / Completed PATH");
    }
}

// Uploads a file over a protected data connection to the data side of a
// scripted server: every byte must reach it, and the upload is complete
// once the server said so. timeout: the session's, when not 0.
template <typename DataSide>
void uploadWholeOverTls(bool acceptOnceSecured, int timeout = 0)
{
    const QString certs = testenv::makeDir(QStringLiteral("certs"));
    ASSERT_TRUE(testenv::FtpTestServer::makeCertificates(certs));
    const QString pem = certs + QStringLiteral("/server.pem");
    DataSide data(pem);
    FakeFtpServer server;
    UploadControl control;
    control.acceptOnceSecured = acceptOnceSecured;
    serveUploadsTo(server, data, control);
    FTPSocket socket;
    if (timeout > 0)
        socket.SetTimeout(timeout);
    FtpRecorder recorder(socket);
    ASSERT_TRUE(protectedLogin(socket, recorder, server.port(), pem));

    const QByteArray payload = patterned(300000);
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", payload);
    runToEnd(recorder, [&]() { socket.UploadFile(FolderItem(source), "up.bin", false, false); });
    EXPECT_FALSE(recorder.has("TimedOut")) << joined(recorder.events).toStdString();
    ASSERT_TRUE(data.ended);
    EXPECT_EQ(data.received.size(), payload.size());
    EXPECT_TRUE(data.received == payload);
    EXPECT_TRUE(recorder.has("FileComplete up.bin up")) << joined(recorder.events).toStdString();
}

// A whole upload over a protected data connection to a server that reads it
// late: every byte reaches the server, which sees the end of the data only
// after them, and the upload is complete only once the server said so.
TEST(DataConnectionEndTest, AWholeProtectedUploadReachesAServerThatReadsItLate)
{
    uploadWholeOverTls<SlowTlsReader>(false);
}

// A server that finishes the data connection's handshake before it answers
// the transfer command still gets the upload: the client's TLS hello does
// not wait for that answer (the short time-out bounds the wait of a client
// that would).
TEST(DataConnectionEndTest, AnUploadReachesAServerThatSecuresTheDataConnectionBeforeItAnswers)
{
    uploadWholeOverTls<TlsDataSide>(true, 10);
}

// A server may go on sending on the data connection after the upload's end
// (its TLS session tickets, its own close): the client reads what came before
// it closes, so that its close stays a normal one, but only up to a bound, so
// that a server that keeps sending cannot hold it. It lets go of the
// connection with the rest unread (the server sees a reset), the upload is
// complete, and the session goes on.
TEST(DataConnectionEndTest, WhatAServerKeepsSendingAfterAWholeUploadIsNotReadToItsEnd)
{
    FakeFtpServer server;
    EndProbe probe;
    probe.floodAfterEnd = true;
    UploadControl control;
    serveUploadsTo(server, probe, control);
    FTPSocket socket;
    FtpRecorder recorder(socket);
    ASSERT_TRUE(loginAndWait(socket, recorder, server.port()));

    const QByteArray payload = patterned(300000);
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", payload);
    runToEnd(recorder, [&]() { socket.UploadFile(FolderItem(source), "up.bin", false, false); });
    EXPECT_TRUE(recorder.has("FileComplete up.bin up")) << joined(recorder.events).toStdString();
    EXPECT_EQ(probe.end.toStdString(), "fin");
    EXPECT_TRUE(probe.received == payload);
    // Far more than the client's bound.
    ASSERT_GT(probe.flooded, 2 * 1024 * 1024);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !probe.letGo().isEmpty(); }, 10000));
    EXPECT_EQ(probe.letGo().toStdString(), "reset");

    runToEnd(recorder, [&]() { socket.GetDirectory(); });
    EXPECT_EQ(joined(recorder.events).toStdString(), "GotDirectory / / Completed PATH");
}

// A server that never answers the stop of an upload, or answers it with
// lines that are no reply: the stop is done once the server has had its
// time to answer (not at the session's much later time-out), the cut data
// connection is reset, and answers that come late still never reach the
// next operation.
TEST(DataConnectionEndTest, AStopTheServerDoesNotAnswerIsDoneWithoutWaitingForTheTimeOut)
{
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", patterned(16 * 1024 * 1024));
    for (const QByteArray &answer : {QByteArray(), QByteArray("What?\r\n\x01\x02 noise\r\n")}) {
        SCOPED_TRACE(answer.isEmpty() ? "no answer" : "garbage");
        FakeFtpServer server;
        EndProbe probe;
        UploadControl control;
        control.aborAnswer = answer;
        serveUploadsTo(server, probe, control);
        FTPSocket socket;
        socket.SetTimeout(120);
        FtpRecorder recorder(socket);
        ASSERT_TRUE(loginAndWait(socket, recorder, server.port()));
        cutAtFirstProgress(socket, &socket, Cut::Abort, source);
        socket.UploadFile(FolderItem(source), "up.bin", false, false);
        runTo(recorder, QStringLiteral("AbortSuccess"));
        EXPECT_TRUE(socket.IsIdle());
        EXPECT_FALSE(recorder.has("FileComplete")) << joined(recorder.events).toStdString();
        EXPECT_FALSE(recorder.has("TimedOut")) << joined(recorder.events).toStdString();
        EXPECT_TRUE(server.lines.contains("ABOR")) << joined(server.lines).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&]() { return !probe.end.isEmpty(); }, 10000));
        EXPECT_EQ(probe.end.toStdString(), "reset");

        // The answers come after all: they are dropped, and the session goes on.
        server.reply("426 Transfer cut.\r\n226 ABOR done.\r\n");
        runToEnd(recorder, [&]() { socket.GetDirectory(); });
        EXPECT_EQ(joined(recorder.events).toStdString(), "GotDirectory / / Completed PATH");
    }
}

// Closing the publishing window mid-upload ends the session and deletes the
// connection object at once (the window goes, and its sockets with it): the
// server must still get the stop and answer it before the cut data
// connection is reset, or it keeps the cut file as complete.
TEST(DataConnectionEndTest, AnUploadWhoseConnectionIsDeletedStillEndsAfterTheServerAnsweredTheStop)
{
    const QString source = testenv::writeFile(testenv::home() + "/up.bin", patterned(16 * 1024 * 1024));
    FakeFtpServer server;
    EndProbe probe;
    auto *socket = new FTPSocket;
    {
        FtpRecorder recorder(*socket);
        ASSERT_TRUE(loginAndWait(*socket, recorder, server.port()));
    }
    UploadControl control;
    serveUploadsTo(server, probe, control);
    QObject::connect(socket, &FTPSocket::TransferProgress, socket, [socket]() {
        socket->DisconnectFromServer();
        socket->deleteLater();
    }, Qt::SingleShotConnection);
    socket->UploadFile(FolderItem(source), "up.bin", false, false);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !probe.end.isEmpty(); }, 10000));
    EXPECT_EQ(probe.end.toStdString(), "reset");
    EXPECT_TRUE(server.lines.contains("ABOR")) << joined(server.lines).toStdString();
    EXPECT_EQ(control.aborAnsweredAtEnd, std::optional<bool>(true));
}

// The same ends against the real test server, which records how it judged
// each upload: a cut one (the file shrank, or the user stopped it) is kept
// as incomplete, never as a complete, shorter file.
TEST(DataConnectionEndTest, TheRealServerJudgesACutUploadIncomplete)
{
    const QString root = testenv::makeDir(QStringLiteral("ftproot"));
    const QString log = testenv::home() + QStringLiteral("/uploads.log");
    testenv::FtpTestServer::Options options;
    options.root = root;
    options.uploadsLog = log;
    testenv::FtpTestServer server(options);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    FTPSocket socket;
    FtpRecorder recorder(socket);
    ASSERT_TRUE(loginAndWait(socket, recorder, server.port(), "tester", "secret"));

    const QString source = testenv::home() + QStringLiteral("/up.bin");
    const struct
    {
        Cut cut;
        const char *name;
        const char *verdict;
    } cases[] = {{Cut::None, "whole.bin", "complete"},
                 {Cut::Shrinks, "shrinks.bin", "incomplete"},
                 {Cut::Abort, "stopped.bin", "incomplete"},
                 {Cut::Disconnect, "ended.bin", "incomplete"}};  // last: the session ends
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testenv::writeFile(source, patterned(c.cut == Cut::None ? 300000 : 16 * 1024 * 1024));
        QObject context;
        cutAtFirstProgress(socket, &context, c.cut, source);
        recorder.clear();
        socket.UploadFile(FolderItem(source), QStringLiteral("/") + c.name, false, false);
        if (c.cut != Cut::Disconnect)
            runTo(recorder, c.cut == Cut::Abort ? QStringLiteral("AbortSuccess") : QStringLiteral("Completed"));
        ASSERT_TRUE(QTest::qWaitFor([&]() { return testenv::readFile(log).contains(c.name); }, 10000))
            << testenv::readFile(log).toStdString();
        const QList<QByteArray> verdicts = testenv::readFile(log).trimmed().split('\n');
        EXPECT_EQ(verdicts.last().toStdString(), std::string(c.verdict) + " " + c.name);
        EXPECT_EQ(recorder.has("FileComplete"), c.cut == Cut::None) << joined(recorder.events).toStdString();
    }
}

// A download writes its part file anew, never through a link that has the
// part file's name (a symbolic one, or a second name of a file elsewhere);
// a resumed download refuses such a part file. The file elsewhere is never
// touched, and the downloaded file lands as a file of its own.
TEST(DataConnectionEndTest, ADownloadNeverWritesThroughALinkNamedAsItsPartFile)
{
    FakeFtpServer server;
    server.download = "fresh bytes from the server\n";
    FTPSocket socket;
    FtpRecorder recorder(socket);
    ASSERT_TRUE(loginAndWait(socket, recorder, server.port()));

    const QString outside = testenv::makeDir(QStringLiteral("outside"));
    const QString folder = testenv::makeDir(QStringLiteral("site"));
    enum class Link { Symbolic, Hard, TargetIsLink };
    const struct
    {
        Link link;
        bool resume;
        const char *name;
    } cases[] = {{Link::Symbolic, false, "symbolic link, fresh"}, {Link::Symbolic, true, "symbolic link, resumed"},
                 {Link::Hard, false, "hard link, fresh"},         {Link::Hard, true, "hard link, resumed"},
                 {Link::TargetIsLink, false, "the file itself is a link"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString secret = testenv::writeFile(outside + "/secret.txt", "outside, not to be touched");
        const QString target = folder + "/page.bin";
        QFile::remove(target);
        QFile::remove(target + ".part");
        if (c.link == Link::TargetIsLink) {
            ASSERT_TRUE(QFile::link(secret, target));
        } else {
            testenv::writeFile(target, "old page");
            if (c.link == Link::Symbolic)
                ASSERT_TRUE(QFile::link(secret, target + ".part"));
            else
                ASSERT_EQ(::link(QFile::encodeName(secret).constData(),
                                 QFile::encodeName(target + ".part").constData()),
                          0);
        }

        runToEnd(recorder, [&]() {
            if (c.resume)
                socket.ResumeDownload("page.bin", FolderItem(target), true, false);
            else
                socket.DownloadFile("page.bin", FolderItem(target), true, false);
        });
        EXPECT_EQ(testenv::readFile(secret).toStdString(), "outside, not to be touched");
        if (c.resume) {
            EXPECT_FALSE(recorder.has("FileComplete")) << joined(recorder.events).toStdString();
            EXPECT_TRUE(recorder.has("ProtocolError 0")) << joined(recorder.events).toStdString();
            EXPECT_EQ(testenv::readFile(target).toStdString(), "old page");
        } else {
            EXPECT_TRUE(recorder.has("FileComplete")) << joined(recorder.events).toStdString();
            EXPECT_FALSE(QFileInfo(target).isSymLink());
            EXPECT_EQ(testenv::readFile(target).toStdString(), server.download.toStdString());
            EXPECT_FALSE(QFileInfo(target + ".part").exists() || QFileInfo(target + ".part").isSymLink());
        }
        EXPECT_TRUE(QFileInfo(secret).isFile());
    }
}
