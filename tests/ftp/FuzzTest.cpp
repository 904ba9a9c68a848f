// Random and truncated input for the parsers: nothing may crash, and what
// comes out keeps its invariants.
#include "ftp/FTPListItem.h"
#include "ftp/FTPListing.h"
#include "ftp/FTPModule.h"
#include "ftp/FTPReplyReader.h"
#include "ftp/FTPResponse.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Seed lines: a Unix directory, a size beyond 32 bits, a link, the bracketed permission form, a
// device entry with two numbers, and two DOS-style lines.
const char *const kSamples[] = {
    "drwxr-xr-x   2 web  users     4096 Mar  5 14:07 images",
    "-rw-r--r-- 1 u g 5000000000 Jan 01 2020 big.iso",
    "lrwxrwxrwx 1 u g 11 Jan 02 2019 current -> releases/beta",
    "d [RWCEAFMS] admin 512 Jan 01 12:00 Public",
    "crw-rw-rw- 1 root root 1, 3 Jan 01 12:00 null",
    "01-15-09  03:45PM       <DIR>          images",
    "12-24-08  11:05AM               1234 report file.txt",
};

// Fragments that look like listing fields (blanks, digits, months, <DIR>, an arrow, AM/PM), plus a
// number too large for qint64.
const QString kPieces[] = {" ", "  ", "0", "9", "12", "31", "99", ":", "-", "Jan", "Dec", "<DIR>", " -> ", "AM",
                           "PM", "/", "..", "\t", "d", "l", "1", "99999999999999999999", "\xc3\xa9"};

QString mutate(const QString &line, std::mt19937 &random)
{
    QString out = line;
    std::uniform_int_distribution<int> edits(1, 4);
    for (int n = edits(random); n > 0; --n) {
        // The position runs from 0 to the length inclusive, so an edit can land just past the last
        // character.
        const int at = out.isEmpty() ? 0 : std::uniform_int_distribution<int>(0, int(out.size()))(random);
        const QString &piece = kPieces[std::uniform_int_distribution<size_t>(0, std::size(kPieces) - 1)(random)];
        switch (std::uniform_int_distribution<int>(0, 2)(random)) {
        case 0:
            out.insert(at, piece);
            break;
        case 1:
            out.remove(at, piece.size());
            break;
        default:
            out.replace(at, piece.size(), piece);
            break;
        }
    }
    return out;
}

// Invariants for every parse: a valid item has a name, a path and a size of at least 0, and an
// invalid item has no path.
void checkItem(const FTPListItem &item)
{
    if (item.IsValid()) {
        EXPECT_FALSE(item.Name().isEmpty()) << item.Text().toStdString();
        EXPECT_FALSE(item.Path().isEmpty()) << item.Text().toStdString();
        EXPECT_GE(item.Size(), 0) << item.Text().toStdString();
    } else {
        EXPECT_TRUE(item.Path().isEmpty());
    }
    (void)item.LastModified().isValid();
}

}  // namespace

TEST(FTPFuzzTest, TruncatedAndMutatedListingLines)
{
    // A fixed seed makes every run produce the same inputs, so a failing line can be reproduced.
    std::mt19937 random(20240519);
    for (const char *sample : kSamples) {
        const QString line = QString::fromUtf8(sample);
        // Every prefix and every suffix of the line, from empty up to the whole line.
        for (qsizetype n = 0; n <= line.size(); ++n) {
            checkItem(FTPListItem(line.left(n), "/base"));
            checkItem(FTPListItem(line.mid(n), "/base"));
        }
        for (int i = 0; i < 3000; ++i)
            checkItem(FTPListItem(mutate(line, random), "/base"));
    }
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += mutate(QString::fromUtf8(kSamples[i % std::size(kSamples)]), random) + (i % 3 ? "\r\n" : "\r");
    const FTPListing listing("/b", text);
    for (int i = 0; i < listing.Count(); ++i)
        checkItem(*listing.Item(i));
}

TEST(FTPFuzzTest, RandomBytesAsReplies)
{
    std::mt19937 random(7);
    static const char kAlphabet[] = "0123456789 -\r\n\r\nabc\x00\xff\xc3\"";
    // sizeof minus one drops only the terminating NUL, so the NUL inside the alphabet stays one of
    // the byte choices; a plain C-string constructor would stop at it.
    const QByteArray alphabet(kAlphabet, sizeof kAlphabet - 1);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        const int length = std::uniform_int_distribution<int>(0, 2000)(random);
        for (int i = 0; i < length; ++i)
            bytes += alphabet.at(std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random));
        FTPReplyReader reader;
        reader.SetEncoding(round % 2 ? "UTF-8" : "");
        qsizetype at = 0;
        while (at < bytes.size()) {
            // Chunks of 1 to 64 bytes split replies at arbitrary points, and Next is drained after
            // each Append, so every reply it hands out must be complete.
            const int step = std::uniform_int_distribution<int>(1, 64)(random);
            reader.Append(bytes.mid(at, step));
            at += step;
            while (FTPResponsePtr reply = reader.Next()) {
                EXPECT_GE(reply->Code(), 100);
                EXPECT_LE(reply->Code(), 599);
                EXPECT_FALSE(reply->Partial());
            }
        }
        // Each raw line also goes through the single-reply parser and the module's text helpers;
        // their results are ignored, and only a crash would fail.
        for (const QByteArray &line : bytes.split('\n')) {
            const QString text = QString::fromLatin1(line);
            FTPResponse reply(text);
            (void)reply.Text();
            (void)FTPModule::DirectoryFromResponse(text);
            (void)FTPModule::SizeFromResponse(text);
            (void)FTPModule::ParentDirectory(text, "/");
            (void)FTPModule::IsTextFile(text);
        }
    }
}
