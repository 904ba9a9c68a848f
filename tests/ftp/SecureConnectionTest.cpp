// Explicit TLS against a real FTP server that requires it, with a test
// authority made for the test.
#include "FtpRecorder.h"
#include "support/FtpTestServer.h"
#include "support/TestEnv.h"

#include "ftp/FTPSocket.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QSslEllipticCurve>
#include <QSslKey>

using testenv::FtpTestServer;

namespace {

// Each test gets freshly made certificates, an empty server root, a local folder and a started
// FtpTestServer whose TLS files come from certs. A failed start ends the test in SetUp, before any
// login.
class SecureFtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        certs = testenv::makeDir(QStringLiteral("certs"));
        ASSERT_TRUE(FtpTestServer::makeCertificates(certs));
        root = testenv::makeDir(QStringLiteral("ftproot"));
        local = testenv::makeDir(QStringLiteral("local"));
        FtpTestServer::Options options;
        options.root = root;
        options.tlsFolder = certs;
        server = std::make_unique<FtpTestServer>(options);
        ASSERT_TRUE(server->start()) << server->error().toStdString();
    }

    // Uses the same loopback host, user and password for every login; callers wait for the result
    // through the recorder.
    void login(FTPSocket &socket)
    {
        socket.Login(QStringLiteral("127.0.0.1"), server->port(), QStringLiteral("tester"), QStringLiteral("secret"));
    }

    QString certs;
    QString root;
    QString local;
    std::unique_ptr<FtpTestServer> server;
};

}  // namespace

TEST_F(SecureFtpTest, LoginListAndTransfersOverTls)
{
    FTPSocket socket;
    socket.SetSecure(true);
    // Trusts the authorities in ca.pem. The next test uses other-ca.pem instead and fails
    // verification.
    socket.SetCaCertificates(FtpTestServer::certificates(certs + "/ca.pem"));
    FtpRecorder recorder(socket);
    login(socket);
    ASSERT_TRUE(recorder.waitFor("LoggedIn")) << recorder.events.join(" / ").toStdString();
    // Securing Connection is reported three times, and only then are the user name and password
    // sent.
    EXPECT_EQ(recorder.progress,
              QStringList({"Logging In...|Opening Connection", "Logging In...|Securing Connection",
                           "Logging In...|Securing Connection", "Logging In...|Securing Connection",
                           "Logging In...|Sending Username", "Logging In...|Sending Password",
                           "Logging In...|Getting Directory"}));
    // A verified login still records the server's fingerprint and rejects nothing.
    EXPECT_FALSE(socket.PeerCertificateFingerprint().isEmpty());
    EXPECT_FALSE(socket.CertificateRejected());

    // Every seventh byte varies, so the content is not uniform and a misplaced block would show up
    // in the comparison.
    QByteArray payload(600000, 'x');
    for (int i = 0; i < payload.size(); i += 7)
        payload[i] = char(i);
    const QString source = testenv::writeFile(local + "/p.bin", payload);
    // Each mode does a full round: an upload, a download of the same file and a listing.
    for (bool passive : {true, false}) {
        socket.SetUsePassive(passive);
        recorder.clear();
        socket.UploadFile(FolderItem(source), "/p.bin", false, false);
        ASSERT_TRUE(recorder.waitFor("Completed")) << recorder.events.join(" / ").toStdString();
        ASSERT_TRUE(recorder.has("FileComplete /p.bin up")) << recorder.events.join(" / ").toStdString();
        // The server's root holds exactly the uploaded bytes.
        EXPECT_EQ(testenv::readFile(root + "/p.bin"), payload);

        recorder.clear();
        socket.DownloadFile("/p.bin", FolderItem(local + "/back.bin"), false, false);
        ASSERT_TRUE(recorder.waitFor("Completed"));
        // The passive flag is printed on failure to tell the two modes apart.
        EXPECT_EQ(testenv::readFile(local + "/back.bin"), payload) << passive;

        recorder.clear();
        socket.ListFiles("/", false);
        ASSERT_TRUE(recorder.waitFor("Completed"));
        EXPECT_TRUE(recorder.has("ListReceived / 1")) << recorder.events.join(" / ").toStdString();
    }
}

