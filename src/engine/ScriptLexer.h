#pragma once

// The tokens of a script (JavaScript, VBScript or PHP), front to back: a
// running lexical state (strings, template and regular-expression literals,
// comments, heredocs) decides what is code, so a pass that reads them never
// changes the inside of a literal. Shared by the section passes and by the
// repair of the directives the external compressor drops.

#include "engine/SectionOptimizer.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mConditions::ScriptLexing {

enum class Kind {
    Space,         // a run of blanks, tabs and line ends
    LineComment,   // up to (not including) the line end
    BlockComment,  // "/* ... */"
    Literal,       // string, template, regular expression, heredoc
    Word,          // identifier, keyword or number
    Punct          // one other character
};

struct Token
{
    Kind kind;
    qsizetype start;
    qsizetype end;  // one past the last character
    bool keepsLineEnd = false;  // a heredoc: its closing line must end
};

inline bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v';
}

// JavaScript ends a line at LF, CR (CR LF being one line end), U+2028 and
// U+2029: a line comment ends there, and a statement may. Inside a string
// only LF and CR end it (unterminated): U+2028 and U+2029 are characters of
// the string. The other languages' passes read lines by their LF.
inline bool isJavaScriptLineEnd(char16_t u)
{
    return u == u'\n' || u == u'\r' || (u & 0xFFFE) == 0x2028;
}

inline bool isLineEnd(QChar c, ScriptLanguage lang)
{
    return lang == ScriptLanguage::JavaScript ? isJavaScriptLineEnd(c.unicode()) : c == u'\n';
}

