#pragma once

// The tokens of a script (JavaScript, VBScript or PHP), front to back: a
// running lexical state (strings, template and regular-expression literals,
// comments, heredocs) decides what is code, so a pass that reads them never
// changes the inside of a literal. Shared by the section passes, the repair
// of the directives the external compressor drops, and the check of its
// output.

#include "engine/script/ScriptLanguage.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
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

// What a JavaScript bracket opens (or, on the closing one, what it closed).
enum class Bracket : uint8_t {
    None,
    Group,          // "(" of an expression or a call
    Head,           // "(" after if, while, for, with, switch, catch
    ForHead,        // "(" after for
    Parameters,     // "(" of a function's parameters
    Square,         // "["
    Block,          // "{" of a statement block
    Object,         // "{" of an object literal (or a pattern)
    Body,           // "{" of a function's body: a declaration, or a method
    ExpressionBody, // "{" of the body of a function expression
    ArrowBody,      // "{" of an arrow function's body
    ClassBody,      // "{" of a class declaration
    ExpressionClassBody
};

struct Token
{
    Kind kind;
    qsizetype start;
    qsizetype end;  // one past the last character
    bool keepsLineEnd = false;  // a heredoc: its closing line must end
    // JavaScript only: what a bracket opens or closes.
    Bracket bracket = Bracket::None;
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
    const char16_t *p = begin + from;
    while (p != end && !isJavaScriptLineEnd(*p))
        ++p;
    return p - begin;
}

inline bool hasLineEnd(QStringView text, ScriptLanguage lang)
{
    return nextLineEnd(text, 0, lang) < text.size();
}

// A look-up table of the ASCII characters in chars.
constexpr std::array<bool, 128> asciiSet(std::u16string_view chars)
{
    std::array<bool, 128> table{};
    for (const char16_t c : chars)
        table[c] = true;
    return table;
}

// ASCII letters, digits and "_".
inline constexpr auto kAsciiWordChars = [] {
    std::array<bool, 128> table{};
    for (char16_t u = 0; u < 128; ++u)
        table[u] = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    return table;
}();

inline bool isWordChar(QChar c, ScriptLanguage lang)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return kAsciiWordChars[u] || (u == u'$' && lang != ScriptLanguage::VBScript);
    return !isSpace(c, lang) && u != 0xA0;
}

// Code nested deeper than this inside template literals ("`${`${...") or
// PHP strings ("{$...") is not read: the whole section stays as written. Real
// scripts nest a few levels; the bound keeps hostile text from exhausting the
// stack.
constexpr int kMaxNesting = 100;

struct NestingTooDeep
{
};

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

inline constexpr auto kAlonePunctuators = asciiSet(u"()[]{},;:~");

// The length of the JavaScript punctuator at i (the longest one that stands
// there: "===", ">>>=", "?.", "=>" ...), 1 for any other character.
Q_ALWAYS_INLINE int punctuatorLength(QStringView t, qsizetype i)
{
    const auto at = [&](qsizetype k) { return k < t.size() ? t[k].unicode() : char16_t(0); };
    const char16_t c = at(i);
    // Brackets, ",", ";", ":" and "~" stand alone: most punctuators are these.
    if (c < 0x80 && kAlonePunctuators[c])
        return 1;
    const char16_t c1 = at(i + 1);
    const char16_t c2 = at(i + 2);
    switch (c) {
    case u'.':
        return c1 == u'.' && c2 == u'.' ? 3 : 1;
    case u'?':
        if (c1 == u'?')
            return c2 == u'=' ? 3 : 2;
        return c1 == u'.' && !(c2 >= u'0' && c2 <= u'9') ? 2 : 1;
    case u'=':
        if (c1 == u'=')
            return c2 == u'=' ? 3 : 2;
        return c1 == u'>' ? 2 : 1;
    case u'!':
        return c1 == u'=' ? (c2 == u'=' ? 3 : 2) : 1;
    case u'+':
    case u'-':
        return c1 == c || c1 == u'=' ? 2 : 1;
    case u'*':
        if (c1 == u'*')
            return c2 == u'=' ? 3 : 2;
        return c1 == u'=' ? 2 : 1;
    case u'/':
    case u'%':
    case u'^':
        return c1 == u'=' ? 2 : 1;
    case u'&':
    case u'|':
        if (c1 == c)
            return c2 == u'=' ? 3 : 2;
        return c1 == u'=' ? 2 : 1;
    case u'<':
        if (c1 == u'<')
            return c2 == u'=' ? 3 : 2;
        return c1 == u'=' ? 2 : 1;
    case u'>':
        if (c1 == u'>') {
            if (c2 == u'>')
                return at(i + 3) == u'=' ? 4 : 3;
            return c2 == u'=' ? 3 : 2;
        }
        return c1 == u'=' ? 2 : 1;
    default:
        return 1;
    }
}

