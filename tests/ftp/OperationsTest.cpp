/*
 * Drives each FTPAction subclass through scripted server replies without a socket. The tests check
 * which commands it sends, the status texts it shows, whether it fails and which reply it reports.
 * Exchange plays the connection: its constructor asks GetCommand for the first command, reply
 * wraps a line in an FTPResponse for ProcessResponse, and record renders each command as wire text
 * with a transfer's mode and restart offset. ExchangeCase rows run through expectExchange, built
 * with the listing, download and upload factories; the last tests cover the FTPAction and
 * FTPSequence base classes through small subclasses.
 */
#include "ftp/DeleteAction.h"
#include "ftp/DirectoryAction.h"
#include "ftp/DownloadAction.h"
#include "ftp/FTPSequence.h"
#include "ftp/FTPTransfer.h"
#include "ftp/ListAction.h"
#include "ftp/LoginAction.h"
#include "ftp/MakeAction.h"
#include "ftp/ParentAction.h"
#include "ftp/PathAction.h"
#include "ftp/PermissionsAction.h"
#include "ftp/RawAction.h"
#include "ftp/RenameAction.h"
#include "ftp/UploadAction.h"

#include <gtest/gtest.h>

namespace {

// Plays the connection's part for one operation: asks for its first command
// and feeds it replies, recording every command it names.
struct Exchange
{
    explicit Exchange(FTPActionPtr op, const QString &currentDirectory = QString())
        : action(std::move(op))
    {
        // A null directory leaves the status as constructed, so a test can set it itself.
        if (!currentDirectory.isNull())
            status.SetCurrentDirectory(currentDirectory);
        QString text;
        // A status text is recorded even when no command comes back; a login, for one, gives no
        // command until the greeting arrives, so sent stays empty.
        record(action->GetCommand(status, text), text);
    }

    // Feeds one reply; false once the operation is over.
    bool reply(const QString &line, const QByteArray &data = QByteArray())
    {
        auto response = std::make_shared<FTPResponse>(line);
        // The connection records the folder a CWD reached before the
        // operation sees the 250.
        if (last && last->Is(u"CWD") && response->Code() == 250)
            status.SetCurrentDirectory(last->Parameter());
        // The default argument means no data; an explicitly empty array such as "" is attached,
        // and a listing then parses it to zero items.
        if (!data.isNull())
            response->SetData(data);
        FTPCommandPtr next;
        QString text;
        const bool goOn = action->ProcessResponse(status, response, next, text);
        // The exchange goes on only if the action returns true and names a command; either false
        // or a null command ends it.
        if (goOn && next) {
            record(next, text);
            return true;
        }
        over = true;
        return false;
    }

    // Feeds replies in turn, stopping early when the operation ends.
    void replies(std::initializer_list<const char *> lines)
    {
        for (const char *line : lines)
            if (!reply(QString::fromUtf8(line)))
                break;
    }

    // The operation is over, after sending sent, failed or not; a failure
    // is reported with the code reportedCode.
    void expectEnd(const QStringList &expectedSent, bool failed, int reportedCode) const
    {
        EXPECT_TRUE(over);
        EXPECT_EQ(sent, expectedSent);
        EXPECT_EQ(action->Failed(), failed);
        if (failed) {
            ASSERT_TRUE(action->FailureResponse());
            EXPECT_EQ(action->FailureResponse()->Code(), reportedCode);
        }
    }

    void record(const FTPCommandPtr &command, const QString &text)
    {
        statusTexts << text;
        if (!command)
            return;
        // WireText is what the server receives, and it may hold a password that Text and the
        // status texts must not show.
        QString line = command->WireText();
        if (auto transfer = std::dynamic_pointer_cast<FTPTransfer>(command)) {
            line += transfer->IsText() ? " [A" : " [I";
            if (transfer->Restart())
                line += " @" + QString::number(transfer->Offset());
            line += "]";
        }
        sent << line;
        // reply uses the last command for its CWD rule, and tests take the transfer details from
        // it.
        last = command;
    }

