/*
 * Drives HTTPSocketZRT against local servers and checks what it reports: the order of its signals,
 * the status, headers and body it hands over, the files it writes, and the error codes and reasons
 * when a request fails. LocalHttpServer serves a fixed set of pages through the shared test
 * server, while RawHttpServer sends exactly the bytes routed to a path so that malformed answers
 * can be tried. Events records every signal of one socket in arrival order; each test starts a
 * request, waits until Events shows an ending signal, then compares the record. Where one socket
 * serves a second request, a fresh Events is attached so only the later signals count.
 */
#include "core/HTTPSocketZRT.h"

#include "../update/EndlessServer.h"
#include "support/LocalHttpServer.h"
#include "support/SlowLookup.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QSslServer>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace {

using testenv::spin;
using testenv::waitFor;
using testhttp::Answer;

// Counts up in decimal with spaces until at least 300000 bytes, so the content never repeats and a
// dropped or reordered chunk would change it; the last number may carry it a few bytes past
// 300000.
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
    // The optional server lets the TLS tests serve these same pages through a QSslServer.
    explicit LocalHttpServer(QTcpServer *server = nullptr) : testhttp::LocalHttpServer(server)
    {
        route("/page", Answer{200, "<p>hello</p>", {{"X-Test", "yes"}}});
        route("/big", Answer{200, bigBody(), {}});
        // Looks for Basic credentials of user and pass in the received head; without them the 401
        // and its challenge are what make the client call onAuthenticationRequired.
        route("/secret", [](const QByteArray &head) {
            if (head.contains("Authorization: Basic " + QByteArray("user:pass").toBase64()))
                return Answer{200, "welcome", {}};
            return Answer{401, "denied", {{"WWW-Authenticate", "Basic realm=\"Area\""}}};
        });
        route("/cut", Answer{200, QByteArray(1000, 'x'), {}, Answer::Cut});
        // Left unanswered, so a test can see the connection held open and later answer it through
        // answerHeld.
        route("/hold", Answer{200, {}, {}, Answer::Silent});
    }
};

