#include "engine/script/ScriptEquivalence.h"

#include "engine/script/ScriptLexer.h"
#include "engine/script/ScriptScopes.h"
#include "engine/script/ScriptShape.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Both texts are read into the same canonical form, a stream of pieces, and
// the two streams are walked side by side. The form leaves out what a
// compressor may change freely: braces that only group a single statement or
// a block that declares nothing, the ";" that automatic semicolon insertion
// puts in anyway, empty statements, comments and white space. What it may
// rewrite (names, the spelling of strings, numbers and object keys, member
// access, joined strings) is compared by what it means: a name by the scope
// that declares it (ScriptScopes, which the reader builds as it reads).

namespace mConditions {

namespace {

using namespace ScriptLexing;
using namespace ScriptScopes;

// A punctuator's or keyword's text as one number, compared at once: its
// length and its first seven characters (all of them below U+0100). The
// length and seven characters tell every keyword from every other.
constexpr uint64_t packed(const char16_t *w, qsizetype n)
{
    uint64_t v = uint64_t(n) << 56;
    for (qsizetype i = 0; i < n && i < 7; ++i)
        v |= uint64_t(w[i] & 0xFF) << (8 * i);
    return v;
}

template <size_t N>
constexpr uint64_t code(const char16_t (&w)[N])
{
    return packed(w, qsizetype(N - 1));
}

inline uint64_t codeOf(QStringView w)
{
    return packed(w.utf16(), w.size());
}

enum class PieceKind : uint8_t { Name, Keyword, Number, String, Regex, Template, Punct, Marker, End };

enum class Role : uint8_t {
    None,
    Reference,    // a name that refers to a variable
    Declaration,  // a name that declares one (in scope)
    Property,     // after "." or "?.": stays as it is
    Key,          // an object literal's key (a name, string or number)
    Label
};

// What a name's piece says besides its role.
enum NameFlag : uint8_t {
    kVarName = 1,        // declared by "var": in its function, and it refers to the variable where it stands
    kBlockFunction = 2,  // a function declared in a block: the block's, and in sloppy code its function's too
    kShorthand = 4       // a shorthand property ("{x}"): a key as well as a reference, so it stays
};

struct Piece
{
    PieceKind kind = PieceKind::End;
    Role role = Role::None;
    bool afterOperand = false;  // the code before it ended an operand
    uint8_t flags = 0;          // a name's NameFlag bits
    int scope = 0;              // the scope a name stands in (0: the top level)
    uint64_t code = 0;          // a punctuator's, keyword's or marker's text (see packed)
    QStringView text;
};

// A token of the script as the lexer reads it, punctuators and numbers
// whole, without space and comments.
struct Raw
{
    PieceKind kind = PieceKind::End;
    uint64_t code = 0;  // a punctuator's or keyword's text (see packed)
    QStringView text;
    Bracket bracket = Bracket::None;
    bool lineEnd = false;      // a line end stands before it
    bool endsOperand = false;  // it ends an operand
};

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

class RawReader
{
public:
    // readShape: the shape of the text is read along (see shape).
    RawReader(QStringView text, bool readShape) : t(text), lexer(text, ScriptLanguage::JavaScript)
    {
        if (readShape)
            shape.emplace(text, lexer);
    }

    // The shape of the text, once it was read to its end; none unless asked for.
    std::optional<ScriptShape> finishShape()
    {
        if (!shape)
            return std::nullopt;
        return shape->finish();
    }

    // The next token, or nothing at the end. It stays, and so does the one
    // read before it, while the one after it is peeked at.
    Q_ALWAYS_INLINE const Raw *next()
    {
        const int following = (current + 1) & 3;
        if (peeked) {
            peeked = false;
        } else if (!read(buffer[following])) {
            return nullptr;
        }
        current = following;
        return &buffer[current];
    }

    // The token after the last one read, or nothing.
    Q_ALWAYS_INLINE const Raw *peek()
    {
        const int following = (current + 1) & 3;
        if (!peeked)
            peeked = read(buffer[following]);
        return peeked ? &buffer[following] : nullptr;
    }

    bool broken = false;

    QStringView text() const { return t; }