    FTPStatus status;
    FTPActionPtr action;
    QStringList sent;
    QStringList statusTexts;
    FTPCommandPtr last;
    bool over = false;
};

QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

// One operation's whole exchange: it starts in the folder current and gets
// the replies in turn until it ends. It must have sent sent and failed or
// not, a failure reporting the reply with reportedCode; status, when given,
// is every status text it showed.
struct ExchangeCase
{
    FTPActionPtr op;
    const char *current;
    std::initializer_list<const char *> replies;
    QStringList sent;
    bool failed;
    // A reported code of 0 marks a failure the client made up itself, since no server reply has
    // that code.
    int reportedCode = 0;
    // Left empty, status texts are not compared.
    QStringList status = {};
};

void expectExchange(const ExchangeCase &c)
{
    QStringList replies;
    for (const char *line : c.replies)
        replies << QString::fromUtf8(line);
    // The trace pairs the expected commands with the replies given, so a failing row can be found.
    SCOPED_TRACE((c.sent.join(" / ") + " <- " + replies.join(" / ")).toStdString());
    Exchange x(c.op, QString::fromUtf8(c.current));
    x.replies(c.replies);
    x.expectEnd(c.sent, c.failed, c.reportedCode);
    if (!c.status.isEmpty()) {
        EXPECT_EQ(x.statusTexts, c.status);
    }
}

FTPActionPtr listing(const char *path, bool all = false)
{
    return std::make_shared<ListAction>(QString::fromUtf8(path), all);
}

FTPActionPtr download(const char *path, bool resume = false, qint64 offset = 0)
{
    return std::make_shared<DownloadAction>(QString::fromUtf8(path), std::nullopt, false, false, resume, offset);
}

FTPActionPtr upload(const char *path, bool resume = false)
{
    // The payload is 4 bytes, which is why the confirmed-size replies in the upload tables read
    // "213 4".
    return std::make_shared<UploadAction>(QString::fromUtf8(path), std::nullopt, QByteArray("data"), false, true,
                                          resume);
}

}  // namespace

TEST(LoginActionTest, PlainAndSecureExchanges)
{
    // After PASS, 202 and 332 fail the login, while a failed PWD after 230 does not. A secure
    // login sends AUTH TLS, PBSZ 0 and PROT P before USER.
    const struct {
        bool secure;
        std::initializer_list<const char *> replies;
        QStringList sent;
        bool failed;
        int failedCode;
    } cases[] = {
        {false, {"220 hi", "331 pw?", "230 ok", "257 \"/home\""}, list({"USER bob", "PASS p w", "PWD"}), false, 0},
        {false, {"220 hi", "230 no password needed"}, list({"USER bob"}), false, 0},
        {false, {"220 hi", "530 no"}, list({"USER bob"}), true, 530},
        {false, {"220 hi", "331 pw?", "530 wrong"}, list({"USER bob", "PASS p w"}), true, 530},
        {false, {"220 hi", "331 pw?", "202 superfluous"}, list({"USER bob", "PASS p w"}), true, 202},
        {false, {"220 hi", "331 pw?", "332 account"}, list({"USER bob", "PASS p w"}), true, 332},
        {false, {"220 hi", "331 pw?", "230 ok", "550 no pwd"}, list({"USER bob", "PASS p w", "PWD"}), false, 0},
        {true,
         {"220 hi", "234 go", "200 ok", "200 ok", "331 pw?", "230 ok", "257 \"/\""},
         list({"AUTH TLS", "PBSZ 0", "PROT P", "USER bob", "PASS p w", "PWD"}),
         false,
         0},
        // No fall-back to plain text: a refused AUTH TLS ends the login.
        {true, {"220 hi", "500 unknown"}, list({"AUTH TLS"}), true, 500},
        {true, {"220 hi", "502 not here"}, list({"AUTH TLS"}), true, 502},
        {true, {"220 hi", "234 go", "500 no"}, list({"AUTH TLS", "PBSZ 0"}), true, 500},
        {true, {"220 hi", "234 go", "200 ok", "536 no P"}, list({"AUTH TLS", "PBSZ 0", "PROT P"}), true, 536},
    };
    for (const auto &c : cases) {
        Exchange x(std::make_shared<LoginAction>("bob", "p w", c.secure));
        SCOPED_TRACE(c.sent.join(" / ").toStdString());
        EXPECT_TRUE(x.sent.isEmpty());  // it waits for the greeting
        x.replies(c.replies);
        EXPECT_TRUE(x.over);
        EXPECT_EQ(x.sent, c.sent);
        EXPECT_EQ(x.action->Failed(), c.failed);
        if (c.failed) {
            EXPECT_EQ(x.action->FailureResponse()->Code(), c.failedCode);
        }
        // Every secure login of the table that fails, fails while securing.
        EXPECT_EQ(std::static_pointer_cast<LoginAction>(x.action)->Securing(), c.failed && c.secure);
        // The password "p w" is sent in PASS but appears in no status text and not in the last
        // command's Text.
        for (const QString &text : x.statusTexts)
            EXPECT_FALSE(text.contains("p w"));
        EXPECT_FALSE(x.action->LastCommand() && x.action->LastCommand()->Text().contains("p w"));
    }
}

TEST(LoginActionTest, TlsIsAskedForAfter234Only)
{
    Exchange x(std::make_shared<LoginAction>("u", "p", true));
    x.reply("220 hi");
    // A request comes up only after 234; taking it clears it, so a second take and any later reply
    // give false.
    EXPECT_FALSE(x.action->TakeTlsRequest());
    x.reply("234 AUTH TLS ok");
    EXPECT_EQ(x.sent.last(), "PBSZ 0");
    EXPECT_TRUE(x.action->TakeTlsRequest());
    EXPECT_FALSE(x.action->TakeTlsRequest());
    x.reply("200 ok");
    EXPECT_FALSE(x.action->TakeTlsRequest());
}

