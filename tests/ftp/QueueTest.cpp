// The operation queue driven without sockets: which events it raises, in
// which order, at which level, and what handlers may do meanwhile.
#include "QueueRecorder.h"
#include "support/FakeFtpServer.h"

#include "ftp/DeleteAction.h"
#include "ftp/DirectoryAction.h"
#include "ftp/FTPModule.h"
#include "ftp/MakeAction.h"
#include "ftp/PathAction.h"
#include "ftp/UploadAction.h"

#include <gtest/gtest.h>

namespace {

// One NOOP named after the stub; fails with code when it is not 0.
struct StubAction : FTPAction
{
    // The label goes into the NOOP and into the refusal text. The name defaults to STUB, and the
    // log shows name and label together, as "STUB a" or, with a name given, "login l".
    explicit StubAction(const QString &label, int code = 0, const QString &name = QStringLiteral("STUB"))
        : label(label)
        , code(code)
    {
        Initialize();
        SetName(name);
    }
    // Sent as the NOOP's argument, so stub("a") sends "NOOP a"; it is repeated in the refusal
    // message.
    QString label;
    // Reply code to fail with; 0 means the action succeeds.
    int code;

    // Each StubAction sends this one command and leaves the status and error text untouched.
    FTPCommandPtr Event_SendCommand(FTPStatus &, QString &) override
    {
        return std::make_shared<FTPCommand>(QStringLiteral("NOOP"), label);
    }
    // Returning false in both cases ends the action after its single reply, which is why the sent
    // lists below show one NOOP per stub. With a code the action fails through FailWith, so
    // stub("b", 550) logs "ProtocolError 550 b refused" in place of an OperationCompleted.
    bool Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &, FTPCommandPtr &,
                           QString &) override
    {
        if (code != 0)
            FailWith(std::make_shared<FTPResponse>(code, label + QStringLiteral(" refused")));
        return false;
    }
};

// A StubAction with the default name STUB, returned as a plain action pointer for Perform or for
// the queue helper below.
FTPActionPtr stub(const QString &label, int code = 0)
{
    return std::make_shared<StubAction>(label, code);
}

// Builds a RecordingQueue that writes into log, each line prefixed by label. An item that casts to
// FTPAction goes to Perform as an action; any other item goes as a sequence, so nested queues can
// be listed inline next to stubs.
std::shared_ptr<RecordingQueue> queue(QStringList &log, const QString &label,
                                      std::initializer_list<FTPObjectPtr> items = {})
{
    auto q = std::make_shared<RecordingQueue>(log, label);
    for (const FTPObjectPtr &item : items) {
        if (auto a = std::dynamic_pointer_cast<FTPAction>(item))
            q->Perform(a);
        else
            q->Perform(std::dynamic_pointer_cast<FTPSequence>(item));
    }
    return q;
}

// Joined into one std::string so that gtest prints a mismatching log line by line.
std::string joined(const QStringList &lines)
{
    return lines.join(QStringLiteral("\n")).toStdString();
}