// A server that answers each request with the bytes routed to its path, just
// as they are, then closes the connection unless told to keep it open. It
// keeps the head and body of every request.
class RawHttpServer : public QObject
{
public:
    // Port 0 lets the system choose a free local port; url() reads back the one actually taken.
    RawHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        // Takes every queued connection each time, since several can be waiting when the signal
        // fires.
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    // Routes are keyed by the exact target of the request line, query included, so '/new?x=1' is
    // routed with its query. With close false the connection stays open, and the client can only
    // tell the end of the answer from its own framing.
    void route(const QByteArray &path, const QByteArray &answer, bool close = true)
    {
        m_routes.insert(path, {answer, close});
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    QList<QByteArray> heads;
    QList<QByteArray> bodies;

private:
    // Each connection gets its own buffer, shared with the lambda, because one request can arrive
    // over several readyRead signals; the socket deletes itself once the peer disconnects.
    void accept(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            // Waits first for the blank line ending the head, then for Content-Length body bytes,
            // 0 when none is stated; a head ending at index 100 with Content-Length 14 needs 100 +
            // 4 + 14 = 118 bytes buffered.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            qsizetype length = 0;
            // Names are compared lower-cased, and mid(15) skips the 15 characters of
            // 'content-length:'.
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            heads.append(head);
            bodies.append(buffer->mid(end + 4, length));
            // Clearing lets a kept-open connection take a further request, such as the GET that
            // follows a redirect.
            buffer->clear();
            // The second space-separated word of the request line is the target; a target with no
            // route gets a bare 404 and a close.
            const auto route = m_routes.value(head.split(' ').value(1), {"HTTP/1.1 404 Not Found\r\n\r\n", true});
            socket->write(route.first);
            if (route.second)
                socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QByteArray, std::pair<QByteArray, bool>> m_routes;
};

// Everything a socket reports, in order.
struct Events
{
    // status and headers hold whichever of HeadersReceived or PageReceived came last; received
    // joins every ReceiveProgress chunk, so comparing it with the final page shows no chunk was
    // lost or repeated.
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

    // What a request that ends with its page reports, in order.
    static QStringList onePage()
    {
        return {QStringLiteral("Connected"), QStringLiteral("HeadersReceived"), QStringLiteral("PageReceived")};
    }

    // Success and failure both end the wait, so waitFor returns either way and the test then
    // checks which signal came.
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
    // The header is looked up as x-TEST to show that names are matched whatever their case, and
    // after the page the socket is expected to have closed its connection.
    socket.Get(server.url(QStringLiteral("/page")));
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_EQ(events.names, Events::onePage());
    EXPECT_EQ(events.status, 200);
    EXPECT_EQ(events.page, QByteArray("<p>hello</p>"));
    EXPECT_EQ(events.received, events.page);
    EXPECT_EQ(events.headers.Value(QStringLiteral("x-TEST")), QStringLiteral("yes"));
    EXPECT_FALSE(socket.IsConnected());

    // An answer with an error status is still a page.
    Events second(socket);
    // Same socket, new recorder: second.names holds only what this request reports, and 'not here'
    // is the shared server's body for an unknown path.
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
    // Given a FolderItem, Get writes the body to that file instead of handing it over in
    // PageReceived; DownloadComplete carries the file back.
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
    // blocker is a regular file, so no path beneath it can be created; Error with
    // kDownloadFileError must be the only signal, before Connected or any headers.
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
    // The handler gets the 401's headers, fills in user and password and returns true to try
    // again; it is asked once and the retry brings the 200 page.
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

    // Wrong credentials are tried once; then the 401 page arrives.
    HTTPSocketZRT other;
    Events wrong(other);
    asked = 0;
    other.onAuthenticationRequired = [&](const InternetHeaders &, QString &user, QString &password) {
        ++asked;
        user = QStringLiteral("user");
        password = QStringLiteral("guess");
        return true;
    };
    // With wrong credentials the handler is still asked only once, so a handler that always
    // answers cannot make the socket loop.
    other.Get(server.url(QStringLiteral("/secret")));
    ASSERT_TRUE(waitFor([&] { return wrong.ended(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(wrong.names, Events::onePage());
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.page, QByteArray("denied"));
}

TEST(HTTPSocketZRTTest, AServerThatClosesMidBodyIsAnError)
{
    LocalHttpServer server;
    HTTPSocketZRT socket;
    Events events(socket);
    // A body shorter than promised must end in Error with a nonzero code, never in a short page.
    socket.Get(server.url(QStringLiteral("/cut")));
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_FALSE(events.names.contains(QStringLiteral("PageReceived")));
    ASSERT_TRUE(events.names.contains(QStringLiteral("Error")));
    EXPECT_NE(events.error, 0);

    // A download cut short leaves no file behind.
    const QString dir = testenv::makeDir(QStringLiteral("cut"));
    Events download(socket);
    // The same cut during a download must leave the folder empty: no partial file stays behind.
    socket.Get(server.url(QStringLiteral("/cut")), FolderItem(dir + QStringLiteral("/part.bin")));
    ASSERT_TRUE(waitFor([&] { return download.ended(); }));
    EXPECT_TRUE(download.names.contains(QStringLiteral("Error")));
    EXPECT_TRUE(QDir(dir).isEmpty());
}

TEST(HTTPSocketZRTTest, NoEventArrivesAfterCloseZRT)
{
    LocalHttpServer server;
    HTTPSocketZRT socket;
    // Waiting for server.held makes sure the request is open and waiting for its answer before
    // CloseZRT is called.
    socket.Get(server.url(QStringLiteral("/hold")));
    ASSERT_TRUE(waitFor([&] { return server.held.size() == 1; }));
    ASSERT_TRUE(socket.IsConnected());

    Events events(socket);
    int answers = 0;
    // Returns true and counts each call, so answers staying 0 shows no authentication was asked
    // for after the close, even for /secret.
    socket.onAuthenticationRequired = [&](const InternetHeaders &, QString &, QString &) { return ++answers > 0; };
    socket.CloseZRT();
    EXPECT_FALSE(socket.IsConnected());
    server.answerHeld(Answer{200, "late", {}});
    // A closed socket stays closed: a later request reports nothing either.
    socket.Get(server.url(QStringLiteral("/page")));
    socket.Get(server.url(QStringLiteral("/secret")));
    // Waiting until the server logs two requests, then spinning, gives any stray signal from the
    // late answer or the later requests time to arrive.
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
    // Destroying the socket while its request is held must close the TCP connection the server
    // still has open.
    socket.reset();
    EXPECT_TRUE(waitFor([&] { return server.closedConnections == 1; }));
}

TEST(HTTPSocketZRTTest, AServerWithAnUntrustedCertificateIsRefused)
{
    // UntrustedTlsServer may return null where TLS cannot be set up; the test is then skipped, not
    // failed.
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

TEST(HTTPSocketZRTTest, AnswersAreReadHoweverTheirBodyIsDelimited)
{
    // /length sends bytes past its stated five, which must not reach the page; /interim's 100
    // Continue must be skipped, its bare line feeds accepted and its folded X-Test line joined
    // with a space into 'one two'.
    RawHttpServer server;
    // An answer that ends by its length or its last chunk is complete before
    // the server closes; these servers never do.
    server.route("/length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloNOT PART OF IT", false);
    // The first chunk carries an extension, ';note=x', and a trailer follows the last one; the 5
    // and 7 bytes of the two chunks make 'hello, world'.
    server.route("/chunked",
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "5;note=x\r\nhello\r\n7\r\n, world\r\n0\r\nX-Trailer: 1\r\n\r\n",
                 false);
    // A 204 has no body even though nothing states a length and the server keeps the connection
    // open.
    server.route("/no-content", "HTTP/1.1 204 No Content\r\nX-Test: yes\r\n\r\n", false);
    // HTTP/1.0 with no length: the body runs until the server closes.
    server.route("/to-the-end", "HTTP/1.0 200 OK\r\n\r\nup to the close");
    // An interim answer first; bare line feeds and a folded header.
    server.route("/interim",
                 "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\nX-Test: one\n two\nContent-Length: 2\n\nok", false);
    server.route("/not-http", "SSH-2.0-OpenSSH\r\n\r\n");
    server.route("/bad-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n");
    server.route("/cut-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel");
    server.route("/cut-length", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhel");
    // Two Content-Length values that disagree must be refused, not resolved either way.
    server.route("/two-lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!");
    // A 70 K header line pushes the head past the 64 K this client accepts, while the connection
    // stays open.
    server.route("/huge-head", "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(70 * 1024, 'a') + "\r\n\r\nx", false);
    server.route("/silence", "", true);
    // Closed within the head, no length stated: no answer, however empty.
    server.route("/cut-in-head", "HTTP/1.1 200 OK\r\nX-Test: yes\r\n");
    // Lines libcurl itself refuses before this client sees them: a folded
    // line with no field before it, a line longer than libcurl takes, a
    // trailer that is no field.
    server.route("/folded-first", "HTTP/1.1 200 OK\r\n X-Test: yes\r\nContent-Length: 2\r\n\r\nok", false);
    server.route("/endless-line", "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(200 * 1024, 'a') + "\r\n\r\nx", false);
    server.route("/bad-trailer",
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nno field\r\n\r\n", false);
    // Status lines of other protocols on this HTTP/1.1 connection, which
    // libcurl would read as HTTP/1.1 answers.
    server.route("/http2", "HTTP/2 200\r\nContent-Length: 2\r\n\r\nok", false);
    server.route("/http3", "HTTP/3 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
    server.route("/icy", "ICY 200 OK\r\nContent-Length: 2\r\n\r\nok", false);

    struct Case
    {
        const char *path;
        int status;  // 0: the request fails
        QByteArray page;
        QString header;
        int error;
        // Left null where only the error code is checked.
        const char *reason = nullptr;
    };
    const char *const cut = "The server closed the connection before the answer was complete.";
    const char *const tooLarge = "The server's answer could not be read: its head is larger than 64 K.";
    const char *const noField = "The server's answer could not be read: a header line is no field.";
    // /huge-head and /endless-line report the same tooLarge reason, and /folded-first and
    // /bad-trailer the same noField reason, whichever side refused the line.
    const Case cases[] = {
        {"/length", 200, "hello", {}, 0},
        {"/chunked", 200, "hello, world", {}, 0},
        {"/no-content", 204, "", QStringLiteral("yes"), 0},
        {"/to-the-end", 200, "up to the close", {}, 0},
        {"/interim", 200, "ok", QStringLiteral("one two"), 0},
        {"/not-http", 0, {}, {}, QNetworkReply::ProtocolFailure},
        {"/bad-chunk", 0, {}, {}, QNetworkReply::ProtocolFailure},
        {"/cut-chunk", 0, {}, {}, QNetworkReply::RemoteHostClosedError},
        {"/cut-length", 0, {}, {}, QNetworkReply::RemoteHostClosedError},
        {"/two-lengths", 0, {}, {}, QNetworkReply::ProtocolFailure},
        {"/huge-head", 0, {}, {}, QNetworkReply::ProtocolFailure, tooLarge},
        {"/silence", 0, {}, {}, QNetworkReply::RemoteHostClosedError, cut},
        {"/cut-in-head", 0, {}, {}, QNetworkReply::RemoteHostClosedError, cut},
        {"/folded-first", 0, {}, {}, QNetworkReply::ProtocolFailure, noField},
        {"/endless-line", 0, {}, {}, QNetworkReply::ProtocolFailure, tooLarge},
        {"/bad-trailer", 0, {}, {}, QNetworkReply::ProtocolFailure, noField},
        {"/http2", 0, {}, {}, QNetworkReply::ProtocolFailure,
         "The server's answer could not be read: its status line (\"HTTP/2 200\") is not that of an HTTP/1.x answer."},
        {"/http3", 0, {}, {}, QNetworkReply::ProtocolFailure},
        {"/icy", 0, {}, {}, QNetworkReply::ProtocolFailure},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh socket per case keeps one case's state out of the next; a failure must end in
        // Error with no page, a success in exactly the onePage sequence with received equal to the
        // page.
        HTTPSocketZRT socket;
        Events events(socket);
        socket.Get(server.url(QString::fromLatin1(c.path)));
        ASSERT_TRUE(waitFor([&] { return events.ended(); }));
        if (c.status == 0) {
            EXPECT_EQ(events.names.last(), QStringLiteral("Error")) << qPrintable(events.names.join(u','));
            EXPECT_EQ(events.error, c.error);
            if (c.reason) {
                EXPECT_EQ(socket.ErrorReason().toStdString(), c.reason);
            }
            EXPECT_FALSE(events.names.contains(QStringLiteral("PageReceived")));
            continue;
        }
        EXPECT_EQ(events.names, Events::onePage());
        EXPECT_EQ(events.status, c.status);
        EXPECT_EQ(events.page, c.page);
        EXPECT_EQ(events.received, c.page);
        if (!c.header.isEmpty()) {
            EXPECT_EQ(events.headers.Value(QStringLiteral("X-Test")), c.header);
        }
        EXPECT_FALSE(socket.IsConnected());
    }
}

// The connection's time covers the name's lookup, the TCP connection and the
// TLS handshake; the reason names the one that ran out, and only a server
// that took the connection counts as reached.
TEST(HTTPSocketZRTTest, WhatRanOutOfTheConnectionsTimeIsNamed)
{
    // Lookups of kSlowName are held while held lives, and Waiting() counts them; only the
    // slow-name case should leave one more waiting, showing the socket stopped at its own limit.
    const testlookup::HeldLookups held(20000);
    testhttp::UnreachableServer unreachable;
    LocalHttpServer noHandshake;  // takes TCP, waits for a request that never comes
    struct Case
    {
        const char *what;
        QUrl url;
        const char *reason;
        bool reached;
    };
    const Case cases[] = {
        {"a lookup that does not end", QUrl(QStringLiteral("https://%1:%2/page").arg(testlookup::kSlowName).arg(unreachable.port)),
         "The server's name (slow-lookup.test) could not be looked up within 0.5 seconds.", false},
        {"no connection", QUrl(QStringLiteral("https://127.0.0.1:%1/page").arg(unreachable.port)),
         "No connection to the server was made within 0.5 seconds.", false},
        {"no TLS handshake", noHandshake.url(QStringLiteral("/page"), QStringLiteral("https")),
         "The server took the connection but did not complete the secure handshake within 0.5 seconds.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int waiting = testlookup::Waiting();
        HTTPSocketZRT socket;
        // The 500 here is what the expected reasons report as 0.5 seconds.
        socket.SetConnectTimeout(500);
        Events events(socket);
        socket.Get(c.url);
        ASSERT_TRUE(waitFor([&] { return events.ended(); }));
        // Ended at its limit, not when the lookup let go.
        EXPECT_EQ(testlookup::Waiting(), waiting + (c.url.host() == QLatin1String(testlookup::kSlowName) ? 1 : 0));
        EXPECT_EQ(events.names, QStringList{QStringLiteral("Error")});
        EXPECT_EQ(events.error, QNetworkReply::TimeoutError);
        EXPECT_EQ(socket.ErrorReason().toStdString(), c.reason);
        // Only the handshake case counts as reached, since only there was the TCP connection
        // accepted.
        EXPECT_EQ(socket.ServerReached(), c.reached);
    }
}

// A lookup that takes long (as a lost one does on a real network) never holds
// up the thread that ends its request: ending it, starting another request,
// closing the socket or deleting it returns while the lookup still runs.
TEST(HTTPSocketZRTTest, NoCallWaitsForANameLookup)
{
    const testlookup::HeldLookups held(20000);
    LocalHttpServer server;
    // The slow name with the local server's port, so once the name resolves, the request reaches
    // the real server.
    const QUrl slow(QStringLiteral("http://%1:%2/page").arg(testlookup::kSlowName).arg(server.url(QString()).port()));
    struct Case
    {
        const char *what;
        std::function<void(std::unique_ptr<HTTPSocketZRT> &)> end;
    };
    const QUrl page = server.url(QStringLiteral("/page"));
    const Case cases[] = {
        {"Disconnect", [](std::unique_ptr<HTTPSocketZRT> &socket) { socket->Disconnect(); }},
        {"another request", [&](std::unique_ptr<HTTPSocketZRT> &socket) { socket->Get(page); }},
        {"CloseZRT", [](std::unique_ptr<HTTPSocketZRT> &socket) { socket->CloseZRT(); }},
        {"deleted", [](std::unique_ptr<HTTPSocketZRT> &socket) { socket.reset(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int waiting = testlookup::Waiting();
        auto socket = std::make_unique<HTTPSocketZRT>();
        Events events(*socket);
        socket->Get(slow);
        // Makes sure the lookup has started before the request is ended.
        ASSERT_TRUE(waitFor([&] { return testlookup::Waiting() == waiting + 1; }));
        c.end(socket);
        // The call came back while the lookup was still held: it did not
        // wait for it.
        EXPECT_EQ(testlookup::Waiting(), waiting + 1);
        // Another request replaces the slow one and must deliver its own page; every other way of
        // ending must report nothing at all.
        if (qstrcmp(c.what, "another request") == 0) {
            ASSERT_TRUE(waitFor([&] { return events.ended(); }));
            EXPECT_EQ(events.names, Events::onePage());
            EXPECT_EQ(events.page, QByteArray("<p>hello</p>"));
        } else {
            spin(50);
            EXPECT_TRUE(events.names.isEmpty()) << qPrintable(events.names.join(u','));
        }
    }
    // Once looked up, the name leads to the server: the requests above waited
    // for nothing else.
    testlookup::Release();
    HTTPSocketZRT socket;
    Events events(socket);
    socket.Get(slow);
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_EQ(events.names, Events::onePage());
    // The abandoned lookups finish too once released, bringing Waiting() back to 0.
    EXPECT_TRUE(waitFor([] { return testlookup::Waiting() == 0; }));
}

TEST(HTTPSocketZRTTest, RedirectsAndFormsGoWhereTheServerSends)
{
    RawHttpServer server;
    // The relative Location 'new?x=1' must be resolved against /old, and the 301's own body
    // 'moved' must never be reported.
    server.route("/old", "HTTP/1.1 301 Moved\r\nLocation: new?x=1\r\nContent-Length: 5\r\n\r\nmoved");
    server.route("/new?x=1", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew");
    server.route("/form", "HTTP/1.1 303 See Other\r\nLocation: /thanks\r\nContent-Length: 0\r\n\r\n");
    server.route("/thanks", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nthanks");

    HTTPSocketZRT redirected;
    Events moved(redirected);
    redirected.Get(server.url(QStringLiteral("/old")));
    ASSERT_TRUE(waitFor([&] { return moved.ended(); }));
    EXPECT_EQ(moved.names, Events::onePage());
    EXPECT_EQ(moved.page, QByteArray("new"));
    EXPECT_EQ(moved.received, QByteArray("new"));  // never the redirect's own body

    // A form: its body and type are sent, the answer to a 303 is fetched.
    // A header value that would add a line of its own is not sent at all.
    server.heads.clear();
    server.bodies.clear();
    HTTPSocketZRT socket;
    socket.SetRequestHeader(QStringLiteral("X-Note"), QStringLiteral("kept"));
    // A value holding CRLF would inject a line of its own, so the whole header is expected to be
    // dropped, name and all.
    socket.SetRequestHeader(QStringLiteral("X-Bad"), QStringLiteral("a\r\nX-Injected: 1"));
    QList<std::pair<qint64, qint64>> sent;
    // Records each (done, left) pair the upload reports.
    socket.onSendProgress = [&](qint64 done, qint64 left) {
        sent.append({done, left});
        return false;
    };
    Events events(socket);
    socket.Post(server.url(QStringLiteral("/form")), "name=a&email=b");
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_EQ(events.page, QByteArray("thanks"));
    ASSERT_EQ(server.heads.size(), 2);
    EXPECT_TRUE(server.heads[0].startsWith("POST /form HTTP/1.1\r\n")) << server.heads[0].constData();
    EXPECT_TRUE(server.heads[0].contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    EXPECT_TRUE(server.heads[0].contains("\r\nX-Note: kept\r\n"));
    EXPECT_FALSE(server.heads[0].contains("X-Injected"));
    EXPECT_FALSE(server.heads[0].contains("X-Bad"));
    EXPECT_EQ(server.bodies[0], QByteArray("name=a&email=b"));
    EXPECT_TRUE(server.heads[1].startsWith("GET /thanks HTTP/1.1\r\n")) << server.heads[1].constData();
    EXPECT_TRUE(server.bodies[1].isEmpty());
    ASSERT_FALSE(sent.isEmpty());
    // The last report shows all 14 bytes of 'name=a&email=b' done and none left.
    EXPECT_EQ(sent.last(), (std::pair<qint64, qint64>(14, 0)));

    // Never from a secure address to a plain one.
    QSslServer *tls = testhttp::TrustedTlsServer();
    ASSERT_NE(tls, nullptr) << "openssl is needed to make a test certificate";
    LocalHttpServer secure(tls);
    LocalHttpServer plain;
    // A 302 from the HTTPS server to the plain one must fail with InsecureRedirectError before the
    // plain server is ever asked.
    secure.route("/down", Answer::redirect(302, plain.address(QStringLiteral("/page")).toLatin1()));
    HTTPSocketZRT guarded;
    Events refused(guarded);
    guarded.Get(secure.url(QStringLiteral("/down"), QStringLiteral("https")));
    ASSERT_TRUE(waitFor([&] { return refused.ended(); }));
    EXPECT_EQ(refused.names.last(), QStringLiteral("Error"));
    EXPECT_EQ(refused.error, static_cast<int>(QNetworkReply::InsecureRedirectError));
    EXPECT_TRUE(plain.requested.isEmpty());
}

TEST(HTTPSocketZRTTest, APageHeldInMemoryIsBounded)
{
    // Each server would go on far past the memory bound below, should the
    // client hold its body.
    constexpr qint64 kOwnLimit = qint64(256) * 1024 * 1024;
    // login answers 401 with a challenge and endless answers 200, both streaming a body that never
    // ends on its own before kOwnLimit.
    updatetest::EndlessServer login(kOwnLimit);
    login.answerWith("401 Unauthorized", {{"WWW-Authenticate", "Basic realm=\"reports\""}});
    updatetest::EndlessServer endless(kOwnLimit);
    LocalHttpServer server;
    // One byte over the bound with its length stated, against exactly the bound, which must still
    // arrive whole.
    server.route("/stated", Answer{200, QByteArray(HTTPSocketZRT::kDefaultMaxPageBytes + 1, 's'), {}});
    server.route("/exact", Answer{200, QByteArray(HTTPSocketZRT::kDefaultMaxPageBytes, 'e'), {}});
    // Tracks the process's peak memory, so the rise checked at the end covers every case.
    const updatetest::PeakMemory memory;

    struct Case
    {
        const char *what;
        QUrl url;
        bool fits;
    };
    const Case cases[] = {
        {"a 401 answer without end", QUrl(login.address(QStringLiteral("/autocrashreporter.php"))), false},
        {"an answer without end", QUrl(endless.address(QStringLiteral("/autocrashreporter.php"))), false},
        {"a stated length past the bound", server.url(QStringLiteral("/stated")), false},
        {"exactly the bound", server.url(QStringLiteral("/exact")), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HTTPSocketZRT socket;
        Events events(socket);
        socket.Get(c.url);
        // Allows two minutes, since the endless answers are read until the bound is hit.
        ASSERT_TRUE(waitFor([&] { return events.ended(); }, 120000));
        // At most 64 K may be received past the bound before the socket gives up.
        EXPECT_LE(events.received.size(), HTTPSocketZRT::kDefaultMaxPageBytes + 64 * 1024);
        if (c.fits) {
            EXPECT_EQ(events.names.last(), QStringLiteral("PageReceived"));
            EXPECT_EQ(events.page.size(), HTTPSocketZRT::kDefaultMaxPageBytes);
            continue;
        }
        EXPECT_EQ(events.names.last(), QStringLiteral("Error")) << qPrintable(events.names.join(u','));
        EXPECT_EQ(events.error, HTTPSocketZRT::kTooLarge);
        EXPECT_FALSE(socket.IsConnected());
    }
    EXPECT_LT(memory.rise(), 200 * 1024 * 1024);
    // The client itself must close both endless connections, and neither server may reach its own
    // limit.
    EXPECT_TRUE(waitFor([&] { return login.closedByClient == 1 && endless.closedByClient == 1; }));
    EXPECT_EQ(login.stoppedByItself + endless.stoppedByItself, 0);
}

TEST(HTTPSocketZRTTest, APageWhoseLastBytesPassItsBoundIsNeverComplete)
{
    // A fast server's bytes past the room kept for dispatch are held back
    // by libcurl and come only once that room is free; the bounds below
    // fall on them, wherever the reads of the connection happen to split.
    RawHttpServer server;
    constexpr qint64 kFrom = 250 * 1024;
    constexpr qint64 kTo = 330 * 1024;
    constexpr qint64 kStep = 2 * 1024;
    // 41 bounds from 250 K to 330 K in 2 K steps, each with a body one byte longer and no length
    // stated, so only the bytes read before the close show it is too large.
    for (qint64 bound = kFrom; bound <= kTo; bound += kStep)
        server.route("/over" + QByteArray::number(bound), "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(bound + 1, 'o'));
    for (qint64 bound = kFrom; bound <= kTo; bound += kStep) {
        SCOPED_TRACE(bound);
        HTTPSocketZRT socket;
        // Each socket gets a bound one byte below its page.
        socket.SetMaxPageBytes(bound);
        Events events(socket);
        socket.Get(server.url(QStringLiteral("/over%1").arg(bound)));
        ASSERT_TRUE(waitFor([&] { return events.ended(); }));
        ASSERT_EQ(events.names.last(), QStringLiteral("Error"))
            << qPrintable(events.names.join(u',')) << " with a page of " << events.page.size();
        EXPECT_EQ(events.error, HTTPSocketZRT::kTooLarge);
    }
}

TEST(HTTPSocketZRTTest, AHandlerThatRunsANestedEventLoopLosesNothing)
{
    // A handler that shows a box for a while, the first time it is called:
    // meanwhile the server goes on sending, and the transfer goes on only as
    // far as the client has room.
    LocalHttpServer server;
    QByteArray body;
    for (int i = 0; body.size() < 4 * 1024 * 1024; ++i)
        body += QByteArray::number(i) + ',';
    server.route("/long", Answer{200, body, {}});
    HTTPSocketZRT socket;
    // With 0 here the 4 MiB page is expected to arrive whole.
    socket.SetMaxPageBytes(0);
    Events events(socket);
    int nested = 0;
    // Spins an event loop for 300 ms the first time only, while the server keeps sending.
    QObject::connect(&socket, &HTTPSocketZRT::ReceiveProgress, [&](qint64, qint64, const QByteArray &) {
        if (nested++ == 0)
            spin(300);
    });
    socket.Get(server.url(QStringLiteral("/long")));
    ASSERT_TRUE(waitFor([&] { return events.ended(); }));
    EXPECT_EQ(events.names, Events::onePage());
    EXPECT_EQ(events.page.size(), body.size());
    // Page and received must both equal the body byte for byte: nothing is lost or doubled by the
    // nested loop.
    EXPECT_TRUE(events.page == body);
    EXPECT_TRUE(events.received == body);
}