TEST(LoginActionTest, LoggedInStateAndReinitialisation)
{
    Exchange fresh(std::make_shared<LoginAction>("u", "p", false));
    fresh.replies({"220 hi", "331 pw", "230 ok", "257 \"/\""});
    EXPECT_TRUE(fresh.status.LoggedIn());
    EXPECT_EQ(fresh.action->Name(), "LOGIN");
    EXPECT_EQ(fresh.action->Task(), "Logging In...");

    FTPStatus status;
    status.SetLoggedIn(true);
    auto again = std::make_shared<LoginAction>("u", "", false);
    QString text;
    // A session already logged in starts with REIN and clears LoggedIn right away, before any
    // reply comes back.
    FTPCommandPtr first = again->GetCommand(status, text);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->WireText(), "REIN");
    EXPECT_EQ(text, "Initializing session");
    EXPECT_FALSE(status.LoggedIn());
    FTPCommandPtr next;
    // A refused REIN is not examined: the user name follows all the same.
    ASSERT_TRUE(again->ProcessResponse(status, std::make_shared<FTPResponse>("502 no"), next, text));
    EXPECT_EQ(next->WireText(), "USER u");
    ASSERT_TRUE(again->ProcessResponse(status, std::make_shared<FTPResponse>("331 pw"), next, text));
    EXPECT_EQ(next->WireText(), "PASS");  // an empty password, no trailing blank
}

TEST(ListActionTest, ChangesFolderOnlyWhenNeeded)
{
    // CWD is sent only when the path differs from the current directory, compared exactly, so "/W"
    // and a trailing slash both count as different. An empty path lists where the session is.
    // After a failed CWD, the unused "226 never" shows that the exchange stopped.
    const ExchangeCase cases[] = {
        {listing(""), "/w", {"226 ok"}, list({"LIST [A]"}), false, 0, list({"Transferring List"})},
        {listing("/w", true), "/w", {"226 ok"}, list({"LIST -a [A]"}), false, 0, list({"Transferring \"w\""})},
        // Remote paths are compared exactly.
        {listing("/W"), "/w", {"250 ok", "226 ok"}, list({"CWD /W", "LIST [A]"}), false, 0,
         list({"Changing Directories", "Transferring \"W\""})},
        {listing("/pub/site/"), "/pub/site", {"250 ok", "226 ok"}, list({"CWD /pub/site/", "LIST [A]"}), false, 0,
         list({"Changing Directories", "Transferring \"site\""})},
        {listing("/missing"), "/", {"550 no", "226 never"}, list({"CWD /missing"}), true, 550,
         list({"Changing Directories"})},
        // Both ends of a transfer count; any other reply fails it.
        {listing(""), "/", {"250 completed"}, list({"LIST [A]"}), false, 0, list({"Transferring List"})},
        {listing(""), "/", {"200 not an end"}, list({"LIST [A]"}), true, 200, list({"Transferring List"})},
        {listing(""), "/", {"425 no data"}, list({"LIST [A]"}), true, 425, list({"Transferring List"})},
    };
    for (const ExchangeCase &c : cases) {
        expectExchange(c);
        // A result exists exactly when the listing succeeded.
        EXPECT_EQ(c.op->HasResult(), !c.failed) << c.sent.join(" / ").toStdString();
    }
}

// A server that does not take "LIST -a" refuses the option as bad syntax, or
// takes it for a name it cannot find: the plain listing follows, once. Any
// other failure, and a failure of the plain listing, is the listing's.
TEST(ListActionTest, AListingWithHiddenEntriesFallsBackToAPlainOneOnceWhereTheOptionIsRefused)
{
    const ExchangeCase cases[] = {
        {listing("/w", true), "/w", {"501 unknown option", "226 ok"}, list({"LIST -a [A]", "LIST [A]"}), false},
        {listing("/w", true), "/w", {"550 -a: no such file", "226 ok"}, list({"LIST -a [A]", "LIST [A]"}), false},
        {listing("/w", true), "/w", {"450 -a: no such file", "226 ok"}, list({"LIST -a [A]", "LIST [A]"}), false},
        {listing("/w", true), "/w", {"501 unknown option", "550 no"}, list({"LIST -a [A]", "LIST [A]"}), true, 550},
        {listing("/w", true), "/w", {"425 no data connection"}, list({"LIST -a [A]"}), true, 425},
        {listing("/w"), "/w", {"450 busy"}, list({"LIST [A]"}), true, 450},
        // The folder is entered first, so that its name never reads as an option.
        {listing("/-a", true), "/w", {"250 ok", "550 -a: no such file", "226 ok"},
         list({"CWD /-a", "LIST -a [A]", "LIST [A]"}), false},
    };
    for (const ExchangeCase &c : cases) {
        expectExchange(c);
        // Whether what came back holds the hidden entries.
        EXPECT_EQ(std::static_pointer_cast<ListAction>(c.op)->AllFiles(), c.sent.last().startsWith("LIST -a"))
            << c.sent.join(" / ").toStdString();
    }
}

