// Transfers over explicit TLS with the FTP servers web hosts run (Debian's
// pure-ftpd, vsftpd and proftpd with mod_tls, see support/RealFtpServer.h).
// pure-ftpd and vsftpd end a listing or a download with their TLS close and
// then wait for the client to close before they confirm the transfer: the
// transfer must end there, not at the session's time-out, in passive and in
// active mode. An upload the server ends first fails with the server's
// reply, without a wait.

#include "FtpRecorder.h"
#include "support/RealFtpServer.h"
#include "support/TestEnv.h"

#include "ftp/FTPSocket.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>

using testenv::RealFtpServer;

namespace {

class RealServerTransferTest : public ::testing::TestWithParam<testenv::RealServerCase>
{
protected:
    void SetUp() override
    {
        TREVALON_NEED_REAL_FTP_SERVER(GetParam().kind);
        root = testenv::makeDir(QStringLiteral("ftproot"));
        local = testenv::makeDir(QStringLiteral("local"));
        QRandomGenerator random(7);
        binary.resize(700000);
        for (char &c : binary)
            c = char(random.bounded(256));
        for (int line = 0; line < 3000; ++line)
            text += "line " + QByteArray::number(line) + "\n";
        testenv::writeFile(root + QStringLiteral("/files/data.bin"), binary);
        testenv::writeFile(root + QStringLiteral("/files/page.html"), text);
        testenv::writeFile(root + QStringLiteral("/files/.hidden"), "x");
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("empty")));
        server = std::make_unique<RealFtpServer>(testenv::realServerOptions(GetParam(), root));
        ASSERT_TRUE(server->start()) << server->error().toStdString();
    }

    void login(FTPSocket &socket, FtpRecorder &recorder)
    {
        socket.SetSecure(true);
        socket.SetTrustedCertificate(server->fingerprint());
        socket.SetTimeout(120);
        socket.Login(QStringLiteral("127.0.0.1"), server->port(), server->user(), server->password());
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("LoggedIn"))) << recorder.events.join(" / ").toStdString();
    }

    // Runs one request and waits for its end (well within the session's
    // time-out, which a transfer that hangs would reach instead).
    bool run(FtpRecorder &recorder, const std::function<void()> &request)
    {
        recorder.clear();
        request();
        return recorder.waitFor(QStringLiteral("Completed"), 90000) && !recorder.has(QStringLiteral("TimedOut"))
               && !recorder.has(QStringLiteral("ProtocolError"));
    }

    QString root;
    QString local;
    QByteArray binary;
    QByteArray text;
    std::unique_ptr<RealFtpServer> server;
};

}  // namespace

TEST_P(RealServerTransferTest, ListingsAndDownloadsEndWhenTheServerEndsTheirDataConnection)
{
    // Passive, then active mode, where the server connects to the client.
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        FTPSocket socket;
        socket.SetUsePassive(passive);
        FtpRecorder recorder(socket);
        login(socket, recorder);
        const auto events = [&recorder] { return recorder.events.join(" / ").toStdString() + "\n"; };

        const auto files = [&recorder] {
            QStringList names;
            for (int i = 0; recorder.listing && i < recorder.listing->Count(); ++i)
                if (recorder.listing->Item(i)->IsFile())
                    names << recorder.listing->Item(i)->Name();
            names.sort();
            return names.join(u' ');
        };
        ASSERT_TRUE(run(recorder, [&] { socket.ListFiles(QStringLiteral("/files"), false); }))
            << events() << server->log().toStdString();
        EXPECT_EQ(files(), QStringLiteral("data.bin page.html"));
        // With the hidden entries; an empty folder lists no file.
        ASSERT_TRUE(run(recorder, [&] { socket.ListFiles(QStringLiteral("/files"), true); })) << events();
        EXPECT_EQ(files(), QStringLiteral(".hidden data.bin page.html"));
        ASSERT_TRUE(run(recorder, [&] { socket.ListFiles(QStringLiteral("/empty"), false); })) << events();
        EXPECT_EQ(files(), QString());

        ASSERT_TRUE(run(recorder, [&] {
            socket.DownloadFile(QStringLiteral("/files/data.bin"), FolderItem(local + QStringLiteral("/data.bin")),
                                false, false);
        })) << events();
        EXPECT_EQ(testenv::readFile(local + QStringLiteral("/data.bin")), binary);
        ASSERT_TRUE(run(recorder, [&] {
            socket.DownloadFile(QStringLiteral("/files/page.html"), FolderItem(local + QStringLiteral("/page.html")),
                                false, true);
        })) << events();
        EXPECT_EQ(testenv::readFile(local + QStringLiteral("/page.html")), text);
        // Into memory.
        ASSERT_TRUE(run(recorder, [&] { socket.ResumeDownload(QStringLiteral("/files/data.bin"), 0, false, false); }))
            << events();
        EXPECT_EQ(recorder.lastData, binary);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTransferTest, ::testing::ValuesIn(testenv::realServerCases()),
                         [](const auto &info) { return testenv::realServerCaseName(info.param); });

TEST(RealServerUploadTest, AnUploadTheServerEndsFirstFailsWithItsReplyAndTheSessionGoesOn)
{
    // proftpd cuts an upload past its size limit: it ends the data
    // connection while the client is still sending, and says why.
    TREVALON_NEED_REAL_FTP_SERVER(RealFtpServer::Kind::Proftpd);
    const QString root = testenv::makeDir(QStringLiteral("ftproot"));
    QByteArray big(3 * 1024 * 1024, 'b');
    const QString source = testenv::writeFile(testenv::makeDir(QStringLiteral("local")) + "/big.bin", big);
    RealFtpServer::Options options;
    options.kind = RealFtpServer::Kind::Proftpd;
    options.root = root;
    options.extraSettings = {QStringLiteral("MaxStoreFileSize 100 Kb")};
    RealFtpServer server(options);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    FTPSocket socket;
    FtpRecorder recorder(socket);
    socket.SetSecure(true);
    socket.SetTrustedCertificate(server.fingerprint());
    socket.SetTimeout(120);
    socket.Login(QStringLiteral("127.0.0.1"), server.port(), server.user(), server.password());
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("LoggedIn")));
    recorder.clear();
    socket.UploadFile(FolderItem(source), QStringLiteral("/big.bin"), false, false);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("Completed"), 90000)) << recorder.events.join(" / ").toStdString();
    EXPECT_TRUE(recorder.has(QStringLiteral("ProtocolError 552"))) << recorder.events.join(" / ").toStdString();
    EXPECT_FALSE(recorder.has(QStringLiteral("FileComplete")));
    EXPECT_FALSE(recorder.has(QStringLiteral("TimedOut")));

    recorder.clear();
    socket.ListFiles(QStringLiteral("/"), false);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("Completed"), 90000));
    EXPECT_TRUE(recorder.has(QStringLiteral("ListReceived"))) << recorder.events.join(" / ").toStdString();
}