TEST_F(SecureFtpTest, AnUnverifiedCertificateFailsBeforeTheUserName)
{
    FTPSocket socket;
    socket.SetSecure(true);
    // other-ca.pem does not vouch for the server's certificate, so verification fails.
    socket.SetCaCertificates(FtpTestServer::certificates(certs + "/other-ca.pem"));
    FtpRecorder recorder(socket);
    login(socket);
    ASSERT_TRUE(recorder.waitFor("Completed LOGIN")) << recorder.events.join(" / ").toStdString();
    ASSERT_TRUE(recorder.lastReply);
    // Code 0 means no server reply lies behind the failure; the message names the certificate.
    EXPECT_EQ(recorder.lastReply->Code(), 0);
    EXPECT_TRUE(recorder.lastReply->Message().contains("certificate")) << recorder.lastReply->Message().toStdString();
    EXPECT_FALSE(recorder.progress.contains("Logging In...|Sending Username"));
    EXPECT_FALSE(socket.IsConnected());
    const QByteArray fingerprint = socket.PeerCertificateFingerprint();
    // The rejected certificate's fingerprint is still kept and is 32 bytes long; it is trusted
    // further down.
    ASSERT_EQ(fingerprint.size(), 32);
    EXPECT_TRUE(socket.CertificateRejected());
    EXPECT_TRUE(socket.LoginFailedSecuring());

    // Trusting another certificate changes nothing.
    socket.SetTrustedCertificate(QByteArray(32, '\x01'));
    recorder.clear();
    // The login is repeated with an unrelated fingerprint trusted, and it fails again with code 0.
    login(socket);
    ASSERT_TRUE(recorder.waitFor("Completed LOGIN"));
    EXPECT_TRUE(recorder.has("LoginFailed 0"));
    EXPECT_TRUE(socket.CertificateRejected());

    // The user's choice to trust this very certificate lets the login on,
    // data connections included.
    socket.SetTrustedCertificate(fingerprint);
    // With the server's own fingerprint trusted, the login succeeds and the fingerprint is
    // unchanged.
    recorder.clear();
    login(socket);
    ASSERT_TRUE(recorder.waitFor("Completed LOGIN"));
    ASSERT_TRUE(recorder.has("LoggedIn")) << recorder.events.join(" / ").toStdString();
    EXPECT_FALSE(socket.CertificateRejected());
    EXPECT_EQ(socket.PeerCertificateFingerprint(), fingerprint);
    recorder.clear();
    // The listing opens a data connection, which the trusted fingerprint covers as well.
    socket.ListFiles("/", false);
    ASSERT_TRUE(recorder.waitFor("Completed"));
    EXPECT_TRUE(recorder.has("ListReceived")) << recorder.events.join(" / ").toStdString();

    // Without TLS the server refuses the user name; nothing is sent in
    // plain text to a server that wants TLS beyond that refusal. That login
    // saw no certificate and failed after the securing.
    socket.SetSecure(false);
    recorder.clear();
    login(socket);
    ASSERT_TRUE(recorder.waitFor("Completed LOGIN"));
    EXPECT_TRUE(recorder.has("LoginFailed 550")) << recorder.events.join(" / ").toStdString();
    // The fingerprint from the earlier TLS login is not carried into this plain session, and
    // neither rejection flag is set.
    EXPECT_TRUE(socket.PeerCertificateFingerprint().isEmpty());
    EXPECT_FALSE(socket.CertificateRejected());
    EXPECT_FALSE(socket.LoginFailedSecuring());
}

TEST_F(SecureFtpTest, TheHostNameIsChecked)
{
    // A certificate from the trusted authority, but for another host.
    FtpTestServer::Options options;
    options.root = root;
    options.tlsFolder = certs;
    // This certificate is signed by the same authority but issued for another host name.
    options.certificate = QStringLiteral("wronghost.pem");
    FtpTestServer elsewhere(options);
    ASSERT_TRUE(elsewhere.start()) << elsewhere.error().toStdString();

    FTPSocket socket;
    socket.SetSecure(true);
    socket.SetCaCertificates(FtpTestServer::certificates(certs + "/ca.pem"));
    FtpRecorder recorder(socket);
    socket.Login(QStringLiteral("127.0.0.1"), elsewhere.port(), "tester", "secret");
    ASSERT_TRUE(recorder.waitFor("Completed LOGIN")) << recorder.events.join(" / ").toStdString();
    EXPECT_TRUE(recorder.has("LoginFailed 0")) << recorder.events.join(" / ").toStdString();
    EXPECT_FALSE(recorder.progress.contains("Logging In...|Sending Username"));
    EXPECT_TRUE(socket.CertificateRejected());
}