// Whether text is the word w (its length is compared first).
template <size_t N>
inline bool isText(QStringView text, const char16_t (&w)[N])
{
    return text.size() == qsizetype(N - 1) && std::equal(text.utf16(), text.utf16() + text.size(), w);
}

// How a JavaScript word reads where it is not a property name.
enum class Word : uint8_t {
    Name,         // a name or a number: an operand
    Value,        // this, super, null, true, false: an operand
    Operator,     // a keyword an operand follows: return, typeof, in, new ...
    Statement,    // a keyword a statement follows: else, do, try, finally
    Head,         // if, while, for, with, switch, catch: a "(" follows
    Function,
    Class,
    Declaration,  // var, let, const
    Of,           // a keyword only in a for head
    Await,        // a keyword only in an async function
    Yield,        // a keyword only in a generator
    Async         // a name, but it may make the function after it async
};

inline Word wordOf(QStringView w)
{
    const qsizetype n = w.size();
    if (n < 2 || n > 10 || w[0] < u'a' || w[0] > u'z')
        return Word::Name;
    const auto is = [&](const auto &k) { return isText(w, k); };
    switch (w[0].unicode()) {
    case u'a':
        return is(u"await") ? Word::Await : is(u"async") ? Word::Async : Word::Name;
    case u'b':
        return is(u"break") ? Word::Operator : Word::Name;
    case u'c':
        if (is(u"case") || is(u"continue"))
            return Word::Operator;
        if (is(u"catch"))
            return Word::Head;
        if (is(u"const"))
            return Word::Declaration;
        return is(u"class") ? Word::Class : Word::Name;
    case u'd':
        if (is(u"do"))
            return Word::Statement;
        return is(u"delete") || is(u"default") || is(u"debugger") ? Word::Operator : Word::Name;
    case u'e':
        if (is(u"else"))
            return Word::Statement;
        return is(u"extends") || is(u"export") || is(u"enum") ? Word::Operator : Word::Name;
    case u'f':
        if (is(u"function"))
            return Word::Function;
        if (is(u"for"))
            return Word::Head;
        if (is(u"finally"))
            return Word::Statement;
        return is(u"false") ? Word::Value : Word::Name;
    case u'i':
        if (is(u"if"))
            return Word::Head;
        return is(u"in") || is(u"instanceof") || is(u"import") ? Word::Operator : Word::Name;
    case u'l':
        return is(u"let") ? Word::Declaration : Word::Name;
    case u'n':
        if (is(u"new"))
            return Word::Operator;
        return is(u"null") ? Word::Value : Word::Name;
    case u'o':
        return is(u"of") ? Word::Of : Word::Name;
    case u'r':
        return is(u"return") ? Word::Operator : Word::Name;
    case u's':
        if (is(u"switch"))
            return Word::Head;
        return is(u"super") ? Word::Value : Word::Name;
    case u't':
        if (is(u"this") || is(u"true"))
            return Word::Value;
        if (is(u"try"))
            return Word::Statement;
        return is(u"typeof") || is(u"throw") ? Word::Operator : Word::Name;
    case u'v':
        if (is(u"var"))
            return Word::Declaration;
        return is(u"void") ? Word::Operator : Word::Name;
    case u'w':
        return is(u"while") || is(u"with") ? Word::Head : Word::Name;
    case u'y':
        return is(u"yield") ? Word::Yield : Word::Name;
    default:
        return Word::Name;
    }
}

