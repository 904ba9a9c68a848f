#include "core/HTTPSocketZRT.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// Runs the event loop until the condition holds (or a generous limit passes).
bool waitFor(const std::function<bool()> &condition, int limitMs = 15000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// A small HTTP/1.1 server on 127.0.0.1 with a few canned answers.
class LocalHttpServer : public QObject
{
public:
    explicit LocalHttpServer(QTcpServer *server = nullptr)
        : m_server(server ? server : new QTcpServer(this))
    {
        m_server->setParent(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
    }

    QUrl url(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return QUrl(scheme + QStringLiteral("://127.0.0.1:") + QString::number(m_server->serverPort()) + path);
    }

    void answerHeld()
    {
        for (QTcpSocket *socket : std::as_const(held))
            respond(socket, 200, "late");
        held.clear();
    }

    static QByteArray bigBody()
    {
        QByteArray body;
        for (int i = 0; body.size() < 300000; ++i)
            body += QByteArray::number(i) + ' ';
        return body;
    }

    QList<QByteArray> requests;
    QList<QTcpSocket *> held;
    int closedConnections = 0;

private:
    void accept(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++closedConnections;
            held.removeAll(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            requests.append(head);
            handle(socket, head);
        });
    }

    static void respond(QTcpSocket *socket, int status, const QByteArray &body,
                        const QByteArray &extraHeaders = QByteArray())
    {
        const QByteArray reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : "Not Found";
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
                      "Content-Type: text/plain\r\n"
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                      "X-Test: yes\r\n" + extraHeaders +
                      "Connection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    void handle(QTcpSocket *socket, const QByteArray &head)
    {
        const QByteArray path = head.split(' ').value(1);
        if (path == "/page") {
            respond(socket, 200, "<p>hello</p>");
        } else if (path == "/big") {
            respond(socket, 200, bigBody());
        } else if (path == "/secret") {
            if (head.contains("Authorization: Basic " + QByteArray("user:pass").toBase64()))
                respond(socket, 200, "welcome");
            else
                respond(socket, 401, "denied", "WWW-Authenticate: Basic realm=\"Area\"\r\n");
        } else if (path == "/cut") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
            socket->flush();
            socket->disconnectFromHost();
        } else if (path == "/hold") {
            held.append(socket);
        } else {
            respond(socket, 404, "nope");
        }
    }

    QTcpServer *m_server;
};

// Everything a socket reports, in order.
struct Events
{
    QStringList names;
    int status = 0;
    QByteArray page;
    QByteArray received;
    InternetHeaders headers;
    FolderItem file;
    int error = 0;

    explicit Events(HTTPSocketZRT &socket)
    {
        QObject::connect(&socket, &HTTPSocketZRT::Connected, [this] { names << QStringLiteral("Connected"); });
        QObject::connect(&socket, &HTTPSocketZRT::HeadersReceived, [this](const InternetHeaders &h, int code) {
            names << QStringLiteral("HeadersReceived");
            headers = h;
            status = code;
        });
        QObject::connect(&socket, &HTTPSocketZRT::ReceiveProgress,
                         [this](qint64, qint64, const QByteArray &data) { received += data; });
        QObject::connect(&socket, &HTTPSocketZRT::PageReceived,
                         [this](const QString &, int code, const InternetHeaders &h, const QByteArray &content) {
                             names << QStringLiteral("PageReceived");
                             status = code;
                             headers = h;
                             page = content;
                         });
        QObject::connect(&socket, &HTTPSocketZRT::DownloadComplete,
                         [this](const QString &, int code, const InternetHeaders &, const FolderItem &f) {
                             names << QStringLiteral("DownloadComplete");
                             status = code;
                             file = f;
                         });
        QObject::connect(&socket, &HTTPSocketZRT::Error, [this](int code) {
            names << QStringLiteral("Error");
            error = code;
        });
    }

    bool ended() const
    {
        return names.contains(QStringLiteral("PageReceived")) || names.contains(QStringLiteral("DownloadComplete"))
               || names.contains(QStringLiteral("Error"));
    }
};

}  // namespace