// A data connection offers first the group the server chose for the control
// connection's key exchange (a TLS 1.3 server otherwise asks again on every
// transfer), the usual groups after it, each once; a key on a curve not
// known here, or no curve at all, keeps the defaults.
TEST(KeyExchangeGroupsTest, TheServersGroupComesFirst)
{
    // Each case holds a label for the trace, a PEM public key, its algorithm and the short name
    // expected at the head of the groups.
    const struct
    {
        const char *name;
        const char *pem;
        QSsl::KeyAlgorithm algorithm;
        const char *first;  // nullptr: the defaults
    } cases[] = {
        {"P-256",
         "-----BEGIN PUBLIC KEY-----\n"
         "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEOdAEibACtBpK7S3SQ7JW3GiK7Rp5\n"
         "lMd7jEVRv8aSl7bStz286afh08vFw/sSQEqgGol+na6Ua9Nn+tbas4ZI4g==\n"
         "-----END PUBLIC KEY-----\n",
         QSsl::Ec, "prime256v1"},
        {"P-384",
         "-----BEGIN PUBLIC KEY-----\n"
         "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE0SpmVuumUjU79pkzcWbdvGULNP77eYyD\n"
         "MoozPHeeXe0aDBmQOZ+jQsiN6ScBWAf0AotvHrCHVCVp+LmTOngFHaf+qryjXBUQ\n"
         "+yi8wVRbVTYWNZhfsMKyWUzQBa10I1B4\n"
         "-----END PUBLIC KEY-----\n",
         QSsl::Ec, "secp384r1"},
        {"P-521",
         "-----BEGIN PUBLIC KEY-----\n"
         "MIGbMBAGByqGSM49AgEGBSuBBAAjA4GGAAQAkBy7RAJ+YpKpyeu/cF7Wz0ew8sRn\n"
         "a8XP5w1XO1syUICpyauBfe53eVJftkeXEjlk00DZZAZylU6IenzkKSe3taUAq752\n"
         "f5ftTmqb5yHfov5KI88/e9/Ocbsv5n/vfztVLZA4frEr122+ICuDe6oZY+Ot3PCS\n"
         "04csYknCbSVjsoy/BYU=\n"
         "-----END PUBLIC KEY-----\n",
         QSsl::Ec, "secp521r1"},
        {"brainpool",
         "-----BEGIN PUBLIC KEY-----\n"
         "MFowFAYHKoZIzj0CAQYJKyQDAwIIAQEHA0IABEfT3LYE5Q86ZpIxKVSpV/MEVm9V\n"
         "poNwFkd/32RW9J0HDYRIMgCrxUnpm1bgWwVxIPXfAmFLuRarOCY3yTnZbhQ=\n"
         "-----END PUBLIC KEY-----\n",
         QSsl::Ec, nullptr},
        {"RSA",
         "-----BEGIN PUBLIC KEY-----\n"
         "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDzSELdSHYQXg71832oHdPGCoP4\n"
         "Tu5rm+1qWCjMc1wFp5wvOrdqx1IY8/NqDH9fyxJVEp8av+ECPrsDtbpxc/pV5xZA\n"
         "++6uvfKWgyaGdK++LpG7Ad/1pyQPCUTbCwv4r3enCDJBu9Zrdh8xK+rogVc3kRLj\n"
         "6CdcvGNf1ShdK1a0awIDAQAB\n"
         "-----END PUBLIC KEY-----\n",
         QSsl::Rsa, nullptr},
        {"none", "", QSsl::Ec, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QSslKey key(QByteArray(c.pem), c.algorithm, QSsl::Pem, QSsl::PublicKey);
        // Every key parses except the empty one, which is null, so a wrong result below cannot
        // come from a failed parse.
        ASSERT_EQ(key.isNull(), *c.pem == '\0');
        const QList<QSslEllipticCurve> groups = FTPSocket::KeyExchangeGroups(key);
        // With no expected first group, the list must be empty, which keeps the defaults.
        if (!c.first) {
            EXPECT_TRUE(groups.isEmpty());
            continue;
        }
        QStringList names;
        for (const QSslEllipticCurve &group : groups)
            names << group.shortName();
        ASSERT_FALSE(names.isEmpty());
        // The key's own curve leads the list, by the short name given in the table.
        EXPECT_EQ(names.first().toStdString(), c.first);
        // X25519 is among the usual groups that follow.
        EXPECT_TRUE(names.contains(u"X25519")) << names.join(u' ').toStdString();
        // A duplicate would make the list longer than its set of distinct names.
        EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << names.join(u' ').toStdString();
    }
}