// What the JavaScript code read so far means for the next token: whether an
// operand ends there (a "/" then divides; otherwise it starts a regular
// expression), and what each open bracket is. A "}" ends an operand when it
// closes an object literal, or the body of a function or class expression,
// and not when it closes a block; a word is a keyword or a name by where it
// stands (after "." every word names a property; "of", "await" and "yield"
// are keywords only in a for head, an async function, a generator); "++" and
// "--" end an operand when they follow one on its line.
//
// Only brackets are followed as they come; the rest is decided from the last
// few tokens when a "/", "(" or "{" asks, so most tokens cost a store.
class CodeReading
{
public:
    // Reads tok (not space or a comment). Fills in its bracket.
    Q_ALWAYS_INLINE void see(QStringView t, Token &tok)
    {
        bool label = false;
        if (tok.kind == Kind::Punct) {
            const char16_t c = t[tok.start].unicode();
            if (c < 0x80 && kFollowed[c])
                label = readPunctuator(t, tok, c);
            else if (classPending && (c == u',' || c == u';') && open.size() == classDepth)
                classPending = false;  // "class" named a property ("{ class: 1, ... }")
        } else if (tok.kind == Kind::Word && t[tok.start] == u'c' && isText(textOf(tok, t), u"class") && !afterDot(t, 0)) {
            startClass(t, lineEndAt(t, tok.start));
        }
        last = (last + 1) & (kRecent - 1);
        recent[last] = Seen{tok.start, tok.end, tok.kind, label, tok.bracket};
    }

    // Whether a "/" here starts a regular expression.
    bool regexMayStart(QStringView t) const { return !endsOperand(t, 0); }

    // The k-th token back (0: the last one read), its kind and place; Space
    // past the start.
    Token recentToken(int k) const
    {
        const Seen *s = back(k);
        return s ? Token{s->kind, s->start, s->end} : Token{Kind::Space, 0, 0};
    }

private:
    static constexpr int kRecent = 8;

    // The punctuators that change what the code means so far: brackets,
    // and "?" and ":" (a conditional, a label).
    static constexpr auto kFollowed = asciiSet(u"()[]{}?:");

    struct Seen
    {
        qsizetype start = 0;
        qsizetype end = 0;
        Kind kind = Kind::Space;
        bool label = false;  // a ":" of a label or a case
        Bracket bracket = Bracket::None;
    };

    struct Open
    {
        Bracket bracket;
        bool async = false;        // a function's body: an async function
        bool generator = false;    // a function's body: a generator
        bool declaration = false;  // a function's parameters: a declaration's
        bool asyncBefore = false;  // "(": "async" stands before it
        uint32_t questions = 0;    // "?" of conditional expressions waiting for their ":"
    };

    // The k-th token back (0: the last one read); none past the start.
    const Seen *back(int k) const
    {
        if (k >= kRecent)
            return nullptr;
        const Seen *s = &recent[(last - k) & (kRecent - 1)];
        return s->kind == Kind::Space ? nullptr : s;
    }

    // Whether a line end stands between the last token read and position i
    // (false at the start); line ends are looked for only where a decision
    // asks, in the space and comments between two tokens.
    bool lineEndAt(QStringView t, qsizetype i) const
    {
        const Seen *p = back(0);
        return p && hasLineEnd(t.sliced(p->end, i - p->end), ScriptLanguage::JavaScript);
    }