// Replies as a server would to the real operations used below; a CWD moves
// the session the way the connection's own PWD reports it.
FTPResponsePtr serverReply(const QString &line, FTPStatus &status)
{
    // The command word is the text before the first blank and the argument is everything after it.
    // So "SITE CHMOD 755 /a" has the word SITE and falls through to the plain 200 below, and "STOR
    // y.txt" keeps its leading blank as " y.txt".
    const QString word = line.section(u' ', 0, 0);
    const QString argument = line.section(u' ', 1);
    // PWD answers 257 with the session's folder in quotes, the usual form of a directory reply.
    if (word == u"PWD")
        return std::make_shared<FTPResponse>(257, "\"" + status.CurrentDirectory() + "\" is current.");
    if (word == u"MKD")
        return std::make_shared<FTPResponse>(257, "\"" + argument + "\" created.");
    // The session's folder follows each CWD, so from "/" the command "CWD a" leaves it at "/a".
    // Later PWD replies and the final folder checked by the first test depend on this.
    if (word == u"CWD") {
        status.SetCurrentDirectory(FTPModule::RelativeToAbsolute(status.CurrentDirectory(), argument));
        return std::make_shared<FTPResponse>(250, QStringLiteral("OK."));
    }
    // CDUP moves to the parent: from "/a" it gives "/".
    if (word == u"CDUP") {
        status.SetCurrentDirectory(FTPModule::ParentDirectory(status.CurrentDirectory(), QStringLiteral("/")));
        return std::make_shared<FTPResponse>(250, QStringLiteral("OK."));
    }
    // 350 is the intermediate reply after which the rename goes on to send RNTO.
    if (word == u"RNFR")
        return std::make_shared<FTPResponse>(350, QStringLiteral("Go on."));
    // Checked before the general DELE case below, so only "/missing" is refused and the first test
    // counts exactly one error.
    if (word == u"DELE" && argument == u"/missing")
        return std::make_shared<FTPResponse>(550, QStringLiteral("No such file."));
    // Transfers complete at once with 226; no data moves in these tests.
    if (word == u"STOR" || word == u"RETR")
        return std::make_shared<FTPResponse>(226, QStringLiteral("Transfer complete."));
    if (word == u"RNTO" || word == u"DELE" || word == u"RMD")
        return std::make_shared<FTPResponse>(250, QStringLiteral("Done."));
    // Anything else, among them NOOP, SIZE and SITE, is accepted with 200, which the raw NOOP then
    // logs as "NOOP -> 200".
    return std::make_shared<FTPResponse>(200, QStringLiteral("OK."));
}

}  // namespace

TEST(FTPQueueTest, EachOperationIsReportedOnceByItsKind)
{
    QStringList log;
    auto q = queue(log, "q");
    // The queue's own name is QUEUE; the label "q" only prefixes the recorder's log lines.
    EXPECT_EQ(q->Name(), "QUEUE");
    q->GetDirectory();
    q->CreateDirectory("/a");
    q->ChangeDirectory("a");  // the event carries the folder the server reported
    q->ChangeToParent();
    q->Rename("/a/x", "/a/y");
    // Refused with 550: this Delete logs only a ProtocolError, with no DeleteSuccess and no
    // OperationCompleted, and the queue still moves on to the next item.
    q->Delete("/missing", false);
    q->Delete("/a/y", false);
    // Sent as "SITE CHMOD 755 /a", with the mode before the path.
    q->ChangePermissions("/a", "755");
    // A raw command is logged as CustomSuccess with its reply code, then completes as RAW.
    q->SendCommand("NOOP", "Task", "Status");
    q->Perform(std::make_shared<StubAction>("l", 0, "login"));
    // Both stubs log only OperationCompleted; no FileComplete follows from the name alone.
    q->Perform(std::make_shared<StubAction>("d", 0, "DOWNLOAD"));  // a DOWNLOAD that is no download
    // A leading blank becomes "_" only after a change of folder; the event
    // tells where the file really went.
    q->UploadFile(QByteArray("x"), "/a/ x.txt", false, false);
    // This file's folder "/" is where the session already is after the change back, so no CWD
    // precedes it and the blank stays. The command is "STOR  y.txt" and FileComplete has no "as"
    // part.
    q->UploadFile(QByteArray("x"), "/ y.txt", false, false);
    // The download into memory changes to /a for "RETR f.txt" and back to / afterwards, yet
    // FileComplete names the full remote path.
    q->ResumeDownload("/a/f.txt", 0, true, true);
    // One item per call above: fourteen calls give fourteen items.
    EXPECT_EQ(q->Count(), 14);

    FTPStatus status;
    status.SetCurrentDirectory("/");
    // DriveSequence answers each command through serverReply and returns the lines in the order
    // sent, so the list below is also the execution order.
    const QStringList sent = DriveSequence(*q, status, serverReply);
    EXPECT_EQ(sent, QStringList({"PWD", "MKD /a", "CWD a", "CDUP", "RNFR /a/x", "RNTO /a/y", "DELE /missing",
                                 "DELE /a/y", "SITE CHMOD 755 /a", "NOOP", "NOOP l", "NOOP d", "CWD /a",
                                 "STOR _x.txt", "SIZE _x.txt", "CWD /", "STOR  y.txt", "SIZE  y.txt", "CWD /a",
                                 "RETR f.txt", "CWD /"}));
    EXPECT_EQ(joined(log), joined({
                               "q GotDirectory /",
                               "q OperationCompleted PATH",
                               "q DirectoryCreated /a",
                               "q OperationCompleted MAKE /a",
                               "q ChangedDirectory /a",
                               "q OperationCompleted DIRECTORY a",
                               "q ChangedDirectory / parent",
                               "q OperationCompleted PARENT",
                               "q RenameSuccess /a/x /a/y",
                               "q OperationCompleted RENAME /a/y",
                               "q ProtocolError 550 No such file.",
                               "q DeleteSuccess /a/y",
                               "q OperationCompleted DELETE /a/y",
                               "q PermissionsChanged /a 755",
                               "q OperationCompleted CHMOD 755 /a",
                               "q CustomSuccess NOOP -> 200",
                               "q OperationCompleted RAW",
                               "q OperationCompleted login l",
                               "q OperationCompleted DOWNLOAD d",
                               "q FileComplete /a/ x.txt up as /a/_x.txt",
                               "q OperationCompleted UPLOAD /",
                               "q FileComplete / y.txt up",
                               "q OperationCompleted UPLOAD  y.txt",
                               "q FileComplete /a/f.txt down",
                               "q OperationCompleted DOWNLOAD /",
                           }));
    // Only the DELE of /missing failed, so exactly one reply is recorded, with its 550.
    ASSERT_EQ(q->Errors().size(), 1);
    EXPECT_EQ(q->Errors().first()->Code(), 550);
    EXPECT_FALSE(q->HasQueue());
    EXPECT_FALSE(q->Failed());  // a plain queue never fails itself
    // Back at "/": each transfer's change of folder was followed by a change back to where the
    // session had been.
    EXPECT_EQ(q->CurrentDirectory(), "/");
}