    // Whether the parameter list that opens at open holds names and commas
    // only (space and comments aside): no default, pattern or rest.
    bool simpleParameters(const Raw &open) const
    {
        const qsizetype n = t.size();
        for (qsizetype i = open.text.data() - t.data() + 1; i < n; ++i) {
            const char16_t c = t[i].unicode();
            if (c == u')')
                return true;
            if (c == u'/' && i + 1 < n && t[i + 1] == u'*') {
                const qsizetype close = t.indexOf(u"*/", i + 2);
                if (close < 0)
                    return false;
                i = close + 1;
            } else if (c == u'/' && i + 1 < n && t[i + 1] == u'/') {
                while (i + 1 < n && !isLineEnd(t[i + 1], ScriptLanguage::JavaScript))
                    ++i;
            } else if (c < 0x80 && !kNameOrSpace[c]) {
                return false;  // "=", "[", "{", "...": not simple
            }
            // Beyond ASCII: a name's letter or space; "\\": a name's escape.
        }
        return false;
    }

private:
    static constexpr auto kNameOrSpace =
        asciiSet(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$_\\, \t\n\r\v\f");

    // The end of the numeric literal at i.
    qsizetype numberEnd(qsizetype i) const
    {
        const qsizetype n = t.size();
        qsizetype j = i;
        if (t[i] == u'0' && i + 1 < n && QStringView(u"xXoObB").contains(t[i + 1])) {
            j = i + 2;
            while (j < n && (isHexDigit(t[j]) || t[j] == u'_'))
                ++j;
        } else {
            while (j < n && (isDigit(t[j]) || t[j] == u'_'))
                ++j;
            if (j < n && t[j] == u'.') {
                ++j;
                while (j < n && (isDigit(t[j]) || t[j] == u'_'))
                    ++j;
            }
            if (j < n && (t[j] == u'e' || t[j] == u'E')) {
                qsizetype k = j + 1;
                if (k < n && (t[k] == u'+' || t[k] == u'-'))
                    ++k;
                if (k < n && isDigit(t[k])) {
                    j = k;
                    while (j < n && isDigit(t[j]))
                        ++j;
                }
            }
        }
        if (j < n && t[j] == u'n')
            ++j;
        return j;
    }

    Q_NEVER_INLINE bool read(Raw &r)
    {
        while (lexer.nextJavaScriptToken(tok)) {
            if (ScriptLexer::isQuiet(tok.kind)) {
                // A line end in the space, or in a comment over lines.
                // A single blank, the most common space, holds none.
                if (!gapLineEnd && tok.kind != Kind::LineComment && !(tok.end - tok.start == 1 && t[tok.start] == u' '))
                    gapLineEnd = hasLineEnd(textOf(t, tok), ScriptLanguage::JavaScript);
                continue;
            }
            if (shape)
                shape->feed(tok, gapLineEnd);
            if (tok.start < skipTo) {
                // Inside a number read whole: a name glued to its end
                // ("1px") is none of JavaScript's.
                if (tok.end > skipTo)
                    broken = true;
                continue;
            }
            // The lexer gives punctuation one character at a time: the
            // characters after a punctuator's first are part of it.
            if (tok.kind == Kind::Punct && tok.start < punctEnd)
                continue;
            r.lineEnd = gapLineEnd && started;
            gapLineEnd = false;
            started = true;
            r.bracket = tok.bracket;
            const QChar c = t[tok.start];
            if ((tok.kind == Kind::Word && isDigit(c))
                || (tok.kind == Kind::Punct && c == u'.' && tok.start + 1 < t.size() && isDigit(t[tok.start + 1]))) {
                skipTo = numberEnd(tok.start);
                r.kind = PieceKind::Number;
                r.code = 0;
                r.text = t.sliced(tok.start, skipTo - tok.start);
                r.endsOperand = true;
                remember(r);
                return true;
            }
            switch (tok.kind) {
            case Kind::Literal:
                r.kind = c == u'`' ? PieceKind::Template : c == u'/' ? PieceKind::Regex : PieceKind::String;
                r.code = 0;
                r.text = textOf(t, tok);
                r.endsOperand = true;
                break;
            case Kind::Word: {
                r.text = textOf(t, tok);
                const bool property = previousCode == code(u".") || previousCode == code(u"?.");
                const Word w = property ? Word::Name : wordOf(r.text);
                // "of", "await" and "yield" are names here: the compressor
                // reads none of the code where they are keywords.
                const bool name = w == Word::Name || w == Word::Async || w == Word::Of || w == Word::Await
                                  || w == Word::Yield;
                r.kind = name ? PieceKind::Name : PieceKind::Keyword;
                r.code = name ? 0 : codeOf(r.text);
                r.endsOperand = name || w == Word::Value;
                break;
            }
            default: {
                const int length = punctuatorLength(t, tok.start);
                punctEnd = tok.start + length;
                r.kind = PieceKind::Punct;
                r.text = t.sliced(tok.start, length);
                r.code = length == 1 ? packed(r.text.utf16(), 1) : codeOf(r.text);
                if (length == 1 && (c == u')' || c == u']' || c == u'}'))
                    r.endsOperand = r.bracket == Bracket::Group || r.bracket == Bracket::Square
                                    || r.bracket == Bracket::Object || r.bracket == Bracket::ExpressionBody
                                    || r.bracket == Bracket::ExpressionClassBody;
                else if (r.code == code(u"++") || r.code == code(u"--"))
                    r.endsOperand = previousEndsOperand && !r.lineEnd;  // postfix
                else
                    r.endsOperand = false;
                break;
            }
            }
            remember(r);
            return true;
        }
        return false;
    }

    void remember(const Raw &r)
    {
        previousCode = r.kind == PieceKind::Punct ? r.code : 0;
        previousEndsOperand = r.endsOperand;
    }

    QStringView t;
    ScriptLexer lexer;
    std::optional<ScriptShape::Reader> shape;  // fed every token that is not space or a comment
    qsizetype skipTo = 0;
    qsizetype punctEnd = 0;
    Token tok{Kind::Space, 0, 0};
    // The last token read: its code when it is a punctuator, and whether it
    // ends an operand.
    uint64_t previousCode = 0;
    bool previousEndsOperand = false;
    bool gapLineEnd = false;  // a line end since then
    bool started = false;     // a token was read
    Raw buffer[4];     // the token read before the last, the last, and the one peeked at
    int current = 0;
    bool peeked = false;
};

// The pieces read and not yet taken, first to last: a ring that grows.
class PieceQueue
{
public:
    size_t size() const { return tail - head; }
    // Valid until the next push.
    const Piece &operator[](size_t k) const { return ring[(head + k) & mask]; }
    Q_ALWAYS_INLINE void push(const Piece &p)
    {
        if (tail - head == capacity)
            grow();
        ring[tail++ & mask] = p;
    }
    void pop(size_t count) { head += count; }

private:
    Q_NEVER_INLINE void grow()
    {
        std::vector<Piece> bigger(std::max<size_t>(64, ring.size() * 2));
        for (size_t k = 0; k < size(); ++k)
            bigger[k] = (*this)[k];
        tail = size();
        head = 0;
        ring = std::move(bigger);
        capacity = ring.size();
        mask = capacity - 1;
    }

    std::vector<Piece> ring;
    size_t head = 0;
    size_t tail = 0;
    size_t mask = 0;
    size_t capacity = 0;
};

// The canonical pieces of one script, read on demand.
class Reader
{
public:
    Reader(QStringView text, bool readShape) : raw(text, readShape), scanBudget(4 * text.size() + 4096)
    {
        frames.push_back(Frame{FrameKind::List});
        frames.back().prologue = true;
    }

    // The piece k places ahead (End at the end, for ever). Valid until the
    // next peek or pop.
    const Piece &peek(size_t k)
    {
        if (k < queue.size())
            return queue[k];
        return readAhead(k);
    }

    void pop(size_t count = 1) { queue.pop(count); }

    bool broken() const { return isBroken || raw.broken || unsure; }
    std::optional<ScriptShape> finishShape() { return raw.finishShape(); }
    // Whether a statement that is only a string was left out.
    bool strings() const { return droppedStrings; }

    // The script's scopes, as far as names go, as read so far.
    Scopes scopes;

private:
    enum class FrameKind : uint8_t {
        List,          // statements (the top level, a function's body, try, catch, finally, switch)
        BareList,      // a block among statements: its braces are not shown
        BodyList,      // a block that is a body: its braces are the body's
        Body,          // one statement: the body of if, for, while, with, do or a label
        Simple,        // an expression statement, var, return, break, continue, throw ...
        Head,          // "(...)" after if, for, while, with, switch, catch
        Parameters,    // a function's "(...)"
        Case,          // "case ...:" or "default:"
        If,
        Loop,          // for, while, with, a label: a head (or label) and a body
        Do,
        Try,
        Switch,
        Function       // a function declaration
    };

    enum Phase : uint8_t {
        Start = 0,
        Then,
        MaybeElse,
        Else,
        DoBody,
        DoWhile,
        DoHead,
        DoEnd,
        Block,       // a "{" must come
        AfterBlock,  // catch or finally may come
        CatchHead,
        Finally,
        Done
    };

    struct Frame
    {
        FrameKind kind;
        uint8_t phase = Start;
        int scope = 0;        // the function whose code this is
        int function = -1;    // Function and Parameters: the scope of the function itself
        size_t base = 0;      // the open brackets when it began
        int tokens = 0;       // Simple: the tokens read so far
        uint8_t declares = 0;     // kVar or kLexical: the names after it (and after ",") are declared
        bool restricted = false;  // return, throw, break, continue: a line end right after ends it
        bool forHead = false;
        bool catchHead = false;
        uint32_t questions = 0;   // Case: "?" still waiting for their ":"
        int list = 0;             // the frame whose statement list (or body) this is in
        // A statement list or a body that is a block: its declarations are
        // its own. It gets a scope at its first one; until then its code
        // stands in the scope around it (outer).
        bool block = false;
        bool allocated = false;
        bool catchBlock = false;  // the statements of a catch clause (its scope's)
        bool prologue = false;    // a function's body (or the script) still in its directive prologue
        int outer = 0;
        int firstScope = 0;       // block: the first scope made inside it
        size_t mark = 0;          // block: the first of its names in pending
        size_t preEnd = 0;        // allocated block: the end of its names read before it had its scope
        int catchScope = -1;      // Try: the scope of the catch clause being read
    };