    // Whether a line end stands before the k-th token back.
    bool lineEndBefore(QStringView t, int k) const
    {
        const Seen *s = back(k);
        const Seen *p = back(k + 1);
        return s && p && hasLineEnd(t.sliced(p->end, s->start - p->end), ScriptLanguage::JavaScript);
    }

    static QStringView textOf(const Token &tok, QStringView t) { return t.sliced(tok.start, tok.end - tok.start); }
    static QStringView textOf(const Seen &s, QStringView t) { return t.sliced(s.start, s.end - s.start); }

    static bool isChar(const Seen *s, QStringView t, char16_t c)
    {
        return s && s->kind == Kind::Punct && t[s->start] == c;
    }

    // Whether the k-th token back follows "." (or "?.", or "#"): a property.
    bool afterDot(QStringView t, int k) const
    {
        const Seen *before = back(k);
        return before && before->kind == Kind::Punct && (t[before->start] == u'.' || t[before->start] == u'#');
    }

    template <size_t N>
    static bool isWord(const Seen *s, QStringView t, const char16_t (&w)[N])
    {
        return s && s->kind == Kind::Word && isText(textOf(*s, t), w);
    }

    // The keyword class of the k-th token back, a word not after ".".
    Word wordAt(QStringView t, int k) const
    {
        const Seen *s = back(k);
        if (afterDot(t, k + 1) || (t[s->start] >= u'0' && t[s->start] <= u'9'))
            return Word::Name;
        Word w = wordOf(textOf(*s, t));
        switch (w) {
        case Word::Of:
            return innermost() == Bracket::ForHead ? Word::Operator : Word::Name;
        case Word::Await: {
            const Open *f = function(true);
            return f && f->async ? Word::Operator : Word::Name;
        }
        case Word::Yield: {
            const Open *f = function(false);
            return f && f->generator ? Word::Operator : Word::Name;
        }
        default:
            return w;
        }
    }

    // Whether the k-th token back ends an operand.
    bool endsOperand(QStringView t, int k) const
    {
        const Seen *s = back(k);
        if (!s)
            return false;
        switch (s->kind) {
        case Kind::Literal:
            return true;
        case Kind::Word: {
            const Word w = wordAt(t, k);
            return w == Word::Name || w == Word::Value || w == Word::Async;
        }
        default:
            break;
        }
        const QChar c = t[s->start];
        if (c == u')' || c == u']' || c == u'}')
            return s->bracket == Bracket::Group || s->bracket == Bracket::Square || s->bracket == Bracket::Object
                   || s->bracket == Bracket::ExpressionBody || s->bracket == Bracket::ExpressionClassBody;
        // A postfix "++" or "--" follows its operand on the same line.
        if (c == u'+' || c == u'-') {
            const Seen *first = back(k + 1);
            return first && first->kind == Kind::Punct && first->end == s->start && t[first->start] == c
                   && !(back(k + 2) && back(k + 2)->kind == Kind::Punct && back(k + 2)->end == first->start
                        && t[back(k + 2)->start] == c)
                   && !lineEndBefore(t, k + 1) && endsOperand(t, k + 2);
        }
        return false;
    }

    // Whether a token after the k-th token back starts a statement; lineEnd:
    // a line end stands between them.
    bool statementAfter(QStringView t, int k, bool lineEnd) const
    {
        const Seen *s = back(k);
        if (!s)
            return true;
        if (s->kind == Kind::Punct) {
            switch (t[s->start].unicode()) {
            case u';':
                return true;
            case u':':
                return s->label;
            case u'{':
                return s->bracket != Bracket::Object && s->bracket != Bracket::ClassBody
                       && s->bracket != Bracket::ExpressionClassBody;
            case u'}':
                return s->bracket != Bracket::Object && s->bracket != Bracket::ExpressionBody
                       && s->bracket != Bracket::ExpressionClassBody;
            case u')':
                return s->bracket == Bracket::Head || s->bracket == Bracket::ForHead;
            default:
                break;
            }
        } else if (s->kind == Kind::Word) {
            const Word w = wordAt(t, k);
            if (w == Word::Statement || w == Word::Head)
                return true;
        }
        return lineEnd && endsOperand(t, k);
    }

