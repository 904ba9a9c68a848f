// The control and data connections against a real FTP server started on
// 127.0.0.1 by the test.
#include "FtpRecorder.h"
#include "support/FtpTestServer.h"
#include "support/TestEnv.h"

#include "ftp/FTPSocket.h"
#include "ftp/TransferSocket.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using testenv::FtpTestServer;

namespace {

// Fixture that gives each test its own served root folder, a local folder and a started
// FtpTestServer rooted at the served folder. Tests read and write root directly to check what the
// server did.
class FtpServerTest : public ::testing::Test
{
protected:
    // A bytesPerSecond of 0 is what SetUp passes; the throttled fixture passes a rate instead.
    // ASSERT_TRUE in a void helper returns only from the helper, so after a failed start the test
    // body still runs, with server set.
    void startServer(int bytesPerSecond = 0)
    {
        root = testenv::makeDir(QStringLiteral("ftproot"));
        local = testenv::makeDir(QStringLiteral("local"));
        FtpTestServer::Options options;
        options.root = root;
        options.bytesPerSecond = bytesPerSecond;
        server = std::make_unique<FtpTestServer>(options);
        // The server's error text is added to the failure message, so a port or setup problem
        // shows in the test output.
        ASSERT_TRUE(server->start()) << server->error().toStdString();
    }

    void SetUp() override { startServer(); }

    // The same fixed credentials as the login test. A failed login fails the test here, but as
    // with startServer the caller goes on running.
    void login(FTPSocket &socket, FtpRecorder &recorder)
    {
        ASSERT_TRUE(loginAndWait(socket, recorder, server->port(), "tester", "secret"));
    }

    // Maps a server path to its file on disk: remote("sub dir/f.txt") gives root + "/sub
    // dir/f.txt", so the name is given without a leading slash.
    QString remote(const QString &name) const { return root + u'/' + name; }

    QString root;
    QString local;
    std::unique_ptr<FtpTestServer> server;
};

}  // namespace

TEST_F(FtpServerTest, LoginEventsAndWrongPassword)
{
    FTPSocket socket;
    FtpRecorder recorder(socket);
    socket.Login("127.0.0.1", server->port(), "tester", "secret");
    // No work is taken while the login runs.
    socket.GetDirectory();
    // The events are compared exactly, so if the GetDirectory sent during login were run, it would
    // show up as an extra GotDirectory entry.
    ASSERT_TRUE(recorder.waitFor("LoggedIn"));
    EXPECT_EQ(recorder.events, QStringList({"LoggedIn", "Completed LOGIN"}));
    // Each progress entry is "title|detail", in protocol order. The loop below checks that none of
    // them carries the password.
    EXPECT_EQ(recorder.progress,
              QStringList({"Logging In...|Opening Connection", "Logging In...|Sending Username",
                           "Logging In...|Sending Password", "Logging In...|Getting Directory"}));
    EXPECT_TRUE(socket.IsLoggedIn());
    EXPECT_EQ(socket.CurrentDirectory(), "/");
    for (const QString &p : recorder.progress)
        EXPECT_FALSE(p.contains("secret"));
    // A request kept from the login's time would run before this one.
    runToEnd(recorder, [&]() { socket.SendCommand("NOOP"); });
    // Checking the count first makes the index reads below safe and pins the NOOP reply as the
    // very first event.
    ASSERT_EQ(recorder.events.size(), 2) << recorder.events.join(" / ").toStdString();
    EXPECT_TRUE(recorder.events[0].startsWith("CustomSuccess NOOP -> 200")) << recorder.events[0].toStdString();
    EXPECT_EQ(recorder.events[1], "Completed RAW");

    FTPSocket wrong;
    FtpRecorder failed(wrong);
    // This server speaks no TLS: a secure login fails while securing.
    wrong.SetSecure(true);
    wrong.Login("127.0.0.1", server->port(), "tester", "secret");
    ASSERT_TRUE(failed.waitFor("Completed LOGIN"));
    // Only the leading 5 is pinned for the securing failure; the wrong-password case below expects
    // exactly 530.
    EXPECT_TRUE(failed.events.first().startsWith("LoginFailed 5")) << failed.events.first().toStdString();
    EXPECT_TRUE(wrong.LoginFailedSecuring());
    EXPECT_FALSE(wrong.CertificateRejected());

    wrong.SetSecure(false);
    // The same socket and recorder are reused, so the count of two below covers only this second
    // login.
    failed.clear();
    wrong.Login("127.0.0.1", server->port(), "tester", "not the password");
    ASSERT_TRUE(failed.waitFor("Completed LOGIN"));
    EXPECT_EQ(failed.events.size(), 2);
    EXPECT_TRUE(failed.events.first().startsWith("LoginFailed 530")) << failed.events.first().toStdString();
    EXPECT_FALSE(wrong.IsConnected());
    EXPECT_FALSE(wrong.IsLoggedIn());
    // The flag from the earlier secure attempt must not stick once a plain login fails for another
    // reason.
    EXPECT_FALSE(wrong.LoginFailedSecuring());
    wrong.GetDirectory();  // ignored: the connection is closed
    // Gives an ignored request 100 ms to produce any event; an unchanged count shows nothing was
    // queued.
    QTest::qWait(100);
    EXPECT_EQ(failed.events.size(), 2);
}