    static constexpr uint8_t kVar = 1;
    static constexpr uint8_t kLexical = 2;

    // A name read in a block that has no scope of its own (yet), in the
    // scope its code stood in.
    struct Pending
    {
        Span name;
        int scope;
    };

    struct Open
    {
        QChar bracket;
        bool object = false;
    };

    int scope() const { return frames.back().scope; }

    int newFunctionScope() { return scopes.newFunctionScope(scope()); }

    void push(FrameKind kind, int inScope, uint8_t phase = Start)
    {
        Frame f{kind};
        f.scope = inScope;
        f.phase = phase;
        f.base = brackets.size();
        f.list = kind == FrameKind::List || kind == FrameKind::BareList || kind == FrameKind::Body ? int(frames.size())
                                                                                                    : frames.back().list;
        frames.push_back(f);
    }

    // A block (see Frame::block): its scope comes with its first declaration.
    void pushBlock(FrameKind kind, int inScope)
    {
        push(kind, inScope);
        Frame &b = frames.back();
        b.block = true;
        b.outer = inScope;
        b.firstScope = int(scopes.parents.size());
        b.mark = pending.size();
    }

    // The block of frames[index] declares a name of its own: it gets a scope
    // between its code and the scope around it, and so do the scopes made in
    // it so far.
    void allocate(size_t index)
    {
        Frame &b = frames[index];
        const int scope = scopes.newScope(b.outer);
        scanBudget -= qsizetype(scopes.parents.size()) - b.firstScope;
        if (scanBudget < 0)
            unsure = true;  // hostile nesting must not make the check quadratic
        for (size_t k = size_t(b.firstScope); k + 1 < scopes.parents.size() && !unsure; ++k)
            if (scopes.parents[k] == b.outer)
                scopes.parents[k] = scope;
        b.allocated = true;
        b.preEnd = pending.size();
        for (size_t k = index; k < frames.size(); ++k)
            frames[k].scope = scope;  // a body and the braces it may have
    }

    // A block ends: the names read in it are still needed only while the
    // block around it may get a scope of its own.
    void leaveBlock(const Frame &b)
    {
        if (!b.block)
            return;
        const Frame &l = frames[size_t(frames.back().list)];
        if (!(l.block && !l.allocated))
            pending.resize(b.mark);
    }

    // Where the functions' parameters have a scope of their own: when the
    // list that opens at "(" holds defaults or patterns, its names are not
    // the body's, and what its defaults read is not either.
    int parameterScope(int function, const Raw &open)
    {
        if (raw.simpleParameters(open))
            return function;
        return scopes.newParameterScope(function);
    }

    // A declaration in a block that has its scope: a name of the block's own
    // must not be one read in it before it had one (that name was taken for
    // the scope around it).
    Q_NEVER_INLINE void noteDeclaration(const Frame &l, QStringView name, int inScope, uint8_t flags)
    {
        if ((flags & kVarName) || inScope != l.scope || l.preEnd == l.mark)
            return;
        for (size_t k = l.mark; k < l.preEnd; ++k) {
            if (--scanBudget < 0 || (pending[k].scope == l.outer && pending[k].name.in(raw.text().data()) == name)) {
                unsure = true;
                return;
            }
        }
    }

    // A name read; a block with no scope yet keeps it, as it may get one.
    Q_ALWAYS_INLINE void putName(const Raw &r, Role role, int inScope, uint8_t flags = 0)
    {
        queue.push(Piece{PieceKind::Name, role, last->endsOperand, flags, inScope, 0, r.text});
        const Frame &l = frames[size_t(frames.back().list)];
        if (!l.block || !(role == Role::Reference || role == Role::Declaration))
            return;
        if (!l.allocated)
            pending.push_back(Pending{Span::of(raw.text().data(), r.text), inScope});
        else if (role == Role::Declaration)
            noteDeclaration(l, r.text, inScope, flags);
    }

    Q_ALWAYS_INLINE void put(PieceKind kind, uint64_t code, QStringView text, Role role = Role::None, int inScope = 0)
    {
        queue.push(Piece{kind, role, last->endsOperand, 0, inScope, code, text});
    }
    Q_ALWAYS_INLINE void putRaw(const Raw &r, Role role = Role::None, int inScope = 0)
    {
        put(r.kind, r.code, r.text, role, inScope);
    }
    template <size_t N>
    void putVirtual(const char16_t (&text)[N])
    {
        put(PieceKind::Punct, code(text), QStringView(text, qsizetype(N - 1)));
    }

    template <size_t N>
    static bool isPunct(const Raw &r, const char16_t (&text)[N])
    {
        return r.kind == PieceKind::Punct && r.code == code(text);
    }
    template <size_t N>
    static bool isKeyword(const Raw &r, const char16_t (&text)[N])
    {
        return r.kind == PieceKind::Keyword && r.code == code(text);
    }

    // Reads a few pieces more than asked for: the comparison takes them one
    // by one, and most peeks then find theirs read.
    Q_NEVER_INLINE const Piece &readAhead(size_t k)
    {
        while (queue.size() <= k + kReadAhead && !ended)
            step();
        static const Piece end;
        return queue.size() <= k ? end : queue[k];
    }

    Q_ALWAYS_INLINE void step()
    {
        static const Raw end;
        const Raw *r = raw.next();
        feed(r ? *r : end);
        if (!r) {
            // Whatever is still open at the end is not a whole program.
            if (frames.size() != 1)
                isBroken = true;
            queue.push(Piece{});
            ended = true;
            return;
        }
        last = r;
    }

    // Whether the statement read so far goes on with r after a line end (no
    // semicolon is put in), by the rules of automatic semicolon insertion.
    bool goesOn(const Raw &r) const
    {
        if (!last->endsOperand)
            return !isKeyword(*last, u"debugger");
        if (r.kind == PieceKind::Template)
            return true;
        if (r.kind == PieceKind::Keyword)
            return r.code == code(u"in") || r.code == code(u"instanceof");
        if (r.kind != PieceKind::Punct)
            return false;
        return !(r.code == code(u"++") || r.code == code(u"--") || r.code == code(u"{") || r.code == code(u"!")
                 || r.code == code(u"~"));
    }

    // A statement just ended: the frames it completes follow.
    void statementDone()
    {
        for (;;) {
            Frame &f = frames.back();
            switch (f.kind) {
            case FrameKind::Body: {
                putVirtual(u"}");
                const Frame body = f;
                frames.pop_back();
                leaveBlock(body);
                continue;
            }
            case FrameKind::If:
                if (f.phase == Then) {
                    f.phase = MaybeElse;
                    return;
                }
                frames.pop_back();
                continue;
            case FrameKind::Loop:
                frames.pop_back();
                continue;
            case FrameKind::Do:
                f.phase = DoWhile;
                return;
            default:
                return;
            }
        }
    }

