#include "update/TimeOutSocket.h"

#include "EndlessServer.h"
#include "support/LocalHttpServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkReply>

using testhttp::Answer;
using testhttp::LocalHttpServer;
using testhttp::UnreachableServer;
using testenv::waitFor;

namespace {

// Everything a socket reports, in order.
struct Events
{
    // Milestone signals only, in arrival order; ReceiveProgress is not listed here, so trail()
    // reads like "Connected,HeadersReceived,PageReceived".
    QStringList names;
    // Written by HeadersReceived and again by PageReceived or DownloadComplete, so it holds the
    // status of the last of these.
    int status = 0;
    int error = 0;
    QString url;
    QByteArray page;
    // Every data chunk of ReceiveProgress appended; tests compare it with the expected body to see
    // that no redirect or error page was passed on as body.
    QByteArray received;

    // The connections have no context object, so they last as long as the socket; each test
    // declares its Events right after its socket, in the same scope.
    explicit Events(TimeOutSocket &socket)
    {
        QObject::connect(&socket, &TimeOutSocket::Connected, [this] { names << QStringLiteral("Connected"); });
        QObject::connect(&socket, &TimeOutSocket::TimedOut, [this] { names << QStringLiteral("TimedOut"); });
        QObject::connect(&socket, &TimeOutSocket::HeadersReceived, [this](const InternetHeaders &, int code) {
            names << QStringLiteral("HeadersReceived");
            status = code;
        });
        QObject::connect(&socket, &TimeOutSocket::ReceiveProgress,
                         [this](qint64, qint64, const QByteArray &data) { received += data; });
        QObject::connect(&socket, &TimeOutSocket::PageReceived,
                         [this](const QString &u, int code, const InternetHeaders &, const QByteArray &content) {
                             names << QStringLiteral("PageReceived");
                             url = u;
                             status = code;
                             page = content;
                         });
        QObject::connect(&socket, &TimeOutSocket::DownloadComplete,
                         [this](const QString &u, int code, const InternetHeaders &, const FolderItem &) {
                             names << QStringLiteral("DownloadComplete");
                             url = u;
                             status = code;
                         });
        QObject::connect(&socket, &TimeOutSocket::Error, [this](int code) {
            names << QStringLiteral("Error");
            error = code;
        });
    }

    // The outcome signals; a request should end with exactly one, so tests wait for a count above
    // zero and then expect exactly one after a short spin.
    int ends() const
    {
        return static_cast<int>(names.count(QStringLiteral("PageReceived")) + names.count(QStringLiteral("DownloadComplete"))
                                + names.count(QStringLiteral("Error")) + names.count(QStringLiteral("TimedOut")));
    }
    // Joined for failure messages, so an unexpected order of signals shows in the test output.
    QString trail() const { return names.join(QLatin1Char(',')); }
};

}  // namespace