TEST_F(FtpServerTest, FoldersRenameDeleteAndPermissions)
{
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder);

    runToEnd(recorder, [&]() { socket.CreateDirectory("/sub dir"); });
    EXPECT_TRUE(recorder.has("DirectoryCreated /sub dir"));
    // Checked on disk, so the space in the name must reach the server intact.
    EXPECT_TRUE(QFileInfo(remote("sub dir")).isDir());

    runToEnd(recorder, [&]() { socket.ChangeDirectory("/sub dir"); });
    EXPECT_TRUE(recorder.has("ChangedDirectory /sub dir")) << recorder.events.join(" / ").toStdString();
    EXPECT_EQ(socket.CurrentDirectory(), "/sub dir");

    // A relative name lands in the current folder.
    runToEnd(recorder, [&]() { socket.UploadFile(QByteArray("x"), "f.txt", true, false); });
    EXPECT_TRUE(QFile::exists(remote("sub dir/f.txt")));

    runToEnd(recorder, [&]() { socket.ChangeToParent(); });
    // The ChangeToParent event carries the word parent after the new path.
    EXPECT_TRUE(recorder.has("ChangedDirectory / parent"));

    runToEnd(recorder, [&]() { socket.Rename("/sub dir/f.txt", "/g.txt"); });
    EXPECT_TRUE(recorder.has("RenameSuccess /sub dir/f.txt /g.txt"));
    EXPECT_TRUE(QFile::exists(remote("g.txt")));

    runToEnd(recorder, [&]() { socket.ChangePermissions("/g.txt", "640"); });
    EXPECT_TRUE(recorder.has("PermissionsChanged /g.txt 640")) << recorder.events.join(" / ").toStdString();
    // The mask 0x7077 keeps the owner, group and other rwx bits and drops the 0x0700 user bits
    // that Qt mirrors for the current user. Mode 640 must leave only owner read/write and group
    // read.
    EXPECT_EQ(QFileInfo(remote("g.txt")).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

    // "64x" is not an octal mode. It ends with reply code 0, the code the local write and read
    // failures below also carry, rather than a server code.
    runToEnd(recorder, [&]() { socket.ChangePermissions("/g.txt", "64x"); });
    ASSERT_TRUE(recorder.lastReply);
    EXPECT_EQ(recorder.lastReply->Code(), 0);

    runToEnd(recorder, [&]() { socket.Delete("/g.txt", false); });
    EXPECT_TRUE(recorder.has("DeleteSuccess /g.txt"));
    EXPECT_FALSE(QFile::exists(remote("g.txt")));

    runToEnd(recorder, [&]() { socket.Delete("/sub dir", true); });
    // The trailing "dir" in the event marks the folder form of Delete, whose second argument is
    // true.
    EXPECT_TRUE(recorder.has("DeleteSuccess /sub dir dir"));

    runToEnd(recorder, [&]() { socket.Delete("/missing", false); });
    // The server's refusal of a missing file comes through as a ProtocolError with its 550 code.
    EXPECT_TRUE(recorder.has("ProtocolError 550"));

    runToEnd(recorder, [&]() { socket.SendCommand("NOOP"); });
    EXPECT_TRUE(recorder.has("CustomSuccess NOOP -> 200"));
    runToEnd(recorder, [&]() { socket.GetDirectory(); });
    // The path is "/" because ChangeToParent left the session at the root. The exact list shows no
    // leftover event from the earlier steps.
    EXPECT_EQ(recorder.events, QStringList({"GotDirectory /", "Completed PATH"}));

    // The same folder again: reported at once, nothing sent.
    recorder.clear();
    // No wait follows this call, so the event is expected before ChangeDirectory returns.
    socket.ChangeDirectory("/");
    EXPECT_EQ(recorder.events, QStringList({"ChangedDirectory /"}));
}

