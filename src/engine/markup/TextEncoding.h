#pragma once

// How a page's bytes become text and the text becomes bytes again.
//
// The encoding is chosen so that no byte is ever lost: a byte-order mark wins
// (it is what a browser goes by), then UTF-16 without a mark, known by the NUL
// in every second byte that text in the Latin range has, then the charset
// that the page declares in a meta element, when the bytes are valid in it and
// come back unchanged from it, then UTF-8 when the bytes are valid UTF-8, and
// Latin-1 last, which maps every byte to one character and back. The text is
// written back in the encoding it was read in, with the same byte-order mark;
// a stray last byte of UTF-16 text of odd length is kept and written back.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace TextEncoding {

// Why an encoding was chosen.
enum class Origin { ByteOrderMark, NulPattern, Declared, ValidUTF8, Latin1 };

struct PageEncoding
{
    QString Name = QStringLiteral("UTF-8");  // the converter's name of the charset
    QByteArray ByteOrderMark;                // the mark the bytes began with, written back as it was
    QByteArray Trailer;                      // a last byte that completes no character, written back as it was
    Origin ChosenBy = Origin::ValidUTF8;
};

struct DecodedText
{
    QString Text;  // without the byte-order mark
    PageEncoding Encoding;
};

// The byte-order mark at the start of the bytes (UTF-8, UTF-16 LE or BE), or
// an empty array; charsetName receives the charset it stands for.
QByteArray ByteOrderMark(const QByteArray &bytes, QString *charsetName = nullptr);

// The charset name that the page text declares: in the first meta element that
// has http-equiv "Content-Type" with a charset parameter in its content, or a
// charset attribute. Empty when no meta element declares one.
QString DeclaredCharset(QStringView text);

// Reads page bytes (see the top of this file). Style sheets and scripts have no
// meta elements: pass readDeclaration false for them.
DecodedText Decode(const QByteArray &bytes, bool readDeclaration = true);

// The text in the given encoding, mark first; nothing when a character of the
// text has no form in that encoding.
std::optional<QByteArray> Encode(QStringView text, const PageEncoding &encoding);

// True when Encode is sure to succeed for text without trying: UTF-8 text
// holding no lone surrogate. False says nothing either way.
bool SurelyEncodable(QStringView text, const PageEncoding &encoding);

}  // namespace TextEncoding