    Bracket innermost() const { return open.empty() ? Bracket::None : open.back().bracket; }

    // The body of the innermost function (arrows too, or not: an arrow has
    // no "yield" of its own).
    // (Looked for among the innermost brackets only: code nested deeper in
    // one function is not read so, and hostile nesting stays linear.)
    const Open *function(bool arrows) const
    {
        int looked = 0;
        for (auto it = open.rbegin(); it != open.rend() && ++looked <= 256; ++it)
            if (it->bracket == Bracket::Body || it->bracket == Bracket::ExpressionBody
                || (arrows && it->bracket == Bracket::ArrowBody))
                return &*it;
        return nullptr;
    }

    Q_NEVER_INLINE void startClass(QStringView t, bool lineEnd)
    {
        classPending = true;
        classDeclaration = statementAfter(t, 0, lineEnd);
        classDepth = open.size();
    }

    // What a "(" opens, from the tokens before it: a head after if, for ...,
    // a function's parameters after "function", its name or its "*".
    Open openParenthesis(QStringView t) const
    {
        const Seen *p = back(0);
        // Only a word or "*" stands before a head or a function's parameters.
        if (!p)
            return Open{Bracket::Group};
        int k = 0;  // the token back that may be "function"
        bool async = false;
        if (p->kind == Kind::Word) {
            if (afterDot(t, 1))
                return Open{Bracket::Group};  // a method called
            const Word w = wordOf(textOf(*p, t));
            if (w == Word::Head)
                return Open{isText(textOf(*p, t), u"for") ? Bracket::ForHead : Bracket::Head};
            if (w != Word::Function)
                k = 1;  // a name: "function name (", "function* name ("
            async = w == Word::Async;
        } else if (!isChar(p, t, u'*')) {
            return Open{Bracket::Group};
        }
        bool generator = false;
        if (isChar(back(k), t, u'*')) {
            generator = true;
            ++k;
        }
        if (isWord(back(k), t, u"function") && !afterDot(t, k + 1))
            return parameters(t, k, generator);
        Open o{Bracket::Group};
        o.asyncBefore = async;
        return o;
    }

    // A function's parameters, "function" standing k tokens back.
    Open parameters(QStringView t, int k, bool generator) const
    {
        Open o{Bracket::Parameters};
        o.generator = generator;
        const bool async = isWord(back(k + 1), t, u"async") && !lineEndBefore(t, k);
        o.async = async;
        o.declaration = async ? statementAfter(t, k + 2, lineEndBefore(t, k + 1))
                              : statementAfter(t, k + 1, lineEndBefore(t, k));
        return o;
    }

    Open openBrace(QStringView t, bool lineEnd)
    {
        const Seen *p = back(0);
        if (p && p->kind == Kind::Punct && t[p->start] == u')' && p->bracket == Bracket::Parameters) {
            Open o{lastParameters.declaration ? Bracket::Body : Bracket::ExpressionBody};
            o.async = lastParameters.async;
            o.generator = lastParameters.generator;
            return o;
        }
        if (classPending && open.size() == classDepth) {
            classPending = false;
            return Open{classDeclaration ? Bracket::ClassBody : Bracket::ExpressionClassBody};
        }
        if (isChar(p, t, u'>') && isChar(back(1), t, u'=') && back(1)->end == p->start) {
            Open o{Bracket::ArrowBody};
            o.async = arrowAsync;
            return o;
        }
        if (statementAfter(t, 0, lineEnd))
            return Open{Bracket::Block};
        if (p && p->kind == Kind::Punct && t[p->start] == u')' && p->bracket == Bracket::Group)
            return Open{Bracket::ExpressionBody};  // "name(...) {": a method
        if (lineEnd && p && p->kind == Kind::Word) {
            const QStringView w = textOf(*p, t);
            if ((isText(w, u"return") || isText(w, u"throw") || isText(w, u"break") || isText(w, u"continue")
                 || isText(w, u"yield"))
                && !afterDot(t, 1))
                return Open{Bracket::Block};
        }
        return Open{Bracket::Object};
    }

