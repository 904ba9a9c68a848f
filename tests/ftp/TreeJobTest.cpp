// Whole folder trees deleted, downloaded and uploaded against the local
// FTP server, in both transfer modes.
#include "FtpRecorder.h"
#include "QueueRecorder.h"
#include "support/FakeFtpServer.h"
#include "support/FtpTestServer.h"
#include "support/TestEnv.h"

#include "ftp/DeleteDirectory.h"
#include "ftp/DownloadDirectory.h"
#include "ftp/FTPModule.h"
#include "ftp/FTPSocket.h"
#include "ftp/UploadDirectory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <map>

#include <sys/stat.h>

using testenv::FtpTestServer;

namespace {

// Every file below folder by its relative path, with its bytes; folders
// end with "/".
std::map<QString, QByteArray> treeOf(const QString &folder)
{
    std::map<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(folder).relativeFilePath(path);
        if (info.isSymLink())
            tree[relative + "@"] = {};
        else if (info.isDir())
            tree[relative + "/"] = {};
        else
            tree[relative] = info.isFile() ? testenv::readFile(path) : QByteArray("(special)");
    }
    return tree;
}

std::string describe(const std::map<QString, QByteArray> &tree)
{
    QStringList names;
    for (const auto &entry : tree)
        names << entry.first + QStringLiteral(" (%1)").arg(entry.second.size());
    return names.join(", ").toStdString();
}

class TreeJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = testenv::makeDir(QStringLiteral("ftproot"));
        QDir(root).mkdir(QStringLiteral("pub"));
        FtpTestServer::Options options;
        options.root = root;
        server = std::make_unique<FtpTestServer>(options);
        ASSERT_TRUE(server->start()) << server->error().toStdString();

        // The site: text and binary files, an empty folder, a hidden file,
        // two links back into the tree and a pipe.
        site = testenv::makeDir(QStringLiteral("site"));
        testenv::writeFile(site + "/index.html", "<p>a</p>\n<p>b</p>\n");
        testenv::writeFile(site + "/logo.png", QByteArray("\x89PNG\r\n\x1a\n\0\r\r\n", 12) + patterned(300));
        testenv::writeFile(site + "/.hidden", "secret");
        testenv::writeFile(site + "/css/site.css", "body { margin: 0 }\n");
        testenv::writeFile(site + "/css/img/pic.bin", patterned(300000));
        QDir(site).mkdir("empty");
        QFile::link(".", site + "/self");
        QFile::link("..", site + "/css/up");
        ::mkfifo(QFile::encodeName(site + "/pipe").constData(), 0600);
    }

    void login(FTPSocket &socket, FtpRecorder &recorder)
    {
        ASSERT_TRUE(loginAndWait(socket, recorder, server->port(), "tester", "secret"));
    }

    // What the upload is expected to send: the plain files and folders.
    static std::map<QString, QByteArray> expectedSite(const QString &site)
    {
        auto tree = treeOf(site);
        for (const char *left : {".hidden", "self@", "css/up@", "pipe"})
            tree.erase(QString::fromLatin1(left));
        return tree;
    }

    QString root;
    QString site;
    std::unique_ptr<FtpTestServer> server;
};

}  // namespace