// A mixed chain of relative, absolute and cross-folder redirects is followed, and a chain one hop
// too long, a loop, a missing Location and a change of scheme all end in kRedirectError.
TEST(TimeOutSocketTest, RedirectChainsAreFollowedWithinLimits)
{
    LocalHttpServer server;
    server.route("/final", Answer{200, "the answer", {}, Answer::Complete});
    // Relative addresses resolve against the hop that sent them.
    server.route("/a/one", Answer::redirect(301, "two"));
    server.route("/a/two", Answer::redirect(302, "../b/three?x=1"));
    server.route("/b/three?x=1", Answer::redirect(303, "/c/four"));
    // An absolute address on the same server, so absolute and relative targets are both covered.
    server.route("/c/four", Answer::redirect(307, server.address(QStringLiteral("/c/five")).toLatin1()));
    server.route("/c/five", Answer::redirect(308, "/final"));
    // Exactly the limit of hops, and one more.
    for (int i = 0; i < TimeOutSocket::kMaxRedirects; ++i)
        server.route("/ten" + QByteArray::number(i),
                     Answer::redirect(302, i + 1 < TimeOutSocket::kMaxRedirects ? "/ten" + QByteArray::number(i + 1)
                                                                                 : QByteArray("/final")));
    // One hop in front of the ten-hop chain: the socket requests /eleven and /ten0 to /ten9, 11
    // paths, and must stop before /final.
    server.route("/eleven", Answer::redirect(302, "/ten0"));
    // A loop ends after the same 11 requests as the over-long chain, so the hop count alone stops
    // it.
    server.route("/loop", Answer::redirect(302, "/loop"));
    // A 302 without Location: one request, then a redirect error.
    server.route("/nowhere", Answer{302, "no location", {}, Answer::Complete});
    // A redirect to another scheme is refused without any second request, as the expected count of
    // 1 shows.
    server.route("/tofile", Answer::redirect(302, "file:///etc/passwd"));
    server.route("/toftp", Answer::redirect(301, "ftp://127.0.0.1/x"));

    struct Case
    {
        const char *path;
        bool succeeds;
        // Every path the server saw, each hop counted.
        qsizetype requests;
    };
    const Case cases[] = {
        {"/a/one", true, 6},
        {"/ten0", true, 11},
        {"/eleven", false, 11},
        {"/loop", false, 11},
        {"/nowhere", false, 1},
        {"/tofile", false, 1},
        {"/toftp", false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The server is shared by all cases, so its record is cleared to count one case at a time.
        server.requested.clear();
        TimeOutSocket socket;
        Events events(socket);
        // The last argument is the connect time-out in milliseconds.
        socket.Get(server.address(QString::fromLatin1(c.path)), FolderItem(), 5000);
        ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
        // 50 ms more so that a second, wrong outcome signal would still be counted below.
        testenv::spin(50);
        EXPECT_EQ(events.ends(), 1) << qPrintable(events.trail());
        EXPECT_EQ(server.requested.size(), c.requests);
        // Only the mixed chain checks the full order of hops; the others check counts.
        if (qstrcmp(c.path, "/a/one") == 0) {
            EXPECT_EQ(server.requested,
                      QList<QByteArray>({"/a/one", "/a/two", "/b/three?x=1", "/c/four", "/c/five", "/final"}));
        }
        if (c.succeeds) {
            EXPECT_EQ(events.names.last(), QStringLiteral("PageReceived")) << qPrintable(events.trail());
            EXPECT_EQ(events.page, QByteArray("the answer"));
            // Only the final answer's body reaches the holder.
            EXPECT_EQ(events.received, QByteArray("the answer"));
            EXPECT_EQ(events.status, 200);
            // The reported address is the final hop, not the address given to Get.
            EXPECT_EQ(QUrl(events.url).path(), QStringLiteral("/final"));
            // One Connected for the whole chain, not one per hop.
            EXPECT_EQ(events.names.count(QStringLiteral("Connected")), 1);
        } else {
            EXPECT_EQ(events.names.last(), QStringLiteral("Error")) << qPrintable(events.trail());
            EXPECT_EQ(events.error, TimeOutSocket::kRedirectError);
            EXPECT_FALSE(socket.ErrorReason().isEmpty());
            // The "moved" bodies of the redirect answers never come out as progress.
            EXPECT_FALSE(events.received.contains("moved"));
        }
    }
}

TEST(TimeOutSocketTest, ASecureRequestIsNeverRedirectedToPlainHttp)
{
    QSslServer *tls = testhttp::TrustedTlsServer();
    // TrustedTlsServer gives null without openssl or TLS support, so the test stops here rather
    // than failing later.
    ASSERT_NE(tls, nullptr) << "openssl is needed to make a test certificate";
    LocalHttpServer secure(tls);
    LocalHttpServer plain;
    plain.route("/final", Answer{200, "plain", {}, Answer::Complete});
    secure.route("/final", Answer{200, "secure", {}, Answer::Complete});
    // An absolute http address on a second, plain server.
    secure.route("/down", Answer::redirect(302, plain.address(QStringLiteral("/final")).toLatin1()));
    // A relative target keeps the https scheme and the same server.
    secure.route("/across", Answer::redirect(301, "/final"));

    {
        // https to https is followed.
        TimeOutSocket socket;
        Events events(socket);
        socket.Get(secure.address(QStringLiteral("/across"), QStringLiteral("https")), FolderItem(), 10000);
        ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
        ASSERT_EQ(events.names.last(), QStringLiteral("PageReceived")) << qPrintable(events.trail()) << " "
                                                                       << qPrintable(socket.ErrorReason());
        EXPECT_EQ(events.page, QByteArray("secure"));
    }
    TimeOutSocket socket;
    Events events(socket);
    socket.Get(secure.address(QStringLiteral("/down"), QStringLiteral("https")), FolderItem(), 10000);
    ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
    // Time for a request to reach the plain server had the socket followed, before checking that
    // it did not.
    testenv::spin(100);
    EXPECT_EQ(events.names.last(), QStringLiteral("Error")) << qPrintable(events.trail());
    EXPECT_EQ(events.error, TimeOutSocket::kRedirectError);
    // The plain server was never contacted: the downgrade is refused before the hop, not after.
    EXPECT_TRUE(plain.requested.isEmpty());
}

// Error statuses, refused connections and unusable addresses each end in one Error, into memory
// and into a file, with no body passed on and no file left.
TEST(TimeOutSocketTest, ErrorStatusesAndTransportFailuresAreFailures)
{
    LocalHttpServer server;
    server.route("/gone", Answer{404, "not found page", {}, Answer::Complete});
    server.route("/broken", Answer{500, "server error page", {}, Answer::Complete});
    // Even with a login challenge, a 401 is a plain status failure.
    server.route("/locked", Answer{401, "denied", {{"WWW-Authenticate", "Basic realm=\"x\""}}, Answer::Complete});
    // A 304 with an empty body carries no Location, so it is a status error too, not a redirect.
    server.route("/unchanged", Answer{304, "", {}, Answer::Complete});
    // After a redirect the error status of the last hop is reported, here 404.
    server.route("/moved-to-gone", Answer::redirect(302, "/gone"));
    const QString dir = testenv::makeDir(QStringLiteral("downloads"));

    struct Case
    {
        QString address;
        int error;
        int status;
    };
    const Case cases[] = {
        {server.address(QStringLiteral("/gone")), TimeOutSocket::kHTTPStatusError, 404},
        {server.address(QStringLiteral("/broken")), TimeOutSocket::kHTTPStatusError, 500},
        {server.address(QStringLiteral("/locked")), TimeOutSocket::kHTTPStatusError, 401},
        {server.address(QStringLiteral("/unchanged")), TimeOutSocket::kHTTPStatusError, 304},
        {server.address(QStringLiteral("/moved-to-gone")), TimeOutSocket::kHTTPStatusError, 404},
        {QStringLiteral("http://127.0.0.1:%1/x").arg(testhttp::ClosedPort()), QNetworkReply::ConnectionRefusedError, 0},
        {QStringLiteral("file:///etc/hostname"), TimeOutSocket::kUnsupportedAddress, 0},
        {QStringLiteral("not an address"), TimeOutSocket::kUnsupportedAddress, 0},
    };
    for (const Case &c : cases) {
        for (const bool intoFile : {false, true}) {
            SCOPED_TRACE(qPrintable(c.address + (intoFile ? QStringLiteral(" into a file") : QString())));
            // A default FolderItem means the answer goes into memory and ends with PageReceived.
            const FolderItem file = intoFile ? FolderItem(dir + QStringLiteral("/update.zip")) : FolderItem();
            TimeOutSocket socket;
            Events events(socket);
            socket.Get(c.address, file, 5000);
            // Outcomes come as events, never from within Get.
            EXPECT_EQ(events.ends(), 0);
            ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
            testenv::spin(50);
            EXPECT_EQ(events.trail().endsWith(QStringLiteral("Error")), true) << qPrintable(events.trail());
            EXPECT_EQ(events.ends(), 1) << qPrintable(events.trail());
            EXPECT_EQ(events.error, c.error);
            // The status of the last answer, or 0 when no answer head arrived.
            EXPECT_EQ(socket.HTTPStatus(), c.status);
            EXPECT_FALSE(socket.ErrorReason().isEmpty());
            // An error page is never taken for the download.
            EXPECT_TRUE(events.received.isEmpty());
            EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }
}

// A 302 to a body of about 200 KB ends in DownloadComplete with the whole body in the target file.
TEST(TimeOutSocketTest, ADownloadFollowsRedirectsIntoItsFile)
{
    LocalHttpServer server;
    QByteArray body;
    // Decimal numbers with commas until at least 200000 bytes, so every stretch differs and a
    // repeated or lost piece would show in the comparison.
    for (int i = 0; body.size() < 200000; ++i)
        body += QByteArray::number(i) + ',';
    server.route("/latest.zip", Answer::redirect(302, "/files/release-2.zip"));
    server.route("/files/release-2.zip", Answer{200, body, {}, Answer::Complete});
    const QString dir = testenv::makeDir(QStringLiteral("downloads"));
    const FolderItem file(dir + QStringLiteral("/Trevalon Download.zip"));

    TimeOutSocket socket;
    Events events(socket);
    socket.Get(server.address(QStringLiteral("/latest.zip")), file, 5000);
    ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
    // Into a file, success is DownloadComplete, not PageReceived.
    ASSERT_EQ(events.names.last(), QStringLiteral("DownloadComplete")) << qPrintable(events.trail());
    EXPECT_EQ(events.status, 200);
    EXPECT_EQ(testenv::readFile(file.path()), body);
    // Progress carries the body bytes also when they go into a file.
    EXPECT_EQ(events.received, body);
}

// The connect time-out ends only a connection that is not made; a second Get cancels the first's
// time-out, and once connected an unanswered request ends by inactivity instead.
TEST(TimeOutSocketTest, TheConnectTimeOutGuardsOnlyTheConnection)
{
    {
        // No connection: TimedOut, and nothing else.
        UnreachableServer unreachable;
        TimeOutSocket socket;
        Events events(socket);
        // A 500 ms time-out against the full accept queue, where the connection is never made.
        socket.Get(QStringLiteral("http://127.0.0.1:%1/feed").arg(unreachable.port), FolderItem(), 500);
        ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
        // 300 ms more, so a late Error or Connected after TimedOut would be seen.
        testenv::spin(300);
        EXPECT_EQ(events.names, QStringList{QStringLiteral("TimedOut")});
        EXPECT_FALSE(socket.IsConnected());
    }
    {
        // A second Get replaces the first one's time-out.
        UnreachableServer unreachable;
        LocalHttpServer server;
        server.route("/page", Answer{200, "here", {}, Answer::Complete});
        TimeOutSocket socket;
        Events events(socket);
        // This Get's 300 ms time-out is replaced by the next Get before the event loop runs.
        socket.Get(QStringLiteral("http://127.0.0.1:%1/feed").arg(unreachable.port), FolderItem(), 300);
        socket.Get(server.address(QStringLiteral("/page")), FolderItem(), 10000);
        ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
        // Past the first Get's 300 ms, so a left-over TimedOut would show in the trail.
        testenv::spin(600);
        EXPECT_EQ(events.trail(), QStringLiteral("Connected,HeadersReceived,PageReceived"));
    }
    // Connected, but the server never answers: the time-out is gone, and the
    // inactivity time-out ends the request instead.
    LocalHttpServer server;
    // The request is read and never answered, so the connection stands but no byte comes.
    server.route("/silent", Answer{200, "", {}, Answer::Silent});
    TimeOutSocket socket;
    // Without a byte for 1.5 s after connecting, the request ends as kStalled; the trail shows no
    // TimedOut.
    socket.SetInactivityTimeout(1500);
    Events events(socket);
    socket.Get(server.address(QStringLiteral("/silent")), FolderItem(), 10000);
    ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
    EXPECT_EQ(events.trail(), QStringLiteral("Connected,Error"));
    EXPECT_EQ(events.error, TimeOutSocket::kStalled);
}

TEST(TimeOutSocketTest, AStalledTransferEndsAndLeavesNoFile)
{
    LocalHttpServer server;
    // Headers and 50000 of the 100000 bytes, then nothing, with the connection left open.
    server.route("/stall.zip", Answer{200, QByteArray(100000, 'z'), {}, Answer::Stall});
    const QString dir = testenv::makeDir(QStringLiteral("downloads"));
    for (const bool intoFile : {false, true}) {
        SCOPED_TRACE(intoFile ? "into a file" : "into memory");
        TimeOutSocket socket;
        socket.SetInactivityTimeout(2000);
        Events events(socket);
        socket.Get(server.address(QStringLiteral("/stall.zip")),
                   intoFile ? FolderItem(dir + QStringLiteral("/stall.zip")) : FolderItem(), 5000);
        ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
        EXPECT_EQ(events.names.last(), QStringLiteral("Error")) << qPrintable(events.trail());
        EXPECT_EQ(events.error, TimeOutSocket::kStalled);
        // Part of the body did arrive, so this is a stall in mid-body, not before it.
        EXPECT_FALSE(events.received.isEmpty());  // it was under way
        // The partial file has been removed.
        EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

// A size limit stops an endless answer and an answer whose stated length is too large, and lets
// through an answer of exactly the limit.
TEST(TimeOutSocketTest, AnAnswerPastTheSizeLimitEndsAndLeavesNoFile)
{
    // 307200 bytes; ErrorReason states it as "300 K allowed".
    constexpr qint64 kLimit = 300 * 1024;
    // The server would go on far longer than the client's limit.
    updatetest::EndlessServer endless(64 * 1024 * 1024);
    LocalHttpServer server;
    // A stated Content-Length one byte past the limit.
    server.route("/big.zip", Answer{200, QByteArray(kLimit + 1, 'b'), {}, Answer::Complete});
    // Exactly the limit succeeds: the limit is inclusive.
    server.route("/exact.zip", Answer{200, QByteArray(kLimit, 'e'), {}, Answer::Complete});
    const QString dir = testenv::makeDir(QStringLiteral("downloads"));

    struct Case
    {
        const char *what;
        QString address;
        bool succeeds;
    };
    const Case cases[] = {
        {"an endless answer", endless.address(QStringLiteral("/feed")), false},
        {"a stated length past the limit", server.address(QStringLiteral("/big.zip")), false},
        {"exactly the limit", server.address(QStringLiteral("/exact.zip")), true},
    };
    for (const Case &c : cases) {
        for (const bool intoFile : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (intoFile ? " into a file" : " into memory"));
            const FolderItem file = intoFile ? FolderItem(dir + QStringLiteral("/update.zip")) : FolderItem();
            TimeOutSocket socket;
            socket.SetMaxBytes(kLimit);
            Events events(socket);
            socket.Get(c.address, file, 5000);
            ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }, 30000));
            testenv::spin(50);
            EXPECT_EQ(events.ends(), 1) << qPrintable(events.trail());
            // Even a refused answer never passes on more than the limit as progress.
            EXPECT_LE(events.received.size(), kLimit);
            if (c.succeeds) {
                EXPECT_EQ(events.names.last(), QLatin1String(intoFile ? "DownloadComplete" : "PageReceived"));
                EXPECT_EQ((intoFile ? testenv::readFile(file.path()) : events.page).size(), kLimit);
                // Removed so that the following cases' empty-folder checks hold.
                if (intoFile)
                    QFile::remove(file.path());
                continue;
            }
            EXPECT_EQ(events.names.last(), QStringLiteral("Error")) << qPrintable(events.trail());
            EXPECT_EQ(events.error, TimeOutSocket::kTooLarge);
            EXPECT_TRUE(socket.ErrorReason().contains(QStringLiteral("300 K allowed")))
                << qPrintable(socket.ErrorReason());
            EXPECT_TRUE(events.page.isEmpty());
            EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }
    // The client ended every endless answer soon after its limit: the server
    // never reached its own.
    ASSERT_TRUE(waitFor([&] { return endless.closedByClient == 2; }));
    // Both connections to the endless server, into memory and into a file, were closed by the
    // client before the server's 64 MiB.
    EXPECT_EQ(endless.stoppedByItself, 0);
    // Under 32 MiB for both together, far below the 128 MiB the server would have sent on its own.
    EXPECT_LT(endless.sent, 2 * 16 * 1024 * 1024);
}

// A 401 or 407 ends at its head even though the body never ends; no byte of it is kept and memory
// stays low.
TEST(TimeOutSocketTest, AnAnswerThatAsksForALoginEndsAtItsHeadAndKeepsNoBody)
{
    // Each server would go on far past the memory bound below, should the
    // client hold its body.
    constexpr qint64 kOwnLimit = qint64(512) * 1024 * 1024;
    updatetest::EndlessServer login(kOwnLimit);
    login.answerWith("401 Unauthorized", {{"WWW-Authenticate", "Basic realm=\"updates\""}});
    // The program names no proxy, so a 407 can only come from the server's
    // side; it is refused the same way.
    updatetest::EndlessServer proxyLogin(kOwnLimit);
    proxyLogin.answerWith("407 Proxy Authentication Required", {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
    const QString dir = testenv::makeDir(QStringLiteral("downloads"));
    // Made before any request, so its peak counts only what these requests add.
    const updatetest::PeakMemory memory;

    struct Case
    {
        updatetest::EndlessServer *server;
        int status;
        const char *reason;
    };
    const Case cases[] = {
        {&login, 401, "The server refused access: it asked for a login (status 401)."},
        {&proxyLogin, 407, "The server refused access: a proxy asked for a login (status 407)."},
    };
    for (const Case &c : cases) {
        for (const bool intoFile : {false, true}) {
            SCOPED_TRACE(std::to_string(c.status) + (intoFile ? " into a file" : " into memory"));
            TimeOutSocket socket;
            // 1 MiB, so holding even a small part of the endless body would break the size limit
            // as well.
            socket.SetMaxBytes(1024 * 1024);
            Events events(socket);
            socket.Get(c.server->address(QStringLiteral("/pads/trevalonPAD.plist")),
                       intoFile ? FolderItem(dir + QStringLiteral("/update.zip")) : FolderItem(), 5000);
            ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }, 120000));
            // No HeadersReceived: the login answer fails at its head, before any header signal
            // reaches the holder.
            EXPECT_EQ(events.trail(), QStringLiteral("Connected,Error"));
            EXPECT_EQ(events.error, TimeOutSocket::kHTTPStatusError);
            EXPECT_EQ(socket.HTTPStatus(), c.status);
            EXPECT_EQ(socket.ErrorReason().toStdString(), c.reason);
            EXPECT_TRUE(events.received.isEmpty());
            EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }
    // A peak rise under 200 MiB, while each server would send 512 MiB per connection.
    EXPECT_LT(memory.rise(), 200 * 1024 * 1024);
    // The client ended both connections of each server itself, long before
    // the servers' own limit.
    EXPECT_TRUE(waitFor([&] { return login.closedByClient == 2 && proxyLogin.closedByClient == 2; }));
    EXPECT_EQ(login.stoppedByItself + proxyLogin.stoppedByItself, 0);
    // Together under 64 MiB across the four connections.
    EXPECT_LT(login.sent + proxyLogin.sent, 64 * 1024 * 1024);
}

// Answers whose framing cannot be read, or that end early, are failures with a reason naming the
// cause; none is taken as a complete body.
TEST(TimeOutSocketTest, AnAnswerThatIsNotReadAsHttpSaysIsNeverComplete)
{
    LocalHttpServer server;
    // A chunked body "hello" with its closing zero chunk.
    const QByteArray chunks = "5\r\nhello\r\n0\r\n\r\n";
    // Delimited by the close, but cut by a reset.
    server.route("/reset", Answer{200, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npartial body", {},
                                  Answer::RawHeld});
    // Codings nobody decodes here: their bytes are no body.
    server.route("/gzip-chunked",
                 Answer{200, "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nConnection: close\r\n\r\n" + chunks,
                        {}, Answer::Raw});
    // Chunked is not the last coding here, so the body's framing cannot be read.
    server.route("/chunked-identity",
                 Answer{200,
                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, identity\r\nConnection: close\r\n\r\n" + chunks,
                        {}, Answer::Raw});
    // A coding folded onto a second line: libcurl frames by the first, empty one.
    server.route("/folded-coding",
                 Answer{200, "HTTP/1.1 200 OK\r\nTransfer-Encoding:\r\n chunked\r\nConnection: close\r\n\r\n" + chunks,
                        {}, Answer::Raw});
    // A blank before the colon: no field name, so no length to frame by.
    server.route("/blank-before-colon",
                 Answer{200, "HTTP/1.1 200 OK\r\nContent-Length : 3000\r\nConnection: close\r\n\r\n"
                                 + QByteArray(4000, 'b'),
                        {}, Answer::Raw});
    // Closed within the head, with no length stated: no empty answer.
    server.route("/cut-in-head", Answer{200, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", {}, Answer::Raw});
    // Each case checks this folder is still empty, so a partly written file would show.
    const QString dir = testenv::makeDir(QStringLiteral("downloads"));

    struct Case
    {
        const char *path;
        int error;
        const char *reason;
    };
    const Case cases[] = {
        {"/reset", QNetworkReply::RemoteHostClosedError, "The connection was reset before the answer was complete."},
        {"/gzip-chunked", QNetworkReply::ProtocolFailure,
         "The server's answer could not be read: it is sent in the transfer coding \"gzip, chunked\", which this "
         "program does not decode."},
        {"/chunked-identity", QNetworkReply::ProtocolFailure,
         "The server's answer could not be read: it is sent in the transfer coding \"chunked, identity\", which "
         "this program does not decode."},
        {"/blank-before-colon", QNetworkReply::ProtocolFailure,
         "The server's answer could not be read: a header line is no field (\"Content-Length : 3000\")."},
        {"/folded-coding", QNetworkReply::ProtocolFailure,
         "The server's answer could not be read: its Transfer-Encoding field goes on over more than one line."},
        {"/cut-in-head", QNetworkReply::RemoteHostClosedError,
         "The server closed the connection before the answer was complete."},
    };
    for (const Case &c : cases) {
        for (const bool intoFile : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (intoFile ? " into a file" : " into memory"));
            TimeOutSocket socket;
            Events events(socket);
            socket.Get(server.address(QString::fromLatin1(c.path)),
                       intoFile ? FolderItem(dir + QStringLiteral("/update.zip")) : FolderItem(), 5000);
            // The held answer is reset only once some body has arrived, so the failure happens
            // mid-body.
            if (qstrcmp(c.path, "/reset") == 0) {
                // The reset comes once part of the body is in.
                ASSERT_TRUE(waitFor([&] { return !events.received.isEmpty() || events.ends() > 0; }));
                server.resetHeld();
            }
            ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
            testenv::spin(50);
            EXPECT_EQ(events.ends(), 1) << qPrintable(events.trail());
            EXPECT_EQ(events.names.last(), QStringLiteral("Error")) << qPrintable(events.trail());
            // Transport and framing failures use QNetworkReply's codes, not TimeOutSocket's own.
            EXPECT_EQ(events.error, c.error);
            EXPECT_EQ(socket.ErrorReason().toStdString(), c.reason);
            EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
    }
}

// A head dripped in small pieces counts as activity, so it does not trip the inactivity time-out.
TEST(TimeOutSocketTest, BytesOfAHeadThatArrivesSlowlyKeepTheTransferAlive)
{
    // Every gap is far shorter than the inactivity limit, the whole head far
    // longer.
    LocalHttpServer server;
    Answer slow{200, "the answer", {{"X-Padding", QByteArray(60, 'p')}}, Answer::DripHead};
    // Gaps of 20 ms against the 1000 ms inactivity limit set below.
    slow.dripMs = 20;
    server.route("/slow-head", slow);
    TimeOutSocket socket;
    socket.SetInactivityTimeout(1000);
    Events events(socket);
    socket.Get(server.address(QStringLiteral("/slow-head")), FolderItem(), 5000);
    ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
    // No Error: the slow head counted as activity throughout.
    EXPECT_EQ(events.trail(), QStringLiteral("Connected,HeadersReceived,PageReceived")) << qPrintable(socket.ErrorReason());
    EXPECT_EQ(events.page, QByteArray("the answer"));
}

// The rate check on an answer that states no length: its size limit says
// nothing of how much is still to come, so an answer that moves along goes
// on, and only a crawl is stopped.
TEST(TimeOutSocketTest, AnAnswerOfUnknownLengthIsStoppedOnlyWhenItCrawls)
{
    LocalHttpServer server;
    // About 10 K a second for three seconds: at that rate the 512 MiB limit
    // would take most of a day, yet this answer is done in seconds.
    Answer steady{200, QByteArray(30 * 1024, 's'), {}, Answer::DripBody};
    steady.dripMs = 20;
    steady.dripBytes = 200;
    // No Content-Length, so the size limit cannot tell how much is still to come.
    steady.statesLength = false;
    server.route("/steady.zip", steady);
    // The same unstated length, but 1 MiB dripped with the default amount per step, and each case
    // checks it is stopped as kTooSlow.
    Answer crawl{200, QByteArray(1024 * 1024, 'c'), {}, Answer::DripBody};
    crawl.dripMs = 20;
    crawl.statesLength = false;
    server.route("/crawl.zip", crawl);
    const QString dir = testenv::makeDir(QStringLiteral("downloads"));

    struct Case
    {
        const char *path;
        bool finishes;
    };
    for (const Case &c : {Case{"/steady.zip", true}, Case{"/crawl.zip", false}}) {
        SCOPED_TRACE(c.path);
        const FolderItem file(dir + QStringLiteral("/update.zip"));
        TimeOutSocket socket;
        socket.SetMaxBytes(512LL * 1024 * 1024);
        // The first argument is the window in milliseconds, as windowMs names it below; the second
        // is 2 hours, 7200000 ms.
        socket.SetRateCheck(1000, 2LL * 60 * 60 * 1000);
        Events events(socket);
        socket.Get(server.address(QString::fromLatin1(c.path)), file, 5000);
        ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }, 60000));
        EXPECT_EQ(events.ends(), 1) << qPrintable(events.trail());
        if (c.finishes) {
            EXPECT_EQ(events.names.last(), QStringLiteral("DownloadComplete")) << qPrintable(socket.ErrorReason());
            EXPECT_EQ(testenv::readFile(file.path()), steady.body);
            QFile::remove(file.path());
            continue;
        }
        EXPECT_EQ(events.names.last(), QStringLiteral("Error"));
        EXPECT_EQ(events.error, TimeOutSocket::kTooSlow);
        // Only the fixed end is checked; the rate at the start depends on timing.
        EXPECT_TRUE(socket.ErrorReason().endsWith(
            QStringLiteral(" a second and did not say how much it would send; at that rate the transfer would not "
                           "finish in reasonable time, so it was stopped.")))
            << qPrintable(socket.ErrorReason());
        EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

// A head that trickles in, a byte now and then, keeps the inactivity
// time-out from running out; its own bound ends it, whether the answer goes
// into memory or into a file, and nothing of it is kept.
TEST(TimeOutSocketTest, AHeadThatIsNotWholeInTimeEndsTheTransfer)
{
    LocalHttpServer server;
    // 2000 bytes of padding dripped every 100 ms, so the head takes far longer than the bound set
    // below.
    Answer drip{200, "never reached", {{"X-Padding", QByteArray(2000, 'p')}}, Answer::DripHead};
    drip.dripMs = 100;
    server.route("/update.zip", drip);
    const QString dir = testenv::makeDir(QStringLiteral("downloads"));
    for (const bool intoFile : {false, true}) {
        SCOPED_TRACE(intoFile ? "into a file" : "into memory");
        TimeOutSocket socket;
        // The head must be whole within 1 s, however often its bytes arrive.
        socket.SetHeadTimeout(1000);
        Events events(socket);
        socket.Get(server.address(QStringLiteral("/update.zip")),
                   intoFile ? FolderItem(dir + QStringLiteral("/update.zip")) : FolderItem(), 5000);
        ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
        EXPECT_EQ(events.trail(), QStringLiteral("Connected,Error"));
        EXPECT_EQ(events.error, TimeOutSocket::kTooSlow);
        // With one second the reason says "1 second", singular.
        EXPECT_EQ(socket.ErrorReason().toStdString(),
                  "The server took the request but did not send the head of its answer within 1 second.");
        // The server was reached; only its head was late.
        EXPECT_FALSE(socket.ServerUnreachable());
        EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

// RateText turns a byte rate into the same units as sizes.
TEST(TimeOutSocketTest, RatesAreShownAsSizesAre)
{
    // Below 1 is "less than 1 b"; 1023.9 drops its fraction to 1023 b; 1536 / 1024 is 1.5 K; 2007
    // / 1024 is 1.9599 and shows as 1.96 K; whole values drop trailing zeros, as in 3 GB.
    const std::pair<double, const char *> cases[] = {
        {0, "less than 1 b"},      {0.67, "less than 1 b"}, {1, "1 b"},
        {1023.9, "1023 b"},        {1024, "1 K"},           {1536, "1.5 K"},
        {2007, "1.96 K"},          {2.5 * 1024 * 1024, "2.5 MB"},
        {3.0 * 1024 * 1024 * 1024, "3 GB"},
    };
    for (const auto &[rate, text] : cases)
        EXPECT_EQ(TimeOutSocket::RateText(rate).toStdString(), text) << rate;
}

// What the rate check says is what happened: a body slower than a byte a
// second is not "0 b a second", and a body that is all in while the answer
// does not end (its trailers drip) is not a slow body.
TEST(TimeOutSocketTest, ATransferStoppedForItsPaceSaysWhatArrived)
{
    LocalHttpServer server;
    Answer crawl{200, QByteArray(100, 'c'), {}, Answer::DripBody};
    // 100 bytes with 1.5 s between steps, so the expected reason shows the rate as "less than 1
    // b".
    crawl.dripMs = 1500;
    crawl.statesLength = false;
    server.route("/crawl.zip", crawl);
    // A complete chunked body, "hello" and its zero chunk; only the blank line that closes the
    // trailers is still owed.
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n";
    Answer trailers{200, head + "X-Checksum: " + QByteArray(60, 'f') + "\r\n\r\n", {}, Answer::RawDrip};
    // Everything up to the zero chunk goes at once, then the trailer line drips every 100 ms, so
    // the body is whole but the answer does not end.
    trailers.dripFrom = head.size();
    trailers.dripMs = 100;
    server.route("/trailers.zip", trailers);
    const QString dir = testenv::makeDir(QStringLiteral("downloads"));

    struct Case
    {
        const char *path;
        int windowMs;
        const char *starts;
        const char *ends;
    };
    const Case cases[] = {
        {"/crawl.zip", 3000, "The server was sending less than 1 b a second and did not say how much it would send;",
         "; at that rate the transfer would not finish in reasonable time, so it was stopped."},
        {"/trailers.zip", 1000, "The server sent 5 b of its answer, then nothing more of it for ",
         " but did not end the answer either, so the transfer was stopped."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        TimeOutSocket socket;
        // Each case uses its own window, 3000 ms for the crawl and 1000 ms for the trailers.
        socket.SetRateCheck(c.windowMs, 2LL * 60 * 60 * 1000);
        Events events(socket);
        socket.Get(server.address(QString::fromLatin1(c.path)), FolderItem(dir + QStringLiteral("/update.zip")), 5000);
        ASSERT_TRUE(waitFor([&] { return events.ends() > 0; }));
        EXPECT_EQ(events.names.last(), QStringLiteral("Error")) << qPrintable(events.trail());
        EXPECT_EQ(events.error, TimeOutSocket::kTooSlow);
        EXPECT_TRUE(socket.ErrorReason().startsWith(QLatin1String(c.starts))) << qPrintable(socket.ErrorReason());
        EXPECT_TRUE(socket.ErrorReason().endsWith(QLatin1String(c.ends))) << qPrintable(socket.ErrorReason());
        EXPECT_TRUE(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}
