// Page encodings: which encoding a page's bytes are read in, and that writing
// the text back gives the bytes back.
#include "engine/html/HTMLPageParser.h"
#include "engine/markup/TextEncoding.h"
#include "platform/TextCodec.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace {

using TextEncoding::Origin;

// With n negative the bytes are taken up to the first zero byte, as QByteArray(const char *) does.
// An explicit count is needed for the UTF-16 pages, whose zero bytes would otherwise cut the page
// short. For example, the little-endian page passes 10 so that all five two-byte units survive.
QByteArray bytes(const char *s, qsizetype n = -1)
{
    return n < 0 ? QByteArray(s) : QByteArray(s, n);
}

// One page to read. `what` names the case in failure messages and `page` is the raw input. `name`
// and `origin` are the encoding Decode must pick and the reason it must give for picking it.
struct DecodeCase
{
    const char *what;
    QByteArray page;
    const char *name;
    Origin origin;
    const char *text;  // UTF-8 of the expected text
};

// Declarations, unknown or false declarations, byte-order marks and tags that only look like meta
// all go through the same four checks. A wrong choice of encoding therefore shows up either as
// different text or as bytes that do not come back.
TEST(Encoding, ChoosesTheEncodingThatLosesNothing)
{
    const DecodeCase cases[] = {
        {"declared Latin-1", bytes("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">caf\xE9"),
         "ISO-8859-1", Origin::Declared, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">caf\xC3\xA9"},
        {"declared by a charset attribute", bytes("<meta charset=\"windows-1252\"><p>\x93q\x94</p>"), "windows-1252",
         Origin::Declared, "<meta charset=\"windows-1252\"><p>\xE2\x80\x9Cq\xE2\x80\x9D</p>"},
        {"charset parameter among others",
         bytes("<META HTTP-EQUIV='content-type' CONTENT='text/html; charset=KOI8-R; x=y'>\xC1"), "KOI8-R",
         Origin::Declared, "<META HTTP-EQUIV='content-type' CONTENT='text/html; charset=KOI8-R; x=y'>\xD0\xB0"},
        {"unknown declared charset, valid UTF-8", bytes("<meta charset=\"x-none\">caf\xC3\xA9"), "UTF-8",
         Origin::ValidUTF8, "<meta charset=\"x-none\">caf\xC3\xA9"},
        {"declared UTF-8 but the bytes are not", bytes("<meta charset=\"utf-8\">caf\xE9"), "ISO-8859-1", Origin::Latin1,
         "<meta charset=\"utf-8\">caf\xC3\xA9"},
        {"no declaration, valid UTF-8", bytes("<p>\xE2\x82\xAC</p>"), "UTF-8", Origin::ValidUTF8, "<p>\xE2\x82\xAC</p>"},
        {"no declaration, not UTF-8", bytes("<p>\xFF\xFE\x80</p>"), "ISO-8859-1", Origin::Latin1,
         "<p>\xC3\xBF\xC3\xBE\xC2\x80</p>"},
        {"UTF-8 mark, declaration ignored", bytes("\xEF\xBB\xBF<meta charset=\"iso-8859-1\">\xC3\xA9"), "UTF-8",
         Origin::ByteOrderMark, "<meta charset=\"iso-8859-1\">\xC3\xA9"},
        {"UTF-16 LE mark", bytes("\xFF\xFE<\0p\0>\0\xAC\x20", 10), "UTF-16LE", Origin::ByteOrderMark,
         "<p>\xE2\x82\xAC"},
        {"UTF-16 BE mark", bytes("\xFE\xFF\0<\0p\0>", 8), "UTF-16BE", Origin::ByteOrderMark, "<p>"},
        {"a declared UTF-16 without mark is read as UTF-8", bytes("<meta charset=\"utf-16\">\xC3\xA9"), "UTF-8",
         Origin::Declared, "<meta charset=\"utf-16\">\xC3\xA9"},
        {"a declaration inside another meta's name does not count",
         bytes("<metadata charset=\"koi8-r\"><p>\xC3\xA9</p>"), "UTF-8", Origin::ValidUTF8,
         "<metadata charset=\"koi8-r\"><p>\xC3\xA9</p>"},
    };
    for (const DecodeCase &c : cases) {
        const TextEncoding::DecodedText d = TextEncoding::Decode(c.page);
        EXPECT_EQ(d.Encoding.Name, QString::fromLatin1(c.name)) << c.what;
        EXPECT_EQ(d.Encoding.ChosenBy, c.origin) << c.what;
        // In the byte-order-mark cases the expected text has no mark. The round trip below must
        // still give the mark back, so Encode takes it from d.Encoding, not from the text.
        EXPECT_EQ(d.Text, QString::fromUtf8(c.text)) << c.what;
        // A U+FFFD in the text would mean some bytes had no character in the chosen encoding,
        // which is the loss this choice must avoid.
        EXPECT_FALSE(d.Text.contains(QChar::ReplacementCharacter)) << c.what;
        // Every page comes back byte for byte when its text is unchanged.
        const std::optional<QByteArray> again = TextEncoding::Encode(d.Text, d.Encoding);
        ASSERT_TRUE(again.has_value()) << c.what;
        EXPECT_EQ(*again, c.page) << c.what;
    }
}

// Three pages: all 256 byte values in order, which is not valid UTF-8; the same bytes after a
// UTF-8 mark; and two marks before one letter. Only the round trip is checked, not which encoding
// Decode picks.
TEST(Encoding, EveryByteSurvivesTheRoundTrip)
{
    QByteArray all;
    // append(char) keeps the zero byte as well, so the page really holds 256 bytes.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    for (const QByteArray &page : {all, QByteArray("\xEF\xBB\xBF") + all, QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx")}) {
        const TextEncoding::DecodedText d = TextEncoding::Decode(page);
        const std::optional<QByteArray> again = TextEncoding::Encode(d.Text, d.Encoding);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, page);
    }
}