TEST(HTTPSocketZRTTest, APageArrivesWithItsStatusAndHeaders)
{
    LocalHttpServer server;
    HTTPSocketZRT socket;
    Events events(socket);
    socket.Get(server.url(QStringLiteral("/page")));
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_EQ(events.names, (QStringList{QStringLiteral("Connected"), QStringLiteral("HeadersReceived"),
                                         QStringLiteral("PageReceived")}));
    EXPECT_EQ(events.status, 200);
    EXPECT_EQ(events.page, QByteArray("<p>hello</p>"));
    EXPECT_EQ(events.received, events.page);
    EXPECT_EQ(events.headers.Value(QStringLiteral("x-TEST")), QStringLiteral("yes"));
    EXPECT_FALSE(socket.IsConnected());

    // An answer with an error status is still a page.
    Events second(socket);
    socket.Get(server.url(QStringLiteral("/missing")));
    ASSERT_TRUE(waitFor([&] { return second.ended(); }));
    EXPECT_TRUE(second.names.contains(QStringLiteral("PageReceived")));
    EXPECT_EQ(second.status, 404);
    EXPECT_EQ(second.page, QByteArray("nope"));
}

TEST(HTTPSocketZRTTest, ADownloadIsWrittenToItsFile)
{
    LocalHttpServer server;
    const QString dir = testenv::makeDir(QStringLiteral("download"));
    const FolderItem file(dir + QStringLiteral("/big.bin"));
    HTTPSocketZRT socket;
    Events events(socket);
    socket.Get(server.url(QStringLiteral("/big")), file);
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    ASSERT_TRUE(events.names.contains(QStringLiteral("DownloadComplete"))) << qPrintable(events.names.join(QLatin1Char(',')));
    EXPECT_FALSE(events.names.contains(QStringLiteral("PageReceived")));
    EXPECT_EQ(events.status, 200);
    EXPECT_EQ(events.file, file);
    EXPECT_EQ(testenv::readFile(file.path()), LocalHttpServer::bigBody());

    // A file where the download's folder should be: the file cannot be made.
    const QString blocker = testenv::writeFile(dir + QStringLiteral("/blocker"), "x");
    Events blocked(socket);
    socket.Get(server.url(QStringLiteral("/page")), FolderItem(blocker + QStringLiteral("/page.html")));
    ASSERT_TRUE(waitFor([&] { return blocked.ended(); }));
    EXPECT_EQ(blocked.names, QStringList{QStringLiteral("Error")});
    EXPECT_EQ(blocked.error, HTTPSocketZRT::kDownloadFileError);
}

