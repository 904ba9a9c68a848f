// A publish stores every byte, or says it did not: a whole site with large
// files published over explicit TLS to the local test server while every core
// of the machine is busy with other work, as a new user's desktop often is,
// arrives byte for byte; and a file the server holds with another size than
// was sent is reported as not published, with the reason.

#include "SyncTestSupport.h"

#include "core/Preferences.h"
#include "support/FakeFtpServer.h"
#include "support/FtpTestServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <memory>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

using testenv::FtpTestServer;

namespace {

// Busy processes, two for every core, for as long as the object lives. Each
// also ends with this process (the parent's death kills it), so a test that
// fails, crashes or is stopped by its time limit leaves none behind.
class MachineLoad
{
public:
    MachineLoad()
    {
        const int count = 2 * QThread::idealThreadCount();
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (process->waitForStarted(10000))
                myBusy.push_back(std::move(process));
        }
    }
    MachineLoad(const MachineLoad &) = delete;
    MachineLoad &operator=(const MachineLoad &) = delete;
    ~MachineLoad()
    {
        for (auto &process : myBusy)
            process->kill();
        for (auto &process : myBusy)
            process->waitForFinished(10000);
    }

    size_t count() const { return myBusy.size(); }

private:
    std::vector<std::unique_ptr<QProcess>> myBusy;
};

// A site of pages and of binary files from 1 KB to 4 MB (spread evenly on
// a logarithmic scale) in a few folders, the same at every run.
void makeSite(const QString &site)
{
    QRandomGenerator random(20240538);
    const QStringList folders = {QString(), QStringLiteral("images"), QStringLiteral("images/large"),
                                 QStringLiteral("downloads")};
    const QStringList kinds = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("pdf"),
                               QStringLiteral("zip")};
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i) {
        const double fraction = double(i) / (kFiles - 1);
        const qsizetype size = qRound64(1024.0 * std::pow(4096.0, fraction)) + random.bounded(1000);
        QByteArray bytes(size, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        for (qsizetype b = size / 4 * 4; b < size; ++b)
            bytes[b] = char(random.bounded(256));
        const QString folder = folders[i % folders.size()];
        testenv::writeFile(site + u'/' + (folder.isEmpty() ? QString() : folder + u'/')
                               + QStringLiteral("file%1.%2").arg(i).arg(kinds[i % kinds.size()]),
                           bytes);
    }
    // Pages go as text; their lines end in LF, which the server keeps.
    for (int i = 0; i < 30; ++i) {
        QByteArray page = "<!DOCTYPE html>\n<html><head><title>Page " + QByteArray::number(i) + "</title></head><body>\n";
        const int paragraphs = 20 + random.bounded(400);
        for (int p = 0; p < paragraphs; ++p)
            page += "<p>Paragraph " + QByteArray::number(p) + " of page " + QByteArray::number(i) + ", "
                    + QByteArray::number(random.generate64()) + ".</p>\n";
        page += "</body></html>\n";
        const QString folder = folders[(i + 1) % folders.size()];
        testenv::writeFile(site + u'/' + (folder.isEmpty() ? QString() : folder + u'/')
                               + QStringLiteral("page%1.html").arg(i),
                           page);
    }
}

}  // namespace

TEST(PublishIntegrityTest, AWholeSiteWithLargeFilesArrivesByteForByteOverTlsOnABusyMachine)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    const QString certs = testenv::makeDir(QStringLiteral("certs"));
    ASSERT_TRUE(FtpTestServer::makeCertificates(certs));
    const QString root = testenv::makeDir(QStringLiteral("ftproot"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("www")));
    const QString site = testenv::makeDir(QStringLiteral("site"));
    makeSite(site);

    FtpTestServer::Options options;
    options.root = root;
    options.tlsFolder = certs;
    FtpTestServer server(options);
    ASSERT_TRUE(server.start()) << server.error().toStdString();

    FTPSync sync;
    sync.SetCaCertificates(FtpTestServer::certificates(certs + QStringLiteral("/ca.pem")));
    sync.SetTimeout(120);
    sync.doPublishAllFiles = true;
    SyncRecorder recorder(sync);
    {
        MachineLoad load;
        ASSERT_GT(load.count(), 0u);
        sync.SyncFolders(QStringLiteral("/www"), FolderItem(site), QStringLiteral("127.0.0.1"),
                         QStringLiteral("tester"), QStringLiteral("secret"), true, server.port());
        ASSERT_TRUE(recorder.waitDone(240000)) << recorder.dump().toStdString();
    }
    EXPECT_TRUE(recorder.succeeded) << recorder.dump().toStdString();

    // Every file of the site, byte for byte, and nothing else.
    QStringList differing;
    int files = 0;
    QDirIterator it(site, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(site).relativeFilePath(path);
        const QByteArray sent = testenv::readFile(path);
        const QByteArray stored = testenv::readFile(root + QStringLiteral("/www/") + relative);
        if (stored != sent)
            differing << QStringLiteral("%1 (%2 of %3 bytes)").arg(relative).arg(stored.size()).arg(sent.size());
        ++files;
    }
    QDirIterator there(root + QStringLiteral("/www"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int onServer = 0;
    for (; there.hasNext(); there.next())
        ++onServer;
    EXPECT_EQ(onServer, files);
    EXPECT_TRUE(differing.isEmpty()) << differing.join(QStringLiteral(", ")).toStdString();
    Preferences::ResetForTesting();
}

TEST(PublishIntegrityTest, AFileTheServerHoldsWithAnotherSizeIsReportedAndTheRestIsPublished)
{
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    testenv::FakeFtpServer server;
    // The server confirms every store, but holds only part of x.png.
    server.onCommand = [](testenv::FakeFtpServer &s, const QString &line) {
        if (line != u"SIZE x.png")
            return false;
        s.reply("213 1000\r\n");
        return true;
    };
    const QString site = testenv::makeDir(QStringLiteral("site"));
    testenv::writeFile(site + QStringLiteral("/a.html"), "<p>a</p>\n");
    testenv::writeFile(site + QStringLiteral("/b.jpg"), QByteArray(3000, 'b'));
    testenv::writeFile(site + QStringLiteral("/img/x.png"), QByteArray(4000, 'x'));
    FTPSync connection;
    SyncRecorder recorder(connection);
    connection.doPublishAllFiles = true;
    connection.SyncFolders(QStringLiteral("/www"), FolderItem(site), QStringLiteral("127.0.0.1"),
                           QStringLiteral("tester"), QStringLiteral("secret"), false, server.port());
    ASSERT_TRUE(recorder.waitDone()) << recorder.dump().toStdString();
    EXPECT_FALSE(recorder.succeeded) << recorder.dump().toStdString();
    EXPECT_EQ(recorder.summary,
              QStringLiteral("1 item could not be published:\n/www/img/x.png could not be uploaded: The server holds "
                             "1000 bytes of the 4000 that were sent, so the file did not arrive whole."));
    EXPECT_FALSE(recorder.statuses.contains(QStringLiteral("File uploaded:/www/img/x.png")))
        << recorder.dump().toStdString();
    EXPECT_TRUE(recorder.statuses.contains(QStringLiteral("File uploaded:/www/a.html")));
    EXPECT_TRUE(recorder.statuses.contains(QStringLiteral("File uploaded:/www/b.jpg")));
    Preferences::ResetForTesting();
}