TEST_F(FtpServerTest, ListingsInPassiveAndActiveMode)
{
    testenv::writeFile(remote("index.html"), "<p>hi</p>");
    testenv::writeFile(remote(".hidden"), "h");
    QDir(root).mkdir("img");
    // A new socket is made for each mode, so the passive setting is in force from the login on.
    for (bool passive : {true, false}) {
        FTPSocket socket;
        socket.SetUsePassive(passive);
        FtpRecorder recorder(socket);
        login(socket, recorder);
        runToEnd(recorder, [&]() { socket.ListFiles("/", false); });
        ASSERT_TRUE(recorder.listing) << recorder.events.join(" / ").toStdString();
        EXPECT_TRUE(recorder.has("ListReceived / ")) << passive;
        QStringList names;
        for (int i = 0; i < recorder.listing->Count(); ++i)
            names << recorder.listing->Item(i)->Name();
        EXPECT_TRUE(names.contains("img") && names.contains("index.html")) << passive;

        // With true the listing must include the dot file, which the plain call need not show.
        runToEnd(recorder, [&]() { socket.ListFiles("/", true); });
        names.clear();
        for (int i = 0; i < recorder.listing->Count(); ++i)
            names << recorder.listing->Item(i)->Name();
        EXPECT_TRUE(names.contains(".hidden")) << passive;

        runToEnd(recorder, [&]() { socket.ListFiles("/img", false); });
        // The empty folder is listed with a count of 0 and becomes the current folder. The failed
        // listing of /nowhere then leaves the current folder unchanged.
        EXPECT_TRUE(recorder.has("ListReceived /img 0")) << recorder.events.join(" / ").toStdString();
        EXPECT_EQ(socket.CurrentDirectory(), "/img");

        runToEnd(recorder, [&]() { socket.ListFiles("/nowhere", false); });
        EXPECT_TRUE(recorder.has("ProtocolError 550"));
        EXPECT_EQ(socket.CurrentDirectory(), "/img");
    }
}

