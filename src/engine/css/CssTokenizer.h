#pragma once

// The tokens of a style sheet, read exactly as a browser's CSS tokenizer
// reads them: escapes ("\" and what follows, a hex escape with the one blank
// that ends it) belong to their token, a string or url() holds whatever it
// holds, a number takes its sign, fraction and exponent, and white space is
// space, tab, LF, CR and FF only (a no-break space is part of a name). The
// CSS passes work on these tokens, so what they remove or join never makes
// the sheet read otherwise.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace mConditions::CssTokenizer {

enum class Kind : uint8_t {
    WhiteSpace,
    Comment,
    Ident,
    Function,  // a name and its "(", as in "rgb(" or "url("
    AtKeyword,
    Hash,
    String,
    BadString,  // a string cut by a line end
    Url,        // url(...) without quotes, ")" included
    BadUrl,
    Delim,
    Number,
    Percentage,
    Dimension,
    CDO,  // "<!--"
    CDC,  // "-->"
    Colon,
    Semicolon,
    Comma,
    LeftSquare,
    RightSquare,
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
};

struct Token
{
    Kind kind;
    qsizetype start;
    qsizetype end;  // one past the last character
};

inline bool isWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

// The token that begins at from (0 <= from < text.size()).
Token NextToken(QStringView text, qsizetype from);

// Every token of the text, front to back; together they cover it.
std::vector<Token> Tokenize(QStringView text);

// Whether the tokens before the gap [gapStart, gapEnd) and those after it
// would read otherwise were the gap taken out: a token that would run on
// into the next ("a" and "b", "1" and "px", "-" and "-x", "<!" and "--"),
// or a bad string that the line end no longer cuts. tokens are the text's
// and index is that of the last token before the gap.
bool WouldJoin(QStringView text, const std::vector<Token> &tokens, size_t index, qsizetype gapEnd);

// The text of a name (an ident, or the name of a function or at-keyword)
// with its escapes read, compared with an ASCII word ignoring case.
bool NameIs(QStringView name, QStringView word);

// The text of a name, or the inside of a string or url(), with its escapes
// read: "\3A " and "\:" are both ":", an escaped line end (a string going on
// on the next line) is nothing.
QString Unescaped(QStringView text);

}  // namespace mConditions::CssTokenizer