TEST(FTPQueueTest, EmptyQueuesAndIgnoredRequests)
{
    QStringList log;
    auto q = queue(log, "q");
    FTPStatus status;
    // An empty queue has no action to give and logs nothing.
    EXPECT_EQ(q->GetAction(status), nullptr);
    EXPECT_TRUE(log.isEmpty());

    // Null actions, null sequences, a null command and raw text that is blank or empty are all
    // dropped without adding an item, as the count of 0 shows.
    q->Perform(FTPActionPtr());
    q->Perform(FTPSequencePtr());
    q->SendCommand(FTPCommandPtr());
    q->SendCommand(QStringLiteral("   "));
    q->SendCommand(QString());
    EXPECT_EQ(q->Count(), 0);
    // Item returns null for an index outside 0..Count()-1: here before any item exists, past the
    // single item, and for -1.
    EXPECT_EQ(q->Item(0), nullptr);
    q->GetDirectory();
    EXPECT_NE(q->Item(0), nullptr);
    EXPECT_EQ(q->Item(1), nullptr);
    EXPECT_EQ(q->Item(-1), nullptr);

    // The forms with a directory and a name join them.
    auto paths = queue(log, "p");
    // Directory and relative name are joined with one slash: "/www" and "css/site.css" give
    // "/www/css/site.css".
    paths->UploadFile(QByteArray("x"), "/www", "css/site.css", false, false);
    // An absolute name ignores the directory, trailing slash included, and stays "/tmp/x".
    paths->UploadFile(QByteArray("x"), "/www/", "/tmp/x", false, false);
    // A relative directory stays relative: "www" and "a" give "www/a".
    paths->ResumeUpload(QByteArray("x"), "www", "a", true, false);
    QStringList targets;
    for (int i = 0; i < paths->Count(); ++i)
        targets << std::static_pointer_cast<UploadAction>(paths->Item(i))->RemotePath();
    EXPECT_EQ(targets, QStringList({"/www/css/site.css", "/tmp/x", "www/a"}));
}

