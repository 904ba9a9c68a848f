// Whole-site publishing (FTPSync, over explicit TLS) to the real FTP servers
// the tests use (Debian's pure-ftpd, vsftpd and proftpd, unpacked by
// scripts/test.sh; see tests/support/RealFtpServer.h), for an outside timer
// beside another client such as "lftp mirror -R":
//
//   bench_publish_real_servers --serve SERVER ROOT INFO
//       starts SERVER (pure-ftpd, proftpd, vsftpd: its TLS defaults;
//       vsftpd-tls12: OpenSSL capped at TLS 1.2) on loopback with ROOT as the
//       user's folder (ROOT/www made for the site), writes "port user
//       password fingerprint" to INFO and serves until it is ended;
//   bench_publish_real_servers --publish INFO SITE
//       publishes the folder SITE to /www of that server once, as the
//       publishing window's whole-site sync does; exit status 0 when every
//       file was published.
//   bench_publish_real_servers --far SERVER SITE [PAIRS]
//       puts SERVER far away: a relay on loopback holds the bytes of the
//       control connection 25 ms each way (data connections go straight).
//       A copy of SITE is published there once; then, PAIRS times (5 when
//       not given), three publishes that send nothing are timed as whole
//       processes, one after the other: this program's with the server's
//       copies dated the local files' day (the listing cannot decide, the
//       exact times are asked), this program's with the copies dated a
//       later day (the listing decides), and "lftp mirror -R --only-newer"
//       with the copies dated the local files' day. Prints each run and the
//       medians of the wall times and of the ratios; fails when a run sent
//       a file.
//   bench_publish_real_servers --far-first SERVER SITE [PAIRS]
//       the same relay; PAIRS times (5 when not given), a first publish of
//       SITE into an emptied folder by this program, then one by
//       "lftp mirror -R", each timed as a whole process. Prints each run and
//       the medians of the wall times and of the pairwise ratios; fails when
//       a run failed or left the server without every file.
//
// The caller empties ROOT/www between runs for a first publish each time.

#include "../tests/support/RealFtpServer.h"

#include "core/Preferences.h"
#include "publish/FTPSync.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

using testenv::RealFtpServer;

// The server's options for a name on the command line; false when unknown.
bool serverOptions(const QString &kind, const QString &root, RealFtpServer::Options &options)
{
    options.root = QDir(root).absolutePath();
    if (kind == u"pure-ftpd") {
        options.kind = RealFtpServer::Kind::PureFtpd;
    } else if (kind == u"proftpd") {
        options.kind = RealFtpServer::Kind::Proftpd;
    } else if (kind == u"vsftpd" || kind == u"vsftpd-tls12") {
        options.kind = RealFtpServer::Kind::Vsftpd;
        options.tls12Only = kind == u"vsftpd-tls12";
    } else {
        std::fprintf(stderr, "Unknown server: %s\n", qPrintable(kind));
        return false;
    }
    const QString missing = RealFtpServer::unavailable(options.kind);
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(missing));
        return false;
    }
    return true;
}

// "port user password fingerprint", what --publish reads.
bool writeInfo(const QString &info, const RealFtpServer &server, quint16 port)
{
    QFile out(info);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    out.write(QStringLiteral("%1 %2 %3 %4\n")
                  .arg(port)
                  .arg(server.user(), server.password(), QString::fromLatin1(server.fingerprint().toHex()))
                  .toUtf8());
    return true;
}

