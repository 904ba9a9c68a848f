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
//
// The caller empties ROOT/www between runs for a first publish each time.

#include "../tests/support/RealFtpServer.h"

#include "core/Preferences.h"
#include "publish/FTPSync.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

int serve(const QString &kind, const QString &root, const QString &info)
{
    using testenv::RealFtpServer;
    RealFtpServer::Options options;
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
        return 2;
    }
    const QString missing = RealFtpServer::unavailable(options.kind);
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(missing));
        return 1;
    }
    QDir().mkpath(options.root + QStringLiteral("/www"));
    RealFtpServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    QFile out(info);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    out.write(QStringLiteral("%1 %2 %3 %4\n")
                  .arg(server.port())
                  .arg(server.user(), server.password(), QString::fromLatin1(server.fingerprint().toHex()))
                  .toUtf8());
    out.close();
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
    std::fprintf(stderr,
                 "usage: %s --serve pure-ftpd|proftpd|vsftpd|vsftpd-tls12 ROOT INFO\n"
                 "       %s --publish INFO SITE\n",
                 argv[0], argv[0]);
    return 2;
}