TEST(FTPQueueTest, HandlersOfTheLastItemKeepTheQueueGoing)
{
    QStringList log;
    auto q = queue(log, "q", {stub("a"), stub("b")});
    int added = 0;
    // Runs after each item completes. Only the completion of "STUB b" passes the check: added goes
    // from 0 to 1 and more1 is queued. So one extra NOOP runs even though b was the last item when
    // its handler ran, and more1's own completion adds nothing.
    q->onCompleted = [&](RecordingQueue &self, const FTPObjectPtr &item) {
        // While a is reported, b has already been taken: nothing is pending.
        self.add(QStringLiteral("pending %1").arg(self.Count()));
        if (RecordingQueue::describe(item) == u"STUB b" && added++ < 2)
            self.Perform(stub(QStringLiteral("more%1").arg(added)));
    };
    FTPStatus status;
    EXPECT_EQ(DriveSequence(*q, status), QStringList({"NOOP a", "NOOP b", "NOOP more1"}));
    EXPECT_EQ(joined(log), joined({"q OperationCompleted STUB a", "q pending 0", "q OperationCompleted STUB b",
                                   "q pending 0", "q OperationCompleted STUB more1", "q pending 0"}));
}

TEST(FTPQueueTest, NestedSequencesReportTheirOwnAndErrorsAtEveryLevel)
{
    QStringList log;
    // inner holds b, which fails with 550, then c.
    auto inner = queue(log, "inner", {stub("b", 550), stub("c")});
    // middle holds inner as a single item, then d, which fails with 451.
    auto middle = queue(log, "middle", {inner, stub("d", 451)});
    // outer holds a, middle and e: three top-level items, however deep middle goes.
    auto outer = queue(log, "outer", {stub("a"), middle, stub("e")});
    EXPECT_EQ(outer->Count(), 3);

    FTPStatus status;
    EXPECT_EQ(DriveSequence(*outer, status),
              QStringList({"NOOP a", "NOOP b", "NOOP c", "NOOP d", "NOOP e"}));
    EXPECT_EQ(joined(log), joined({
                               "outer OperationCompleted STUB a",
                               // b failed: every enclosing level hears of it
                               "inner ProtocolError 550 b refused",
                               "middle ProtocolError 550 b refused",
                               "outer ProtocolError 550 b refused",
                               // c succeeded: only its own queue reports it
                               "inner OperationCompleted STUB c",
                               "middle QueueCompleted inner",
                               "middle OperationCompleted inner",
                               "middle ProtocolError 451 d refused",
                               "outer ProtocolError 451 d refused",
                               "outer QueueCompleted middle",
                               "outer OperationCompleted middle",
                               "outer OperationCompleted STUB e",
                           }));
    // Errors accumulate upward. inner keeps b's error, while middle and outer each keep b's and
    // d's, and e still ran after both failures.
    EXPECT_EQ(inner->Errors().size(), 1);
    EXPECT_EQ(middle->Errors().size(), 2);
    EXPECT_EQ(outer->Errors().size(), 2);
    EXPECT_FALSE(outer->HasQueue());
}

TEST(FTPQueueTest, NestedSequenceWithoutWorkIsSkipped)
{
    QStringList log;
    // The empty nested queue sends nothing, yet outer still logs its QueueCompleted and
    // OperationCompleted before a runs.
    auto outer = queue(log, "outer", {queue(log, "empty"), stub("a")});
    // Many of them in a row end one after another, without deep recursion.
    for (int i = 0; i < 20000; ++i)
        outer->Perform(std::static_pointer_cast<FTPSequence>(std::make_shared<FTPQueue>()));
    outer->Perform(stub("z"));
    FTPStatus status;
    EXPECT_EQ(DriveSequence(*outer, status), QStringList({"NOOP a", "NOOP z"}));
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.mid(0, 3), QStringList({"outer QueueCompleted empty", "outer OperationCompleted empty",
                                          "outer OperationCompleted STUB a"}));
    // Three lines for empty and a, two per plain queue and one for z: 3 + 40000 + 1 = 40004.
    EXPECT_EQ(log.size(), 3 + 2 * 20000 + 1);
    EXPECT_EQ(log.last(), "outer OperationCompleted STUB z");
}

