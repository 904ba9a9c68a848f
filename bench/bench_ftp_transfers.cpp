// FTP transfers against the local test server (pyftpdlib on 127.0.0.1): a
// 64 MiB upload and download and 500 small files, each beside curl doing the
// same transfers against the same server, as the floor of what the server
// allows. curl is told to use PASV, as this client does (its EPSV road waits
// a second before many data connections here, which would flatter us).

#include "../tests/support/FtpTestServer.h"

#include "ftp/FTPSocket.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr qint64 kBig = 64 * 1024 * 1024;
constexpr int kSmallFiles = 500;

struct Fixture
{
    QTemporaryDir root;
    QTemporaryDir local;
    std::unique_ptr<testenv::FtpTestServer> server;
    QString bigFile;
    QStringList smallFiles;
    qint64 smallBytes = 0;

    bool setUp()
    {
        testenv::FtpTestServer::Options options;
        options.root = root.path();
        server = std::make_unique<testenv::FtpTestServer>(options);
        if (!server->start())
            return false;
        bigFile = local.path() + "/big.bin";
        QFile big(bigFile);
        big.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (qint64 written = 0; written < kBig; written += block.size())
            big.write(block);
        big.close();
        QFile::copy(bigFile, root.path() + "/big.bin");
        QDir(local.path()).mkdir("small");
        for (int i = 0; i < kSmallFiles; ++i) {
            const QString path = QStringLiteral("%1/small/f%2.html").arg(local.path()).arg(i);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            const QByteArray text = QByteArray("<p>small page</p>\n").repeated(20 + i % 200);
            f.write(text);
            smallBytes += text.size();
            smallFiles << path;
        }
        QDir(root.path()).mkdir("small");
        return true;
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("ftp://127.0.0.1:%1%2").arg(server->port()).arg(path);
    }
};

Fixture *fixture = nullptr;

// Runs the event loop until done() is true.
void spin(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&]() {
        if (done())
            loop.quit();
    });
    timer.start(2);
    loop.exec();
}

// Logs in and waits for the login's end; false when it was refused.
bool loggedIn(FTPSocket &socket)
{
    QObject scope;  // ends the connections below with this call
    bool ok = false;
    bool over = false;
    QObject::connect(&socket, &FTPSocket::LoggedIn, &scope, [&]() { ok = true; });
    QObject::connect(&socket, &FTPSocket::OperationCompleted, &scope, [&]() { over = true; });
    socket.Login("127.0.0.1", fixture->server->port(), "tester", "secret");
    spin([&]() { return over; });
    return ok;
}

// A transfer that failed fast must not pass for a fast transfer: false,
// and the benchmark reported as failed, when file is not size bytes long.
bool expectSize(benchmark::State &state, const QString &file, qint64 size)
{
    if (QFileInfo(file).size() == size)
        return true;
    state.SkipWithError(qPrintable(file + QStringLiteral(" does not hold the bytes sent")));
    return false;
}

void waitFor(FTPSocket &socket, const std::function<void()> &request)
{
    bool done = false;
    auto connection = QObject::connect(&socket, &FTPSocket::OperationCompleted, [&]() { done = true; });
    request();
    spin([&]() { return done; });
    QObject::disconnect(connection);
}

void runCurl(benchmark::State &state, const QStringList &args)
{
    QProcess curl;
    curl.start("curl", QStringList{"-s", "-S", "--disable-epsv", "--user", "tester:secret"} + args);
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
        state.SkipWithError(("curl failed: " + curl.readAllStandardError()).constData());
}

void BM_Upload64MiB(benchmark::State &state)
{
    FTPSocket socket;
    if (!loggedIn(socket)) {
        state.SkipWithError("login refused");
        return;
    }
    for (auto _ : state)
        waitFor(socket, [&]() { socket.UploadFile(FolderItem(fixture->bigFile), "/up.bin", true, false); });
    state.SetBytesProcessed(state.iterations() * kBig);
    expectSize(state, fixture->root.path() + "/up.bin", kBig);
}

void BM_Curl_Upload64MiB(benchmark::State &state)
{
    for (auto _ : state)
        runCurl(state, {"-T", fixture->bigFile, fixture->url("/curl-big.bin")});
    state.SetBytesProcessed(state.iterations() * kBig);
}

void BM_Download64MiB(benchmark::State &state)
{
    FTPSocket socket;
    if (!loggedIn(socket)) {
        state.SkipWithError("login refused");
        return;
    }
    const QString target = fixture->local.path() + "/down.bin";
    for (auto _ : state)
        waitFor(socket, [&]() { socket.DownloadFile("/big.bin", FolderItem(target), true, false); });
    state.SetBytesProcessed(state.iterations() * kBig);
    expectSize(state, target, kBig);
}

void BM_Curl_Download64MiB(benchmark::State &state)
{
    const QString target = fixture->local.path() + "/curl-down.bin";
    for (auto _ : state)
        runCurl(state, {"-o", target, fixture->url("/big.bin")});
    state.SetBytesProcessed(state.iterations() * kBig);
}

void BM_Upload500SmallFiles(benchmark::State &state)
{
    FTPSocket socket;
    if (!loggedIn(socket)) {
        state.SkipWithError("login refused");
        return;
    }
    // Into the current folder, as curl does after its one CWD.
    waitFor(socket, [&]() { socket.ChangeDirectory("/small"); });
    for (auto _ : state) {
        int next = 0;
        bool done = false;
        auto send = [&]() {
            const QString &file = fixture->smallFiles[next];
            socket.UploadFile(FolderItem(file), QFileInfo(file).fileName(), false, false);
        };
        auto connection = QObject::connect(&socket, &FTPSocket::OperationCompleted, [&]() {
            if (++next < kSmallFiles)
                send();
            else
                done = true;
        });
        send();
        spin([&]() { return done; });
        QObject::disconnect(connection);
    }
    state.SetBytesProcessed(state.iterations() * fixture->smallBytes);
    for (const QString &file : fixture->smallFiles)
        if (!expectSize(state, fixture->root.path() + "/small/" + QFileInfo(file).fileName(), QFileInfo(file).size()))
            break;
}

void BM_Curl_Upload500SmallFiles(benchmark::State &state)
{
    QStringList args;
    for (const QString &file : fixture->smallFiles)
        args << "-T" << file << fixture->url("/small/curl-" + QFileInfo(file).fileName());
    for (auto _ : state)
        runCurl(state, args);
    state.SetBytesProcessed(state.iterations() * fixture->smallBytes);
}

}  // namespace

BENCHMARK(BM_Upload64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Curl_Upload64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Curl_Download64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload500SmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// One run only: a second curl run against the same server stalls about a
// second on many of its data connections (curl's own scheduling, seen
// here), which would not measure the transfers.
BENCHMARK(BM_Curl_Upload500SmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Fixture f;
    if (!f.setUp()) {
        fprintf(stderr, "The test FTP server did not start: %s\n", qPrintable(f.server->error()));
        return 1;
    }
    fixture = &f;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