    // Starts a statement with r (the top frame is a list or a body); false
    // when r is left to the frame pushed for it.
    bool startStatement(const Raw &r)
    {
        if (frames.back().prologue && r.kind != PieceKind::String)
            frames.back().prologue = false;
        if (r.kind == PieceKind::Keyword) {
            const uint64_t k = r.code;
            if (k == code(u"let") || k == code(u"const") || k == code(u"class") || k == code(u"function")) {
                if (frames.back().kind == FrameKind::Body) {
                    isBroken = true;  // a declaration as a body without braces: none of ours
                    return true;
                }
                if (frames.back().kind == FrameKind::BareList)
                    put(PieceKind::Marker, code(u"scoped"), QStringView(u"scoped", 6));  // its scope is the block's
                const size_t list = size_t(frames.back().list);
                if (frames[list].block && !frames[list].allocated)
                    allocate(list);
            }
        }
        const int in = scope();
        if (r.kind == PieceKind::Keyword) {
            const uint64_t k = r.code;
            if (k == code(u"if")) {
                putRaw(r);
                push(FrameKind::If, in);
                push(FrameKind::Head, in);
                return true;
            }
            if (k == code(u"for") || k == code(u"while") || k == code(u"with")) {
                putRaw(r);
                if (k == code(u"with"))
                    scopes.keepNames(in);
                push(FrameKind::Loop, in);
                push(FrameKind::Head, in);
                frames.back().forHead = k == code(u"for");
                return true;
            }
            if (k == code(u"do")) {
                putRaw(r);
                push(FrameKind::Do, in, DoBody);
                openBody();
                return true;
            }
            if (k == code(u"switch")) {
                putRaw(r);
                push(FrameKind::Switch, in);
                push(FrameKind::Head, in);
                return true;
            }
            if (k == code(u"try")) {
                putRaw(r);
                push(FrameKind::Try, in, Block);
                return true;
            }
            if (k == code(u"function")) {
                putRaw(r);
                push(FrameKind::Function, in);
                frames.back().function = newFunctionScope();
                return true;
            }
            if (k == code(u"case") || k == code(u"default")) {
                putRaw(r);
                push(FrameKind::Case, in);
                return true;
            }
            if (k == code(u"else") || k == code(u"catch") || k == code(u"finally") || k == code(u"class")) {
                isBroken = true;  // none of ours, or not JavaScript
                return true;
            }
            push(FrameKind::Simple, in);
            Frame &f = frames.back();
            f.declares = k == code(u"var") ? kVar : k == code(u"let") || k == code(u"const") ? kLexical : 0;
            f.restricted = k == code(u"return") || k == code(u"throw") || k == code(u"break") || k == code(u"continue");
            return false;
        }
        if (r.kind == PieceKind::Punct) {
            if (r.code == code(u";"))
                return true;  // an empty statement
            if (r.code == code(u"{")) {
                pushBlock(FrameKind::BareList, in);
                return true;
            }
        }
        if (r.kind == PieceKind::Name) {
            const Raw *after = raw.peek();
            if (after && isPunct(*after, u":")) {
                putRaw(r, Role::Label);
                push(FrameKind::Loop, in, Then);
                return true;  // its ":" opens the body
            }
        }
        push(FrameKind::Simple, in);
        return false;
    }

    void openBody()
    {
        putVirtual(u"{");
        pushBlock(FrameKind::Body, scope());
    }

    // A list's "}": the frame that holds it goes on.
    void closeList(const Raw &r)
    {
        const Frame list = frames.back();
        if (list.kind == FrameKind::List)
            putRaw(r);
        frames.pop_back();
        leaveBlock(list);
        Frame &owner = frames.back();
        switch (owner.kind) {
        case FrameKind::Function:
        case FrameKind::Switch:
            frames.pop_back();
            statementDone();
            return;
        case FrameKind::Try:
            if (owner.phase == Finally) {
                frames.pop_back();
                statementDone();
            } else {
                owner.phase = AfterBlock;
            }
            return;
        case FrameKind::Simple:
        case FrameKind::Head:
        case FrameKind::Case:
        case FrameKind::Parameters:
            return;  // a function expression ends
        default:
            statementDone();  // a block statement ends
            return;
        }
    }

    // A head's ")" was read: the statement goes on with its body.
    void headDone()
    {
        frames.pop_back();
        Frame &owner = frames.back();
        switch (owner.kind) {
        case FrameKind::If:
            owner.phase = Then;
            openBody();
            return;
        case FrameKind::Loop:
            owner.phase = Then;
            openBody();
            return;
        case FrameKind::Do:
            putVirtual(u";");
            owner.phase = DoEnd;
            return;
        case FrameKind::Switch:
        case FrameKind::Try:
            owner.phase = Block;
            return;
        default:
            isBroken = true;
            return;
        }
    }

    // Opens a list for a "{" that must come now (try, catch, finally, switch
    // and function bodies): a block (see Frame::block), or the statements of
    // a function or a catch clause, which have their scope already.
    void openList(const Raw &r, int inScope, bool block)
    {
        if (!isPunct(r, u"{")) {
            isBroken = true;
            return;
        }
        putRaw(r);
        if (block) {
            pushBlock(FrameKind::List, inScope);
        } else {
            push(FrameKind::List, inScope);
            frames.back().prologue = scopes.scopeFlags[size_t(inScope)] & kFunctionScope;
            frames.back().catchBlock = !frames.back().prologue;
        }
    }