TEST(FTPQueueTest, ClearInsideAHandler)
{
    // The item already chosen to run next still runs; the rest and the
    // recorded replies go.
    QStringList log;
    auto q = queue(log, "q", {stub("a", 550), stub("b"), stub("c")});
    // Called on a's 550. Clear drops c and the recorded error, so HasErrors is already false
    // inside the handler.
    q->onError = [](RecordingQueue &self, const FTPResponsePtr &) {
        self.Clear();
        EXPECT_FALSE(self.HasErrors());
        // Added after the Clear, so it runs after b, the item already chosen.
        self.Perform(stub("back"));
    };
    FTPStatus status;
    EXPECT_EQ(DriveSequence(*q, status), QStringList({"NOOP a", "NOOP b", "NOOP back"}));
    EXPECT_FALSE(q->HasErrors());

    // Cleared away while it runs: the action a nested queue had chosen still
    // runs and is then reported as one of the outer queue's own.
    log.clear();
    auto inner = queue(log, "inner", {stub("x", 550), stub("y"), stub("never")});
    auto outer = queue(log, "outer", {inner, stub("after")});
    // Clears outer while inner is still running.
    outer->onError = [](RecordingQueue &self, const FTPResponsePtr &) { self.Clear(); };
    EXPECT_EQ(DriveSequence(*outer, status), QStringList({"NOOP x", "NOOP y"}));
    // x's error reaches both levels. y, chosen before the Clear, completes in outer's name, and
    // neither inner's end nor "after" is logged.
    EXPECT_EQ(joined(log), joined({"inner ProtocolError 550 x refused", "outer ProtocolError 550 x refused",
                                   "outer OperationCompleted STUB y"}));
    // outer's Clear leaves inner's own items alone: of its three, x and y were taken and "never"
    // remains.
    EXPECT_EQ(inner->Count(), 1);  // "never" was not reached
}

TEST(FTPQueueTest, AQueueRunAgainInsideAnotherContinues)
{
    // A nested sequence that has run before counts as started: it is asked
    // for its next action, not for a first one.
    QStringList log;
    auto inner = queue(log, "inner", {stub("a")});
    FTPStatus status;
    // The first run takes a, leaving inner started and empty.
    DriveSequence(*inner, status);
    // b is added afterwards. The outer run asks inner for its next action, b, and does not send a
    // again.
    inner->Perform(stub("b"));
    auto outer = queue(log, "outer", {inner});
    // Drops the first run's lines so that only the nested run is compared.
    log.clear();
    EXPECT_EQ(DriveSequence(*outer, status), QStringList({"NOOP b"}));
    EXPECT_EQ(joined(log), joined({"inner OperationCompleted STUB b", "outer QueueCompleted inner",
                                   "outer OperationCompleted inner"}));
}

TEST(FTPQueueTest, OnTheConnectionOnlyTheQueuesEndIsReported)
{
    testenv::FakeFtpServer server;
    // Every DELE and RMD line gets 550; returning false leaves any other command to the fake
    // server's own replies.
    server.onCommand = [](testenv::FakeFtpServer &s, const QString &line) {
        if (!line.startsWith(u"DELE") && !line.startsWith(u"RMD"))
            return false;
        s.reply("550 Refused.\r\n");
        return true;
    };
    FTPSocket socket;
    FtpRecorder recorder(socket);
    ASSERT_TRUE(loginAndWait(socket, recorder, server.port()));

    QStringList log;
    auto q = queue(log, "q");
    q->Delete("/a", false);
    q->Delete("/b", false);
    q->SendCommand("RMD /c");
    // The connection is idle when the queue's end is reported: the next
    // queue starts from the handler.
    auto second = queue(log, "second");
    second->CreateDirectory("/made");
    // Starts the second queue from the handler of q's end.
    QObject::connect(&socket, &FTPSocket::QueueCompleted, &socket, [&](const FTPQueuePtr &done) {
        if (done == q)
            socket.Perform(std::static_pointer_cast<FTPSequence>(second));
    });
    socket.Perform(std::static_pointer_cast<FTPSequence>(q));
    ASSERT_TRUE(recorder.waitFor("Completed sequence", 60000));
    // The second queue's events follow the first one's completion, so the test waits until all
    // four have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return recorder.events.size() >= 4; }, 60000));
    // One QueueCompleted and one Completed sequence per queue, and none for the operations inside.
    EXPECT_EQ(recorder.events,
              QStringList({"QueueCompleted QUEUE", "Completed sequence QUEUE", "QueueCompleted QUEUE",
                           "Completed sequence QUEUE"}));
    // Progress shows one step per operation of both queues, in order. The deletes show bare names
    // while the folder creation shows the path as given.
    EXPECT_EQ(recorder.progress, QStringList({"Deleting File...|Deleting \"a\"", "Deleting File...|Deleting \"b\"",
                                              "Sending Raw Command|RMD /c", "Creating New Directory...|Creating \"/made\""}))
        << recorder.progress.join(" / ").toStdString();
    // The last queue reported complete is the second one.
    EXPECT_EQ(recorder.lastQueue, second);
    // A raw command is never refused: its reply only ends it.
    EXPECT_EQ(q->Errors().size(), 2);
    // Two 550s are counted, both from the deletes; the RMD's 550 shows up as CustomSuccess
    // instead.
    EXPECT_EQ(log.count("q ProtocolError 550 Refused."), 2);
    EXPECT_TRUE(log.contains("q CustomSuccess RMD /c -> 550"));
    EXPECT_TRUE(log.contains("second DirectoryCreated /made"));
    EXPECT_TRUE(socket.IsIdle());
}