TEST_F(TreeJobTest, UploadDownloadAndDeleteATree)
{
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder);
    runToEnd(recorder, [&]() { socket.ChangeDirectory("/pub"); });

    // Upload under a relative name: the job goes on with the folder as the
    // server named it, and ends where it started.
    runToEnd(recorder, [&]() { socket.UploadFolder(FolderItem(site), "site", false, false); });
    EXPECT_EQ(recorder.events, QStringList({"DirectoryComplete /pub/site up", "Completed sequence UPLOAD"}));
    EXPECT_EQ(socket.CurrentDirectory(), "/pub");
    const auto sent = treeOf(root + "/pub/site");
    EXPECT_EQ(sent, expectedSite(site)) << describe(sent);
    auto job = std::dynamic_pointer_cast<UploadDirectory>(socket.CurrentSequence());
    EXPECT_EQ(job, nullptr);  // the connection let go of it

    // A second upload to the same folder fails at its MKD and sends nothing.
    testenv::writeFile(site + "/later.txt", "late");
    runToEnd(recorder, [&]() { socket.UploadFolder(FolderItem(site), "/pub", "site", true, false); });
    ASSERT_EQ(recorder.events.size(), 2);
    EXPECT_TRUE(recorder.events.first().startsWith("ProtocolError 550")) << recorder.events.first().toStdString();
    EXPECT_FALSE(QFile::exists(root + "/pub/site/later.txt"));
    QFile::remove(site + "/later.txt");

    // Download into a folder that does not exist yet.
    const QString copy = testenv::home() + "/copies/copy";
    runToEnd(recorder, [&]() { socket.DownloadDirectory("/pub/site", FolderItem(copy), false, false); });
    EXPECT_EQ(recorder.events, QStringList({"DirectoryComplete /pub/site down", "Completed sequence DOWNLOAD"}));
    const auto received = treeOf(copy);
    EXPECT_EQ(received, expectedSite(site)) << describe(received);
    EXPECT_EQ(socket.CurrentDirectory(), "/pub");

    // Delete through a queue: the job's end is one event of the queue.
    QStringList log;
    auto queue = std::make_shared<RecordingQueue>(log, "q");
    queue->Delete("/pub/site", true);
    queue->GetDirectory();
    runToEnd(recorder, [&]() { socket.Perform(std::static_pointer_cast<FTPSequence>(queue)); });
    EXPECT_EQ(log, QStringList({"q DeleteSuccess /pub/site dir", "q OperationCompleted DELETE", "q GotDirectory /pub",
                                "q OperationCompleted PATH"}));
    EXPECT_FALSE(QFileInfo::exists(root + "/pub/site"));
    EXPECT_TRUE(QFileInfo(root + "/pub").isDir());
}

TEST_F(TreeJobTest, SkippedLocalItemsAreListed)
{
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder);
    std::shared_ptr<FTPSequence> finished;
    QObject::connect(&socket, &FTPSocket::OperationCompleted, [&](const FTPObjectPtr &o) {
        finished = std::dynamic_pointer_cast<FTPSequence>(o);
    });
    runToEnd(recorder, [&]() { socket.UploadFolder(FolderItem(site), "/pub/site", false, false); });
    auto job = std::dynamic_pointer_cast<UploadDirectory>(finished);
    ASSERT_TRUE(job);
    QStringList skipped = job->Skipped();
    skipped.sort();
    ASSERT_EQ(skipped.size(), 3) << skipped.join(" / ").toStdString();
    EXPECT_TRUE(skipped[0].startsWith("/pub/site/css/up: the folder leads back")) << skipped[0].toStdString();
    EXPECT_TRUE(skipped[1].startsWith("/pub/site/self: the folder leads back")) << skipped[1].toStdString();
    EXPECT_TRUE(skipped[2].startsWith(site + "/pipe: ")) << skipped[2].toStdString();
}

TEST_F(TreeJobTest, AHiddenFileKeepsItsFolderAndFailsTheDelete)
{
    const QString tree = root + "/pub/t";
    testenv::writeFile(tree + "/a.txt", "a");
    testenv::writeFile(tree + "/keep/.keep", "");
    testenv::writeFile(tree + "/keep/b.txt", "b");
    testenv::writeFile(tree + "/gone/c.bin", "c");

    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder);
    runToEnd(recorder, [&]() { socket.ChangeDirectory("/pub"); });
    runToEnd(recorder, [&]() { socket.Delete("/pub/t", true); });
    ASSERT_EQ(recorder.events.size(), 2) << recorder.events.join(" / ").toStdString();
    EXPECT_TRUE(recorder.events[0].startsWith("ProtocolError 550")) << recorder.events[0].toStdString();
    EXPECT_EQ(recorder.events[1], "Completed sequence DELETE");
    EXPECT_TRUE(QFile::exists(tree + "/keep/.keep"));
    EXPECT_FALSE(QFile::exists(tree + "/keep/b.txt"));
    EXPECT_EQ(socket.CurrentDirectory(), "/pub");
    EXPECT_TRUE(socket.IsIdle());

    // A folder that is not there fails at its listing and deletes nothing.
    runToEnd(recorder, [&]() { socket.Delete("/pub/nothing", true); });
    EXPECT_TRUE(recorder.events[0].startsWith("ProtocolError 550")) << recorder.events[0].toStdString();
    EXPECT_TRUE(QFile::exists(tree + "/keep/.keep"));
}