TEST_F(FtpServerTest, BinaryAndTextTransfersWithLineEnds)
{
    FTPSocket socket;
    socket.SetBufferSize(1000);  // many chunk boundaries
    FtpRecorder recorder(socket);
    login(socket, recorder);

    // Binary: every byte as it is, both ways, in both modes.
    const QByteArray binary = patterned(300000);
    const QString binaryFile = testenv::writeFile(local + "/data.bin", binary);
    for (bool passive : {true, false}) {
        socket.SetUsePassive(passive);
        runToEnd(recorder, [&]() { socket.UploadFile(FolderItem(binaryFile), "/data.bin", false, false); });
        EXPECT_TRUE(recorder.has("FileComplete /data.bin up binary")) << recorder.events.join(" / ").toStdString();
        EXPECT_EQ(testenv::readFile(remote("data.bin")), binary);
        // The steps must add up to the file size, and the last one must report done and total
        // equal to it, so no chunk is missed or counted twice across the 1000-byte buffer.
        qint64 sum = 0;
        for (const auto &s : recorder.steps)
            sum += s.step;
        EXPECT_EQ(sum, binary.size());
        EXPECT_EQ(recorder.steps.back().done, binary.size());
        EXPECT_EQ(recorder.steps.back().total, binary.size());

        const QString target = local + "/back.bin";
        runToEnd(recorder, [&]() { socket.DownloadFile("/data.bin", FolderItem(target), false, false); });
        EXPECT_TRUE(recorder.has("FileComplete /data.bin down binary"));
        EXPECT_EQ(testenv::readFile(target), binary);
        // The download is written to target + ".part", which must be gone once the target is
        // complete.
        EXPECT_FALSE(QFile::exists(target + ".part"));
        // At a 1000-byte buffer, a 300000-byte file must give more than one file update.
        EXPECT_GT(recorder.fileUpdates, 1);
        EXPECT_EQ(recorder.steps.back().total, binary.size());
    }
    socket.SetUsePassive(true);

    // Text: lone CR, lone LF and CR LF all go out as CR LF (the server
    // stores its own line end, LF), and come back as LF; a CR LF split by a
    // chunk boundary is one line end.
    QByteArray text;
    // Line lengths i % 997 + 1 vary, so line ends fall at many offsets. For example, i = 0 gives
    // "a\r\n", i = 1 gives "bb\n" and i = 2 gives "ccc\r".
    for (int i = 0; text.size() < 20000; ++i) {
        text += QByteArray(i % 997 + 1, 'a' + i % 26);
        text += (i % 3 == 0) ? "\r\n" : (i % 3 == 1) ? "\n" : "\r";
    }
    text += "\r";  // ends with a CR
    QByteArray unix = text;
    // The expected server copy: CR LF first becomes LF, then every remaining lone CR becomes LF,
    // so the final CR ends up as a final LF.
    unix.replace("\r\n", "\n").replace('\r', '\n');
    const QString textFile = testenv::writeFile(local + "/page.html", text);
    runToEnd(recorder, [&]() { socket.UploadFile(FolderItem(textFile), "/page.html", false, false); });
    EXPECT_TRUE(recorder.has("FileComplete /page.html up text"));
    EXPECT_EQ(testenv::readFile(remote("page.html")), unix);

    // The served file mixes LF and CR LF. The downloaded copy keeps the LFs and has each CR LF
    // turned into LF.
    const QByteArray served = QByteArray("one\ntwo\r\nthree\n").repeated(500);
    testenv::writeFile(remote("served.txt"), served);
    const QString back = local + "/served.txt";
    runToEnd(recorder, [&]() { socket.DownloadFile("/served.txt", FolderItem(back), false, false); });
    QByteArray expected = served;
    expected.replace("\r\n", "\n");
    EXPECT_EQ(testenv::readFile(back), expected);

    // Into memory; the custom mode decides the type.
    runToEnd(recorder, [&]() { socket.ResumeDownload("/data.bin", 0, true, false); });
    EXPECT_EQ(recorder.lastData, binary);
    // The stored bytes must equal "a\nb" exactly, with no CR added before the LF despite the .txt
    // name.
    runToEnd(recorder, [&]() { socket.UploadFile(QByteArray("a\nb"), "/mem.txt", true, true); });
    EXPECT_EQ(testenv::readFile(remote("mem.txt")), "a\nb");
}