TEST(HTTPSocketZRTTest, AProtectedPageAsksForCredentials)
{
    LocalHttpServer server;
    {
        // Nobody answers: the server's 401 page arrives.
        HTTPSocketZRT socket;
        Events events(socket);
        socket.Get(server.url(QStringLiteral("/secret")));
        ASSERT_TRUE(waitFor([&] { return events.ended(); }));
        ASSERT_TRUE(events.names.contains(QStringLiteral("PageReceived")));
        EXPECT_EQ(events.status, 401);
        EXPECT_EQ(events.page, QByteArray("denied"));
    }
    HTTPSocketZRT socket;
    Events events(socket);
    int asked = 0;
    QString challenge;
    socket.onAuthenticationRequired = [&](const InternetHeaders &headers, QString &user, QString &password) {
        ++asked;
        challenge = headers.Value(QStringLiteral("WWW-Authenticate"));
        user = QStringLiteral("user");
        password = QStringLiteral("pass");
        return true;
    };
    socket.Get(server.url(QStringLiteral("/secret")));
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(challenge, QStringLiteral("Basic realm=\"Area\""));
    EXPECT_EQ(events.status, 200);
    EXPECT_EQ(events.page, QByteArray("welcome"));

    // Wrong credentials are tried once; then the 401 page arrives. (A socket
    // keeps accepted credentials for its later requests, so this is a new one.)
    HTTPSocketZRT other;
    Events wrong(other);
    asked = 0;
    other.onAuthenticationRequired = [&](const InternetHeaders &, QString &user, QString &password) {
        ++asked;
        user = QStringLiteral("user");
        password = QStringLiteral("guess");
        return true;
    };
    other.Get(server.url(QStringLiteral("/secret")));
    ASSERT_TRUE(waitFor([&] { return wrong.ended(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(wrong.names, (QStringList{QStringLiteral("Connected"), QStringLiteral("HeadersReceived"),
                                        QStringLiteral("PageReceived")}));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.page, QByteArray("denied"));
}

TEST(HTTPSocketZRTTest, AServerThatClosesMidBodyIsAnError)
{
    LocalHttpServer server;
    HTTPSocketZRT socket;
    Events events(socket);
    socket.Get(server.url(QStringLiteral("/cut")));
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_FALSE(events.names.contains(QStringLiteral("PageReceived")));
    ASSERT_TRUE(events.names.contains(QStringLiteral("Error")));
    EXPECT_NE(events.error, 0);

    // A download cut short leaves no file behind.
    const QString dir = testenv::makeDir(QStringLiteral("cut"));
    Events download(socket);
    socket.Get(server.url(QStringLiteral("/cut")), FolderItem(dir + QStringLiteral("/part.bin")));
    ASSERT_TRUE(waitFor([&] { return download.ended(); }));
    EXPECT_TRUE(download.names.contains(QStringLiteral("Error")));
    EXPECT_TRUE(QDir(dir).isEmpty());
}

TEST(HTTPSocketZRTTest, NoEventArrivesAfterCloseZRT)
{
    LocalHttpServer server;
    HTTPSocketZRT socket;
    socket.Get(server.url(QStringLiteral("/hold")));
    ASSERT_TRUE(waitFor([&] { return server.held.size() == 1; }));
    ASSERT_TRUE(socket.IsConnected());

    Events events(socket);
    int answers = 0;
    socket.onAuthenticationRequired = [&](const InternetHeaders &, QString &, QString &) { return ++answers > 0; };
    socket.CloseZRT();
    EXPECT_FALSE(socket.IsConnected());
    server.answerHeld();
    // A closed socket stays closed: a later request reports nothing either.
    socket.Get(server.url(QStringLiteral("/page")));
    socket.Get(server.url(QStringLiteral("/secret")));
    ASSERT_TRUE(waitFor([&] { return server.requests.size() >= 2; }));
    spin(300);
    EXPECT_TRUE(events.names.isEmpty()) << qPrintable(events.names.join(QLatin1Char(',')));
    EXPECT_EQ(answers, 0);
    socket.CloseZRT();  // a second close is harmless
}

TEST(HTTPSocketZRTTest, DroppingAnOpenSocketClosesItsConnection)
{
    LocalHttpServer server;
    auto socket = std::make_unique<HTTPSocketZRT>();
    socket->Get(server.url(QStringLiteral("/hold")));
    ASSERT_TRUE(waitFor([&] { return server.held.size() == 1; }));
    socket.reset();
    EXPECT_TRUE(waitFor([&] { return server.closedConnections == 1; }));
}

TEST(HTTPSocketZRTTest, AServerWithAnUntrustedCertificateIsRefused)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty() || !QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS support here";
    const QString dir = testenv::makeDir(QStringLiteral("tls"));
    QProcess make;
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                         QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                         QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                         dir + QStringLiteral("/cert.pem")});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0);

    auto *tls = new QSslServer;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(testenv::readFile(dir + QStringLiteral("/cert.pem"))));
    config.setPrivateKey(QSslKey(testenv::readFile(dir + QStringLiteral("/key.pem")), QSsl::Rsa));
    tls->setSslConfiguration(config);
    LocalHttpServer server(tls);

    HTTPSocketZRT socket;
    Events events(socket);
    socket.Get(server.url(QStringLiteral("/page"), QStringLiteral("https")));
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_FALSE(events.names.contains(QStringLiteral("PageReceived")));
    ASSERT_TRUE(events.names.contains(QStringLiteral("Error")));
    EXPECT_EQ(events.error, static_cast<int>(QNetworkReply::SslHandshakeFailedError));
}