TEST(ListActionTest, ResultIsTheListingOfTheReportedFolder)
{
    auto op = std::make_shared<ListAction>("/pub", false);
    Exchange x(op, "/");
    x.reply("250 ok");
    // Changed between CWD and 226: the listing and its items take their path from the status at
    // the time of the 226, not from the requested "/pub".
    x.status.SetCurrentDirectory("/srv/pub");  // what the connection's PWD found
    x.reply("226 done", "-rw-r--r-- 1 u g 3 Jan 01 2020 a.txt\r\n");
    ASSERT_TRUE(op->Listing());
    EXPECT_EQ(op->Listing()->Path(), "/srv/pub");
    ASSERT_EQ(op->Listing()->Count(), 1);
    EXPECT_EQ(op->Listing()->Item(0)->Path(), "/srv/pub/a.txt");

    auto empty = std::make_shared<ListAction>("", false);
    Exchange y(empty, "/");
    // Empty data still gives a listing, just one without items.
    y.reply("226 done", "");
    ASSERT_TRUE(empty->Listing());
    EXPECT_EQ(empty->Listing()->Count(), 0);
}

TEST(NavigationActionsTest, OneCommandEach)
{
    // Each navigation action sends one command and ends on its first reply. CDUP accepts 200 and
    // 250, while a raw command never fails, even on 500. The PASS status text is masked, and an
    // empty CWD target becomes "/".
    const struct {
        FTPActionPtr op;
        const char *reply;
        const char *sent;
        const char *status;
        const char *name;
        bool failed;
    } cases[] = {
        {std::make_shared<DirectoryAction>("/pub/site/"), "250 ok", "CWD /pub/site/", "Switching to \"site\"",
         "DIRECTORY", false},
        {std::make_shared<DirectoryAction>(""), "250 ok", "CWD /", "Switching", "DIRECTORY", false},
        {std::make_shared<DirectoryAction>("/x"), "550 no", "CWD /x", "Switching to \"x\"", "DIRECTORY", true},
        {std::make_shared<ParentAction>(), "200 ok", "CDUP", "Switching to Parent Directory", "PARENT", false},
        {std::make_shared<ParentAction>(), "250 ok", "CDUP", "Switching to Parent Directory", "PARENT", false},
        {std::make_shared<ParentAction>(), "550 no", "CDUP", "Switching to Parent Directory", "PARENT", true},
        {std::make_shared<PathAction>(), "257 \"/\"", "PWD", "Requesting", "PATH", false},
        {std::make_shared<PathAction>(), "500 no", "PWD", "Requesting", "PATH", true},
        {std::make_shared<RawAction>(std::make_shared<FTPCommand>("SITE", "HELP"), "", ""), "500 unknown",
         "SITE HELP", "SITE HELP", "RAW", false},
        {std::make_shared<RawAction>(std::make_shared<FTPCommand>("PASS", "secret"), "Task", ""), "230 ok",
         "PASS secret", "PASS ****", "RAW", false},
        {std::make_shared<RawAction>(std::make_shared<FTPCommand>("NOOP", QString()), "", "Pinging"), "200 ok",
         "NOOP", "Pinging", "RAW", false},
    };
    for (const auto &c : cases) {
        Exchange x(c.op, "/");
        SCOPED_TRACE(c.sent);
        EXPECT_FALSE(x.reply(QString::fromUtf8(c.reply)));
        EXPECT_EQ(x.sent, QStringList{QString::fromUtf8(c.sent)});
        EXPECT_EQ(x.statusTexts.first(), QString::fromUtf8(c.status));
        EXPECT_EQ(c.op->Name(), QString::fromUtf8(c.name));
        EXPECT_EQ(c.op->Failed(), c.failed);
    }
    auto raw = std::make_shared<RawAction>(std::make_shared<FTPCommand>("NOOP", QString()), "", "");
    // An empty task argument falls back to a default task text.
    EXPECT_EQ(raw->Task(), "Sending Raw Command");
}