TEST_F(FtpServerTest, DownloadReplacesTheFileOnlyWhenComplete)
{
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder);
    const QString target = testenv::writeFile(local + "/keep.bin", "old content");

    // A download of a missing file must leave the old target as it was, with no part file behind
    // it.
    runToEnd(recorder, [&]() { socket.DownloadFile("/missing.bin", FolderItem(target), false, false); });
    EXPECT_TRUE(recorder.has("ProtocolError 550"));
    EXPECT_EQ(testenv::readFile(target), "old content");
    EXPECT_FALSE(QFile::exists(target + ".part"));

    // A file that cannot be written fails the download, never reports it
    // complete, and leaves the connection usable.
    testenv::writeFile(remote("x.bin"), patterned(5000));
    // Because obstacle is a plain file, nothing can be created beneath it, so writing the target
    // fails locally.
    testenv::writeFile(local + "/obstacle", "a file where a folder must be");
    runToEnd(recorder, [&]() { socket.DownloadFile("/x.bin", FolderItem(local + "/obstacle/x.bin"), false, false); });
    EXPECT_FALSE(recorder.has("FileComplete"));
    ASSERT_TRUE(recorder.lastReply);
    EXPECT_EQ(recorder.lastReply->Code(), 0);
    EXPECT_TRUE(recorder.lastReply->Message().contains("could not be written")) << recorder.lastReply->Message().toStdString();
    // A directory request afterwards proves the control connection survived the local failure.
    runToEnd(recorder, [&]() { socket.GetDirectory(); });
    EXPECT_TRUE(recorder.has("GotDirectory /")) << recorder.events.join(" / ").toStdString();

    runToEnd(recorder, [&]() { socket.DownloadFile("/x.bin", FolderItem(target), false, false); });
    EXPECT_EQ(testenv::readFile(target), patterned(5000));

    // An empty remote file gives an empty local file.
    testenv::writeFile(remote("empty.bin"), "");
    // The target already holds patterned data, so an empty result proves the old content was
    // replaced, not kept.
    runToEnd(recorder, [&]() { socket.DownloadFile("/empty.bin", FolderItem(target), false, false); });
    EXPECT_TRUE(recorder.has("FileComplete"));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST_F(FtpServerTest, ResumedTransfers)
{
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder);
    const QByteArray whole = patterned(250000);

    // A download continues its part file.
    testenv::writeFile(remote("big.bin"), whole);
    const QString target = local + "/big.bin";
    // The part file is seeded with the first 100000 bytes, so the download must continue from that
    // offset instead of starting over.
    testenv::writeFile(TransferSocket::PartPath(FolderItem(target)), whole.left(100000));
    runToEnd(recorder, [&]() { socket.ResumeDownload("/big.bin", FolderItem(target), false, false); });
    EXPECT_TRUE(recorder.has("FileComplete /big.bin down binary resumed")) << recorder.events.join(" / ").toStdString();
    EXPECT_EQ(testenv::readFile(target), whole);
    ASSERT_FALSE(recorder.steps.empty());
    // The first step's done counts the bytes already present: done = 100000 + step.
    EXPECT_EQ(recorder.steps.front().done, 100000 + recorder.steps.front().step);
    EXPECT_EQ(recorder.steps.back().done, whole.size());

    // An upload continues where the server's copy ends.
    const QString source = testenv::writeFile(local + "/up.bin", whole);
    // The server copy holds the first 70000 bytes; the resumed upload must send the rest so the
    // whole file matches.
    testenv::writeFile(remote("up.bin"), whole.left(70000));
    runToEnd(recorder, [&]() { socket.ResumeUpload(FolderItem(source), "/up.bin", false, false); });
    EXPECT_TRUE(recorder.has("FileComplete /up.bin up binary resumed")) << recorder.events.join(" / ").toStdString();
    EXPECT_EQ(testenv::readFile(remote("up.bin")), whole);

    // Without a known remote size, or in text mode, nothing is appended.
    runToEnd(recorder, [&]() { socket.ResumeUpload(FolderItem(source), "/absent.bin", false, false); });
    // With no remote copy there is no size to resume from, so the upload is refused with code 0
    // and no file is created.
    EXPECT_TRUE(recorder.has("ProtocolError 0")) << recorder.events.join(" / ").toStdString();
    EXPECT_FALSE(QFile::exists(remote("absent.bin")));
    const QString textSource = testenv::writeFile(local + "/t.txt", "abc\n");
    testenv::writeFile(remote("t.txt"), "ab");
    // The .txt files form the text-mode case: both the resumed upload and the resumed download are
    // refused with code 0, and the server copy stays "ab".
    runToEnd(recorder, [&]() { socket.ResumeUpload(FolderItem(textSource), "/t.txt", false, false); });
    EXPECT_TRUE(recorder.has("ProtocolError 0"));
    EXPECT_EQ(testenv::readFile(remote("t.txt")), "ab");
    runToEnd(recorder, [&]() { socket.ResumeDownload("/t.txt", FolderItem(local + "/t2.txt"), false, false); });
    EXPECT_TRUE(recorder.has("ProtocolError 0"));
}