namespace {

// A remote tree played by the scripted server: a listing per folder,
// folders that the server resolves to another one, and a working folder
// that CWD moves and PWD reports.
struct ScriptedTree
{
    std::map<QString, QStringList> listings;  // folder -> listing lines
    std::map<QString, QString> aliases;       // folder -> the folder CWD really enters
    std::function<bool(const QString &)> endless;  // folders listed on demand
    QString cwd = QStringLiteral("/");
    QStringList commands;  // what was sent, without the transfer set-up

    static QString file(const QString &name) { return "-rw-r--r-- 1 u g 5 Jan 01 2020 " + name; }
    static QString folder(const QString &name) { return "drwxr-xr-x 2 u g 4096 Jan 01 2020 " + name; }

    bool known(const QString &path) const
    {
        return path == u"/" || listings.count(path) || aliases.count(path) || (endless && endless(path));
    }

    void attach(testenv::FakeFtpServer &server)
    {
        server.onCommand = [this](testenv::FakeFtpServer &s, const QString &line) {
            const QString word = line.section(u' ', 0, 0).toUpper();
            const QString argument = line.section(u' ', 1);
            if (word != u"PASV" && word != u"TYPE")
                commands << line;
            if (word == u"PWD") {
                s.reply("257 \"" + cwd.toLatin1() + "\" is current.\r\n");
                return true;
            }
            if (word == u"CWD") {
                const QString target = argument.startsWith(u'/') ? argument : FTPModule::RelativeToAbsolute(cwd, argument);
                if (!known(target)) {
                    s.reply("550 No such folder.\r\n");
                    return true;
                }
                cwd = aliases.count(target) ? aliases.at(target) : target;
                s.reply("250 OK.\r\n");
                return true;
            }
            if (word == u"LIST") {
                const QStringList lines = listings.count(cwd) ? listings.at(cwd)
                                                              : QStringList({folder(QStringLiteral("d"))});
                s.listing = (lines.join("\r\n") + "\r\n").toLatin1();
            }
            if (word == u"RETR")
                s.download = "from " + argument.toLatin1();
            return false;
        };
    }
};

// A server playing the tree and a connection logged in to it, with what
// the connection reports.
struct HostileSession
{
    explicit HostileSession(ScriptedTree scripted)
        : tree(std::move(scripted))
        , recorder(socket)
    {
        tree.attach(server);
        QObject::connect(&socket, &FTPSocket::OperationCompleted, [this](const FTPObjectPtr &o) { finished = o; });
        EXPECT_TRUE(loginAndWait(socket, recorder, server.port()));
        tree.commands.clear();
    }
    ScriptedTree tree;
    testenv::FakeFtpServer server;
    FTPSocket socket;
    FtpRecorder recorder;
    FTPObjectPtr finished;
};

// The hostile tree: names that climb out or hold separators, a folder the
// server resolves to its parent, and ordinary entries around them.
ScriptedTree hostileTree()
{
    ScriptedTree tree;
    tree.listings["/top"] = {
        ScriptedTree::file("f1"),
        ScriptedTree::file("../escape.txt"),
        ScriptedTree::folder("sub"),
        ScriptedTree::file("a/b.txt"),
        ScriptedTree::file("..\\evil.txt"),
        ScriptedTree::folder(".."),
        ScriptedTree::folder("loop"),
        ScriptedTree::file(".hidden"),
        ScriptedTree::file("f2"),
    };
    tree.listings["/top/sub"] = {ScriptedTree::file("inner.txt")};
    tree.aliases["/top/loop"] = "/top";
    return tree;
}

QStringList sortedSkips(const FTPObjectPtr &item)
{
    auto job = std::dynamic_pointer_cast<FTPTreeJob>(item);
    QStringList skipped = job ? job->Skipped() : QStringList({"no job"});
    for (QString &line : skipped)
        line = line.section(u':', 0, 0);
    skipped.sort();
    return skipped;
}

}  // namespace