// JavaScript's white space beyond ASCII: U+00A0, U+FEFF and Unicode's space
// separators (U+1680, U+2000 to U+200A, U+202F, U+205F, U+3000). A browser
// reads them as it reads a blank, so a statement or a directive beside one
// is the same as beside a blank; read as punctuation or as part of a name,
// they would hide it.
inline bool isJavaScriptWideSpace(char16_t u)
{
    if (u < 0x2000)
        return u == 0xA0 || u == 0x1680;
    return u <= 0x200A || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// White space between tokens: blanks, and the line ends of the language.
// VBScript and PHP know only ASCII blanks.
inline bool isSpace(QChar c, ScriptLanguage lang)
{
    const char16_t u = c.unicode();
    if (u <= u' ')
        return isBlank(c);
    if (u < 0xA0 || lang != ScriptLanguage::JavaScript)
        return false;
    return (u & 0xFFFE) == 0x2028 || isJavaScriptWideSpace(u);
}

// The first line end at or after from, or the end of the text.
inline qsizetype nextLineEnd(QStringView text, qsizetype from, ScriptLanguage lang)
{
    if (lang != ScriptLanguage::JavaScript) {
        const qsizetype lf = text.indexOf(u'\n', from);
        return lf < 0 ? text.size() : lf;
    }
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    return std::find_if(begin + from, end, isJavaScriptLineEnd) - begin;
}

inline bool hasLineEnd(QStringView text, ScriptLanguage lang)
{
    return nextLineEnd(text, 0, lang) < text.size();
}

inline bool isWordChar(QChar c, ScriptLanguage lang)
{
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_')
        return true;
    if (u == u'$')
        return lang != ScriptLanguage::VBScript;
    return u >= 0x80 && !isSpace(c, lang) && u != 0xA0;
}

// Code nested deeper than this inside template literals ("`${`${...") or
// PHP strings ("{$...") is not read: the whole section stays as written. Real
// scripts nest a few levels; the bound keeps hostile text from exhausting the
// stack.
constexpr int kMaxNesting = 100;

struct NestingTooDeep
{
};

class ScriptLexer
{
public:
    ScriptLexer(QStringView text, ScriptLanguage lang) : t(text), n(text.size()), lang(lang) {}

    // The next token, front to back; false at the end of the text. The
    // passes read the tokens as they come: a large script is never held as
    // a list of tokens.
    bool nextToken(Token &tok)
    {
        if (pos >= n)
            return false;
        tok = next(pos, hasPrev ? &prev : nullptr);
        if (!isQuiet(tok.kind)) {
            prev = tok;
            hasPrev = true;
        }
        pos = tok.end;
        return true;
    }

    static bool isQuiet(Kind kind)
    {
        return kind == Kind::Space || kind == Kind::LineComment || kind == Kind::BlockComment;
    }

private:
    QChar at(qsizetype i) const { return i < n ? t[i] : QChar(); }

    // prev: the last token before i that is not space or a comment; none at
    // the start of the text.
    Token next(qsizetype i, const Token *prev) const
    {
        const QChar c = t[i];
        if (isSpace(c, lang)) {
            qsizetype j = i + 1;
            while (j < n && isSpace(t[j], lang))
                ++j;
            return {Kind::Space, i, j};
        }
        if (lang == ScriptLanguage::VBScript)
            return nextVB(i);
        if (c == u'/' && at(i + 1) == u'/')
            return {Kind::LineComment, i, lineEnd(i)};
        if (c == u'/' && at(i + 1) == u'*') {
            const qsizetype close = t.indexOf(u"*/", i + 2);
            return {Kind::BlockComment, i, close < 0 ? n : close + 2};
        }
        if (lang == ScriptLanguage::PHP)
            return nextPHP(i);
        // The HTML-like comments of scripts in pages: "<!--" anywhere, and
        // "-->" with only space and comments before it on its line (a comment
        // over several lines ends one), make the rest of the line a comment.
        if ((c == u'<' && at(i + 1) == u'!' && at(i + 2) == u'-' && at(i + 3) == u'-')
            || (c == u'-' && at(i + 1) == u'-' && at(i + 2) == u'>'
                && (!prev || hasLineEnd(t.mid(prev->end, i - prev->end), lang))))
            return {Kind::LineComment, i, lineEnd(i)};
        if (c == u'"' || c == u'\'')
            return {Kind::Literal, i, scanQuoted(i, false)};
        if (c == u'`')
            return {Kind::Literal, i, scanTemplate(i)};
        if (c == u'/' && regexMayStart(prev)) {
            const qsizetype end = scanRegex(i);
            if (end > 0)
                return {Kind::Literal, i, end};
        }
        if (isWordChar(c, lang))
            return {Kind::Word, i, wordEnd(i)};
        return {Kind::Punct, i, i + 1};
    }

    Token nextPHP(qsizetype i) const
    {
        const QChar c = t[i];
        if (c == u'#' && at(i + 1) != u'[')
            return {Kind::LineComment, i, lineEnd(i)};
        if (c == u'\'' || c == u'"' || c == u'`')
            return {Kind::Literal, i, scanQuoted(i, true)};
        if (c == u'<' && at(i + 1) == u'<' && at(i + 2) == u'<') {
            const qsizetype end = scanHeredoc(i);
            if (end > 0)
                return {Kind::Literal, i, end, true};
        }
        if (isWordChar(c, lang))
            return {Kind::Word, i, wordEnd(i)};
        return {Kind::Punct, i, i + 1};
    }

    Token nextVB(qsizetype i) const
    {
        const QChar c = t[i];
        if (c == u'\'')
            return {Kind::LineComment, i, lineEnd(i)};
        if (c == u'"') {
            // "" inside a string is one quote; a string ends at its line.
            qsizetype j = i + 1;
            while (j < n) {
                if (t[j] == u'"') {
                    if (at(j + 1) == u'"') {
                        j += 2;
                        continue;
                    }
                    return {Kind::Literal, i, j + 1};
                }
                if (t[j] == u'\n')
                    break;
                ++j;
            }
            return {Kind::Literal, i, j};
        }
        if (isWordChar(c, lang)) {
            const qsizetype end = wordEnd(i);
            // "Rem" starts a comment.
            if (end - i == 3 && t.mid(i, 3).compare(u"rem", Qt::CaseInsensitive) == 0)
                return {Kind::LineComment, i, lineEnd(i)};
            return {Kind::Word, i, end};
        }
        return {Kind::Punct, i, i + 1};
    }

    qsizetype lineEnd(qsizetype i) const { return nextLineEnd(t, i, lang); }

    qsizetype wordEnd(qsizetype i) const
    {
        qsizetype j = i + 1;
        while (j < n && isWordChar(t[j], lang))
            ++j;
        return j;
    }

    // A quoted string from its opening quote, backslash escapes honoured (a
    // backslash before CR LF continues the string on the next line). A
    // JavaScript string ends, unterminated, before LF or CR; PHP strings may
    // span lines, and "{$" embeds code that may hold quotes of its own.
    qsizetype scanQuoted(qsizetype i, bool multiLine) const
    {
        const QChar quote = t[i];
        qsizetype j = i + 1;
        while (j < n) {
            const QChar c = t[j];
            if (c == u'\\') {
                j += at(j + 1) == u'\r' && at(j + 2) == u'\n' ? 3 : 2;
                continue;
            }
            if (c == quote)
                return j + 1;
            if ((c == u'\n' || c == u'\r') && !multiLine)
                return j;
            if (multiLine && quote != u'\'' && c == u'{' && at(j + 1) == u'$') {
                j = scanCodeToBrace(j + 1);
                continue;
            }
            ++j;
        }
        return n;
    }

    qsizetype scanTemplate(qsizetype i) const
    {
        qsizetype j = i + 1;
        while (j < n) {
            const QChar c = t[j];
            if (c == u'\\') {
                j += 2;
                continue;
            }
            if (c == u'`')
                return j + 1;
            if (c == u'$' && at(j + 1) == u'{') {
                j = scanCodeToBrace(j + 2);
                continue;
            }
            ++j;
        }
        return n;
    }

    // Code inside "${...}" (or PHP's "{$...}"): up to and past the brace that
    // closes it, over nested literals and braces.
    qsizetype scanCodeToBrace(qsizetype j) const
    {
        if (nesting >= kMaxNesting)
            throw NestingTooDeep();
        struct Level
        {
            int &count;
            explicit Level(int &c) : count(c) { ++count; }
            ~Level() { --count; }
        } level(nesting);
        int depth = 1;
        // The code starts after the "{" that opens it (j - 1).
        Token prev{Kind::Punct, j - 1, j};
        const Token *prevPtr = &prev;
        while (j < n) {
            const Token tok = next(j, prevPtr);
            if (tok.kind == Kind::Punct) {
                if (t[tok.start] == u'{')
                    ++depth;
                else if (t[tok.start] == u'}' && --depth == 0)
                    return tok.end;
            }
            if (tok.kind != Kind::Space && tok.kind != Kind::LineComment && tok.kind != Kind::BlockComment) {
                prev = tok;
                prevPtr = &prev;
            }
            j = tok.end;
        }
        return n;
    }

    // A "/" starts a regular expression where an operand is expected: at the
    // start, after an operator or opening bracket, or after a keyword such as
    // "return"; after a name, a number, a literal or a closing bracket it
    // divides.
    bool regexMayStart(const Token *prev) const
    {
        if (!prev)
            return true;
        if (prev->kind == Kind::Literal)
            return false;
        if (prev->kind == Kind::Word) {
            static const char16_t *const keywords[] = {u"return", u"typeof", u"instanceof", u"in", u"of",
                                                       u"new", u"delete", u"void", u"throw", u"case",
                                                       u"do", u"else", u"yield", u"await"};
            const QStringView w = t.mid(prev->start, prev->end - prev->start);
            for (const char16_t *k : keywords)
                if (w == QStringView(k))
                    return true;
            return false;
        }
        const QChar p = t[prev->start];
        if (p == u')' || p == u']')
            return false;
        // "a++ / b": the end of a postfix operator is an operand.
        if ((p == u'+' || p == u'-') && prev->start > 0 && t[prev->start - 1] == p)
            return false;
        return true;
    }

    // The end of a regular-expression literal starting at i, or 0 when the
    // line ends first (then it was a division after all).
    //
    // A failed scan leaves marks on the places it passed, with whether it was
    // inside a character class there: a later scan that reaches such a place
    // in the same state fails in the same way, so it stops there. Without
    // them a line full of "/[" is scanned to its end from every "/". A
    // successful scan's stretch becomes a token and is never scanned again,
    // so its marks are cleared.
    qsizetype scanRegex(qsizetype i) const
    {
        qsizetype j = i + 1;
        bool inClass = false;
        if (at(j) == u'/' || at(j) == u'*')
            return 0;
        if (regexMarks.empty())
            regexMarks.assign(size_t(n), 0);
        while (j < n) {
            const QChar c = t[j];
            if (isLineEnd(c, ScriptLanguage::JavaScript))
                return 0;
            const uint8_t mark = inClass ? 2 : 1;
            if (regexMarks[size_t(j)] & mark)
                return 0;
            regexMarks[size_t(j)] |= mark;
            if (c == u'\\') {
                j += 2;
                continue;
            }
            if (c == u'[')
                inClass = true;
            else if (c == u']')
                inClass = false;
            else if (c == u'/' && !inClass) {
                ++j;
                while (j < n && isWordChar(t[j], lang))
                    ++j;
                std::fill(regexMarks.begin() + i, regexMarks.begin() + std::min(j, n), uint8_t(0));
                return j;
            }
            ++j;
        }
        return 0;
    }

    // "<<<ID", "<<<'ID'" or "<<<\"ID\"" up to the line that closes it; 0 when
    // this is no heredoc.
    qsizetype scanHeredoc(qsizetype i) const
    {
        qsizetype j = i + 3;
        while (j < n && (t[j] == u' ' || t[j] == u'\t'))
            ++j;
        QChar quote;
        if (at(j) == u'\'' || at(j) == u'"')
            quote = t[j++];
        const qsizetype idStart = j;
        while (j < n && isWordChar(t[j], lang) && t[j] != u'$')
            ++j;
        const QStringView id = t.mid(idStart, j - idStart);
        if (id.isEmpty())
            return 0;
        if (!quote.isNull()) {
            if (at(j) != quote)
                return 0;
            ++j;
        }
        // The first line after j that starts (after blanks) with the name
        // alone.
        const auto found = closingLines().constFind(id);
        if (found == closingLines().constEnd())
            return 0;
        const std::vector<LineStart> &lines = *found;
        const auto after = std::lower_bound(lines.begin(), lines.end(), j,
                                            [](const LineStart &l, qsizetype from) { return l.lineEnd < from; });
        return after == lines.end() ? 0 : after->word + id.size();
    }

    struct LineStart
    {
        qsizetype lineEnd;  // the line end before the line
        qsizetype word;     // where the word that starts the line begins
    };

    // Every line's leading word (after blanks), with where it stands, made on
    // the first heredoc: each heredoc then finds its closing line at once,
    // however many heredoc starts never close.
    const QHash<QStringView, std::vector<LineStart>> &closingLines() const
    {
        if (!linesIndexed) {
            linesIndexed = true;
            for (qsizetype lf = t.indexOf(u'\n'); lf >= 0; lf = t.indexOf(u'\n', lf + 1)) {
                qsizetype k = lf + 1;
                while (k < n && (t[k] == u' ' || t[k] == u'\t'))
                    ++k;
                qsizetype e = k;
                while (e < n && isWordChar(t[e], lang))
                    ++e;
                if (e > k)
                    lineWords[t.mid(k, e - k)].push_back(LineStart{lf, k});
            }
        }
        return lineWords;
    }

    QStringView t;
    qsizetype n;
    ScriptLanguage lang;
    mutable int nesting = 0;
    mutable std::vector<uint8_t> regexMarks;
    mutable bool linesIndexed = false;
    mutable QHash<QStringView, std::vector<LineStart>> lineWords;
    // Where nextToken goes on, and the last token that is not space or a
    // comment (it decides whether a "/" starts a regular expression).
    qsizetype pos = 0;
    Token prev{Kind::Space, 0, 0};
    bool hasPrev = false;
};

inline QStringView textOf(QStringView t, const Token &tok)
{
    return t.mid(tok.start, tok.end - tok.start);
}

}  // namespace mConditions::ScriptLexing