    // Closes the innermost bracket when it is the one opened by opener, and
    // tells what it was; a stray closer closes nothing.
    Bracket close(char16_t opener)
    {
        if (open.empty())
            return opener == u'{' ? Bracket::Block : Bracket::Group;
        const Open &o = open.back();
        const Bracket b = o.bracket;
        const bool matches = opener == u'(' ? (b == Bracket::Group || b == Bracket::Head || b == Bracket::ForHead
                                               || b == Bracket::Parameters)
                             : opener == u'[' ? b == Bracket::Square
                                              : b >= Bracket::Block;
        if (!matches)
            return opener == u'{' ? Bracket::Block : Bracket::Group;
        if (b == Bracket::Parameters)
            lastParameters = o;
        else if (b == Bracket::Group)
            arrowAsync = o.asyncBefore;
        open.pop_back();
        return b;
    }

    // A bracket, "?" or ":"; true for the ":" of a label or a case.
    Q_ALWAYS_INLINE bool readPunctuator(QStringView t, Token &tok, char16_t c)
    {
        bool label = false;
        switch (c) {
        case u'(': {
            const Open o = openParenthesis(t);
            tok.bracket = o.bracket;
            open.push_back(o);
            return false;
        }
        case u'[':
            tok.bracket = Bracket::Square;
            open.push_back(Open{Bracket::Square});
            return false;
        case u'{': {
            const Open o = openBrace(t, lineEndAt(t, tok.start));
            tok.bracket = o.bracket;
            open.push_back(o);
            return false;
        }
        case u')':
            tok.bracket = close(u'(');
            break;
        case u']':
            tok.bracket = close(u'[');
            break;
        case u'}':
            tok.bracket = close(u'{');
            break;
        case u'?': {
            const char16_t next = tok.end < t.size() ? t[tok.end].unicode() : 0;
            const Seen *p = back(0);
            const bool fraction = next == u'.' && tok.end + 1 < t.size() && t[tok.end + 1] >= u'0'
                                  && t[tok.end + 1] <= u'9';
            if ((next != u'.' || fraction) && next != u'?' && !isChar(p, t, u'?'))
                ++(open.empty() ? topQuestions : open.back().questions);
            return false;
        }
        case u':': {
            uint32_t &questions = open.empty() ? topQuestions : open.back().questions;
            if (questions > 0)
                --questions;
            else
                label = innermost() != Bracket::Object && innermost() != Bracket::ClassBody
                        && innermost() != Bracket::ExpressionClassBody;
            break;
        }
        default:
            return false;
        }
        if (classPending && open.size() == classDepth)
            classPending = false;  // "class" named a property ("{ class: 1 }")
        return label;
    }

    Seen recent[kRecent];  // not yet read: Space
    int last = 0;
    std::vector<Open> open;
    uint32_t topQuestions = 0;
    Open lastParameters{Bracket::Parameters};
    bool arrowAsync = false;
    bool classPending = false;
    bool classDeclaration = false;
    size_t classDepth = 0;
};

class ScriptLexer
{
public:
    ScriptLexer(QStringView text, ScriptLanguage lang) : t(text), n(text.size()), lang(lang) {}

    // The next token, front to back; false at the end of the text. The
    // passes read the tokens as they come: a large script is never held as
    // a list of tokens.
    Q_ALWAYS_INLINE bool nextToken(Token &tok)
    {
        if (pos >= n)
            return false;
        read(pos, reading, tok);
        pos = tok.end;
        return true;
    }

