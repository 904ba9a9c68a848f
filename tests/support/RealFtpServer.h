#pragma once

// Debian's pure-ftpd, vsftpd and proftpd (with mod_tls), as web hosts run
// them, on 127.0.0.1 for the tests. scripts/test.sh unpacks them into the
// build folder (ftp-servers/<name>) and sets up the one system user they
// serve (trevalon-ftp, see scripts/common.sh); each test starts a server in
// the foreground with a configuration of its own: a free port, a passive
// port range, TLS required with the server's own default protocol settings
// and a self-signed certificate (trusted by its fingerprint), one user and
// a root folder. The object stops the server when it goes. Header-only.
//
// Without the unpacked servers (a build without test.sh) unavailable() says
// why, and the tests skip; when TREVALON_REQUIRE_FTP_SERVERS is set (test.sh
// sets it) they fail instead, so a run that should have them never passes
// without them.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ftw.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace testenv {

class RealFtpServer
{
public:
    enum class Kind { PureFtpd, Vsftpd, Proftpd };

    struct Options
    {
        Kind kind = Kind::PureFtpd;
        // The folder the user sees as "/"; made when missing, and handed
        // (with all it holds) to the servers' system user.
        QString root;
        // vsftpd only: OpenSSL capped at TLS 1.2 (its configuration has no
        // setting for that; the OpenSSL configuration does it).
        bool tls12Only = false;
        // Anything else for the server's configuration file (vsftpd,
        // proftpd), one setting per line.
        QStringList extraSettings;
        // pure-ftpd only: more options on its command line ("-X").
        QStringList extraArguments;
        // How many passive ports the server may use. A range of a few (a
        // host whose ports other sessions can all hold) is one that no
        // other program of the machine is using when the server starts.
        int passivePorts = 64;
        // The server's clock this many seconds ahead of the machine's
        // (behind when negative), through libfaketime: what the server reads
        // of its clock and of its files' times is moved alike, as on a host
        // whose clock is off. 0: the machine's clock.
        int clockOffsetSeconds = 0;
    };

    static QString name(Kind kind)
    {
        switch (kind) {
        case Kind::PureFtpd:
            return QStringLiteral("pure-ftpd");
        case Kind::Vsftpd:
            return QStringLiteral("vsftpd");
        case Kind::Proftpd:
            return QStringLiteral("proftpd");
        }
        return {};
    }

    static QString serversFolder()
    {
#ifdef TREVALON_BUILD_DIR
        return QStringLiteral(TREVALON_BUILD_DIR "/ftp-servers");
#else
        return QString();
#endif
    }

    static constexpr const char *kSystemUser = "trevalon-ftp";
    static constexpr const char *kSystemPasswordFile = "/var/lib/trevalon-test-ftp/password";

    // Why the server cannot be started here; empty when it can.
    static QString unavailable(Kind kind)
    {
        const QString binary = executable(kind);
        if (!QFileInfo(binary).isExecutable())
            return QStringLiteral("%1 is not unpacked in %2 (scripts/test.sh fetches it)")
                .arg(name(kind), serversFolder());
        if (::geteuid() != 0)
            return QStringLiteral("%1 must be started as root to serve its user").arg(name(kind));
        if (!::getpwnam(kSystemUser))
            return QStringLiteral("the system user %1 is missing (scripts/test.sh makes it)")
                .arg(QLatin1String(kSystemUser));
        if (kind == Kind::Vsftpd && !QFileInfo(QLatin1String(kSystemPasswordFile)).isFile())
            return QStringLiteral("%1 is missing (scripts/test.sh makes it)").arg(QLatin1String(kSystemPasswordFile));
        return QString();
    }

    static bool required() { return qEnvironmentVariableIsSet("TREVALON_REQUIRE_FTP_SERVERS"); }

    // libfaketime, which moves a server's clock (clockOffsetSeconds); empty
    // when it is not installed (scripts/common.sh installs it).
    static QString clockLibrary()
    {
        for (const QString &folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString library = QStringLiteral("/usr/lib/%1/faketime/libfaketime.so.1").arg(folder);
            if (QFileInfo(library).isFile())
                return library;
        }
        return QFileInfo(QStringLiteral("/usr/lib/faketime/libfaketime.so.1")).isFile()
                   ? QStringLiteral("/usr/lib/faketime/libfaketime.so.1")
                   : QString();
    }