int serve(const QString &kind, const QString &root, const QString &info)
{
    RealFtpServer::Options options;
    if (!serverOptions(kind, root, options))
        return 2;
    QDir().mkpath(options.root + QStringLiteral("/www"));
    RealFtpServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    if (!writeInfo(info, server, server.port()))
        return 1;
    // Ended by a signal: the server goes with this process.
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

int publish(const QString &info, const QString &site)
{
    QFile in(info);
    if (!in.open(QIODevice::ReadOnly))
        return 2;
    const QStringList fields = QString::fromUtf8(in.readAll()).trimmed().split(u' ');
    if (fields.size() != 4)
        return 2;
    FTPSync sync;
    bool done = false;
    bool succeeded = false;
    QString summary;
    QEventLoop loop;
    QObject::connect(&sync, &FTPSync::Done, &loop, [&](bool ok, const QString &text) {
        done = true;
        succeeded = ok;
        summary = text;
        loop.quit();
    });
    sync.SetTrustedCertificate(QByteArray::fromHex(fields[3].toLatin1()));
    sync.SetTimeout(60);
    sync.SyncFolders(QStringLiteral("/www"), FolderItem(QDir(site).absolutePath()), QStringLiteral("127.0.0.1"),
                     fields[1], fields[2], true, fields[0].toInt());
    if (!done)
        loop.exec();
    if (!succeeded)
        std::fprintf(stderr, "%s\n", qPrintable(summary));
    return succeeded ? 0 : 1;
}

// Passes each connection made to it on to the server's port and back, every
// piece held delayMs on its way, as a server far away would. It runs in a
// thread of its own, so that the timing of the process that uses it does
// not move its delays.
class Relay
{
public:
    Relay(quint16 serverPort, int delayMs)
        : myServerPort(serverPort)
        , myDelayMs(delayMs)
    {
        myThread.start();
        myHome = new QObject;
        myHome->moveToThread(&myThread);
        QMetaObject::invokeMethod(myHome, [this]() { listen(); }, Qt::BlockingQueuedConnection);
    }

    ~Relay()
    {
        // Its sockets go with it, in its thread, as the thread ends.
        myHome->deleteLater();
        myThread.quit();
        myThread.wait();
    }

    quint16 port() const { return myPort; }

private:
    // One direction of one connection: what arrived, and when it may go on.
    struct Pipe
    {
        QTcpSocket *to = nullptr;
        std::deque<std::pair<qint64, QByteArray>> held;
        QTimer *timer = nullptr;
        bool ended = false;
    };

    void listen()
    {
        myClock.start();
        auto *listener = new QTcpServer(myHome);
        listener->listen(QHostAddress::LocalHost, 0);
        myPort = listener->serverPort();
        QObject::connect(listener, &QTcpServer::newConnection, listener, [this, listener]() {
            while (QTcpSocket *client = listener->nextPendingConnection())
                join(client);
        });
    }

    void join(QTcpSocket *client)
    {
        auto *server = new QTcpSocket(client);
        for (QTcpSocket *socket : {client, server})
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The server greets first; the client's bytes are read once the way
        // to the server is open.
        QObject::connect(server, &QTcpSocket::connected, client, [this, client, server]() {
            forward(client, server);
            forward(server, client);
        });
        QObject::connect(server, &QTcpSocket::errorOccurred, client, [client]() { client->disconnectFromHost(); });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        server->connectToHost(QHostAddress::LocalHost, myServerPort);
    }

    void forward(QTcpSocket *from, QTcpSocket *to)
    {
        auto pipe = std::make_shared<Pipe>();
        pipe->to = to;
        pipe->timer = new QTimer(from);
        pipe->timer->setSingleShot(true);
        pipe->timer->setTimerType(Qt::PreciseTimer);
        const auto schedule = [this, pipe]() {
            if (!pipe->held.empty() && !pipe->timer->isActive())
                pipe->timer->start(int(std::max<qint64>(0, pipe->held.front().first - myClock.elapsed())));
            else if (pipe->held.empty() && pipe->ended)
                pipe->to->disconnectFromHost();
        };
        QObject::connect(pipe->timer, &QTimer::timeout, from, [this, pipe, schedule]() {
            while (!pipe->held.empty() && pipe->held.front().first <= myClock.elapsed()) {
                pipe->to->write(pipe->held.front().second);
                pipe->held.pop_front();
            }
            schedule();
        });
        const auto take = [this, from, pipe, schedule]() {
            const QByteArray bytes = from->readAll();
            if (!bytes.isEmpty())
                pipe->held.emplace_back(myClock.elapsed() + myDelayMs, bytes);
            schedule();
        };
        QObject::connect(from, &QTcpSocket::readyRead, from, take);
        QObject::connect(from, &QTcpSocket::disconnected, from, [pipe, take]() {
            pipe->ended = true;
            take();
        });
        take();
    }

    quint16 myServerPort;
    int myDelayMs;
    QThread myThread;
    QObject *myHome = nullptr;
    QElapsedTimer myClock;
    quint16 myPort = 0;
};

// Whole-process wall time and processor time (user and system, the
// process's own) of one command, or a negative time when it failed.
struct Run
{
    double wallMs = -1;
    double cpuMs = 0;
    QString output;
};

Run runProcess(const QString &program, const QStringList &args)
{
    Run run;
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    const bool ended = process.waitForFinished(600000);
    const double wall = timer.nsecsElapsed() / 1e6;
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    run.output = QString::fromLocal8Bit(process.readAll());
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return run;
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    run.wallMs = wall;
    run.cpuMs = ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
    return run;
}

// Dates every file of the site at `local` and its copy below copies at
// `copy`.
void dateSite(const QString &site, const QString &copies, const QDateTime &local, const QDateTime &copy)
{
    QDirIterator it(site, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        for (const auto &[file, when] :
             {std::pair{path, local}, std::pair{copies + u'/' + QDir(site).relativeFilePath(path), copy}}) {
            QFile f(file);
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(when, QFileDevice::FileModificationTime);
        }
    }
}

// The copies below copies whose date is not `copy`: files some run sent.
int filesSent(const QString &copies, const QDateTime &copy)
{
    int sent = 0;
    QDirIterator it(copies, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().lastModified().toSecsSinceEpoch() != copy.toSecsSinceEpoch()
            && !it.fileName().startsWith(QStringLiteral(".tz")))
            ++sent;
    }
    return sent;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A real server behind a relay that holds the control connection's bytes
// 25 ms each way, a copy of the site to publish there, and the commands
// that publish it: this program's and lftp's.
struct FarServer
{
    QTemporaryDir work;
    RealFtpServer::Options options;
    QString site;
    QString copies;
    std::unique_ptr<RealFtpServer> server;
    std::unique_ptr<Relay> relay;
    QString self;
    QStringList publishArgs;

    bool start(const QString &kind, const QString &siteFolder)
    {
        if (!serverOptions(kind, work.path() + QStringLiteral("/root"), options))
            return false;
        // A copy of the site: its files' dates are changed between runs.
        site = work.path() + QStringLiteral("/site");
        if (runProcess(QStringLiteral("cp"), {QStringLiteral("-R"), QDir(siteFolder).absolutePath(), site}).wallMs
            < 0) {
            std::fprintf(stderr, "The site could not be copied.\n");
            return false;
        }
        copies = options.root + QStringLiteral("/www");
        QDir().mkpath(copies);
        server = std::make_unique<RealFtpServer>(options);
        if (!server->start()) {
            std::fprintf(stderr, "%s\n", qPrintable(server->error()));
            return false;
        }
        relay = std::make_unique<Relay>(server->port(), 25);
        const QString info = work.path() + QStringLiteral("/info");
        if (!writeInfo(info, *server, relay->port()))
            return false;
        self = QCoreApplication::applicationFilePath();
        publishArgs = {QStringLiteral("--publish"), info, site};
        return true;
    }

    // "lftp mirror -R" of the site to /www, with the options given.
    QStringList lftpArgs(const QString &mirrorOptions) const
    {
        // The server's own certificate (see RealFtpServer), trusted by lftp.
        const QString certificate =
            QDir::cleanPath(options.root + QStringLiteral("/../") + RealFtpServer::name(options.kind)
                            + QStringLiteral("-server/server.pem"));
        return {QStringLiteral("-u"), server->user() + u',' + server->password(), QStringLiteral("-p"),
                QString::number(relay->port()), QStringLiteral("-e"),
                QStringLiteral("set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file %1; "
                               "mirror -R --no-perms %2 %3 /www; quit")
                    .arg(certificate, mirrorOptions, site),
                QStringLiteral("127.0.0.1")};
    }

    // Removes everything below /www (the folder itself stays the server
    // user's).
    void emptyCopies() const
    {
        QDir folder(copies);
        for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    }

    // The site's files that the server does not hold.
    int filesMissing() const
    {
        int missing = 0;
        QDirIterator it(site, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (!QFileInfo::exists(copies + u'/' + QDir(site).relativeFilePath(it.next())))
                ++missing;
        return missing;
    }
};

int farFirst(const QString &kind, const QString &siteFolder, int pairs)
{
    FarServer far;
    if (!far.start(kind, siteFolder))
        return 1;
    const QStringList lftpArgs = far.lftpArgs(QString());
    std::vector<double> program, lftp, programCpu, lftpCpu, ratios;
    std::printf("%s, %s, first publishes, control connection 25 ms each way\n", qPrintable(kind),
                qPrintable(siteFolder));
    for (int i = 0; i < pairs; ++i) {
        far.emptyCopies();
        const Run a = runProcess(far.self, far.publishArgs);
        const int missingA = far.filesMissing();
        far.emptyCopies();
        const Run b = runProcess(QStringLiteral("lftp"), lftpArgs);
        const int missingB = far.filesMissing();
        if (a.wallMs < 0 || b.wallMs < 0 || missingA || missingB) {
            std::fprintf(stderr, "A run failed or left files out (%d, %d): %s%s\n", missingA, missingB,
                         qPrintable(a.output), qPrintable(b.output));
            return 1;
        }
        program.push_back(a.wallMs);
        lftp.push_back(b.wallMs);
        programCpu.push_back(a.cpuMs);
        lftpCpu.push_back(b.cpuMs);
        ratios.push_back(a.wallMs / b.wallMs);
        std::printf("run %d: program %7.0f ms (cpu %5.0f)   lftp %7.0f ms (cpu %5.0f)   program/lftp %.2f\n", i + 1,
                    a.wallMs, a.cpuMs, b.wallMs, b.cpuMs, ratios.back());
        std::fflush(stdout);
    }
    std::printf("median: program %.0f ms (cpu %.0f), lftp %.0f ms (cpu %.0f); program/lftp %.2fx\n",
                median(program), median(programCpu), median(lftp), median(lftpCpu), median(ratios));
    return 0;
}

int far(const QString &kind, const QString &siteFolder, int pairs)
{
    FarServer far;
    if (!far.start(kind, siteFolder))
        return 1;
    const QString &self = far.self;
    const QStringList &publishArgs = far.publishArgs;
    const QString &site = far.site;
    const Run first = runProcess(self, publishArgs);
    if (first.wallMs < 0) {
        std::fprintf(stderr, "The first publish failed: %s\n", qPrintable(first.output));
        return 1;
    }
    const QStringList lftpArgs = far.lftpArgs(QStringLiteral("--only-newer"));

    const QString &copies = far.copies;
    // Months back, so that listings give the day alone; noon, so that the
    // day is the same in every zone a server may list in.
    const QDate day = QDate::currentDate().addDays(-300);
    const QDateTime local(day, QTime(12, 0, 0), Qt::UTC);
    const QDateTime sameDay = local.addSecs(5);
    const QDateTime laterDay = local.addDays(2);
    std::vector<double> same, later, lftp, sameCpu, laterCpu, lftpCpu, toLater, toLftp;
    std::printf("%s, %s, control connection 25 ms each way\n", qPrintable(kind), qPrintable(siteFolder));
    for (int i = 0; i < pairs; ++i) {
        dateSite(site, copies, local, sameDay);
        const Run a = runProcess(self, publishArgs);
        const int sentA = filesSent(copies, sameDay);
        dateSite(site, copies, local, laterDay);
        const Run b = runProcess(self, publishArgs);
        const int sentB = filesSent(copies, laterDay);
        dateSite(site, copies, local, sameDay);
        const Run c = runProcess(QStringLiteral("lftp"), lftpArgs);
        const int sentC = filesSent(copies, sameDay);
        if (a.wallMs < 0 || b.wallMs < 0 || c.wallMs < 0 || sentA || sentB || sentC) {
            std::fprintf(stderr, "A run failed or sent files (%d, %d, %d): %s%s%s\n", sentA, sentB, sentC,
                         qPrintable(a.output), qPrintable(b.output), qPrintable(c.output));
            return 1;
        }
        same.push_back(a.wallMs);
        later.push_back(b.wallMs);
        lftp.push_back(c.wallMs);
        sameCpu.push_back(a.cpuMs);
        laterCpu.push_back(b.cpuMs);
        lftpCpu.push_back(c.cpuMs);
        toLater.push_back(a.wallMs / b.wallMs);
        toLftp.push_back(a.wallMs / c.wallMs);
        std::printf("run %d: copies of the same day %7.0f ms (cpu %5.0f)   a later day %7.0f ms (cpu %5.0f)   "
                    "lftp %7.0f ms (cpu %5.0f)   same/later %.2f   same/lftp %.2f\n",
                    i + 1, a.wallMs, a.cpuMs, b.wallMs, b.cpuMs, c.wallMs, c.cpuMs, toLater.back(), toLftp.back());
        std::fflush(stdout);
    }
    std::printf("median: same day %.0f ms (cpu %.0f), later day %.0f ms (cpu %.0f), lftp %.0f ms (cpu %.0f); "
                "same/later %.2fx, same/lftp %.2fx\n",
                median(same), median(sameCpu), median(later), median(laterCpu), median(lftp), median(lftpCpu),
                median(toLater), median(toLftp));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // The settings the publish rule reads: never the real ones.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    Preferences::TestSetup();
    if (argc == 5 && std::strcmp(argv[1], "--serve") == 0)
        return serve(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--publish") == 0)
        return publish(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--far") == 0)
        return far(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                   argc == 5 ? std::max(1, std::atoi(argv[4])) : 5);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--far-first") == 0)
        return farFirst(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        argc == 5 ? std::max(1, std::atoi(argv[4])) : 5);
    std::fprintf(stderr,
                 "usage: %s --serve pure-ftpd|proftpd|vsftpd|vsftpd-tls12 ROOT INFO\n"
                 "       %s --publish INFO SITE\n"
                 "       %s --far pure-ftpd|proftpd|vsftpd|vsftpd-tls12 SITE [PAIRS]\n"
                 "       %s --far-first pure-ftpd|proftpd|vsftpd|vsftpd-tls12 SITE [PAIRS]\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