TEST_F(FtpServerTest, DownloadIntoMemoryIsBounded)
{
    QFile big(remote("huge.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing makes a file 1 MiB over the in-memory limit without writing its contents.
    ASSERT_TRUE(big.resize(TransferSocket::kMaxMemoryBytes + 1024 * 1024));
    big.close();
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder);
    runToEnd(recorder, [&]() { socket.ResumeDownload("/huge.bin", 0, true, false); });
    EXPECT_TRUE(recorder.has("ProtocolError 0")) << recorder.events.join(" / ").toStdString();
    EXPECT_FALSE(recorder.has("FileComplete"));
    // Going over the limit ends the whole connection, not only the transfer.
    EXPECT_FALSE(socket.IsConnected());
}

class ThrottledFtpServerTest : public FtpServerTest
{
protected:
    // At 256 KiB per second, the 4 MiB and 16 MiB files take many seconds, enough to act on them
    // mid-transfer.
    void SetUp() override { startServer(256 * 1024); }
};

TEST_F(ThrottledFtpServerTest, AbortStopsTheTransferAndKeepsTheSession)
{
    testenv::writeFile(remote("slow.bin"), patterned(4 * 1024 * 1024));
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder);
    const QString target = testenv::writeFile(local + "/slow.bin", "previous");

    bool aborted = false;
    // The flag makes Abort run once; later progress signals from the same transfer must not abort
    // again.
    QObject::connect(&socket, &FTPSocket::TransferProgress, [&](qint64 done, qint64, qint64) {
        if (!aborted && done > 300000) {
            aborted = true;
            socket.Abort(true);
        }
    });
    socket.DownloadFile("/slow.bin", FolderItem(target), false, false);
    // The download is started directly rather than through runToEnd, and the wait is for
    // AbortSuccess alone.
    ASSERT_TRUE(recorder.waitFor("AbortSuccess")) << recorder.events.join(" / ").toStdString();
    EXPECT_FALSE(recorder.has("FileComplete"));
    EXPECT_FALSE(recorder.has("ProtocolError"));
    EXPECT_TRUE(socket.IsIdle());
    EXPECT_EQ(testenv::readFile(target), "previous");
    // The aborted download leaves the old target untouched and keeps the bytes received so far in
    // the part file.
    EXPECT_GT(QFileInfo(target + ".part").size(), 0);

    // The replies to the stopped transfer never reach the next operation.
    runToEnd(recorder, [&]() { socket.GetDirectory(); });
    EXPECT_EQ(recorder.events, QStringList({"GotDirectory /", "Completed PATH"}));
    runToEnd(recorder, [&]() { socket.SendCommand("NOOP"); });
    EXPECT_TRUE(recorder.has("CustomSuccess NOOP -> 200"));
}

TEST_F(ThrottledFtpServerTest, UploadOfAFileThatShrinksFails)
{
    const QString source = testenv::writeFile(local + "/shrinks.bin", patterned(16 * 1024 * 1024));
    FTPSocket socket;
    FtpRecorder recorder(socket);
    login(socket, recorder);
    bool cut = false;
    QObject::connect(&socket, &FTPSocket::TransferProgress, [&](qint64, qint64, qint64) {
        // The file shrinks at the first progress signal, while most of its 16 MiB is still unread.
        if (!cut) {
            cut = true;
            QFile::resize(source, 1000);
        }
    });
    runToEnd(recorder, [&]() { socket.UploadFile(FolderItem(source), "/shrinks.bin", false, false); });
    EXPECT_FALSE(recorder.has("FileComplete"));
    ASSERT_TRUE(recorder.lastReply);
    EXPECT_EQ(recorder.lastReply->Code(), 0);
    // A short read is a local failure: code 0 and a message, never a FileComplete event.
    EXPECT_TRUE(recorder.lastReply->Message().contains("could not be read")) << recorder.lastReply->Message().toStdString();
    runToEnd(recorder, [&]() { socket.GetDirectory(); });
    // An exact list shows that no reply to the failed upload reaches the next operation.
    EXPECT_EQ(recorder.events, QStringList({"GotDirectory /", "Completed PATH"}));
}