    // nextToken for a lexer of JavaScript, without asking for the language
    // at each token.
    Q_ALWAYS_INLINE bool nextJavaScriptToken(Token &tok)
    {
        Q_ASSERT(lang == ScriptLanguage::JavaScript);
        if (pos >= n)
            return false;
        scanJavaScript(pos, reading, tok);
        if (!isQuiet(tok.kind)) {
            reading.code.see(t, tok);
            reading.prevEnd = tok.end;
            reading.hasPrev = true;
        }
        pos = tok.end;
        return true;
    }

    static bool isQuiet(Kind kind)
    {
        return kind == Kind::Space || kind == Kind::LineComment || kind == Kind::BlockComment;
    }

    // JavaScript: the k-th token back that is not space or a comment (0: the
    // last one read), its kind and place (Space past the start, or further
    // back than the last eight).
    Token recentToken(int k) const { return reading.code.recentToken(k); }

private:
    // Where the reading stands: the last token that is not space or a
    // comment (none at the start), whether a line end came after it, and for
    // JavaScript what the code so far means.
    struct Reading
    {
        qsizetype prevEnd = 0;
        bool hasPrev = false;
        CodeReading code;
    };

    QChar at(qsizetype i) const { return i < n ? t[i] : QChar(); }

    // The token at i, into tok.
    Q_ALWAYS_INLINE void read(qsizetype i, Reading &r, Token &tok) const
    {
        if (lang == ScriptLanguage::JavaScript) {
            scanJavaScript(i, r, tok);
            if (isQuiet(tok.kind))
                return;
            r.code.see(t, tok);
        } else {
            tok = scan(i);
            if (isQuiet(tok.kind))
                return;
        }
        r.prevEnd = tok.end;
        r.hasPrev = true;
    }

    static void set(Token &tok, Kind kind, qsizetype start, qsizetype end)
    {
        tok.kind = kind;
        tok.start = start;
        tok.end = end;
        tok.keepsLineEnd = false;
        tok.bracket = Bracket::None;
    }

    // A JavaScript token, told by its first character.
    Q_ALWAYS_INLINE void scanJavaScript(qsizetype i, const Reading &r, Token &tok) const
    {
        const char16_t c = t[i].unicode();
        if (c >= 0x80) {
            if (isSpace(QChar(c), lang))
                set(tok, Kind::Space, i, spaceEnd(i));
            else
                set(tok, Kind::Word, i, javaScriptWordEnd(i));
            return;
        }
        if (kJavaScriptWordChars[c]) {
            set(tok, Kind::Word, i, javaScriptWordEnd(i));
            return;
        }
        switch (c) {
        case u' ':
        case u'\t':
        case u'\n':
        case u'\r':
        case u'\f':
        case u'\v':
            set(tok, Kind::Space, i, spaceEnd(i));
            return;
        case u'/': {
            const QChar d = at(i + 1);
            if (d == u'/') {
                set(tok, Kind::LineComment, i, lineEnd(i));
                return;
            }
            if (d == u'*') {
                const qsizetype close = t.indexOf(u"*/", i + 2);
                set(tok, Kind::BlockComment, i, close < 0 ? n : close + 2);
                return;
            }
            if (r.code.regexMayStart(t)) {
                const qsizetype end = scanRegex(i);
                if (end > 0) {
                    set(tok, Kind::Literal, i, end);
                    return;
                }
            }
            break;
        }
        // The HTML-like comments of scripts in pages: "<!--" anywhere, and
        // "-->" with only space and comments before it on its line (a comment
        // over several lines ends one), make the rest of the line a comment.
        case u'<':
            if (at(i + 1) == u'!' && at(i + 2) == u'-' && at(i + 3) == u'-') {
                set(tok, Kind::LineComment, i, lineEnd(i));
                return;
            }
            break;
        case u'-':
            if (at(i + 1) == u'-' && at(i + 2) == u'>'
                && (!r.hasPrev || hasLineEnd(t.sliced(r.prevEnd, i - r.prevEnd), lang))) {
                set(tok, Kind::LineComment, i, lineEnd(i));
                return;
            }
            break;
        case u'"':
        case u'\'':
            set(tok, Kind::Literal, i, scanString(i));
            return;
        case u'`':
            set(tok, Kind::Literal, i, scanTemplate(i));
            return;
        default:
            break;
        }
        set(tok, Kind::Punct, i, i + 1);
    }