    Q_ALWAYS_INLINE void feed(const Raw &r)
    {
        // Each turn ends a frame or starts one that takes r: the bound only
        // guards against a loop.
        for (int turns = 0; turns < (1 << 20) && !isBroken; ++turns) {
            Frame &f = frames.back();
            const bool end = r.kind == PieceKind::End;
            switch (f.kind) {
            case FrameKind::List:
            case FrameKind::BareList:
            case FrameKind::BodyList:
                if (end)
                    return;
                if (isPunct(r, u"}")) {
                    if (frames.size() == 1)
                        isBroken = true;
                    else
                        closeList(r);
                    return;
                }
                if (startStatement(r))
                    return;
                continue;
            case FrameKind::Body:
                if (f.phase == Start) {
                    if (end || isPunct(r, u"}")) {
                        isBroken = true;  // a body must hold a statement
                        return;
                    }
                    f.phase = Then;
                    if (isPunct(r, u";")) {
                        statementDone();
                        return;
                    }
                    if (isPunct(r, u"{")) {
                        push(FrameKind::BodyList, f.scope);
                        return;
                    }
                    if (startStatement(r))
                        return;
                    continue;
                }
                isBroken = true;
                return;
            case FrameKind::If:
                if (f.phase == MaybeElse) {
                    if (isKeyword(r, u"else")) {
                        putRaw(r);
                        f.phase = Else;
                        openBody();
                        return;
                    }
                    frames.pop_back();
                    statementDone();
                    continue;
                }
                isBroken = true;
                return;
            case FrameKind::Loop:
                // A label: its ":" opens the body.
                if (f.phase == Then && isPunct(r, u":")) {
                    putRaw(r);
                    openBody();
                    return;
                }
                isBroken = true;
                return;
            case FrameKind::Do:
                if (f.phase == DoWhile && isKeyword(r, u"while")) {
                    putRaw(r);
                    f.phase = DoHead;
                    push(FrameKind::Head, f.scope);
                    return;
                }
                if (f.phase == DoEnd) {
                    frames.pop_back();
                    statementDone();
                    if (isPunct(r, u";"))
                        return;
                    continue;
                }
                isBroken = true;
                return;
            case FrameKind::Try:
                if (f.phase == Block || f.phase == Finally) {
                    // A catch clause's block is its scope's: a name it
                    // declares is the parameter's neighbour.
                    const int catchScope = f.catchScope;
                    f.catchScope = -1;
                    if (catchScope >= 0)
                        openList(r, catchScope, false);
                    else
                        openList(r, f.scope, true);
                    return;
                }
                if (f.phase == AfterBlock) {
                    if (isKeyword(r, u"catch")) {
                        putRaw(r);
                        f.phase = CatchHead;
                        f.catchScope = scopes.newScope(f.scope);
                        return;
                    }
                    if (isKeyword(r, u"finally")) {
                        putRaw(r);
                        f.phase = Finally;
                        return;
                    }
                    frames.pop_back();
                    statementDone();
                    continue;
                }
                if (f.phase == CatchHead) {
                    if (isPunct(r, u"{")) {
                        f.phase = Block;
                        continue;
                    }
                    push(FrameKind::Head, f.catchScope);
                    frames.back().catchHead = true;
                    continue;
                }
                isBroken = true;
                return;
            case FrameKind::Switch:
                if (f.phase == Block) {
                    openList(r, f.scope, true);
                    return;
                }
                isBroken = true;
                return;
            case FrameKind::Function:
                if (f.phase == Start && r.kind == PieceKind::Name) {
                    // A declaration names its function outside it; in a
                    // block, the block's name.
                    const Frame &list = frames[size_t(f.list)];
                    putName(r, Role::Declaration, f.scope, list.block || list.catchBlock ? kBlockFunction : 0);
                    return;
                }
                if (f.phase == Start && isPunct(r, u"(")) {
                    const int function = f.function;
                    f.phase = Block;
                    push(FrameKind::Parameters, parameterScope(function, r));
                    frames.back().function = function;
                    continue;
                }
                if (f.phase == Block) {
                    openList(r, f.function, false);
                    return;
                }
                isBroken = true;
                return;
            case FrameKind::Simple:
                if (brackets.size() == f.base) {
                    const bool ends = isPunct(r, u";") || end || isPunct(r, u"}")
                                      || (f.tokens > 0 && r.lineEnd && ((f.restricted && f.tokens == 1) || !goesOn(r)));
                    if (ends) {
                        if (holding) {
                            holding = false;  // the string statement is dropped
                            droppedStrings = true;
                            Frame &list = frames[frames.size() - 2];
                            if (list.prologue && (held.text == u"\"use strict\"" || held.text == u"'use strict'"))
                                scopes.scopeFlags[size_t(list.scope)] |= kStrict;
                        }
                        else
                            putVirtual(u";");
                        frames.pop_back();
                        statementDone();
                        if (isPunct(r, u";"))
                            return;
                        continue;
                    }
                }
                ++f.tokens;
                if (f.tokens == 1 && r.kind == PieceKind::String) {
                    // A string alone in its statement does nothing (the
                    // directives were compared before): it is held until
                    // the statement shows whether it goes on.
                    held = r;
                    beforeHeld = *last;
                    holding = true;
                    return;
                }
                if (holding)
                    release();
                expression(r, f);
                return;
            case FrameKind::Head:
            case FrameKind::Parameters:
                if (end) {
                    isBroken = true;
                    return;
                }
                if (f.tokens == 0) {
                    if (!isPunct(r, u"(")) {
                        isBroken = true;
                        return;
                    }
                    putRaw(r);
                    brackets.push_back(Open{u'('});
                    ++f.tokens;
                    return;
                }
                if (isPunct(r, u")") && brackets.size() == f.base + 1) {
                    putRaw(r);
                    brackets.pop_back();
                    if (f.kind == FrameKind::Head) {
                        headDone();
                    } else {
                        frames.pop_back();
                        if (frames.back().kind != FrameKind::Function)
                            bodyScope = f.function;  // a function expression's body comes next
                    }
                    return;
                }
                if (f.forHead && brackets.size() == f.base + 1) {
                    if (f.tokens == 1 && isKeyword(r, u"var")) {
                        f.declares = kVar;
                    } else if (f.tokens == 1 && (isKeyword(r, u"let") || isKeyword(r, u"const"))) {
                        // The loop's own scope, around its body.
                        f.declares = kLexical;
                        f.scope = scopes.newScope(f.scope);
                        frames[frames.size() - 2].scope = f.scope;
                    } else if (isPunct(r, u";") || isKeyword(r, u"in") || isKeyword(r, u"of")) {
                        f.declares = 0;
                    }
                }
                ++f.tokens;
                expression(r, f);
                return;
            case FrameKind::Case:
                if (end) {
                    isBroken = true;
                    return;
                }
                if (brackets.size() == f.base) {
                    if (isPunct(r, u"?"))
                        ++f.questions;
                    else if (isPunct(r, u":")) {
                        if (f.questions == 0) {
                            putRaw(r);
                            frames.pop_back();
                            return;
                        }
                        --f.questions;
                    }
                }
                expression(r, f);
                return;
            }
        }
        isBroken = true;
    }

    // A name's role where it stands in an expression (or a head, or a
    // parameter list), and the scope it belongs to.
    Role nameRole(const Raw &r, const Frame &f, int &inScope, uint8_t &flags)
    {
        inScope = f.scope;
        if (isPunct(*last, u".") || isPunct(*last, u"?."))
            return Role::Property;
        if (accessorKey) {
            accessorKey = false;
            return Role::Key;
        }
        if (functionName >= 0) {
            inScope = functionName;  // a function expression's own name
            functionName = -1;
            return Role::Declaration;
        }
        const bool listStart = isPunct(*last, u"(") || isPunct(*last, u",");
        const size_t depth = brackets.size() - f.base;
        if (f.kind == FrameKind::Parameters && depth == 1 && listStart)
            return Role::Declaration;
        if (f.catchHead && depth == 1 && isPunct(*last, u"("))
            return Role::Declaration;
        if (f.declares && depth == (f.kind == FrameKind::Head ? 1u : 0u)
            && (isKeyword(*last, u"var") || isKeyword(*last, u"let") || isKeyword(*last, u"const") || isPunct(*last, u","))) {
            if (f.declares == kVar)
                flags = kVarName;
            return Role::Declaration;
        }
        if (keyPosition()) {
            const Raw *after = raw.peek();
            if (after && (isPunct(*after, u":") || isPunct(*after, u"(")))
                return Role::Key;  // a key, or a method's name
            if (after && (isPunct(*after, u",") || isPunct(*after, u"}") || isPunct(*after, u"="))) {
                flags = kShorthand;
                return Role::Reference;
            }
            if ((isText(r.text, u"get") || isText(r.text, u"set")) && namesKey(after)) {
                accessorKey = true;
                accessor = true;
                return Role::None;
            }
            if (isText(r.text, u"async") && (namesKey(after) || (after && isPunct(*after, u"*")))) {
                accessorKey = namesKey(after);  // an async method's name comes
                generatorStar = !accessorKey;   // or its "*"
                return Role::None;
            }
        }
        if (!r.lineEnd && (isKeyword(*last, u"break") || isKeyword(*last, u"continue")))
            return Role::Label;
        return Role::Reference;
    }

