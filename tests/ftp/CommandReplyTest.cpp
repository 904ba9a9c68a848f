/*
 * Tests the FTP command, transfer, response and reply reader types through what they return.
 * FTPCommand splits a line into command and parameter and writes it back, hiding a PASS parameter
 * in Text while WireText keeps it. FTPResponse reads one reply line into a code, a continuation
 * flag and a message. FTPReplyReader takes bytes in any pieces and joins a multi-line reply into
 * one FTPResponse, with its lines joined by CR. The reader stops with an error past its line or
 * reply bound, and Clear lets the same reader start over.
 */
#include "ftp/FTPCommand.h"
#include "ftp/FTPReplyReader.h"
#include "ftp/FTPResponse.h"
#include "ftp/FTPTransfer.h"

#include <gtest/gtest.h>

#include <QDateTime>

// A line that starts with a blank has an empty command. A trailing blank leaves no parameter, so
// "CWD " writes back as "CWD".
TEST(FTPCommandTest, TextAndParseRoundTrip)
{
    const struct {
        const char *line;
        const char *command;
        const char *parameter;
        const char *text;
    } cases[] = {
        {"PWD", "PWD", "", "PWD"},
        {"CWD /my site/a b", "CWD", "/my site/a b", "CWD /my site/a b"},
        {" leading", "", "leading", " leading"},
        {"CWD ", "CWD", "", "CWD"},
        {"SITE CHMOD 755 /cgi/run.pl", "SITE", "CHMOD 755 /cgi/run.pl", "SITE CHMOD 755 /cgi/run.pl"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        FTPCommand command;
        command.Parse(QString::fromUtf8(c.line));
        EXPECT_EQ(command.Command(), QString::fromUtf8(c.command)) << c.line;
        EXPECT_EQ(command.Parameter(), QString::fromUtf8(c.parameter)) << c.line;
        EXPECT_EQ(command.Text(), QString::fromUtf8(c.text)) << c.line;
        // HasParameter must be true exactly when the expected parameter string is non-empty.
        EXPECT_EQ(command.HasParameter(), *c.parameter != 0) << c.line;
    }
    EXPECT_EQ(FTPCommand("SITE CHMOD", "755 /cgi/run.pl").Text(), "SITE CHMOD 755 /cgi/run.pl");
    EXPECT_EQ(FTPCommand("REST", 1024).Text(), "REST 1024");
    // A value beyond the 32-bit range must still be written in full, so the number overload keeps
    // 64 bits.
    EXPECT_EQ(FTPCommand("REST", qint64(5'000'000'000)).Text(), "REST 5000000000");
    EXPECT_EQ(FTPCommand("PBSZ", 0).Text(), "PBSZ 0");
    // The bool here is the internal flag, not a parameter, so Text is the bare command.
    EXPECT_EQ(FTPCommand("PWD", true).Text(), "PWD");
    EXPECT_TRUE(FTPCommand("PWD", true).Internal());

    // Parse replaces the command and parameter, but the internal flag set by the constructor
    // survives it.
    FTPCommand internal("TYPE", "A", true);
    internal.Parse("CWD x");
    EXPECT_TRUE(internal.Internal());
}

// Numeric reads a leading sign and digits: "12abc" gives 12, text with no digits gives 0, and a
// value too large for qint64 gives 0 rather than a clipped number.
TEST(FTPCommandTest, NumericAndCreate)
{
    const struct {
        const char *parameter;
        qint64 value;
    } numbers[] = {{"1024", 1024}, {"", 0}, {"abc", 0}, {"12abc", 12}, {"-7", -7},
                   {"5000000000", 5'000'000'000}, {"99999999999999999999", 0}};
    for (const auto &n : numbers)
        EXPECT_EQ(FTPCommand("REST", QString::fromUtf8(n.parameter)).Numeric(), n.value) << n.parameter;

    FTPCommand command;
    command.Create("SIZE", QStringLiteral("12"));
    EXPECT_EQ(command.Parameter(), "12");
    // A double is rounded to the nearest integer, so 2.6 becomes "3".
    command.Create("REST", 2.6);
    EXPECT_EQ(command.Parameter(), "3");
    command.Create("REST", qint64(-4));
    EXPECT_EQ(command.Parameter(), "-4");
    // A null, a bool or a date-time gives no parameter at all, so Text is just the command.
    for (const QVariant &other : {QVariant(), QVariant(true), QVariant(QDateTime::currentDateTime())}) {
        command.Create("NOOP", other);
        EXPECT_EQ(command.Text(), "NOOP");
    }
}

TEST(FTPCommandTest, PasswordNeverInTextForm)
{
    FTPCommand pass("PASS", "s3cret pw");
    EXPECT_EQ(pass.Text(), "PASS ****");
    EXPECT_EQ(pass.WireText(), "PASS s3cret pw");

    FTPCommand parsed;
    // The hiding ignores case and keeps the command as typed: "pass hunter2" becomes "pass ****".
    parsed.Parse("pass hunter2");
    EXPECT_EQ(parsed.Text(), "pass ****");
    EXPECT_FALSE(parsed.Text().contains("hunter2"));
    // An empty password has no parameter to hide.
    EXPECT_EQ(FTPCommand("PASS", "").Text(), "PASS");
    // Only the command PASS itself is hidden; PASSIVE, which starts with it, is written in full.
    EXPECT_EQ(FTPCommand("PASSIVE", "x").Text(), "PASSIVE x");
}

// A CR, LF or NUL in either the command or the parameter makes it unsafe, since such a character
// lets one line carry a second command, as "a\r\nDELE x" would.
TEST(FTPCommandTest, LineBreaksAndNulAreUnsafe)
{
    EXPECT_TRUE(FTPCommand("CWD", "/a b/c").IsSafe());
    for (const QString &bad : {QStringLiteral("a\r\nDELE x"), QStringLiteral("a\nb"), QStringLiteral("a\rb"),
                               QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")}) {
        EXPECT_FALSE(FTPCommand("CWD", bad).IsSafe());
        EXPECT_FALSE(FTPCommand(bad, QString()).IsSafe());
    }
}

// Until SetIsText is called, the text flag follows the source: data makes it text, a file makes it
// binary, and no file and no data is not text.
TEST(FTPTransferTest, ModeFollowsFileOrDataUntilChosen)
{
    FTPTransfer list("LIST", QString());
    EXPECT_TRUE(list.IsText());
    EXPECT_FALSE(list.UsingFile());
    EXPECT_FALSE(list.Upload());
    EXPECT_EQ(list.Offset(), 0);
    EXPECT_FALSE(list.Restart());

    FTPTransfer t("RETR", "a");
    t.SetFile(std::nullopt);
    EXPECT_FALSE(t.IsText());
    EXPECT_FALSE(t.UsingFile());
    t.SetData("text");
    EXPECT_TRUE(t.IsText());
    t.SetFile(FolderItem("/tmp/x"));
    EXPECT_FALSE(t.IsText());
    EXPECT_TRUE(t.UsingFile());

    // Once SetIsText has chosen, later SetFile or SetData calls no longer change the flag.
    FTPTransfer chosen("STOR", "a");
    chosen.SetIsText(true);
    chosen.SetFile(FolderItem("/tmp/x"));
    EXPECT_TRUE(chosen.IsText());
    chosen.SetIsText(false);
    chosen.SetData("x");
    EXPECT_FALSE(chosen.IsText());
}

// A code counts only as three digits from 100 to 599, so "099" and "600" give code 0 with the
// whole line as message. Only a blank after the code ends the reply; a hyphen, tab, digit or
// nothing marks it partial and is dropped, so "2001 x" writes back as "200- x".
TEST(FTPResponseTest, LinesParseAndWriteBack)
{
    const struct {
        const char *line;
        int code;
        bool partial;
        const char *message;
        const char *text;
    } cases[] = {
        {"220 Welcome", 220, false, "Welcome", "220 Welcome"},
        {"230-First line", 230, true, "First line", "230-First line"},
        {" indented", 0, true, " indented", " indented"},
        {"Hello", 0, true, "Hello", "Hello"},
        {"200 ", 200, false, "", "200 "},
        {"200", 200, true, "", "200-"},
        {"200\tx", 200, true, "x", "200-x"},
        {"2001 x", 200, true, " x", "200- x"},
        {"20", 0, true, "20", "20"},
        {"", 0, true, "", ""},
        {"099 x", 0, true, "099 x", "099 x"},
        {"600 x", 0, true, "600 x", "600 x"},
    };
    for (const auto &c : cases) {
        FTPResponse reply{QString::fromUtf8(c.line)};
        EXPECT_EQ(reply.Code(), c.code) << c.line;
        EXPECT_EQ(reply.Partial(), c.partial) << c.line;
        EXPECT_EQ(reply.Message(), QString::fromUtf8(c.message)) << c.line;
        EXPECT_EQ(reply.Text(), QString::fromUtf8(c.text)) << c.line;
    }
    EXPECT_EQ(FTPResponse(257, "\"/x\"", false).Text(), "257 \"/x\"");
    EXPECT_EQ(FTPResponse(257, "\"/x\"", true).Text(), "257-\"/x\"");

    // Data set first must survive Parse, Create and SetMessage, none of which may reset it.
    FTPResponse reply(150, "x");
    reply.SetData("listing");
    reply.Parse("226 done");
    reply.Create(226, "y", false);
    reply.SetMessage("z");
    EXPECT_EQ(reply.Data(), "listing");
}

// With a declared charset the bytes decode in it; without one, the lone byte 0xE9 must still
// decode to é.
TEST(FTPResponseTest, DataTextUsesDeclaredCharset)
{
    FTPResponse reply(226, "ok");
    reply.SetData(QByteArray("caf\xc3\xa9"), "UTF-8");
    EXPECT_EQ(reply.DataText(), QString::fromUtf8("caf\xc3\xa9"));
    reply.SetData(QByteArray("caf\xe9"));
    EXPECT_EQ(reply.DataText(), QString::fromUtf8("caf\xc3\xa9"));
}

namespace {

// Every reply the reader gives for the bytes, fed in pieces of step bytes.
QStringList readAll(const QByteArray &bytes, int step, FTPReplyReader::Error *error = nullptr)
{
    // Next is drained after every Append, so replies completed mid-stream are taken before more
    // bytes arrive.
    FTPReplyReader reader;
    QStringList out;
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        reader.Append(bytes.mid(i, step));
        while (FTPResponsePtr reply = reader.Next())
            out << QString::number(reply->Code()) + u'|' + reply->Message();
    }
    if (error)
        *error = reader.error();
    return out;
}

}  // namespace

// Each case is fed in pieces of 1, 2, 3 and 1000 bytes, so the result must not depend on where the
// bytes were cut. A multi-line reply ends only on its own code followed by a blank, and a line
// without a code joins the next coded reply.
TEST(FTPReplyReaderTest, JoinsMultiLineReplies)
{
    const struct {
        const char *bytes;
        QStringList replies;
    } cases[] = {
        {"220 Hi\r\n", {"220|Hi"}},
        {"220 Hi\n331 Pw\r\n", {"220|Hi", "331|Pw"}},
        {"230-Welcome\r\nplain text\r\n230 Done\r\n", {"230|Welcome\rplain text\rDone"}},
        // A text line that starts with another code does not end the reply.
        {"211-Features\r\n 257 not an end\r\n257 also not\r\n211 End\r\n",
         {"211|Features\r 257 not an end\r257 also not\rEnd"}},
        {"211-A\r\n211-B\r\n211 C\r\n", {"211|A\rB\rC"}},
        // Only code and blank end it: the same code with a hyphen goes on.
        {"250-x\r\n250\r\n250 y\r\n", {"250|x\r250\ry"}},
        {"230-\r\n230 ok\r\n", {"230|\rok"}},
        // A lone CR inside a line stays in it.
        {"200 a\rb\r\n", {"200|a\rb"}},
        {"no code\r\n220 ok\r\n", {"220|no code\rok"}},
    };
    for (const auto &c : cases) {
        for (int step : {1, 2, 3, 1000})
            EXPECT_EQ(readAll(QByteArray(c.bytes), step), c.replies) << c.bytes << " step " << step;
    }
}

// A line counts only once its CR LF is complete: "Hello\r" alone gives nothing. An opened
// multi-line reply ("230-a") is held back without setting an error.
TEST(FTPReplyReaderTest, IncompleteLineWaits)
{
    FTPReplyReader reader;
    reader.Append("220 Hel");
    EXPECT_EQ(reader.Next(), nullptr);
    reader.Append("lo\r");
    EXPECT_EQ(reader.Next(), nullptr);
    reader.Append("\n230-a\r\n");
    FTPResponsePtr reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Message(), "Hello");
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_EQ(reader.error(), FTPReplyReader::Error::None);
}

// A line over kMaxLineBytes gives LineTooLong, whether or not its line end has arrived. A
// multi-line reply over kMaxReplyBytes gives ReplyTooLong, and neither case yields a reply.
TEST(FTPReplyReaderTest, BoundsStopTheReader)
{
    FTPReplyReader::Error error;
    const QByteArray endless(FTPReplyReader::kMaxLineBytes + 10, 'x');
    EXPECT_TRUE(readAll(endless, 4096, &error).isEmpty());
    EXPECT_EQ(error, FTPReplyReader::Error::LineTooLong);
    EXPECT_TRUE(readAll(endless + "\r\n", 100000, &error).isEmpty());
    EXPECT_EQ(error, FTPReplyReader::Error::LineTooLong);

    QByteArray huge("211-start\r\n");
    const QByteArray line = QByteArray(1000, 'y') + "\r\n";
    while (huge.size() <= FTPReplyReader::kMaxReplyBytes + 4096)
        huge += line;
    huge += "211 end\r\n";
    EXPECT_TRUE(readAll(huge, 65536, &error).isEmpty());
    EXPECT_EQ(error, FTPReplyReader::Error::ReplyTooLong);

    FTPReplyReader reader;
    reader.Append(endless);
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_FALSE(reader.ErrorText().isEmpty());
    reader.Clear();
    reader.Append("220 ok\r\n");
    EXPECT_TRUE(reader.Next());
}

// SetEncoding with an empty name returns to the default decoding, under which 0xE9 still reads as
// é.
TEST(FTPReplyReaderTest, DecodesInTheChosenCharset)
{
    FTPReplyReader reader;
    reader.SetEncoding("UTF-8");
    reader.Append("257 \"/caf\xc3\xa9\"\r\n");
    EXPECT_EQ(reader.Next()->Message(), QString::fromUtf8("\"/caf\xc3\xa9\""));
    reader.SetEncoding(QString());
    reader.Append("257 \"/caf\xe9\"\r\n");
    EXPECT_EQ(reader.Next()->Message(), QString::fromUtf8("\"/caf\xc3\xa9\""));
}