    explicit RealFtpServer(Options options)
        : m_options(std::move(options))
    {
    }
    RealFtpServer(const RealFtpServer &) = delete;
    RealFtpServer &operator=(const RealFtpServer &) = delete;
    ~RealFtpServer() { stop(); }

    // Writes the configuration and the user, starts the server and waits
    // until it answers on its port. false (see error()) when it does not.
    bool start(int timeoutMs = 60000)
    {
        m_error.clear();
        m_work = QDir(m_options.root).absoluteFilePath(QStringLiteral("../") + name(m_options.kind) + QStringLiteral("-server"));
        m_work = QDir::cleanPath(m_work);
        if (!QDir().mkpath(m_work) || !QDir().mkpath(m_options.root))
            return fail(QStringLiteral("the server's folders could not be made"));
        if (!prepareUser() || !makeCertificate() || !writeUsers())
            return false;
        QDeadlineTimer deadline(timeoutMs);
        // A port found free may be taken by another program (another test's
        // server) before the server binds it: then the server ends at once,
        // and another port is tried.
        for (int attempt = 0; attempt < 5 && !deadline.hasExpired(); ++attempt) {
            if (!launch())
                return false;
            if (waitListening(deadline))
                return true;
            if (m_process.state() != QProcess::NotRunning)
                break;
        }
        m_error = QStringLiteral("%1 did not start listening: %2\n%3")
                      .arg(name(m_options.kind), m_error, QString::fromLocal8Bit(m_process.readAll()) + log());
        stop();
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    quint16 port() const { return m_port; }
    // The first of the server's passive ports (see Options::passivePorts).
    quint16 passivePortLow() const { return m_passiveLow; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // SHA-256 of the server's certificate, to trust it by.
    QByteArray fingerprint() const { return m_fingerprint; }
    QString error() const { return m_error; }
    // What the server wrote to its own logs so far (protocol, TLS, transfers).
    QString log() const
    {
        QString text;
        for (const QString &file : QDir(m_work).entryList({QStringLiteral("*.log")}, QDir::Files)) {
            text += QStringLiteral("==== ") + file + u'\n';
            text += QString::fromLocal8Bit(readAll(m_work + u'/' + file));
        }
        return text;
    }

private:
    static QString executable(Kind kind)
    {
        const QString folder = serversFolder() + u'/' + name(kind);
        switch (kind) {
        case Kind::PureFtpd:
            return folder + QStringLiteral("/usr/sbin/pure-ftpd");
        case Kind::Vsftpd:
            return folder + QStringLiteral("/usr/sbin/vsftpd");
        case Kind::Proftpd:
            return folder + QStringLiteral("/usr/sbin/proftpd");
        }
        return {};
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    bool write(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            m_error = QStringLiteral("%1 could not be written").arg(path);
            return false;
        }
        file.setPermissions(permissions);
        return true;
    }

    // Runs a helper program with an argument list; its output in out.
    bool run(const QString &program, const QStringList &args, const QByteArray &input, QByteArray *out = nullptr)
    {
        QProcess process;
        process.start(program, args);
        if (!process.waitForStarted(30000))
            return fail(QStringLiteral("%1 could not be started").arg(program));
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return fail(QStringLiteral("%1 failed: %2")
                            .arg(program, QString::fromLocal8Bit(process.readAllStandardError())));
        if (out)
            *out = process.readAllStandardOutput();
        return true;
    }

    // The servers' system user owns the root folder and all it holds, and
    // may pass through the test's folders above it.
    bool prepareUser()
    {
        const struct passwd *account = ::getpwnam(kSystemUser);
        if (!account)
            return fail(QStringLiteral("the system user %1 is missing").arg(QLatin1String(kSystemUser)));
        m_uid = account->pw_uid;
        m_gid = account->pw_gid;
        s_uid = m_uid;
        s_gid = m_gid;
        const QByteArray root = QFile::encodeName(QDir(m_options.root).absolutePath());
        if (::nftw(root.constData(), &RealFtpServer::giveAway, 32, FTW_PHYS) != 0)
            return fail(QStringLiteral("%1 could not be handed to the server's user").arg(m_options.root));
        // Folders of the temporary folder (the test's own) are opened to it
        // where they are closed; a folder elsewhere (a home folder, say) is
        // never changed.
        const QString temporary = QDir(QDir::tempPath()).canonicalPath() + u'/';
        for (QDir up = QFileInfo(QDir(m_options.root).absolutePath()).dir(); !up.isRoot(); up.cdUp()) {
            struct stat st;
            const QByteArray path = QFile::encodeName(up.absolutePath());
            if (::stat(path.constData(), &st) != 0 || (st.st_mode & S_IXOTH))
                continue;
            if (!up.canonicalPath().startsWith(temporary))
                return fail(QStringLiteral("the server's user %1 may not pass through %2; give the tests a temporary "
                                           "folder (TMPDIR) that it may pass through")
                                .arg(QLatin1String(kSystemUser), up.absolutePath()));
            ::chmod(path.constData(), (st.st_mode & 07777) | S_IXOTH);
        }
        if (m_options.kind == Kind::Vsftpd) {
            // vsftpd serves system users only, with their system password.
            m_user = QLatin1String(kSystemUser);
            m_password = QString::fromUtf8(readAll(QLatin1String(kSystemPasswordFile)).trimmed());
            if (m_password.isEmpty())
                return fail(QStringLiteral("%1 could not be read").arg(QLatin1String(kSystemPasswordFile)));
        } else {
            m_user = QStringLiteral("tester");
            m_password = QStringLiteral("secret");
        }
        return true;
    }

    static inline uid_t s_uid = 0;
    static inline gid_t s_gid = 0;
    static int giveAway(const char *path, const struct stat *, int, struct FTW *)
    {
        return ::lchown(path, s_uid, s_gid);
    }

    bool makeCertificate()
    {
        // RSA: vsftpd's default ciphers for TLS 1.2 need an RSA key.
        m_certificate = m_work + QStringLiteral("/server.pem");
        const QString key = m_work + QStringLiteral("/server.key");
        if (!run(QStringLiteral("openssl"),
                 {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                  QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                  QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                  QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                  QStringLiteral("-out"), m_certificate},
                 QByteArray()))
            return false;
        // pure-ftpd wants certificate and key in one file.
        QFile pem(m_certificate);
        if (!pem.open(QIODevice::Append) || pem.write(readAll(key)) <= 0)
            return fail(QStringLiteral("the server's certificate could not be written"));
        pem.close();
        ::chmod(QFile::encodeName(m_certificate).constData(), 0600);
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(m_certificate);
        if (certificates.isEmpty())
            return fail(QStringLiteral("the server's certificate could not be read"));
        m_fingerprint = certificates.first().digest(QCryptographicHash::Sha256);
        return true;
    }

    static quint16 freePort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }

    // The first of count ports in a row that are free on loopback now,
    // below the system's ephemeral ports; 0 when none was found.
    static quint16 freePorts(int count)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int low = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(10000));
            bool free = true;
            for (int p = low; free && p < low + count; ++p) {
                QTcpServer probe;
                free = probe.listen(QHostAddress::LocalHost, static_cast<quint16>(p));
            }
            if (free)
                return static_cast<quint16>(low);
        }
        return 0;
    }

    // The servers' own user files (pure-ftpd, proftpd), written once: pure-pw
    // takes a few seconds to derive its key, which is no time to hold a port
    // found free.
    bool writeUsers()
    {
        const QString dir = m_work;
        switch (m_options.kind) {
        case Kind::PureFtpd: {
            const QString users = dir + QStringLiteral("/pureftpd.passwd");
            const QString database = dir + QStringLiteral("/pureftpd.pdb");
            QFile::remove(users);
            QFile::remove(database);
            const QString password = m_password + u'\n';
            return run(serversFolder() + QStringLiteral("/pure-ftpd/usr/bin/pure-pw"),
                       {QStringLiteral("useradd"), m_user, QStringLiteral("-u"), QString::number(m_uid),
                        QStringLiteral("-g"), QString::number(m_gid), QStringLiteral("-d"),
                        QDir(m_options.root).absolutePath(), QStringLiteral("-f"), users, QStringLiteral("-F"),
                        database, QStringLiteral("-m")},
                       (password + password).toUtf8());
        }
        case Kind::Proftpd: {
            // The user's entry in proftpd's own user file: "name:hash:uid:gid::home:shell".
            QByteArray hash;
            if (!run(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")},
                     m_password.toUtf8() + '\n', &hash))
                return false;
            return write(dir + QStringLiteral("/proftpd.passwd"),
                         QStringLiteral("%1:%2:%3:%4::%5:/bin/false\n")
                             .arg(m_user, QString::fromLatin1(hash.trimmed()))
                             .arg(m_uid)
                             .arg(m_gid)
                             .arg(QDir(m_options.root).absolutePath())
                             .toUtf8(),
                         QFile::ReadOwner | QFile::WriteOwner)
                   && write(dir + QStringLiteral("/proftpd.group"),
                            QStringLiteral("%1::%2:\n").arg(m_user).arg(m_gid).toUtf8(),
                            QFile::ReadOwner | QFile::WriteOwner);
        }
        case Kind::Vsftpd:
            return true;  // the system user, through PAM
        }
        return true;
    }

    bool launch()
    {
        m_port = freePort();
        if (m_port == 0)
            return fail(QStringLiteral("no free port"));
        // 64 passive ports somewhere above the usual ephemeral ones' start
        // (a server skips a port of its range that is taken), or a narrow
        // range found free.
        const int count = std::max(1, m_options.passivePorts);
        const int passiveLow =
            count >= 64 ? 40000 + static_cast<int>(QRandomGenerator::global()->bounded(20000)) : freePorts(count);
        if (passiveLow == 0)
            return fail(QStringLiteral("no free passive ports"));
        const int passiveHigh = passiveLow + count - 1;
        m_passiveLow = static_cast<quint16>(passiveLow);
        QStringList args;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString dir = m_work;
        switch (m_options.kind) {
        case Kind::PureFtpd: {
            const QString database = dir + QStringLiteral("/pureftpd.pdb");
            // -Y 2: TLS required (as many hosts set it); -A: every user in
            // its own folder; -E: no anonymous logins.
            args << QStringLiteral("-S") << QStringLiteral("127.0.0.1,%1").arg(m_port) << QStringLiteral("-p")
                 << QStringLiteral("%1:%2").arg(passiveLow).arg(passiveHigh) << QStringLiteral("-Y")
                 << QStringLiteral("2") << QStringLiteral("-2") << m_certificate << QStringLiteral("-l")
                 << QStringLiteral("puredb:") + database << QStringLiteral("-E") << QStringLiteral("-A")
                 << QStringLiteral("-H") << QStringLiteral("-O")
                 << QStringLiteral("clf:") + dir + QStringLiteral("/transfer.log") << m_options.extraArguments;
            break;
        }
        case Kind::Vsftpd: {
            const QString empty = dir + QStringLiteral("/empty");
            QDir().mkpath(empty);
            ::chmod(QFile::encodeName(empty).constData(), 0755);
            QStringList lines{
                QStringLiteral("listen=YES"),
                QStringLiteral("listen_ipv6=NO"),
                QStringLiteral("background=NO"),
                QStringLiteral("listen_address=127.0.0.1"),
                QStringLiteral("listen_port=%1").arg(m_port),
                QStringLiteral("pasv_min_port=%1").arg(passiveLow),
                QStringLiteral("pasv_max_port=%1").arg(passiveHigh),
                QStringLiteral("anonymous_enable=NO"),
                QStringLiteral("local_enable=YES"),
                QStringLiteral("write_enable=YES"),
                QStringLiteral("local_umask=022"),
                QStringLiteral("local_root=") + QDir(m_options.root).absolutePath(),
                QStringLiteral("chroot_local_user=YES"),
                QStringLiteral("allow_writeable_chroot=YES"),
                // The PAM service scripts/common.sh installs: this one user.
                QStringLiteral("pam_service_name=trevalon-test-ftp"),
                QStringLiteral("secure_chroot_dir=") + empty,
                QStringLiteral("ssl_enable=YES"),
                QStringLiteral("rsa_cert_file=") + m_certificate,
                QStringLiteral("rsa_private_key_file=") + m_certificate,
                QStringLiteral("force_local_logins_ssl=YES"),
                QStringLiteral("force_local_data_ssl=YES"),
                QStringLiteral("xferlog_enable=YES"),
                QStringLiteral("dual_log_enable=YES"),
                QStringLiteral("vsftpd_log_file=") + dir + QStringLiteral("/protocol.log"),
                QStringLiteral("xferlog_file=") + dir + QStringLiteral("/transfer.log"),
                QStringLiteral("log_ftp_protocol=YES"),
                QStringLiteral("debug_ssl=YES"),
            };
            lines += m_options.extraSettings;
            const QString config = dir + QStringLiteral("/vsftpd.conf");
            if (!write(config, lines.join(u'\n').toUtf8() + '\n', QFile::ReadOwner | QFile::WriteOwner))
                return false;
            if (m_options.tls12Only) {
                const QString openssl = dir + QStringLiteral("/openssl-tls12.cnf");
                if (!write(openssl,
                           "openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n"
                           "[ssl_sect]\nsystem_default = system_default_sect\n"
                           "[system_default_sect]\nMaxProtocol = TLSv1.2\n",
                           QFile::ReadOwner | QFile::WriteOwner))
                    return false;
                environment.insert(QStringLiteral("OPENSSL_CONF"), openssl);
            }
            args << config;
            break;
        }
        case Kind::Proftpd: {
            const QString users = dir + QStringLiteral("/proftpd.passwd");
            const QString groups = dir + QStringLiteral("/proftpd.group");
            // No "User": the main process stays root, as pure-ftpd's and
            // vsftpd's do (each session still runs as the test's user).
            // Taking another user's identity would clear the signal that
            // ends it with the test process (see launch), and a test that
            // crashed would leave it running.
            QStringList lines{
                QStringLiteral("ServerType standalone"),
                QStringLiteral("ServerName \"Trevalon test\""),
                QStringLiteral("DefaultAddress 127.0.0.1"),
                QStringLiteral("SocketBindTight on"),
                QStringLiteral("Port %1").arg(m_port),
                QStringLiteral("PassivePorts %1 %2").arg(passiveLow).arg(passiveHigh),
                QStringLiteral("UseIPv6 off"),
                QStringLiteral("UseReverseDNS off"),
                QStringLiteral("ModulePath ") + serversFolder() + QStringLiteral("/proftpd/usr/lib/proftpd"),
                QStringLiteral("LoadModule mod_tls.c"),
                QStringLiteral("ScoreboardFile ") + dir + QStringLiteral("/scoreboard"),
                QStringLiteral("PidFile ") + dir + QStringLiteral("/proftpd.pid"),
                QStringLiteral("DelayTable none"),
                QStringLiteral("WtmpLog off"),
                QStringLiteral("AuthOrder mod_auth_file.c"),
                QStringLiteral("AuthUserFile ") + users,
                QStringLiteral("AuthGroupFile ") + groups,
                QStringLiteral("RequireValidShell off"),
                QStringLiteral("DefaultRoot ~"),
                QStringLiteral("Umask 022"),
                QStringLiteral("SystemLog ") + dir + QStringLiteral("/system.log"),
                QStringLiteral("TransferLog ") + dir + QStringLiteral("/transfer.log"),
                QStringLiteral("<Directory />"),
                QStringLiteral("  AllowOverwrite on"),
                QStringLiteral("</Directory>"),
                QStringLiteral("TLSEngine on"),
                QStringLiteral("TLSRequired on"),
                QStringLiteral("TLSRSACertificateFile ") + m_certificate,
                QStringLiteral("TLSRSACertificateKeyFile ") + m_certificate,
                QStringLiteral("TLSLog ") + dir + QStringLiteral("/tls.log"),
            };
            lines += m_options.extraSettings;
            const QString config = dir + QStringLiteral("/proftpd.conf");
            if (!write(config, lines.join(u'\n').toUtf8() + '\n', QFile::ReadOwner | QFile::WriteOwner))
                return false;
            args << QStringLiteral("-n") << QStringLiteral("-c") << config;
            break;
        }
        }
        if (m_options.clockOffsetSeconds != 0) {
            const QString library = clockLibrary();
            if (library.isEmpty())
                return fail(QStringLiteral("libfaketime is not installed (scripts/test.sh installs it)"));
            environment.insert(QStringLiteral("LD_PRELOAD"), library);
            environment.insert(QStringLiteral("FAKETIME"),
                               QStringLiteral("%1%2")
                                   .arg(m_options.clockOffsetSeconds > 0 ? QStringLiteral("+") : QString())
                                   .arg(m_options.clockOffsetSeconds));
            // Time-outs keep the machine's steady clock.
            environment.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The server goes with the test process, also when a test crashes.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(executable(m_options.kind), args);
        if (!m_process.waitForStarted(30000))
            return fail(QStringLiteral("%1 could not be started").arg(name(m_options.kind)));
        return true;
    }

    // Until the server itself listens on its port and greets a connection
    // there (or has ended). Another program that took the port first, and
    // may greet as well, is not taken for it.
    bool waitListening(const QDeadlineTimer &deadline)
    {
        while (!deadline.hasExpired()) {
            if (m_process.state() == QProcess::NotRunning) {
                m_error = QStringLiteral("it ended");
                return false;
            }
            if (listensOnItsPort()) {
                const auto remaining = [&deadline] { return int(qMax<qint64>(1, deadline.remainingTime())); };
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, m_port);
                QByteArray greeting;
                if (probe.waitForConnected(remaining())) {
                    while (!greeting.contains('\n') && probe.waitForReadyRead(remaining()))
                        greeting += probe.readAll();
                }
                probe.abort();
                if (greeting.startsWith("220"))
                    return true;
                m_error = QStringLiteral("it greeted with: ") + QString::fromLocal8Bit(greeting);
                return false;
            }
            // Not listening yet: the pause ends early when the server ends.
            m_process.waitForFinished(50);
        }
        m_error = QStringLiteral("it did not listen on its port in time");
        return false;
    }

    // Whether the server's own process holds the listening socket of
    // 127.0.0.1:port, as the system lists it.
    bool listensOnItsPort() const
    {
        const qint64 pid = m_process.processId();
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (pid <= 0 || !table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local = "0100007F:" + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
        QByteArray socket;
        for (const QByteArray &line : table.readAll().split('\n')) {
            // "sl local_address rem_address st ... uid timeout inode"; 0A: listening.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[1] == local && fields[3] == "0A") {
                socket = "socket:[" + fields[9] + ']';
                break;
            }
        }
        if (socket.isEmpty())
            return false;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[64];
            const ssize_t n = ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target);
            if (n > 0 && QByteArray(target, n) == socket)
                return true;
        }
        return false;
    }

    Options m_options;
    QProcess m_process;
    QString m_work;
    QString m_certificate;
    QByteArray m_fingerprint;
    QString m_user;
    QString m_password;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    quint16 m_port = 0;
    quint16 m_passiveLow = 0;
    QString m_error;
};