TEST(HostileListingTest, DownloadUsesOnlySafeNamesAndNeverLoops)
{
    HostileSession session(hostileTree());
    const QString outside = testenv::makeDir("out");
    session.socket.DownloadDirectory("/top", FolderItem(outside + "/copy"), false, false);
    ASSERT_TRUE(waitForSequenceEnd(session.socket)) << session.recorder.events.join(" / ").toStdString();
    EXPECT_EQ(session.recorder.events.join(" / "), "DirectoryComplete /top down / Completed sequence DOWNLOAD");

    // Only the plain names arrived, each inside the target. The folder for
    // "loop" is made with its level, before the server shows it to be its
    // parent; it stays empty.
    const auto received = treeOf(outside);
    std::map<QString, QByteArray> expected{{"copy/", {}},
                                           {"copy/f1", "from f1"},
                                           {"copy/f2", "from f2"},
                                           {"copy/loop/", {}},
                                           {"copy/sub/", {}},
                                           {"copy/sub/inner.txt", "from inner.txt"}};
    EXPECT_EQ(received, expected) << describe(received);
    EXPECT_EQ(sortedSkips(session.finished).join(" | "),
              "/top | /top/../escape.txt | /top/..\\evil.txt | /top/a/b.txt");
    for (const QString &line : session.tree.commands)
        EXPECT_FALSE(line.contains("escape") || line.contains("evil") || line.contains("b.txt")) << line.toStdString();
    EXPECT_EQ(session.socket.CurrentDirectory(), "/");
}

TEST(HostileListingTest, DeleteRemovesOnlyWhatItListedSafelyInOrder)
{
    HostileSession session(hostileTree());
    session.socket.Delete("/top", true);
    ASSERT_TRUE(waitForSequenceEnd(session.socket)) << session.recorder.events.join(" / ").toStdString();
    EXPECT_EQ(session.recorder.events.join(" / "), "DeleteSuccess /top dir / Completed sequence DELETE");
    // f1, then the whole of sub, then the loop (listed, left alone), then
    // f2, the folder itself and the way back.
    EXPECT_EQ(session.tree.commands.join(" / "),
              QStringList({"PWD", "CWD /top", "PWD", "LIST",
                           "DELE /top/f1",
                           "PWD", "CWD /top/sub", "PWD", "LIST", "DELE /top/sub/inner.txt", "RMD /top/sub", "CWD /top",
                           "PWD",
                           "PWD", "CWD /top/loop", "PWD", "LIST",
                           "DELE /top/f2", "RMD /top", "CWD /", "PWD"})
                  .join(" / "));
}

TEST(HostileListingTest, AnEndlessTreeStopsAtTheDepthBound)
{
    ScriptedTree tree;
    tree.endless = [](const QString &path) { return path == u"/deep" || path.startsWith(u"/deep/"); };
    HostileSession session(tree);
    session.socket.DownloadDirectory("/deep", FolderItem(testenv::makeDir("deep")), false, false);
    ASSERT_TRUE(waitForSequenceEnd(session.socket, 240000)) << session.recorder.events.join(" / ").toStdString();
    EXPECT_EQ(session.recorder.events.first(), "DirectoryComplete /deep down");
    QString deepest = "/deep";
    for (int i = 0; i <= FTPTreeJob::MaxDepth; ++i)
        deepest += "/d";
    EXPECT_EQ(sortedSkips(session.finished).join(" | "), deepest);
    EXPECT_EQ(session.tree.commands.count("LIST"), FTPTreeJob::MaxDepth + 1);
    EXPECT_EQ(session.socket.CurrentDirectory(), "/");
}