TEST(Encoding, BytesThatOnlyLookLikeUTF8AreNotReadAsIt)
{
    // Declared UTF-8 or not: none of these is valid UTF-8, so each is read
    // as Latin-1 and written back byte for byte.
    const QByteArray cases[] = {
        "\xC0\xAF",          // an overlong "/"
        "\xE0\x80\xAF",      // another
        "\xED\xA0\x80",      // an encoded high surrogate
        "\xED\xBF\xBF",      // an encoded low surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xE2\x82",          // cut short
        "\xF8\x88\x80\x80\x80",
    };
    for (const QByteArray &odd : cases) {
        // The second page declares UTF-8, so a declaration cannot make invalid bytes be read as
        // UTF-8.
        for (const QByteArray &page : {QByteArray("<p>") + odd + "</p>",
                                       QByteArray("<meta charset=\"utf-8\"><p>") + odd + "</p>"}) {
            const TextEncoding::DecodedText d = TextEncoding::Decode(page);
            // The page holds bytes that cannot be printed, so the failure message shows it in hex.
            EXPECT_EQ(d.Encoding.ChosenBy, Origin::Latin1) << page.toHex().constData();
            const std::optional<QByteArray> again = TextEncoding::Encode(d.Text, d.Encoding);
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(*again, page);
        }
    }
    // A mark in the middle of UTF-8 text is a character like any other.
    const QByteArray marked("<p>a\xEF\xBB\xBF\xF0\x9F\x98\x80</p>");
    // This d, chosen as ValidUTF8, is reused below. The lone-surrogate and surrogate-pair checks
    // therefore all run against a UTF-8 encoding.
    const TextEncoding::DecodedText d = TextEncoding::Decode(marked);
    EXPECT_EQ(d.Encoding.ChosenBy, Origin::ValidUTF8);
    EXPECT_EQ(TextEncoding::Encode(d.Text, d.Encoding).value_or(QByteArray()), marked);
    // A lone surrogate cannot be written in UTF-8.
    EXPECT_FALSE(TextEncoding::Encode(QString(QChar(0xD800)), d.Encoding).has_value());
    // Sure of UTF-8 text exactly when every surrogate is one of a pair.
    const struct { QList<char16_t> units; bool sure; } surrogates[] = {
        {{u'a', 0xD83D, 0xDE00, u'b'}, true},
        {{0xD83D, 0xDE00}, true},
        {{u'a', 0xD83D}, false},
        {{0xDE00, u'a'}, false},
        {{0xDE00, 0xD83D}, false},
        {{0xD83D, 0xD83D, 0xDE00}, false},
        {{0xD83D, 0xDE00, 0xDE00}, false},
    };
    // SurelyEncodable and Encode must agree on every row. A high surrogate at the end, a low one
    // with no high before it, a reversed pair, or a doubled high or low each make both refuse.
    for (const auto &c : surrogates) {
        // The QString is built straight from the UTF-16 units, so unpaired surrogates go in
        // unchanged. QChar holds one char16_t, which makes the cast line up unit for unit.
        const QString text(reinterpret_cast<const QChar *>(c.units.constData()), c.units.size());
        // &c - surrogates is the row's index, so a failure names its case.
        EXPECT_EQ(TextEncoding::SurelyEncodable(text, d.Encoding), c.sure) << "case " << (&c - surrogates);
        EXPECT_EQ(TextEncoding::Encode(text, d.Encoding).has_value(), c.sure) << "case " << (&c - surrogates);
    }
}

