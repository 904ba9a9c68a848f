#include "engine/SectionOptimizer.h"

#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/StringFunctions.h"
#include "engine/HTMLParse.h"
#include "engine/JavaScriptCompressor.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

// The script passes work on tokens: a running lexical state (strings,
// template and regular-expression literals, comments, heredocs) decides what
// is code, so no pass ever changes the inside of a literal, and every pass is
// a single walk over the text.

namespace mConditions {

namespace {

using StringFunctions::IsOneOf;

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

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v';
}

bool isWordChar(QChar c, ScriptLanguage lang)
{
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_')
        return true;
    if (u == u'$')
        return lang != ScriptLanguage::VBScript;
    return u >= 0x80 && !isBlank(c) && u != 0xA0;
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

    Token next(qsizetype i, const Token *prev) const
    {
        const QChar c = t[i];
        if (isBlank(c)) {
            qsizetype j = i + 1;
            while (j < n && isBlank(t[j]))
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

    qsizetype lineEnd(qsizetype i) const
    {
        const qsizetype lf = t.indexOf(u'\n', i);
        return lf < 0 ? n : lf;
    }

    qsizetype wordEnd(qsizetype i) const
    {
        qsizetype j = i + 1;
        while (j < n && isWordChar(t[j], lang))
            ++j;
        return j;
    }

    // A quoted string from its opening quote, backslash escapes honoured. A
    // JavaScript string ends, unterminated, before a line end; PHP strings
    // may span lines, and "{$" embeds code that may hold quotes of its own.
    qsizetype scanQuoted(qsizetype i, bool multiLine) const
    {
        const QChar quote = t[i];
        qsizetype j = i + 1;
        while (j < n) {
            const QChar c = t[j];
            if (c == u'\\') {
                j += 2;
                continue;
            }
            if (c == quote)
                return j + 1;
            if (c == u'\n' && !multiLine)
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
        const Token *prevPtr = nullptr;
        Token prev{Kind::Punct, j, j};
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
            if (c == u'\n' || c == u'\r')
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

QStringView textOf(QStringView t, const Token &tok)
{
    return t.mid(tok.start, tok.end - tok.start);
}

// Comments that must survive comment removal: conditional compilation
// ("/*@cc_on ... @*/") and the CDATA markers that keep a script valid XHTML.
bool isProtectedComment(QStringView comment)
{
    return comment.startsWith(u"/*@") || comment.contains(u"<![CDATA[") || comment.contains(u"]]>");
}

// The white-space pass for one language: which characters lose the blanks
// before and after them.
struct SpaceRules
{
    const char16_t *before;  // white space before these goes
    const char16_t *after;   // white space after these goes
    bool blanksAfterParen;   // blanks (no line ends) after ")" go
    bool keepLineEnds;       // a line end is a statement end (VBScript)
    bool javaScript;         // keep line ends where automatic semicolons depend on them
};

bool isRestrictedKeyword(QStringView word)
{
    static const char16_t *const keywords[] = {u"return", u"throw", u"break", u"continue", u"yield"};
    for (const char16_t *k : keywords)
        if (word == QStringView(k))
            return true;
    return false;
}

// The output of a pass over a text: stretches of the text that go out as
// they stand are gathered and appended in one piece, so a run of tokens that
// stay costs one append, not one per token.
class PassOutput
{
public:
    PassOutput(QStringView source, qsizetype reserve) : m_source(source) { m_out.reserve(reserve); }

    // The source's characters [from, to).
    void copy(qsizetype from, qsizetype to)
    {
        if (from == m_to) {
            m_to = to;
            return;
        }
        flush();
        m_from = from;
        m_to = to;
    }
    void add(QChar c)
    {
        flush();
        m_out.append(c);
    }
    bool isEmpty() const { return m_to == m_from && m_out.isEmpty(); }
    QChar back() const { return m_to > m_from ? m_source[m_to - 1] : m_out.back(); }
    void chopOne()
    {
        if (m_to > m_from)
            --m_to;
        else
            m_out.chop(1);
    }
    QString take()
    {
        flush();
        return std::move(m_out);
    }

private:
    void flush()
    {
        if (m_to > m_from)
            m_out.append(m_source.mid(m_from, m_to - m_from));
        m_from = m_to = -1;
    }

    QStringView m_source;
    QString m_out;
    qsizetype m_from = -1;
    qsizetype m_to = -1;
};

QString compactSpaces(const QString &text, ScriptLanguage lang, const SpaceRules &rules)
{
    const QStringView t(text);
    ScriptLexer lexer(t, lang);
    PassOutput out(t, text.size());
    // A window of three tokens moves over the text: a run of white space is
    // judged by the tokens on either side of it.
    Token prev{Kind::Space, 0, 0};
    Token tok{Kind::Space, 0, 0};
    Token next{Kind::Space, 0, 0};
    bool hasTok = lexer.nextToken(tok);
    bool hasNext = hasTok && lexer.nextToken(next);
    for (bool first = true; hasTok; first = false, prev = tok, tok = next, hasTok = hasNext,
              hasNext = hasTok && lexer.nextToken(next)) {
        if (tok.kind != Kind::Space) {
            qsizetype end = tok.end;
            if (tok.kind == Kind::LineComment) {
                while (end > tok.start && isBlank(t[end - 1]))
                    --end;
            }
            out.copy(tok.start, end);
            continue;
        }
        // Lines are trimmed: no white space at either end of the text.
        if (first || !hasNext)
            continue;
        const QStringView run = textOf(t, tok);
        const bool hasLineEnd = run.contains(u'\n');
        // A line comment or a heredoc ends only at its line end.
        if (prev.kind == Kind::LineComment || (prev.keepsLineEnd && hasLineEnd)) {
            out.add(u'\n');
            continue;
        }
        const QChar p = prev.kind == Kind::Punct ? t[prev.start] : QChar();
        const QChar q = next.kind == Kind::Punct ? t[next.start] : QChar();
        bool drop = IsOneOf(q, rules.before) || IsOneOf(p, rules.after) || (q == u';' && lang != ScriptLanguage::VBScript)
                    || (rules.blanksAfterParen && p == u')' && !hasLineEnd);
        if (drop && rules.keepLineEnds && (hasLineEnd || (next.kind == Kind::Word && textOf(t, next) == u"_")))
            drop = false;
        if (drop && hasLineEnd && rules.javaScript) {
            // "a\n++b", "a++\nb" and "return\n(x)" read differently on one line.
            const bool incDecNext = (q == u'+' || q == u'-') && next.end < t.size() && t[next.end] == q;
            const bool incDecBefore = (p == u'+' || p == u'-') && prev.start > 0 && t[prev.start - 1] == p;
            const bool restricted = prev.kind == Kind::Word && isRestrictedKeyword(textOf(t, prev));
            if (incDecNext || incDecBefore || restricted) {
                out.add(u'\n');
                continue;
            }
        }
        if (drop) {
            // Never glue "+ +", "- -" or "/ /" into another token.
            if ((p == q && (p == u'+' || p == u'-')) || (p == u'/' && (q == u'/' || q == u'*')))
                out.add(u' ');
            continue;
        }
        if (hasLineEnd)
            out.add(u'\n');
        else
            out.copy(tok.start, tok.end);
    }
    return out.take();
}

const SpaceRules kScriptRules{u"=+-*,}{()", u"=|+*,;{(", true, false, true};
const SpaceRules kVBScriptRules{u"=+-*,}{()", u"=|+*,;{(", true, true, false};
const SpaceRules kPHPRules{u"=|+*,}{()", u"=|+*,{()", false, false, false};

// What a removed comment leaves behind: nothing, or a blank or line end where
// the tokens around it would otherwise run together or a statement end go.
void appendCommentGap(PassOutput &out, QStringView comment, QChar after, ScriptLanguage lang)
{
    const QChar before = out.isEmpty() ? QChar() : out.back();
    if (before.isNull() || after.isNull())
        return;
    // A comment over several lines separates like a line end does (a
    // statement may end there).
    if (comment.contains(u'\n')) {
        if (before != u'\n' && after != u'\n' && after != u'\r')
            out.add(u'\n');
        return;
    }
    if (isBlank(before) || isBlank(after))
        return;
    const bool words = isWordChar(before, lang) && isWordChar(after, lang);
    const bool sameSign = before == after && (before == u'+' || before == u'-');
    if (words || sameSign || before == u'/')
        out.add(u' ');
}

QString removeComments(const QString &text, ScriptLanguage lang, bool blockComments, bool lineComments)
{
    const QStringView t(text);
    ScriptLexer lexer(t, lang);
    PassOutput out(t, text.size());
    Token tok{Kind::Space, 0, 0};
    while (lexer.nextToken(tok)) {
        const QStringView piece = textOf(t, tok);
        bool remove = false;
        if (tok.kind == Kind::BlockComment)
            remove = blockComments && !isProtectedComment(piece);
        else if (tok.kind == Kind::LineComment) {
            if (lang == ScriptLanguage::VBScript)
                remove = lineComments && piece.startsWith(u'\'');
            else
                remove = lineComments && piece.startsWith(u"//") && !isProtectedComment(piece);
        }
        if (!remove) {
            out.copy(tok.start, tok.end);
            continue;
        }
        if (tok.kind == Kind::BlockComment)
            appendCommentGap(out, piece, tok.end < t.size() ? t[tok.end] : QChar(), lang);
        else {
            // The line end after a line comment stays; blanks before it go.
            while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'\t'))
                out.chopOne();
        }
    }
    return out.take();
}

// An HTML comment opener or closer around a whole script, as old pages wrote
// it to hide the script from browsers that did not know the element.
QString stripCommentWrapper(QString content)
{
    content = StringFunctions::TrimWhiteSpaces(content);
    if (content.startsWith(u"<!--")) {
        // "<!--" makes the rest of its line a comment: the whole line goes.
        const qsizetype lf = content.indexOf(u'\n');
        content = lf < 0 ? QString() : content.mid(lf + 1);
    }
    if (content.endsWith(u"//-->")) {
        content.chop(5);
    } else if (content.endsWith(u"-->")) {
        const qsizetype lineStart = content.lastIndexOf(u'\n') + 1;
        const QStringView before = QStringView(content).mid(lineStart, content.size() - 3 - lineStart).trimmed();
        if (before.isEmpty() || before.startsWith(u"//"))
            content.chop(3);
    }
    return content;
}

// The tokens of a script that are not space or comments, one by one, each
// with whether the token right after it is space or a comment that holds a
// line end.
class SignificantTokens
{
public:
    explicit SignificantTokens(QStringView text) : t(text), lexer(text, ScriptLanguage::JavaScript)
    {
        hasPending = skipQuiet();
    }

    bool next(Token &tok, bool &lineEndAfter)
    {
        if (!hasPending)
            return false;
        tok = pending;
        lineEndAfter = false;
        Token after{Kind::Space, 0, 0};
        hasPending = lexer.nextToken(after);
        if (hasPending && ScriptLexer::isQuiet(after.kind)) {
            lineEndAfter = textOf(t, after).contains(u'\n');
            hasPending = skipQuiet();
        } else {
            pending = after;
        }
        return true;
    }

private:
    bool skipQuiet()
    {
        while (lexer.nextToken(pending))
            if (!ScriptLexer::isQuiet(pending.kind))
                return true;
        return false;
    }

    QStringView t;
    ScriptLexer lexer;
    Token pending{Kind::Space, 0, 0};
    bool hasPending = false;
};

// The directives of a script ("use strict" and the like): the string
// statements that open the script and each block. Each prologue is known by
// its place: 0 for the script's own, k for the one after the k-th "{".
struct Directive
{
    int place;
    QStringView text;          // between the quotes
    QStringView token;         // the string as written, quotes included
    QStringView opener;        // the token before the place's "{" (empty for place 0)
    bool operator==(const Directive &o) const { return place == o.place && text == o.text; }
};

struct Prologues
{
    std::vector<Directive> directives;  // in text order
    int braces = 0;                     // "{" tokens of the script
};

// Where the prologues of a script begin: its first significant token
// (place 0), and for each "{" the end of it and the token before it.
struct Openers
{
    qsizetype first = 0;
    std::vector<std::pair<qsizetype, QStringView>> braces;
};

Prologues prologuesOf(QStringView t, Openers *openers = nullptr)
{
    Prologues found;
    if (openers)
        openers->first = t.size();
    SignificantTokens tokens(t);
    Token tok{Kind::Space, 0, 0};
    Token next{Kind::Space, 0, 0};
    QStringView before;   // the significant token before tok
    QStringView opener;   // the one before the "{" of the current place
    bool lineEnd = false;
    bool nextLineEnd = false;
    bool has = tokens.next(tok, lineEnd);
    bool prologue = true;  // the next statement may be a directive
    int place = 0;
    if (openers && has)
        openers->first = tok.start;
    while (has) {
        bool hasNext = tokens.next(next, nextLineEnd);
        const QChar first = t[tok.start];
        if (tok.kind == Kind::Punct && first == u'{') {
            prologue = true;
            place = ++found.braces;
            opener = before;
            if (openers)
                openers->braces.emplace_back(tok.end, before);
        } else if (!prologue || tok.kind != Kind::Literal || (first != u'"' && first != u'\'')) {
            prologue = false;
        } else {
            // A string alone in its statement: followed by ";", "}", the end,
            // or a line end before the next statement.
            const QChar after = hasNext && next.kind == Kind::Punct ? t[next.start] : QChar();
            const bool alone = !hasNext || after == u';' || after == u'}'
                               || (lineEnd && (after.isNull() || !IsOneOf(after, u".([+-*/%,?:=<>&|^!`")));
            if (!alone) {
                prologue = false;
            } else {
                const qsizetype length = tok.end - tok.start;
                const bool closed = length >= 2 && t[tok.end - 1] == first;
                found.directives.push_back(Directive{place, t.mid(tok.start + 1, closed ? length - 2 : length - 1),
                                                     textOf(t, tok), place == 0 ? QStringView() : opener});
                if (after == u';') {  // the directive's own semicolon
                    tok = next;
                    hasNext = tokens.next(next, nextLineEnd);
                }
            }
        }
        before = textOf(t, tok);
        tok = next;
        lineEnd = nextLineEnd;
        has = hasNext;
    }
    return found;
}

// The compressed script with the directives it dropped put back where they
// stood in the script, when that is exact: the compressor kept every "{",
// and each prologue it shortened lost its first directives only. Nothing
// when it is not, or when the compressor added a directive (a string that
// followed some other statement would turn into one: a ";" dropped before
// "use strict" makes sloppy code strict).
std::optional<QString> restoreDirectives(const Prologues &script, const QString &compressed, const Prologues &output,
                                         const Openers &openers)
{
    if (script.braces != output.braces)
        return {};
    // Per place, the directives to put in front of those the output kept.
    struct Insertion
    {
        int place;
        QStringView opener;
        QString text;
    };
    std::vector<Insertion> insertions;
    const auto &want = script.directives;
    const auto &have = output.directives;
    size_t h = 0;
    for (size_t w = 0; w < want.size();) {
        const int place = want[w].place;
        size_t wEnd = w;
        while (wEnd < want.size() && want[wEnd].place == place)
            ++wEnd;
        if (h < have.size() && have[h].place < place)
            return {};  // a place the script has no directive in
        size_t hEnd = h;
        while (hEnd < have.size() && have[hEnd].place == place)
            ++hEnd;
        const size_t kept = hEnd - h;
        const size_t wanted = wEnd - w;
        if (kept > wanted || !std::equal(want.begin() + qsizetype(wEnd - kept), want.begin() + qsizetype(wEnd),
                                         have.begin() + qsizetype(h)))
            return {};
        if (kept < wanted) {
            QString text;
            for (size_t k = w; k < wEnd - kept; ++k) {
                text += want[k].token;
                text += u';';
            }
            insertions.push_back(Insertion{place, want[w].opener, std::move(text)});
        }
        w = wEnd;
        h = hEnd;
    }
    if (h != have.size() || insertions.empty())
        return {};
    QString result;
    result.reserve(compressed.size() + 64);
    qsizetype copied = 0;
    for (const Insertion &insertion : insertions) {
        qsizetype at = openers.first;
        if (insertion.place > 0) {
            // openers holds one entry per "{" of the output, as many as the
            // script has (checked above), so every place of the script is there.
            const auto &[end, before] = openers.braces[size_t(insertion.place - 1)];
            // The same construct opens it: a function's parameters, an arrow.
            if (before != insertion.opener)
                return {};
            at = end;
        }
        result += QStringView(compressed).mid(copied, at - copied);
        result += insertion.text;
        copied = at;
    }
    result += QStringView(compressed).mid(copied);
    const Prologues check = prologuesOf(result);
    if (check.braces != script.braces || check.directives != script.directives)
        return {};
    return result;
}

// The compressor's output as it may be used: with the script's directives,
// in the same prologues, and no others. Nothing when it cannot be.
std::optional<QString> withScriptDirectives(const QString &script, const QString &compressed)
{
    const auto quoted = [](const QString &t) { return t.contains(u'"') || t.contains(u'\''); };
    if (!quoted(script) && !quoted(compressed))
        return compressed;
    const Prologues before = prologuesOf(script);
    Openers openers;
    const Prologues after = prologuesOf(compressed, &openers);
    if (before.directives == after.directives)
        return compressed;
    return restoreDirectives(before, compressed, after, openers);
}

QString processJavaScript(const QString &content, bool isiWebSite, const SectionSettings &s)
{
    QString text = StringFunctions::TrimWhiteSpaces(content);
    if (!s.OptimizeJavascript || text.isEmpty())
        return text;
    if (s.UseCompressor) {
        const JavaScriptCompressor::Result r = JavaScriptCompressor::shared().compress(text);
        // The compressor's output is final: the passes below are for scripts
        // it did not shrink, and for those whose directives it changed in a
        // way that cannot be undone exactly (it drops those inside functions;
        // they are put back).
        if (r.outcome == JavaScriptCompressor::Outcome::Compressed) {
            if (std::optional<QString> kept = withScriptDirectives(text, r.text))
                return std::move(*kept);
        }
    }
    // The wrapper goes first: the text of its "<!--" line is no code, and an
    // apostrophe there must not be read as the start of a string.
    text = stripCommentWrapper(text);
    if (s.RemoveJSComments)
        text = removeComments(text, ScriptLanguage::JavaScript, true, !isiWebSite);
    return compactSpaces(text, ScriptLanguage::JavaScript, kScriptRules);
}

QString processVBScript(const QString &content, const SectionSettings &s)
{
    QString text = content;
    if (s.RemoveVBScriptComments)
        text = removeComments(text, ScriptLanguage::VBScript, false, true);
    if (s.OptimizeVBScript)
        text = compactSpaces(text, ScriptLanguage::VBScript, kVBScriptRules);
    return text;
}

QString processCSS(const QString &content, const SectionSettings &s)
{
    QString text = content;
    if (s.RemoveCSSComments)
        text = RemoveCSSComments(text);
    if (s.OptimizeCSS) {
        text = CompactCSSWhiteSpace(text);
        text = OptimizeCSS(text);
        text = ShortenCSSColors(text);
    }
    return text;
}

QString processPHP(const QString &content, const SectionSettings &s)
{
    QString text = content;
    if (s.RemovePHPComments)
        text = removeComments(text, ScriptLanguage::PHP, true, true);
    if (s.OptimizePHP)
        text = u'\n' + ProcessPHPText(text);
    return text;
}

}  // namespace

SectionSettings SectionSettings::Current()
{
    SectionSettings s;
    s.OptimizeJavascript = Preferences::BooleanValue(PreferenceKeys::OptimizeJavascript, true);
    s.RemoveJSComments = Preferences::BooleanValue(PreferenceKeys::RemoveJSComments, true);
    s.OptimizeVBScript = Preferences::BooleanValue(PreferenceKeys::OptimizeVBScript, true);
    s.RemoveVBScriptComments = Preferences::BooleanValue(PreferenceKeys::RemoveVBScriptComments, true);
    s.OptimizeCSS = Preferences::BooleanValue(PreferenceKeys::OptimizeCSS, true);
    s.RemoveCSSComments = Preferences::BooleanValue(PreferenceKeys::RemoveCSSComments, true);
    s.OptimizePHP = Preferences::BooleanValue(PreferenceKeys::OptimizePHP, true);
    s.RemovePHPComments = Preferences::BooleanValue(PreferenceKeys::RemovePHPComments, true);
    s.UseCompressor = App::instance().JavaInstalled;
    return s;
}

namespace {

QString processSection(const QString &kind, const QString &tag, const QString &content, bool isiWebSite,
                       const SectionSettings &settings)
{
    const auto is = [&kind](const char16_t *name) { return kind.compare(QStringView(name), Qt::CaseInsensitive) == 0; };
    if (is(u"script")) {
        if (!tag.isEmpty()) {
            HTMLParse parser;
            const HTMLParse::Attributes attributes = parser.ParseTag(tag);
            if (const QString *type = attributes.value(u"type")) {
                if (type->compare(u"text/javascript", Qt::CaseInsensitive) == 0)
                    return processJavaScript(content, isiWebSite, settings);
                if (type->compare(u"text/vbscript", Qt::CaseInsensitive) == 0)
                    return processVBScript(content, settings);
                return content;  // another kind of script, or data
            }
        }
        return processJavaScript(content, isiWebSite, settings);
    }
    if (is(u"style"))
        return processCSS(content, settings);
    if (is(u"noop"))
        return QString();
    if (is(u"%"))
        return content;
    if (is(u"?") || is(u"?php"))
        return processPHP(content, settings);
    if (is(u"pre"))
        return QString();
    return content;
}

// A pass over text, or text as it stands when it nests too deep to read.
template <typename Pass>
QString unlessTooDeep(const QString &text, Pass pass)
{
    try {
        return pass();
    } catch (const NestingTooDeep &) {
        return text;
    }
}

}  // namespace

QString ProcessSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite,
                           const SectionSettings &settings)
{
    // Too deep to read safely: the section stays as written.
    return unlessTooDeep(content, [&] { return processSection(kind, tag, content, isiWebSite, settings); });
}

QString ProcessSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite)
{
    return ProcessSectionText(kind, tag, content, isiWebSite, SectionSettings::Current());
}

QString ProcessScriptText(const QString &text, ScriptLanguage language)
{
    switch (language) {
    case ScriptLanguage::VBScript:
        return unlessTooDeep(text, [&] { return compactSpaces(text, language, kVBScriptRules); });
    case ScriptLanguage::PHP:
        return ProcessPHPText(text);
    case ScriptLanguage::JavaScript:
        break;
    }
    return unlessTooDeep(text, [&] { return compactSpaces(text, language, kScriptRules); });
}

QString ProcessPHPText(const QString &text)
{
    return unlessTooDeep(text, [&] { return compactSpaces(text, ScriptLanguage::PHP, kPHPRules); });
}

QString RemoveScriptComments(const QString &text, ScriptLanguage language, bool lineComments)
{
    return unlessTooDeep(text, [&] {
        return removeComments(text, language, language != ScriptLanguage::VBScript, lineComments);
    });
}

QString StripSingleLineComment(const QString &text, ScriptLanguage language)
{
    return unlessTooDeep(text, [&] { return removeComments(text, language, false, true); });
}

}  // namespace mConditions
