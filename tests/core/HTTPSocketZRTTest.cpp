#include "core/HTTPSocketZRT.h"

#include "support/LocalHttpServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QNetworkReply>
#include <QSslServer>
#include <QTcpServer>

#include <memory>

namespace {

using testenv::spin;
using testenv::waitFor;
using testhttp::Answer;

QByteArray bigBody()
{
    QByteArray body;
    for (int i = 0; body.size() < 300000; ++i)
        body += QByteArray::number(i) + ' ';
    return body;
}

// The server's pages: a page, a big one, one behind a password, one cut off
// mid-body and one that is not answered.
class LocalHttpServer : public testhttp::LocalHttpServer
{
public:
    explicit LocalHttpServer(QTcpServer *server = nullptr) : testhttp::LocalHttpServer(server)
    {
        route("/page", Answer{200, "<p>hello</p>", {{"X-Test", "yes"}}});
        route("/big", Answer{200, bigBody(), {}});
        route("/secret", [](const QByteArray &head) {
            if (head.contains("Authorization: Basic " + QByteArray("user:pass").toBase64()))
                return Answer{200, "welcome", {}};
            return Answer{401, "denied", {{"WWW-Authenticate", "Basic realm=\"Area\""}}};
        });
        route("/cut", Answer{200, QByteArray(1000, 'x'), {}, Answer::Cut});
        route("/hold", Answer{200, {}, {}, Answer::Silent});
    }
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
    EXPECT_EQ(second.page, QByteArray("not here"));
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
    EXPECT_EQ(testenv::readFile(file.path()), bigBody());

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
    server.answerHeld(Answer{200, "late", {}});
    // A closed socket stays closed: a later request reports nothing either.
    socket.Get(server.url(QStringLiteral("/page")));
    socket.Get(server.url(QStringLiteral("/secret")));
    ASSERT_TRUE(waitFor([&] { return server.requested.size() >= 2; }));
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
    QSslServer *tls = testhttp::UntrustedTlsServer();
    if (!tls)
        GTEST_SKIP() << "no TLS support here";
    LocalHttpServer server(tls);

    HTTPSocketZRT socket;
    Events events(socket);
    socket.Get(server.url(QStringLiteral("/page"), QStringLiteral("https")));
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_FALSE(events.names.contains(QStringLiteral("PageReceived")));
    ASSERT_TRUE(events.names.contains(QStringLiteral("Error")));
    EXPECT_EQ(events.error, static_cast<int>(QNetworkReply::SslHandshakeFailedError));
}