TEST(Encoding, WindowsBytesWithoutMeaningAreNotTakenForWindows1252)
{
    // 0x81 has no character in windows-1252: reading the page so would not
    // give its bytes back.
    const QByteArray page("<meta charset=windows-1252>\x81\x93");
    // Which encoding Decode picks for this page is not checked, only that reading and writing give
    // the same bytes.
    const TextEncoding::DecodedText d = TextEncoding::Decode(page);
    const std::optional<QByteArray> again = TextEncoding::Encode(d.Text, d.Encoding);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, page);
}

TEST(Encoding, TextThatTheEncodingCannotHoldIsRefused)
{
    // Only Name is set. Encode must refuse a character that Latin-1 cannot hold rather than put
    // something in its place.
    TextEncoding::PageEncoding latin1;
    latin1.Name = QStringLiteral("ISO-8859-1");
    EXPECT_FALSE(TextEncoding::Encode(QStringLiteral("\u20AC"), latin1).has_value());
    // The platform codec refuses in the same way: encode on a character that KOI8-R lacks, decode
    // on a charset name it does not know.
    EXPECT_FALSE(platform::TextCodec::encode(QStringLiteral("\u4E2D"), QStringLiteral("koi8-r")).has_value());
    EXPECT_FALSE(platform::TextCodec::decode("abc", QStringLiteral("no-such-charset")).has_value());
    // The canonical name is the spelling Decode and GetFileEncoding report, for example "latin1"
    // becomes "ISO-8859-1".
    EXPECT_EQ(platform::TextCodec::canonicalName(QStringLiteral("latin1")), QStringLiteral("ISO-8859-1"));
}

// GetFileEncoding answers only from a meta declaration. It returns the canonical spelling ("utf-8"
// gives "UTF-8", "koi8-r" gives "KOI8-R") and the first declaration wins. An unknown name, a
// byte-order mark alone or a file that cannot be read gives nothing.
TEST(Encoding, GetFileEncodingReportsTheDeclarationOnly)
{
    const QString dir = testenv::makeDir(QStringLiteral("enc"));
    struct Case
    {
        const char *what;
        QByteArray page;
        const char *expected;  // nullptr: nothing
    } cases[] = {
        {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">", "ISO-8859-1"},
        {"charset attribute", "<meta charset=\"utf-8\">", "UTF-8"},
        {"none", "<p>x</p>", nullptr},
        {"unknown", "<meta charset=\"nonsense\">", nullptr},
        {"first declaration counts", "<meta charset=\"koi8-r\"><meta charset=\"utf-8\">", "KOI8-R"},
        {"mark without declaration", "\xEF\xBB\xBF<p>x</p>", nullptr},
    };
    // k numbers the files p0.html, p1.html and so on, so each case is read from its own file.
    int k = 0;
    for (const Case &c : cases) {
        const QString path = testenv::writeFile(dir + QStringLiteral("/p%1.html").arg(k++), c.page);
        const std::optional<QString> got = HTMLPageParser().GetFileEncoding(FolderItem(path));
        if (c.expected)
            EXPECT_EQ(got.value_or(QStringLiteral("(none)")), QString::fromLatin1(c.expected)) << c.what;
        else
            EXPECT_FALSE(got.has_value()) << c.what;
    }
    // A path that does not exist answers nothing rather than failing.
    EXPECT_FALSE(HTMLPageParser().GetFileEncoding(FolderItem(dir + QStringLiteral("/missing.html"))).has_value());
}

}  // namespace