// The servers as the publishing tests meet them: pure-ftpd and proftpd
// with their defaults, vsftpd with OpenSSL capped at TLS 1.2 (see
// RealFtpServer::Options::tls12Only) and with its defaults (TLS 1.3, data
// connections must resume the control connection's TLS session).
struct RealServerCase
{
    RealFtpServer::Kind kind;
    bool tls12Only;
    const char *label;
};

inline void PrintTo(const RealServerCase &c, std::ostream *out)
{
    *out << c.label;
}

inline std::vector<RealServerCase> realServerCases()
{
    return {{RealFtpServer::Kind::PureFtpd, false, "PureFtpd"},
            {RealFtpServer::Kind::Vsftpd, true, "VsftpdTls12"},
            {RealFtpServer::Kind::Proftpd, false, "Proftpd"},
            {RealFtpServer::Kind::Vsftpd, false, "VsftpdDefaults"}};
}

inline std::string realServerCaseName(const RealServerCase &c)
{
    return c.label;
}

inline RealFtpServer::Options realServerOptions(const RealServerCase &c, const QString &root)
{
    RealFtpServer::Options options;
    options.kind = c.kind;
    options.root = root;
    options.tls12Only = c.tls12Only;
    return options;
}

}  // namespace testenv

// In a test's SetUp: skips the test when the server cannot be started here
// (it says why), or fails it when the run requires the real servers.
#define TREVALON_NEED_REAL_FTP_SERVER(kind)                                                   \
    do {                                                                                      \
        const QString missing_ = testenv::RealFtpServer::unavailable(kind);                   \
        if (!missing_.isEmpty()) {                                                            \
            if (testenv::RealFtpServer::required())                                           \
                FAIL() << missing_.toStdString();                                             \
            GTEST_SKIP() << missing_.toStdString();                                           \
        }                                                                                     \
    } while (false)