    // Whether after (a token peeked at) can be a key.
    static bool namesKey(const Raw *after)
    {
        return after
               && (after->kind == PieceKind::Name || after->kind == PieceKind::Keyword
                   || after->kind == PieceKind::String || after->kind == PieceKind::Number);
    }

    // A generator method's "*": its name comes, a key.
    Q_NEVER_INLINE void generatorKey()
    {
        generatorStar = false;
        accessorKey = namesKey(raw.peek());
    }

    // Right after "{" or "," of an object literal (opened by the code read
    // now, not one around the function whose statements these are).
    Q_ALWAYS_INLINE bool keyPosition() const
    {
        return brackets.size() > frames.back().base && brackets.back().object
               && (isPunct(*last, u"{") || isPunct(*last, u","));
    }

    // A held string goes out after all, as if read now.
    void release()
    {
        holding = false;
        frames[frames.size() - 2].prologue = false;  // a string that goes on: no directive
        const Raw *now = last;
        last = &beforeHeld;
        expression(held, frames.back());
        last = now;
    }

    Q_ALWAYS_INLINE void expression(const Raw &r, const Frame &f)
    {
        switch (r.kind) {
        case PieceKind::Punct: {
            const uint64_t p = r.code;
            if (p == code(u"(") || p == code(u"[")) {
                putRaw(r);
                if (p == code(u"(") && accessor) {
                    // A getter's or setter's parameters.
                    accessor = false;
                    const int function = newFunctionScope();
                    push(FrameKind::Parameters, parameterScope(function, r));
                    frames.back().function = function;
                    frames.back().tokens = 1;
                    frames.back().base = brackets.size();
                    brackets.push_back(Open{u'('});
                    return;
                }
                if (p == code(u"(") && r.bracket == Bracket::Parameters && functionScope >= 0) {
                    const int function = functionScope;
                    functionScope = -1;
                    push(FrameKind::Parameters, parameterScope(function, r));
                    frames.back().function = function;
                    frames.back().tokens = 1;
                    frames.back().base = brackets.size();
                    brackets.push_back(Open{u'('});
                    return;
                }
                brackets.push_back(Open{r.text[0]});
                return;
            }
            if (p == code(u"{")) {
                if (r.bracket == Bracket::Body || r.bracket == Bracket::ExpressionBody) {
                    const int function = bodyScope >= 0 ? bodyScope : newFunctionScope();
                    bodyScope = -1;
                    putRaw(r);
                    push(FrameKind::List, function);
                    frames.back().prologue = true;
                    return;
                }
                if (r.bracket != Bracket::Object) {
                    isBroken = true;  // arrows and classes: none of ours
                    return;
                }
                putRaw(r);
                brackets.push_back(Open{u'{', true});
                return;
            }
            if (p == code(u")") || p == code(u"]") || p == code(u"}")) {
                const QChar opener = p == code(u")") ? u'(' : p == code(u"]") ? u'[' : u'{';
                if (brackets.size() <= f.base || brackets.back().bracket != opener) {
                    isBroken = true;
                    return;
                }
                brackets.pop_back();
                putRaw(r);
                return;
            }
            if (p == code(u",") && !brackets.empty() && (brackets.back().object || brackets.back().bracket == u'[')) {
                // A comma after the last member: an object's, or an array's
                // after an element (after a hole it makes the array longer).
                const Raw *after = raw.peek();
                const bool object = brackets.back().object;
                if (after && isPunct(*after, object ? u"}" : u"]")
                    && (object || !(isPunct(*last, u",") || isPunct(*last, u"["))))
                    return;
            }
            if (p == code(u"*") && (generatorStar || keyPosition()))
                generatorKey();
            putRaw(r);
            return;
        }
        case PieceKind::Keyword:
            if (keyPosition() || accessorKey) {
                // A keyword names a key as any name does.
                const Raw *after = raw.peek();
                if (accessorKey || (after && isPunct(*after, u":"))) {
                    accessorKey = false;
                    put(PieceKind::Name, 0, r.text, Role::Key);
                    return;
                }
            }
            if (r.code == code(u"function")) {
                // A function expression's name is a scope of its own between
                // the function and the code around it: a "var" of the same
                // name in the body hides it.
                const Raw *after = raw.peek();
                functionName = after && after->kind == PieceKind::Name ? scopes.newScope(scope()) : -1;
                functionScope = functionName >= 0 ? scopes.newFunctionScope(functionName) : newFunctionScope();
                if (functionName >= 0)
                    scopes.owners[size_t(functionName)] = functionScope;
            }
            putRaw(r);
            return;
        case PieceKind::Name: {
            int inScope = 0;
            uint8_t flags = 0;
            const Role role = nameRole(r, f, inScope, flags);
            putName(r, role, inScope, flags);
            if (role == Role::Reference && r.text.size() == 4 && r.text == u"eval")
                scopes.keepNames(inScope);  // a direct call reads names as written
            return;
        }
        case PieceKind::String:
        case PieceKind::Number:
            if (keyPosition() || accessorKey) {
                const Raw *after = raw.peek();
                if (accessorKey || (after && isPunct(*after, u":"))) {
                    accessorKey = false;
                    putRaw(r, Role::Key);
                    return;
                }
            }
            putRaw(r);
            return;
        default:
            putRaw(r);
            return;
        }
    }

    static constexpr size_t kReadAhead = 16;
    static inline const Raw kNoRaw{};