    // A token of VBScript or PHP.
    Token scan(qsizetype i) const
    {
        const QChar c = t[i];
        if (isSpace(c, lang))
            return {Kind::Space, i, spaceEnd(i)};
        if (lang == ScriptLanguage::VBScript)
            return nextVB(i);
        if (c == u'/' && at(i + 1) == u'/')
            return {Kind::LineComment, i, lineEnd(i)};
        if (c == u'/' && at(i + 1) == u'*') {
            const qsizetype close = t.indexOf(u"*/", i + 2);
            return {Kind::BlockComment, i, close < 0 ? n : close + 2};
        }
        return nextPHP(i);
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

    qsizetype spaceEnd(qsizetype i) const
    {
        qsizetype j = i + 1;
        while (j < n && isSpace(t[j], lang))
            ++j;
        return j;
    }

    qsizetype wordEnd(qsizetype i) const
    {
        qsizetype j = i + 1;
        while (j < n && isWordChar(t[j], lang))
            ++j;
        return j;
    }

    // wordEnd for JavaScript, where "$" is a word character: ASCII told by
    // one look-up.
    static constexpr auto kJavaScriptWordChars = [] {
        std::array<bool, 128> table = kAsciiWordChars;
        table[u'$'] = true;
        return table;
    }();
    qsizetype javaScriptWordEnd(qsizetype i) const
    {
        const char16_t *const p = t.utf16();
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const char16_t u = p[j];
            if (u < 0x80 ? !kJavaScriptWordChars[u] : !isWordChar(QChar(u), ScriptLanguage::JavaScript))
                break;
        }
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

    // The characters a JavaScript string's scan stops at.
    static constexpr auto kStringStops = asciiSet(u"\\\"'\n\r");

    // scanQuoted for a JavaScript string: the characters that do not end it
    // are passed over at once.
    qsizetype scanString(qsizetype i) const
    {
        const char16_t quote = t[i].unicode();
        const char16_t *const p = t.utf16();
        qsizetype j = i + 1;
        for (;;) {
            while (j < n && (p[j] >= 0x80 || !kStringStops[p[j]]))
                ++j;
            if (j >= n)
                return n;
            const char16_t c = p[j];
            if (c == u'\\') {
                j += at(j + 1) == u'\r' && at(j + 2) == u'\n' ? 3 : 2;
                continue;
            }
            if (c == quote)
                return j + 1;
            if (c == u'\n' || c == u'\r')
                return j;
            ++j;  // the other quote
        }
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
        // The code starts after the "{" that opens it (j - 1): an operand
        // is expected.
        Reading inner;
        inner.prevEnd = j;
        inner.hasPrev = true;
        Token tok{Kind::Space, 0, 0};
        while (j < n) {
            read(j, inner, tok);
            if (tok.kind == Kind::Punct) {
                if (t[tok.start] == u'{')
                    ++depth;
                else if (t[tok.start] == u'}' && --depth == 0)
                    return tok.end;
            }
            j = tok.end;
        }
        return n;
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
    // Where nextToken goes on, and what the text read so far means there.
    qsizetype pos = 0;
    Reading reading;
};

inline QStringView textOf(QStringView t, const Token &tok)
{
    return t.sliced(tok.start, tok.end - tok.start);
}

}  // namespace mConditions::ScriptLexing
