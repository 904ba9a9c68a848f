/*
 * Splits CSS text into tokens. NextToken reads the one token at an index through scanners that
 * each return an end offset, and Tokenize chains these calls so each token starts where the last
 * one ended. WouldJoin re-reads the text around a gap to see whether removing the gap changes a
 * token. NameIs and Unescaped decode the escapes that the scanners only step over. No state is
 * kept between calls.
 */
#include "engine/css/CssTokenizer.h"

#include <QString>

#include <algorithm>

namespace mConditions::CssTokenizer {

namespace {

constexpr int kEnd = -1;

// The character at i, or kEnd past the text.
inline int at(QStringView t, qsizetype i)
{
    return i < t.size() ? int(t[i].unicode()) : kEnd;
}

inline bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

inline bool isHex(int c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool isNewline(int c)
{
    return c == '\n' || c == '\r' || c == '\f';
}

// A browser reads NUL as U+FFFD, which starts a name like any character
// beyond ASCII.
constexpr bool startsName(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80 || c == 0;
}

constexpr bool continuesName(int c)
{
    return startsName(c) || (c >= '0' && c <= '9') || c == '-';
}

struct NameTable
{
    bool start[128] = {};
    bool name[128] = {};
    constexpr NameTable()
    {
        for (int c = 0; c < 128; ++c) {
            start[c] = startsName(c);
            name[c] = continuesName(c);
        }
    }
};
constexpr NameTable kNames;

inline bool isNameStart(int c)
{
    // Every non-ASCII code starts a name; the c >= 0 test keeps kEnd out of the table.
    return c >= 0x80 || (c >= 0 && kNames.start[c]);
}

inline bool isNameChar(int c)
{
    return c >= 0x80 || (c >= 0 && kNames.name[c]);
}

inline bool isNonPrintable(int c)
{
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// "\" and anything but a line end; "\" at the end of the text too (it
// stands for U+FFFD).
inline bool isValidEscape(QStringView t, qsizetype i)
{
    return at(t, i) == '\\' && !isNewline(at(t, i + 1));
}

// Past the escape at i (a valid one): up to six hex digits and the one white
// space character that may end them (CR LF counting as one), or any other
// character.
qsizetype escapeEnd(QStringView t, qsizetype i)
{
    const qsizetype n = t.size();
    qsizetype j = i + 1;
    if (j >= n)
        return n;
    if (isHex(at(t, j))) {
        // At most six hex digits: in "\1234567" the escape stops before the "7", which becomes an
        // ordinary character.
        const qsizetype last = std::min(n, j + 6);
        while (j < last && isHex(at(t, j)))
            ++j;
        // One white space after the digits belongs to the escape, so "\41 x" reads as "Ax" with
        // the blank gone.
        if (at(t, j) == '\r' && at(t, j + 1) == '\n')
            return j + 2;
        return isSpace(at(t, j)) ? j + 1 : j;
    }
    // An escaped character that is not hex is taken whole, so both halves of a surrogate pair stay
    // inside the escape.
    if (t[j].isHighSurrogate() && j + 1 < n && t[j + 1].isLowSurrogate())
        return j + 2;
    return j + 1;
}

qsizetype nameEnd(QStringView t, qsizetype i)
{
    const qsizetype n = t.size();
    const char16_t *data = t.utf16();
    while (i < n) {
        const char16_t c = data[i];
        if (c >= 0x80 || kNames.name[c])
            ++i;
        else if (c == u'\\' && isValidEscape(t, i))
            i = escapeEnd(t, i);
        else
            break;
    }
    return i;
}

bool startsIdent(QStringView t, qsizetype i)
{
    const int c = at(t, i);
    if (c == '-') {
        const int d = at(t, i + 1);
        return isNameStart(d) || d == '-' || isValidEscape(t, i + 1);
    }
    if (c == '\\')
        return isValidEscape(t, i);
    return c != kEnd && isNameStart(c);
}

bool startsNumber(QStringView t, qsizetype i)
{
    int c = at(t, i);
    if (c == '+' || c == '-')
        c = at(t, ++i);
    if (c == '.')
        return isDigit(at(t, i + 1));
    return isDigit(c);
}

qsizetype numberEnd(QStringView t, qsizetype i)
{
    if (at(t, i) == '+' || at(t, i) == '-')
        ++i;
    while (isDigit(at(t, i)))
        ++i;
    // The fraction needs a digit after the dot, so "1." stops before the dot, which is then read
    // as a Delim; i += 2 steps over the dot and that first digit.
    if (at(t, i) == '.' && isDigit(at(t, i + 1))) {
        i += 2;
        while (isDigit(at(t, i)))
            ++i;
    }
    const int e = at(t, i);
    if (e == 'e' || e == 'E') {
        const int s = at(t, i + 1);
        qsizetype digits = -1;
        if (isDigit(s))
            digits = i + 1;
        else if ((s == '+' || s == '-') && isDigit(at(t, i + 2)))
            digits = i + 2;
        // An "e" with no digit after it (or after its sign) is left out, so "1em" is the number
        // "1" followed by the unit "em" rather than an exponent.
        if (digits >= 0) {
            i = digits;
            while (isDigit(at(t, i)))
                ++i;
        }
    }
    return i;
}

Token numeric(QStringView t, qsizetype i)
{
    const qsizetype j = numberEnd(t, i);
    // A name straight after the number makes a Dimension ("10px", and also "1e" when the exponent
    // had no digits); a "%" makes a Percentage that includes it.
    if (startsIdent(t, j))
        return {Kind::Dimension, i, nameEnd(t, j)};
    if (at(t, j) == '%')
        return {Kind::Percentage, i, j + 1};
    return {Kind::Number, i, j};
}

// What is left of a url(...) that went bad: up to its ")".
qsizetype badUrlEnd(QStringView t, qsizetype i)
{
    const qsizetype n = t.size();
    // Escapes are stepped over, so "\)" does not end the bad url; with no ")" it runs to the end
    // of the text.
    while (i < n) {
        const int c = t[i].unicode();
        if (c == ')')
            return i + 1;
        if (c == '\\' && isValidEscape(t, i))
            i = escapeEnd(t, i);
        else
            ++i;
    }
    return n;
}

// url( without a quote, from behind its "(".
Token url(QStringView t, qsizetype start, qsizetype i)
{
    const qsizetype n = t.size();
    while (isSpace(at(t, i)))
        ++i;
    while (i < n) {
        const int c = t[i].unicode();
        if (c == ')')
            return {Kind::Url, start, i + 1};
        // Blanks may only trail the address: "url(a )" is a Url, while "url(a b)" is a BadUrl that
        // swallows everything up to its ")".
        if (isSpace(c)) {
            while (isSpace(at(t, i)))
                ++i;
            if (i >= n)
                return {Kind::Url, start, n};
            if (t[i] == u')')
                return {Kind::Url, start, i + 1};
            return {Kind::BadUrl, start, badUrlEnd(t, i)};
        }
        if (c == '"' || c == '\'' || c == '(' || isNonPrintable(c))
            return {Kind::BadUrl, start, badUrlEnd(t, i)};
        if (c == '\\') {
            if (!isValidEscape(t, i))
                return {Kind::BadUrl, start, badUrlEnd(t, i)};
            i = escapeEnd(t, i);
            continue;
        }
        ++i;
    }
    return {Kind::Url, start, n};
}

Token identLike(QStringView t, qsizetype i)
{
    const qsizetype j = nameEnd(t, i);
    if (at(t, j) != '(')
        return {Kind::Ident, i, j};
    // Only "url(", with its escapes read, is special; any other name followed by "(" is a Function
    // token.
    if (NameIs(t.mid(i, j - i), u"url")) {
        qsizetype k = j + 1;
        // Blanks are skipped while two remain, so k stops on at most one blank; a quote there, or
        // right after it, means a quoted url. "url(  'a')" thus gives the Function "url(", and the
        // string is read as its own token.
        while (isSpace(at(t, k)) && isSpace(at(t, k + 1)))
            ++k;
        const int c = at(t, k);
        const bool quoted = c == '"' || c == '\'' || (isSpace(c) && (at(t, k + 1) == '"' || at(t, k + 1) == '\''));
        if (!quoted)
            return url(t, i, j + 1);
    }
    return {Kind::Function, i, j + 1};
}

Token string(QStringView t, qsizetype i)
{
    const qsizetype n = t.size();
    const QChar quote = t[i];
    qsizetype j = i + 1;
    while (j < n) {
        const QChar c = t[j];
        if (c == quote)
            return {Kind::String, i, j + 1};
        // A bare line end cuts the string: the BadString stops before it, so the line end is read
        // next as white space.
        if (isNewline(c.unicode()))
            return {Kind::BadString, i, j};
        if (c == u'\\') {
            const int d = at(t, j + 1);
            if (d == kEnd)
                return {Kind::String, i, n};
            if (isNewline(d))  // the string goes on on the next line
                j += (d == '\r' && at(t, j + 2) == '\n') ? 3 : 2;
            else
                j = escapeEnd(t, j);
            continue;
        }
        ++j;
    }
    return {Kind::String, i, n};
}

inline char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

inline char32_t hexValue(char16_t c)
{
    return isDigit(c) ? c - u'0' : asciiLower(c) - u'a' + 10;
}

// The character that the valid escape at i stands for; next is set past the
// escape. A code no character has, and a "\" that ends the text, stand for
// U+FFFD.
char32_t escapedCharacter(QStringView t, qsizetype i, qsizetype &next)
{
    next = escapeEnd(t, i);
    const qsizetype h = i + 1;
    if (h >= next)
        return 0xFFFD;
    if (!isHex(t[h].unicode())) {
        // Two units after the "\" can only be a surrogate pair, and these are joined into one code
        // point.
        if (next - h == 2)
            return QChar::surrogateToUcs4(t[h], t[h + 1]);
        return t[h].unicode() == 0 ? 0xFFFD : t[h].unicode();
    }
    char32_t c = 0;
    // The bound next may include the blank that ended the digits, hence the isHex test; "\41 "
    // adds 4 and then 1, giving 0x41, "A".
    for (qsizetype k = h; k < next && isHex(t[k].unicode()); ++k)
        c = c * 16 + hexValue(t[k].unicode());
    // Zero, codes past U+10FFFF and surrogate halves have no character; six hex digits reach at
    // most 0xFFFFFF, so char32_t does not overflow.
    return c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
}

}  // namespace

Token NextToken(QStringView t, qsizetype i)
{
    const qsizetype n = t.size();
    const int c = t[i].unicode();
    const auto one = [i](Kind kind) { return Token{kind, i, i + 1}; };
    switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\f': {
        qsizetype j = i + 1;
        while (j < n && isSpace(t[j].unicode()))
            ++j;
        return {Kind::WhiteSpace, i, j};
    }
    case '"': case '\'':
        return string(t, i);
    case '#':
        // Any name character after "#" makes a Hash, digits included, so "#123" is one token while
        // "@1" is not an at-keyword.
        if (isNameChar(at(t, i + 1)) || isValidEscape(t, i + 1))
            return {Kind::Hash, i, nameEnd(t, i + 1)};
        return one(Kind::Delim);
    case '(': return one(Kind::LeftParen);
    case ')': return one(Kind::RightParen);
    case '[': return one(Kind::LeftSquare);
    case ']': return one(Kind::RightSquare);
    case '{': return one(Kind::LeftBrace);
    case '}': return one(Kind::RightBrace);
    case ',': return one(Kind::Comma);
    case ':': return one(Kind::Colon);
    case ';': return one(Kind::Semicolon);
    case '+': case '.':
        return startsNumber(t, i) ? numeric(t, i) : one(Kind::Delim);
    case '-':
        // Order matters: "-1" is a number before anything else, and "-->" must be tested before
        // startsIdent, which would also accept its "--".
        if (startsNumber(t, i))
            return numeric(t, i);
        if (at(t, i + 1) == '-' && at(t, i + 2) == '>')
            return {Kind::CDC, i, i + 3};
        if (startsIdent(t, i))
            return identLike(t, i);
        return one(Kind::Delim);
    case '/':
        if (at(t, i + 1) == '*') {
            const qsizetype close = t.indexOf(u"*/", i + 2);
            return {Kind::Comment, i, close < 0 ? n : close + 2};
        }
        return one(Kind::Delim);
    case '<':
        if (at(t, i + 1) == '!' && at(t, i + 2) == '-' && at(t, i + 3) == '-')
            return {Kind::CDO, i, i + 4};
        return one(Kind::Delim);
    case '@':
        if (startsIdent(t, i + 1))
            return {Kind::AtKeyword, i, nameEnd(t, i + 1)};
        return one(Kind::Delim);
    case '\\':
        return isValidEscape(t, i) ? identLike(t, i) : one(Kind::Delim);
    default:
        break;
    }
    if (isDigit(c))
        return numeric(t, i);
    if (isNameStart(c))
        return identLike(t, i);
    return one(Kind::Delim);
}

std::vector<Token> Tokenize(QStringView text)
{
    std::vector<Token> tokens;
    // The capacity is only a guess. Every token ends past its start, so the loop always moves
    // forward, and empty text gives no tokens.
    tokens.reserve(static_cast<size_t>(text.size() / 3 + 1));
    for (qsizetype i = 0; i < text.size(); i = tokens.back().end)
        tokens.push_back(NextToken(text, i));
    return tokens;
}

bool WouldJoin(QStringView text, const std::vector<Token> &tokens, size_t index, qsizetype gapEnd)
{
    // A token looks at most three characters past its end to know where it
    // ends ("<" before "!--", "1" before "e+5"): the tokens that end within
    // three characters of the gap are read again with the gap taken out.
    const qsizetype gapStart = tokens[index].end;
    size_t first = index;
    // Steps back over each earlier token that ends fewer than three characters before the gap.
    // With "<!" before the gap and "--" after it, the "<" and "!" Delims are both read again, and
    // "<!--" now gives a CDO.
    while (first > 0 && tokens[first - 1].end > gapStart - 3)
        --first;
    const qsizetype from = tokens[first].start;
    QString joined;
    joined.reserve(gapStart - from + 4);
    joined.append(text.mid(from, gapStart - from));
    joined.append(text.mid(gapEnd, std::min<qsizetype>(4, text.size() - gapEnd)));
    const qsizetype seam = gapStart - from;
    qsizetype p = 0;
    for (size_t k = first; p < seam; ++k) {
        const Token again = NextToken(joined, p);
        // Each re-read token must keep its kind and its end, shifted by from; one that runs past
        // the seam or changes kind means the gap matters. Tokens after the gap are never compared.
        if (again.kind != tokens[k].kind || again.end != tokens[k].end - from)
            return true;
        p = again.end;
    }
    return false;
}

bool NameIs(QStringView name, QStringView word)
{
    // Without escapes, the lengths must match and the letters may differ only in ASCII case; any
    // non-ASCII character matches only itself.
    if (!name.contains(u'\\')) {
        if (name.size() != word.size())
            return false;
        for (qsizetype i = 0; i < name.size(); ++i)
            if (asciiLower(name[i].unicode()) != asciiLower(word[i].unicode()))
                return false;
        return true;
    }
    // Escapes read: "\75 rl" and "u\rl" are both "url".
    qsizetype w = 0;
    for (qsizetype i = 0; i < name.size();) {
        char32_t c = name[i].unicode();
        qsizetype next = i + 1;
        if (c == u'\\' && isValidEscape(name, i))
            c = escapedCharacter(name, i, next);
        // Each decoded character uses up one letter of word; a character beyond ASCII, or one that
        // runs past the end of word, fails the match.
        if (w >= word.size() || c > 0x7F || asciiLower(char16_t(c)) != asciiLower(word[w].unicode()))
            return false;
        ++w;
        i = next;
    }
    return w == word.size();
}

QString Unescaped(QStringView text)
{
    qsizetype slash = text.indexOf(u'\\');
    if (slash < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (slash >= 0) {
        out.append(text.mid(copied, slash - copied));
        qsizetype next = slash + 1;
        // A valid escape is replaced by its character. The only other "\" is one before a line
        // end, and it is dropped together with that line end (CR LF counting as one).
        if (isValidEscape(text, slash))
            out.append(QChar::fromUcs4(escapedCharacter(text, slash, next)));
        else
            next += at(text, next) == '\r' && at(text, next + 1) == '\n' ? 2 : 1;
        copied = next;
        // The next search starts behind the escape, so an escaped "\" ("\\") yields one "\" that
        // is not read again.
        slash = next < text.size() ? text.indexOf(u'\\', next) : -1;
    }
    out.append(text.mid(copied));
    return out;
}

}  // namespace mConditions::CssTokenizer