TEST(FTPQueueTest, AClosingServerEndsTheQueueWithoutCompletion)
{
    testenv::FakeFtpServer server;
    // Only "MKD /b" gets 421, after which the server closes the control connection.
    server.onCommand = [](testenv::FakeFtpServer &s, const QString &line) {
        if (!line.startsWith(u"MKD /b"))
            return false;
        s.reply("421 Service closing.\r\n");
        s.closeControl();
        return true;
    };
    FTPSocket socket;
    FtpRecorder recorder(socket);
    ASSERT_TRUE(loginAndWait(socket, recorder, server.port()));

    QStringList log;
    auto q = queue(log, "q");
    q->CreateDirectory("/a");
    q->CreateDirectory("/b");
    q->CreateDirectory("/c");
    socket.Perform(std::static_pointer_cast<FTPSequence>(q));
    ASSERT_TRUE(recorder.waitFor("Completed sequence", 60000));
    // The recorder sees the error and the sequence's end, but no QueueCompleted.
    EXPECT_EQ(recorder.events, QStringList({"ProtocolError 421 Service closing.", "Completed sequence QUEUE"}));
    // The queue heard of the failed operation; nothing after it was sent.
    EXPECT_EQ(joined(log), joined({"q DirectoryCreated /a", "q OperationCompleted MAKE /a",
                                   "q ProtocolError 421 Service closing."}));
    EXPECT_FALSE(server.lines.contains("MKD /c"));
    // After the 421 and the closed control connection, the socket is disconnected.
    EXPECT_FALSE(socket.IsConnected());
}

TEST(FTPQueueTest, AFailedNestedJobIsReportedTwiceThenCompleted)
{
    QStringList log;
    auto q = queue(log, "q");
    // With true as the second argument, the job first asks PWD and then changes into /x, as the
    // sent list shows.
    q->Delete("/x", true);
    q->GetDirectory();
    FTPStatus status;
    status.SetCurrentDirectory("/");
    // Only "CWD /x" is refused; every other line gets the usual replies.
    const QStringList sent = DriveSequence(*q, status, [](const QString &line, FTPStatus &s) {
        if (line == u"CWD /x")
            return std::make_shared<FTPResponse>(550, QStringLiteral("No such folder."));
        return serverReply(line, s);
    });
    // The refused listing fails the job: nothing is deleted, and the
    // session never left its folder, so no change back either.
    EXPECT_EQ(sent, QStringList({"PWD", "CWD /x", "PWD"}));
    // The one 550 is logged twice, then the job still completes as DELETE and the following
    // GetDirectory runs as usual.
    EXPECT_EQ(joined(log), joined({"q ProtocolError 550 No such folder.", "q ProtocolError 550 No such folder.",
                                   "q OperationCompleted DELETE", "q GotDirectory /", "q OperationCompleted PATH"}));
    // Both reports of the single refusal are kept as errors.
    EXPECT_EQ(q->Errors().size(), 2);
}