    RawReader raw;
    std::vector<Frame> frames;
    std::vector<Open> brackets;
    PieceQueue queue;
    // The token read before the current one: the raw reader keeps it.
    const Raw *last = &kNoRaw;
    bool ended = false;
    bool isBroken = false;
    int functionScope = -1;  // after "function": the scope of its parameters and body
    int functionName = -1;   // a function expression's name declares it in this scope
    int bodyScope = -1;      // after a function expression's parameters: its body's scope
    bool accessor = false;       // after "get" or "set" in an object literal: parameters come
    bool accessorKey = false;    // the next name, keyword, string or number is a key
    bool generatorStar = false;  // after "async" in an object literal: a method's "*" comes
    Raw held;        // a string that starts a statement, and the token before it
    Raw beforeHeld;
    bool holding = false;
    bool droppedStrings = false;
    std::vector<Pending> pending;  // the names read in blocks that have no scope yet
    qsizetype scanBudget;          // how many of them may still be compared with declarations, and scopes moved into blocks
    bool unsure = false;           // a block declared a name read in it before: not compared
};

// JavaScript's value of a string literal (quotes included, or an
// unterminated one), into out.
void cook(QStringView literal, QString &out)
{
    out.clear();
    const QChar quote = literal[0];
    QStringView s = literal.mid(1);
    if (!s.isEmpty() && s.back() == quote && literal.size() >= 2)
        s.chop(1);
    const qsizetype n = s.size();
    const auto hexValue = [&](qsizetype from, qsizetype count, char32_t &value) {
        if (from + count > n)
            return false;
        value = 0;
        for (qsizetype k = from; k < from + count; ++k) {
            if (!isHexDigit(s[k]))
                return false;
            value = value * 16 + char32_t(QStringView(u"0123456789abcdef").indexOf(s[k].toLower()));
        }
        return true;
    };
    const auto append = [&](char32_t c) {
        if (c < 0x10000)
            out.append(QChar(char16_t(c)));
        else
            out.append(QChar::fromUcs4(c));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c != u'\\' || i + 1 == n) {
            out.append(c);
            continue;
        }
        const QChar e = s[++i];
        char32_t value = 0;
        switch (e.unicode()) {
        case u'n': out.append(u'\n'); break;
        case u't': out.append(u'\t'); break;
        case u'r': out.append(u'\r'); break;
        case u'b': out.append(u'\b'); break;
        case u'f': out.append(u'\f'); break;
        case u'v': out.append(u'\v'); break;
        case u'\r':
            if (i + 1 < n && s[i + 1] == u'\n')
                ++i;
            break;
        case u'\n':
        case 0x2028:
        case 0x2029:
            break;  // a line continued
        case u'x':
            if (hexValue(i + 1, 2, value)) {
                append(value);
                i += 2;
            } else {
                out.append(e);
            }
            break;
        case u'u':
            if (i + 1 < n && s[i + 1] == u'{') {
                const qsizetype close = s.indexOf(u'}', i + 2);
                if (close > i + 2 && close - i - 2 <= 6 && hexValue(i + 2, close - i - 2, value) && value <= 0x10FFFF) {
                    append(value);
                    i = close;
                    break;
                }
            } else if (hexValue(i + 1, 4, value)) {
                append(value);
                i += 4;
                break;
            }
            out.append(e);
            break;
        default:
            if (e >= u'0' && e <= u'7') {
                // A legacy octal escape: up to three digits, a value below 256.
                value = char32_t(e.unicode() - u'0');
                const qsizetype most = e <= u'3' ? 3 : 2;
                qsizetype k = 1;
                while (k < most && i + 1 < n && s[i + 1] >= u'0' && s[i + 1] <= u'7') {
                    value = value * 8 + char32_t(s[++i].unicode() - u'0');
                    ++k;
                }
                append(value);
            } else {
                out.append(e);
            }
            break;
        }
    }
}

// A numeric literal's value; nothing for a BigInt or what cannot be read.
std::optional<double> numberValue(QStringView w)
{
    std::string digits;
    digits.reserve(size_t(w.size()) + 1);
    for (const QChar c : w)
        if (c != u'_')
            digits.push_back(char(c.unicode() < 0x80 ? c.unicode() : '?'));
    if (digits.empty() || digits.back() == 'n')
        return std::nullopt;
    int base = 10;
    size_t from = 0;
    if (digits.size() > 2 && digits[0] == '0' && std::string("xXoObB").find(digits[1]) != std::string::npos) {
        base = digits[1] == 'x' || digits[1] == 'X' ? 16 : digits[1] == 'o' || digits[1] == 'O' ? 8 : 2;
        from = 2;
    } else if (digits.size() > 1 && digits[0] == '0' && digits.find_first_not_of("01234567") == std::string::npos) {
        base = 8;  // a legacy octal literal
        from = 1;
    }
    if (base != 10) {
        long double value = 0;
        for (size_t k = from; k < digits.size(); ++k) {
            const int d = std::isdigit(static_cast<unsigned char>(digits[k])) ? digits[k] - '0'
                                                                               : (digits[k] | 0x20) - 'a' + 10;
            if (d < 0 || d >= base)
                return std::nullopt;
            value = value * base + d;
        }
        return double(value);
    }
    // "5." and ".5" and "5.e3" are JavaScript's, not the C library's.
    if (digits.front() == '.')
        digits.insert(digits.begin(), '0');
    const size_t dot = digits.find('.');
    if (dot != std::string::npos && (dot + 1 == digits.size() || !std::isdigit(static_cast<unsigned char>(digits[dot + 1]))))
        digits.erase(dot, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Beyond a double: infinity, or zero.
        const size_t e = digits.find_first_of("eE");
        return e != std::string::npos && digits[e + 1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

class Comparison
{
public:
    Comparison(QStringView script, QStringView shrunk, bool readShapes)
        : s(script, readShapes), o(shrunk, readShapes), names(script, shrunk)
    {
    }

    bool strings() { return s.strings() || o.strings(); }
    std::optional<ScriptShape> scriptShape() { return s.finishShape(); }
    std::optional<ScriptShape> shrunkShape() { return o.finishShape(); }

    bool run()
    {
        for (;;) {
            const Piece &a = s.peek(0);
            const Piece &b = o.peek(0);
            if (a.kind == PieceKind::End || b.kind == PieceKind::End) {
                if (a.kind != b.kind)
                    return false;
                break;
            }
            if (!same(a, b))
                return false;
        }
        return !s.broken() && !o.broken() && s.scopes.parents == o.scopes.parents
               && s.scopes.parameterScopes == o.scopes.parameterScopes && names.consistent(s.scopes)
               && names.scopesHold(s.scopes);
    }

private:
    void take(size_t fromScript, size_t fromShrunk)
    {
        previous = s.peek(fromScript - 1);
        s.pop(fromScript);
        o.pop(fromShrunk);
    }

    // Whether the pieces a and b (the next of each) stand for the same;
    // takes what they stand for.
    bool same(const Piece &a, const Piece &b)
    {
        if (a.kind == PieceKind::Name && b.kind == PieceKind::Name && a.role == b.role
            && (a.role == Role::Reference || a.role == Role::Declaration)) {
            if (a.scope != b.scope || a.flags != b.flags)
                return false;
            if ((a.flags & kShorthand) && a.text != b.text)
                return false;  // the name is the key too
            if (a.role == Role::Declaration) {
                if (!declare(a, b))
                    return false;
            } else {
                names.refer(a.scope, a.text, b.text);
            }
            take(1, 1);
            return true;
        }
        if (a.role == Role::Key && b.role == Role::Key) {
            if (!sameKey(a, b))
                return false;
            take(1, 1);
            return true;
        }
        // a["b"] written a.b.
        if (a.kind == PieceKind::Punct && a.code == code(u"[") && a.afterOperand && b.kind == PieceKind::Punct
            && b.code == code(u".")) {
            const Piece ac = a;  // a and b go with the pieces read ahead
            const Piece bc = b;
            const Piece key = s.peek(1);
            const Piece close = s.peek(2);
            const Piece name = o.peek(1);
            if (key.kind == PieceKind::String && close.kind == PieceKind::Punct && close.code == code(u"]")
                && name.kind == PieceKind::Name && name.role == Role::Property) {
                cook(key.text, left);
                if (left == name.text) {
                    take(3, 2);
                    return true;
                }
            }
            return sameText(ac, bc);
        }
        return sameText(a, b);
    }

    // A declaration of a in the script, b in the shrunk text.
    bool declare(const Piece &a, const Piece &b)
    {
        if (a.flags & kVarName) {
            // A variable of its function; where it stands, its name may be
            // another's (a catch clause's parameter), which its value goes to.
            const int function = s.scopes.owners[size_t(a.scope)];
            if (!names.declare(function, a.text, b.text))
                return false;
            if (function != a.scope)
                names.refer(a.scope, a.text, b.text);
            return true;
        }
        if (!names.declare(a.scope, a.text, b.text))
            return false;
        if ((a.flags & kBlockFunction) && !(s.scopes.scopeFlags[size_t(a.scope)] & kStrict)) {
            // In sloppy code a block's function is its function's variable too.
            if (!names.declare(s.scopes.owners[size_t(a.scope)], a.text, b.text))
                return false;
            names.blockFunction(a.scope, a.text, b.text);
        }
        return true;
    }

    // The rest of same: the same text, or the same value.
    bool sameText(const Piece &a, const Piece &b)
    {
        if (a.kind == b.kind && a.role == b.role && a.kind != PieceKind::String && a.kind != PieceKind::Number) {
            // Punctuators, keywords and markers by their codes, the rest by
            // their text.
            if (a.kind == PieceKind::Punct || a.kind == PieceKind::Keyword || a.kind == PieceKind::Marker
                    ? a.code != b.code
                    : a.text != b.text)
                return false;
            take(1, 1);
            return true;
        }
        if (a.kind == PieceKind::Number && b.kind == PieceKind::Number && a.role == b.role) {
            if (a.text != b.text) {
                const std::optional<double> x = numberValue(a.text);
                if (!x || x != numberValue(b.text))
                    return false;
            }
            take(1, 1);
            return true;
        }
        if (a.kind == PieceKind::String && b.kind == PieceKind::String && a.role == b.role)
            return sameString(a, b);
        return false;
    }

    bool sameKey(const Piece &a, const Piece &b)
    {
        if (a.kind == PieceKind::Number || b.kind == PieceKind::Number) {
            if (a.kind != b.kind)
                return false;
            const std::optional<double> x = numberValue(a.text);
            return a.text == b.text || (x && x == numberValue(b.text));
        }
        return valueOf(a, left) == valueOf(b, right);
    }

    // The characters a name, or a string literal, stands for (in out when
    // they must be worked out).
    static QStringView valueOf(const Piece &p, QString &out)
    {
        if (p.kind != PieceKind::String)
            return p.text;
        const QStringView inner = p.text.mid(1, p.text.size() - (p.text.size() >= 2 && p.text.back() == p.text.front() ? 2 : 1));
        if (!inner.contains(u'\\'))
            return inner;
        cook(p.text, out);
        return out;
    }

    // The same string, or strings joined by "+" in the script that the
    // shrunk one writes as one, where that cannot change what the "+" does.
    bool sameString(const Piece &a, const Piece &b)
    {
        const bool sameQuotes = a.text.size() >= 2 && b.text.size() >= 2 && a.text.front() == a.text.back()
                                && b.text.front() == b.text.back();
        if (sameQuotes && a.text.mid(1, a.text.size() - 2) == b.text.mid(1, b.text.size() - 2)) {
            take(1, 1);
            return true;
        }
        if (valueOf(a, left) == valueOf(b, right)) {
            take(1, 1);
            return true;
        }
        cook(a.text, left);
        cook(b.text, right);
        size_t k = 0;
        while (left.size() < right.size() && right.startsWith(left)) {
            const Piece plus = s.peek(k + 1);
            const Piece next = s.peek(k + 2);
            if (!(plus.kind == PieceKind::Punct && plus.code == code(u"+") && next.kind == PieceKind::String))
                break;
            cook(next.text, scratch);
            left += scratch;
            k += 2;
        }
        if (k == 0 || left != right || !joinsBefore(previous) || !joinsAfter(s.peek(k + 1)))
            return false;
        take(k + 1, 1);
        return true;
    }

    // Whether "x" + "y" binds as a whole after p: an operator of lower
    // precedence than "+", a binary "+" (left to right), or the start of an
    // expression.
    static bool joinsBefore(const Piece &p)
    {
        if (p.kind == PieceKind::End)
            return true;
        if (p.kind == PieceKind::Keyword)
            return p.code == code(u"return") || p.code == code(u"case") || p.code == code(u"in") || p.code == code(u"throw");
        if (p.kind != PieceKind::Punct)
            return false;
        if (p.code == code(u"+"))
            return p.afterOperand;
        static constexpr uint64_t lower[] = {
            code(u"("), code(u"["), code(u"{"), code(u"}"), code(u","), code(u";"), code(u":"), code(u"?"),
            code(u"="), code(u"+="), code(u"-="), code(u"*="), code(u"/="), code(u"%="), code(u"**="),
            code(u"<<="), code(u">>="), code(u">>>="), code(u"&="), code(u"|="), code(u"^="), code(u"&&="),
            code(u"||="), code(u"?\?="), code(u"&&"), code(u"||"), code(u"??"), code(u"=="), code(u"!="),
            code(u"==="), code(u"!=="), code(u"<"), code(u">"), code(u"<="), code(u">="), code(u"<<"), code(u">>"),
            code(u">>>"), code(u"&"), code(u"|"), code(u"^")};
        return std::find(std::begin(lower), std::end(lower), p.code) != std::end(lower);
    }

    // Whether what follows the last string takes the joined string whole:
    // not a member access, a call, nor an operator above "+".
    static bool joinsAfter(const Piece &p)
    {
        if (p.kind == PieceKind::End)
            return true;
        if (p.kind == PieceKind::Keyword)
            return p.code == code(u"in") || p.code == code(u"instanceof");
        if (p.kind != PieceKind::Punct)
            return false;
        static constexpr uint64_t higher[] = {code(u"*"), code(u"/"), code(u"%"), code(u"**"), code(u"."),
                                               code(u"?."), code(u"["), code(u"("), code(u"++"), code(u"--")};
        return std::find(std::begin(higher), std::end(higher), p.code) == std::end(higher);
    }

    Reader s;
    Reader o;
    Names names;
    Piece previous;  // the script's last piece taken
    QString left;
    QString right;
    QString scratch;
};

}  // namespace

bool IsSameScript(const QString &script, const QString &shrunk, bool *strings, ScriptShape *scriptShape,
                  ScriptShape *shrunkShape)
{
    // Names are kept by their places in the texts, in 32 bits: a larger text
    // is not compared (its script gets the built-in passes).
    constexpr qsizetype most = std::numeric_limits<uint32_t>::max();
    if (script.size() > most || shrunk.size() > most)
        return false;
    try {
        Comparison comparison(script, shrunk, scriptShape && shrunkShape);
        const bool same = comparison.run();
        if (strings)
            *strings = comparison.strings();
        if (same && scriptShape && shrunkShape) {
            // Both were read to their ends.
            *scriptShape = *comparison.scriptShape();
            *shrunkShape = *comparison.shrunkShape();
        }
        return same;
    } catch (const NestingTooDeep &) {
        return false;
    }
}

}  // namespace mConditions
