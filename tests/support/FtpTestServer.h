#pragma once

// The local test FTP server (ftp_server.py beside this file: pyftpdlib run by
// /usr/bin/python3) on 127.0.0.1 and a free port, started by the test itself
// and stopped with the object. Header-only, for every test folder that
// needs a real FTP server.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

namespace testenv {

class FtpTestServer
{
public:
    struct Options
    {
        QString root;                          // the folder the user sees as "/"
        QString user = QStringLiteral("tester");
        QString password = QStringLiteral("secret");
        QString tlsFolder;                     // certificates made by makeCertificates: TLS required
        QString certificate = QStringLiteral("server.pem");  // the server's, in tlsFolder
        int bytesPerSecond = 0;                // throttles data connections (plain only)
        int listShiftSeconds = 0;              // added to every time a listing shows
        bool hideDotFiles = false;             // a LIST without "-a" leaves out ".name"
        QString listAll;                       // what "LIST -a" does: "show" (when empty), "refuse", "empty", "hidden"
        QString loginFolder;                   // where a session starts (PWD), "/" when empty
        QString transcript;                    // file that receives every command line
        QString refuseStore;                   // regular expression: STOR of a matching name gets 553
        QString readOnlyFolder;                // below root: listed and read, never changed
        QString uploadsLog;                    // file that receives "complete NAME" / "incomplete NAME" per upload
        bool refuseExactTimes = false;         // MDTM gets 502, as from a server that does not know it
        int holdExactTimes = 0;                // MDTM answers held until this many were asked (probe's aside)
        QString denyExactTimeOf;               // regular expression: MDTM of a matching name gets 550
        double lateProbeConfirmation = 0;      // seconds the clock probe's upload waits for its 226
        int refusePassiveAfterStores = 0;      // the first PASV after this many files stored (probe's aside) gets 425
    };

    static QString scriptPath()
    {
#ifdef TREVALON_SOURCE_DIR
        return QStringLiteral(TREVALON_SOURCE_DIR "/tests/support/ftp_server.py");
#else
        return QString();
#endif
    }

    // Writes ca.pem, server.pem (certificate and key for localhost and
    // 127.0.0.1, signed by ca.pem), wronghost.pem (signed by ca.pem for
    // another host), expired.pem (as server.pem, but expired), other-ca.pem
    // (an unrelated authority), stranger.pem (as server.pem, signed by
    // other-ca.pem) and selfsigned.pem (certificate and key for localhost and
    // 127.0.0.1, signed by itself).
    static bool makeCertificates(const QString &folder)
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"),
                      {scriptPath(), QStringLiteral("--make-certs"), folder});
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    static QList<QSslCertificate> certificates(const QString &pemFile)
    {
        return QSslCertificate::fromPath(pemFile, QSsl::Pem);
    }

    explicit FtpTestServer(Options options)
        : m_options(std::move(options))
    {
    }
    FtpTestServer(const FtpTestServer &) = delete;
    FtpTestServer &operator=(const FtpTestServer &) = delete;

    ~FtpTestServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Starts the server and waits until it listens; false (see error())
    // when it does not within the time.
    bool start(int timeoutMs = 60000)
    {
        QStringList args{scriptPath(), QStringLiteral("--root"), m_options.root, QStringLiteral("--user"),
                         m_options.user, QStringLiteral("--password"), m_options.password};
        if (!m_options.tlsFolder.isEmpty())
            args << QStringLiteral("--tls") << m_options.tlsFolder << QStringLiteral("--certificate")
                 << m_options.certificate;
        if (m_options.bytesPerSecond > 0)
            args << QStringLiteral("--rate") << QString::number(m_options.bytesPerSecond);
        if (m_options.listShiftSeconds != 0)
            args << QStringLiteral("--list-shift=") + QString::number(m_options.listShiftSeconds);
        if (m_options.hideDotFiles)
            args << QStringLiteral("--hide-dot-files");
        if (!m_options.listAll.isEmpty())
            args << QStringLiteral("--list-all") << m_options.listAll;
        if (!m_options.loginFolder.isEmpty())
            args << QStringLiteral("--login-folder") << m_options.loginFolder;
        if (!m_options.transcript.isEmpty())
            args << QStringLiteral("--transcript") << m_options.transcript;
        if (!m_options.refuseStore.isEmpty())
            args << QStringLiteral("--refuse-store") << m_options.refuseStore;
        if (!m_options.readOnlyFolder.isEmpty())
            args << QStringLiteral("--read-only") << m_options.readOnlyFolder;
        if (!m_options.uploadsLog.isEmpty())
            args << QStringLiteral("--uploads-log") << m_options.uploadsLog;
        if (m_options.refuseExactTimes)
            args << QStringLiteral("--refuse-mdtm");
        if (m_options.holdExactTimes > 0)
            args << QStringLiteral("--hold-mdtm") << QString::number(m_options.holdExactTimes);
        if (!m_options.denyExactTimeOf.isEmpty())
            args << QStringLiteral("--deny-mdtm") << m_options.denyExactTimeOf;
        if (m_options.lateProbeConfirmation > 0)
            args << QStringLiteral("--late-probe-confirmation") << QString::number(m_options.lateProbeConfirmation);
        if (m_options.refusePassiveAfterStores > 0)
            args << QStringLiteral("--refuse-passive-after-stores") << QString::number(m_options.refusePassiveAfterStores);
        // FTP_TEST_LOG=DEBUG shows the server's log on the test's error output.
        m_process.setProcessChannelMode(qEnvironmentVariableIsSet("FTP_TEST_LOG") ? QProcess::ForwardedErrorChannel
                                                                                  : QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        QDeadlineTimer deadline(timeoutMs);
        QByteArray out;
        while (!deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 1000)))) {
                if (m_process.state() == QProcess::NotRunning)
                    break;
                continue;
            }
            out += m_process.readAllStandardOutput();
            const qsizetype at = out.indexOf("PORT ");
            const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
            if (end > at) {
                m_port = static_cast<quint16>(out.mid(at + 5, end - at - 5).trimmed().toUInt());
                return m_port != 0;
            }
        }
        m_error = QString::fromLocal8Bit(out + m_process.readAllStandardError());
        return false;
    }

    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

private:
    Options m_options;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

}  // namespace testenv