TEST(DownloadActionTest, Exchanges)
{
    // The file extension picks the mode (.html gives A, .jpg gives I). A file in another folder
    // gets CWD there, RETR with the bare name, then CWD back, and a failed RETR is reported even
    // after a good change back. Resuming with offset 0 still sends a restart.
    const ExchangeCase cases[] = {
        {download("a.html"), "/w", {"226 ok"}, list({"RETR a.html [A]"}), false},
        {download("/w/pic.jpg"), "/w", {"226 ok"}, list({"RETR pic.jpg [I]"}), false},
        {download("/x/pic.jpg"), "/w", {"250 ok", "226 ok", "250 back"}, list({"CWD /x", "RETR pic.jpg [I]", "CWD /w"}),
         false},
        {download("/x/pic.jpg"), "/w", {"550 no such folder"}, list({"CWD /x"}), true, 550},
        // The reply that failed is reported, not the one to the change back.
        {download("/x/pic.jpg"), "/w", {"250 ok", "550 no file", "250 back"},
         list({"CWD /x", "RETR pic.jpg [I]", "CWD /w"}), true, 550},
        {download("pic.jpg"), "/w", {"250 completed"}, list({"RETR pic.jpg [I]"}), false},
        {download("pic.jpg"), "/w", {"200 wrong code"}, list({"RETR pic.jpg [I]"}), true, 200},
        {download("big.iso", true, 5'000'000'000), "/w", {"226 ok"}, list({"RETR big.iso [I @5000000000]"}), false},
        {download("big.iso", true, 0), "/w", {"226 ok"}, list({"RETR big.iso [I @0]"}), false},
    };
    for (const ExchangeCase &c : cases)
        expectExchange(c);
}

TEST(DownloadActionTest, ModeAndDataAndFile)
{
    // The remote name's extension chooses, not the local file's.
    auto op = std::make_shared<DownloadAction>("page.html", FolderItem("/tmp/x.jpg"), false, false, false, 0);
    EXPECT_TRUE(op->IsText());
    auto custom = std::make_shared<DownloadAction>("page.html", std::nullopt, true, false, false, 0);
    // With the third argument set, the .html download goes in binary.
    EXPECT_FALSE(custom->IsText());

    Exchange x(op, "/");
    auto transfer = std::dynamic_pointer_cast<FTPTransfer>(x.last);
    ASSERT_TRUE(transfer);
    // The transfer carries the local file the action was given, marked as a download.
    EXPECT_EQ(transfer->File(), FolderItem("/tmp/x.jpg"));
    EXPECT_FALSE(transfer->Upload());
    // A failed download keeps whatever data arrived with the failing reply.
    x.reply("426 cut off", "partial");
    EXPECT_TRUE(op->Failed());
    EXPECT_EQ(op->Data(), "partial");
    EXPECT_EQ(op->Name(), "DOWNLOAD");
}

// A name with a leading blank is sent with an underscore after CWD into its folder, but as given
// when already there. A refused CWD sends the full path and no change back. A refused APPE falls
// back to SIZE, then STOR restarted at the reported size, such as 700. A non-numeric size fails
// there with 213, yet after STOR it is trusted.
TEST(UploadActionTest, Exchanges)
{
    // Every binary upload the server confirmed asks for the stored size
    // ("data" is 4 bytes).
    const ExchangeCase cases[] = {
        {upload("a.html"), "/w", {"226 ok", "213 4"}, list({"STOR a.html [I]", "SIZE a.html"}), false},
        {upload("/w/a.html"), "/w", {"226 ok", "213 4"}, list({"STOR a.html [I]", "SIZE a.html"}), false},
        {upload("/site/ name.txt"), "/", {"250 ok", "226 ok", "213 4", "250 back"},
         list({"CWD /site", "STOR _name.txt [I]", "SIZE _name.txt", "CWD /"}), false},
        {upload("/site/ name.txt"), "/site", {"226 ok", "213 4"}, list({"STOR  name.txt [I]", "SIZE  name.txt"}),
         false},
        // A refused CWD: the full path from where the session is, no CWD back.
        {upload("/site/a.txt"), "/", {"550 no", "226 ok", "213 4"},
         list({"CWD /site", "STOR /site/a.txt [I]", "SIZE /site/a.txt"}), false},
        {upload("/site/a.txt"), "/", {"250 ok", "250 completed", "213 4", "250 back"},
         list({"CWD /site", "STOR a.txt [I]", "SIZE a.txt", "CWD /"}), false},
        {upload("/site/a.txt"), "/", {"250 ok", "200 wrong code", "250 back"},
         list({"CWD /site", "STOR a.txt [I]", "CWD /"}), true, 200},
        {upload("a.bin", true), "/", {"226 ok", "213 4"}, list({"APPE a.bin [I]", "SIZE a.bin"}), false},
        {upload("a.bin", true), "/", {"250 completed", "213 4"}, list({"APPE a.bin [I]", "SIZE a.bin"}), false},
        {upload("a.bin", true), "/", {"502 no APPE", "213 700", "226 ok", "213 4"},
         list({"APPE a.bin [I]", "SIZE a.bin", "STOR a.bin [I @700]", "SIZE a.bin"}), false},
        {upload("a.bin", true), "/", {"502 no APPE", "213 5000000000", "226 ok", "213 4"},
         list({"APPE a.bin [I]", "SIZE a.bin", "STOR a.bin [I @5000000000]", "SIZE a.bin"}), false},
        // A size that is not a number fails the step, never sends REST.
        {upload("a.bin", true), "/", {"502 no APPE", "213 lots"}, list({"APPE a.bin [I]", "SIZE a.bin"}), true, 213},
        {upload("a.bin", true), "/", {"502 no APPE", "550 no file"}, list({"APPE a.bin [I]", "SIZE a.bin"}), true, 550},
        // The fallback keeps to the name the APPE used.
        {upload("/d/a.bin", true), "/", {"550 no cwd", "502 no APPE", "213 9", "226 ok", "213 4"},
         list({"CWD /d", "APPE /d/a.bin [I]", "SIZE /d/a.bin", "STOR /d/a.bin [I @9]", "SIZE /d/a.bin"}), false},
        // A stored size that differs fails the upload with a reason of the
        // client's own, also after the change back.
        {upload("a.bin"), "/", {"226 ok", "213 3"}, list({"STOR a.bin [I]", "SIZE a.bin"}), true, 0},
        {upload("a.bin"), "/", {"226 ok", "213 40"}, list({"STOR a.bin [I]", "SIZE a.bin"}), true, 0},
        {upload("/site/a.bin"), "/", {"250 ok", "226 ok", "213 0", "250 back"},
         list({"CWD /site", "STOR a.bin [I]", "SIZE a.bin", "CWD /"}), true, 0},
        {upload("a.bin", true), "/", {"226 ok", "213 5"}, list({"APPE a.bin [I]", "SIZE a.bin"}), true, 0},
        // A server that gives no size is trusted on its confirmation.
        {upload("a.bin"), "/", {"226 ok", "502 not implemented"}, list({"STOR a.bin [I]", "SIZE a.bin"}), false},
        {upload("a.bin"), "/", {"226 ok", "550 not here"}, list({"STOR a.bin [I]", "SIZE a.bin"}), false},
        {upload("a.bin"), "/", {"226 ok", "213 unknown"}, list({"STOR a.bin [I]", "SIZE a.bin"}), false},
        // A text upload changes its line ends on the way: never checked.
        {std::make_shared<UploadAction>("a.txt", std::nullopt, QByteArray("data"), true, true, false), "/",
         {"226 ok"}, list({"STOR a.txt [A]"}), false},
    };
    for (const ExchangeCase &c : cases)
        expectExchange(c);
}

TEST(UploadActionTest, ASizeThatDiffersIsTheReasonAndAServerWithoutSizeIsNotAskedAgain)
{
    const QByteArray data(142663, 'x');
    auto cut = std::make_shared<UploadAction>("fw.png", std::nullopt, data, false, false, false);
    Exchange x(cut, "/");
    x.replies({"226 ok", "213 118784"});
    // The size check fails with a made-up reply of code 0, whose message gives the stored size and
    // the sent size.
    x.expectEnd(list({"STOR fw.png [I]", "SIZE fw.png"}), true, 0);
    EXPECT_EQ(cut->FailureResponse()->Message(),
              "The server holds 118784 bytes of the 142663 that were sent, so the file did not arrive whole.");

    // A server that does not know SIZE says so once in a session.
    for (const char *refusal : {"500 unknown command", "502 not implemented"}) {
        SCOPED_TRACE(refusal);
        Exchange first(upload("a.bin"), "/");
        first.replies({"226 ok", refusal});
        first.expectEnd(list({"STOR a.bin [I]", "SIZE a.bin"}), false, 0);
        // A 500 or 502 to SIZE sets SizeUnknown in the status, and with that set the next upload
        // ends on its STOR reply without asking.
        EXPECT_TRUE(first.status.SizeUnknown());
        Exchange next(upload("b.bin"), "/");
        next.status.SetSizeUnknown(true);
        next.replies({"226 ok"});
        next.expectEnd(list({"STOR b.bin [I]"}), false, 0);
    }
    // Other refusals may be about this one file: the next upload asks.
    Exchange missing(upload("a.bin"), "/");
    missing.replies({"226 ok", "550 not here"});
    // 550 may concern only this file, so it leaves the flag clear.
    EXPECT_FALSE(missing.status.SizeUnknown());
}

TEST(UploadActionTest, ModeAndStatusText)
{
    // Text from memory without custom mode goes in binary; custom mode decides.
    EXPECT_FALSE(UploadAction("x.txt", std::nullopt, "t", false, true, false).IsText());
    // With the fourth argument set, the text mode is used for a .txt from memory. From a file, the
    // test expects the local name x.txt to make a .bin upload text.
    EXPECT_TRUE(UploadAction("x.txt", std::nullopt, "t", true, true, false).IsText());
    EXPECT_TRUE(UploadAction("/y.bin", FolderItem("/tmp/x.txt"), {}, false, false, false).IsText());

    auto op = std::make_shared<UploadAction>("/y.txt", FolderItem("/tmp/x.txt"), QByteArray(), false, false, false);
    Exchange x(op, "/");
    // The status text names the local file, not the remote path.
    EXPECT_EQ(x.statusTexts.first(), "Transferring \"x.txt\"");
    auto transfer = std::dynamic_pointer_cast<FTPTransfer>(x.last);
    ASSERT_TRUE(transfer);
    EXPECT_TRUE(transfer->Upload());
    EXPECT_TRUE(transfer->UsingFile());
    EXPECT_TRUE(transfer->IsText());
}

TEST(FileManagementActionsTest, Exchanges)
{
    // DELE and RMD send the path as given without changing folder, and a trailing slash makes the
    // status name empty. MKD succeeds only on 257 and SITE CHMOD only on 200. A refused RNFR stops
    // the rename before RNTO.
    const ExchangeCase cases[] = {
        {std::make_shared<DeleteAction>("/a/b.txt", false), "/www", {"250 ok"}, list({"DELE /a/b.txt"}), false, 0,
         list({"Deleting \"b.txt\""})},
        {std::make_shared<DeleteAction>("/a/dir/", true), "/www", {"250 ok"}, list({"RMD /a/dir/"}), false, 0,
         list({"Deleting \"\""})},
        {std::make_shared<DeleteAction>("x", false), "/www", {"550 no"}, list({"DELE x"}), true, 550,
         list({"Deleting \"x\""})},
        {std::make_shared<MakeAction>("/www/new"), "/www", {"257 \"/www/new\" created"}, list({"MKD /www/new"}), false,
         0, list({"Creating \"/www/new\""})},
        {std::make_shared<MakeAction>("/www/new"), "/www", {"250 exists?"}, list({"MKD /www/new"}), true, 250,
         list({"Creating \"/www/new\""})},
        {std::make_shared<RenameAction>("/a", "/b"), "/www", {"350 go on", "250 done"}, list({"RNFR /a", "RNTO /b"}),
         false, 0, list({"Renaming From \"/a\"", "Renaming To \"/b\""})},
        {std::make_shared<RenameAction>("/a", "/b"), "/www", {"550 no", "250 never"}, list({"RNFR /a"}), true, 550,
         list({"Renaming From \"/a\""})},
        {std::make_shared<RenameAction>("/a", "/b"), "/www", {"350 go on", "553 no"}, list({"RNFR /a", "RNTO /b"}),
         true, 553, list({"Renaming From \"/a\"", "Renaming To \"/b\""})},
        {std::make_shared<PermissionsAction>("/cgi/run.pl", "755"), "/www", {"200 ok"},
         list({"SITE CHMOD 755 /cgi/run.pl"}), false, 0, list({"Sending Command"})},
        {std::make_shared<PermissionsAction>("/cgi/run.pl", "0644"), "/www", {"250 odd"},
         list({"SITE CHMOD 0644 /cgi/run.pl"}), true, 250, list({"Sending Command"})},
    };
    for (const ExchangeCase &c : cases)
        expectExchange(c);
    EXPECT_EQ(DeleteAction("/d", true).Task(), "Deleting Directory...");
    // The task text depends only on the directory flag.
    EXPECT_EQ(DeleteAction("/d", false).Task(), "Deleting File...");
}

TEST(FileManagementActionsTest, MakeResultIsAbsolute)
{
    const struct {
        const char *reply;
        const char *result;
    } cases[] = {{"257 \"/abs/dir\" created", "/abs/dir"},
                 {"257 \"rel\" created", "/www/rel"},
                 {"257 \"with \"\"quote\"\"\" created", "/www/with \"quote\""}};
    for (const auto &c : cases) {
        auto op = std::make_shared<MakeAction>("x");
        Exchange x(op, "/www");
        x.reply(QString::fromUtf8(c.reply));
        EXPECT_EQ(op->Result().toString(), QString::fromUtf8(c.result)) << c.reply;
    }
}

TEST(FileManagementActionsTest, BadModesFailBeforeSending)
{
    // The test expects all of these modes to fail before anything is sent: too short, too long, a
    // digit above 7, letters, empty, an inner blank, and an embedded line break with a second
    // command.
    for (const char *mode : {"75", "75555", "789", "rwx", "", "7 5", "755\r\nDELE x"}) {
        auto op = std::make_shared<PermissionsAction>("/x", QString::fromUtf8(mode));
        Exchange x(op, "/");
        EXPECT_TRUE(x.sent.isEmpty()) << mode;
        EXPECT_TRUE(op->Failed()) << mode;
        ASSERT_TRUE(op->FailureResponse());
        EXPECT_EQ(op->FailureResponse()->Code(), 0);
    }
}

TEST(FTPActionTest, BaseContract)
{
    struct Silent : FTPAction
    {
        // Initialize in the constructor runs the hook; the test expects exactly one call.
        Silent() { Initialize(); }
        int initialized = 0;
        void Event_Initialize() override { ++initialized; }
    };
    auto op = std::make_shared<Silent>();
    FTPStatus status;
    QString text = "earlier";
    // The base action sends nothing and empties the status text it is given.
    EXPECT_EQ(op->GetCommand(status, text), nullptr);
    EXPECT_EQ(text, "");
    FTPCommandPtr next = std::make_shared<FTPCommand>("X", QString());
    auto reply = std::make_shared<FTPResponse>("200 ok");
    // The base returns false without touching next, yet records the reply as both last and failure
    // response, while Failed stays false.
    EXPECT_FALSE(op->ProcessResponse(status, reply, next, text));
    EXPECT_TRUE(next);  // left untouched
    EXPECT_EQ(op->LastResponse(), reply);
    EXPECT_EQ(op->FailureResponse(), reply);
    EXPECT_FALSE(op->HasResult());
    EXPECT_FALSE(op->Failed());
    EXPECT_EQ(op->initialized, 1);

    op->SetFailed(true);
    op->SetFailed(false);
    // Once set, failure sticks: setting it false again leaves it true.
    EXPECT_TRUE(op->Failed());
    op->SetName("login");
    // Name comparison ignores case, so "login" matches LOGIN.
    EXPECT_TRUE(op->NameIs(u"LOGIN"));
}

namespace {

// A sequence that hands out the operations it was given, one by one.
struct ListSequence : FTPSequence
{
    explicit ListSequence(std::vector<FTPActionPtr> items, bool endWithNothing = false)
        : items(std::move(items))
        , endWithNothing(endWithNothing)
    {
    }
    std::vector<FTPActionPtr> items;
    bool endWithNothing;
    size_t at = 0;
    int initialized = 0;
    std::vector<FTPActionPtr> ended;

    void Event_Initialize() override { ++initialized; }
    // Restarting resets the cursor, so the first item is handed out again.
    FTPActionPtr Event_StartSequence(FTPStatus &) override
    {
        // The base is expected to have called Event_Initialize exactly once before the sequence
        // starts.
        EXPECT_EQ(initialized, 1);
        at = 0;
        return items.empty() ? nullptr : items[at++];
    }
    bool Event_ActionCompleted(FTPStatus &, const FTPActionPtr &done, FTPActionPtr &next) override
    {
        ended.push_back(done);
        if (at < items.size()) {
            next = items[at++];
            return true;
        }
        // Once the items run out, endWithNothing decides the return value, which lets a test reach
        // the case of true with no next action.
        return endWithNothing;
    }
};

}  // namespace

TEST(FTPSequenceTest, InitializeOnceAndEndRules)
{
    auto a = std::make_shared<PathAction>();
    auto b = std::make_shared<ParentAction>();
    ListSequence seq({a, b});
    FTPStatus status;
    EXPECT_FALSE(seq.HasStarted());
    // The first GetAction starts the sequence and hands out the first item.
    EXPECT_EQ(seq.GetAction(status), a);
    EXPECT_TRUE(seq.HasStarted());
    FTPActionPtr next;
    ASSERT_TRUE(seq.ProcessAction(status, a, next));
    EXPECT_EQ(next, b);
    // LastAction follows whatever was handed out last.
    EXPECT_EQ(seq.LastAction(), b);
    FTPActionPtr untouched = a;
    // A false return leaves the caller's next untouched and LastAction unchanged, and every
    // completed action was still reported to the hook.
    EXPECT_FALSE(seq.ProcessAction(status, b, untouched));
    EXPECT_EQ(untouched, a);
    EXPECT_EQ(seq.LastAction(), b);
    EXPECT_EQ(seq.initialized, 1);
    EXPECT_EQ(seq.ended.size(), 2u);

    // True without an operation: over, and the last action becomes nothing.
    ListSequence nothing({a}, true);
    nothing.GetAction(status);
    next = nullptr;
    EXPECT_TRUE(nothing.ProcessAction(status, a, next));
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(nothing.LastAction(), nullptr);

    ListSequence empty({});
    EXPECT_EQ(empty.GetAction(status), nullptr);

    struct Bare : FTPSequence
    {
    } bare;
    // A sequence with no overrides hands out nothing, continues nothing and has no result.
    EXPECT_EQ(bare.GetAction(status), nullptr);
    EXPECT_FALSE(bare.ProcessAction(status, a, next));
    EXPECT_FALSE(bare.HasResult());
    bare.SetName("queue");
    EXPECT_TRUE(bare.NameIs(u"QUEUE"));
}
