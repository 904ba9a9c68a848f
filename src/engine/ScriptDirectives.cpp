#include "engine/ScriptDirectives.h"

#include "core/StringFunctions.h"
#include "engine/ScriptLexer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mConditions {

namespace {

using namespace ScriptLexing;
using StringFunctions::IsOneOf;

// The tokens of a script that are not space or comments, one by one, each
// with whether a line end (of any of JavaScript's kinds) stands in the space
// and comments after it (a comment may come before the line end: "'use
// strict' // note").
class SignificantTokens
{
public:
    explicit SignificantTokens(QStringView text) : t(text), lexer(text, ScriptLanguage::JavaScript)
    {
        bool lineEnd = false;
        hasPending = skipQuiet(lineEnd);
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
            lineEndAfter = hasLineEnd(textOf(t, after), ScriptLanguage::JavaScript);
            hasPending = skipQuiet(lineEndAfter);
        } else {
            pending = after;
        }
        return true;
    }

private:
    // Moves to the next significant token; lineEnd: whether the text passed
    // over holds a line end (or did already).
    bool skipQuiet(bool &lineEnd)
    {
        while (lexer.nextToken(pending)) {
            if (!ScriptLexer::isQuiet(pending.kind))
                return true;
            lineEnd = lineEnd || hasLineEnd(textOf(t, pending), ScriptLanguage::JavaScript);
        }
        return false;
    }

    QStringView t;
    ScriptLexer lexer;
    Token pending{Kind::Space, 0, 0};
    bool hasPending = false;
};

// How a function is written: "function" with a parameter list (a name or a
// generator's "*" between them or not), a method (a name and a parameter
// list, in an object literal or a class), or an arrow.
enum class Form : uint8_t { Keyword, Method, Arrow };

// A function with a body in braces. The compressor renames parameters and
// local functions, drops braces around blocks and adds them around single
// statements, but it keeps every function, in order, nested as it was, with
// its form and its number of parameters: that is what tells a function of the
// output for the same function of the script.
struct Function
{
    qsizetype body;  // just after the "{" that opens its body
    int parent;      // the index of the function it stands in, -1 for none
    Form form;
    bool named;
    int parameters;  // -1 when they are not a plain list
    bool sameAs(const Function &o) const
    {
        return parent == o.parent && form == o.form && named == o.named && parameters == o.parameters;
    }
};

// A directive ("use strict" and the like): a string statement in the
// prologue of the script (place 0) or of the body of function k (place k+1).
// A string statement that opens any other block is no directive.
struct Directive
{
    int place;
    QStringView text;   // between the quotes
    QStringView token;  // the string as written, quotes included
    bool operator==(const Directive &o) const { return place == o.place && text == o.text; }
};

struct Shape
{
    std::vector<Function> functions;    // in the order of their bodies
    std::vector<Directive> directives;  // in text order, so by place
    qsizetype first = 0;                // where the script's first statement begins
    // A string statement opens the script or some block: it may be a
    // directive. Without one anywhere there are no directives at all.
    bool strings = false;
    // The brackets pair up, and no string statement opens a block that may
    // or may not be a function's body. Otherwise nothing above is sure.
    bool readable = true;
};

bool sameFunctions(const Shape &a, const Shape &b)
{
    return a.functions.size() == b.functions.size()
           && std::equal(a.functions.begin(), a.functions.end(), b.functions.begin(),
                         [](const Function &x, const Function &y) { return x.sameAs(y); });
}

// Places of a prologue that are no function's: a plain block (or an object
// literal), and a block that could not be told apart from a function body.
constexpr int kBlock = -2;
constexpr int kUnknown = -1;

class ShapeReader
{
public:
    explicit ShapeReader(QStringView text) : t(text) {}

    Shape read()
    {
        Shape shape;
        shape.first = t.size();
        SignificantTokens tokens(t);
        Token tok{Kind::Space, 0, 0};
        Token next{Kind::Space, 0, 0};
        bool lineEnd = false;
        bool nextLineEnd = false;
        bool has = tokens.next(tok, lineEnd);
        if (has)
            shape.first = tok.start;
        bool prologue = true;  // the next statement may be a directive
        int place = 0;
        while (has) {
            bool hasNext = tokens.next(next, nextLineEnd);
            if (!open.empty() && open.back().bracket == u'(' && !isPunct(tok, u')'))
                open.back().content = true;
            bool opensPrologue = false;
            if (tok.kind == Kind::Punct)
                opensPrologue = bracket(tok, shape, place);
            if (opensPrologue) {
                prologue = true;
            } else if (!prologue || !isString(tok)) {
                prologue = false;
            } else {
                // A string alone in its statement: followed by ";", "}", the
                // end, or a line end before the next statement (not before
                // what goes on with the string).
                const QChar after = hasNext && next.kind == Kind::Punct ? t[next.start] : QChar();
                const bool alone = !hasNext || after == u';' || after == u'}' || (lineEnd && !goesOn(next));
                if (!alone) {
                    prologue = false;
                } else {
                    shape.strings = true;
                    if (place == kUnknown)
                        shape.readable = false;
                    if (place >= 0) {
                        const qsizetype length = tok.end - tok.start;
                        const bool closed = length >= 2 && t[tok.end - 1] == t[tok.start];
                        shape.directives.push_back(
                            Directive{place, t.mid(tok.start + 1, closed ? length - 2 : length - 1), textOf(t, tok)});
                    }
                    if (after == u';') {  // the directive's own semicolon
                        remember(tok);
                        tok = next;
                        hasNext = tokens.next(next, nextLineEnd);
                    }
                }
            }
            remember(tok);
            tok = next;
            lineEnd = nextLineEnd;
            has = hasNext;
        }
        if (!open.empty())
            shape.readable = false;
        shape.functions = std::move(functions);
        return shape;
    }

private:
    // An open bracket, with, for "(", what a parameter list needs: the
    // commas at its own level, whether it holds anything, and the three
    // tokens before it.
    struct Group
    {
        QChar bracket;
        int function;  // the function whose code this is, -1 for the script's
        int commas = 0;
        bool content = false;
        Token before[3] = {};
    };

    bool isPunct(const Token &tok, char16_t c) const { return tok.kind == Kind::Punct && t[tok.start] == c; }
    bool isWord(const Token &tok, const char16_t *w) const
    {
        return tok.kind == Kind::Word && textOf(t, tok) == QStringView(w);
    }
    bool isString(const Token &tok) const
    {
        return tok.kind == Kind::Literal && (t[tok.start] == u'"' || t[tok.start] == u'\'');
    }

    // Whether an expression statement goes on with the token after a line
    // end, by the rules of automatic semicolons: with a binary operator, a
    // member access, a call, a tagged template, "in" or "instanceof". A "!"
    // there is a new statement's unary operator unless it is "!=" or "!==";
    // "++" and "--" never follow their operand across a line end, so they
    // start the next statement too, and so does a number written with a
    // leading dot (".5" is no member access).
    bool goesOn(const Token &next) const
    {
        const QChar c = t[next.start];
        if (next.kind == Kind::Word)
            return isWord(next, u"in") || isWord(next, u"instanceof");
        if (next.kind == Kind::Literal)
            return c == u'`';
        if (next.kind != Kind::Punct)
            return false;
        const QChar following = next.end < t.size() ? t[next.end] : QChar();
        if (c == u'!')
            return following == u'=';
        if (c == u'+' || c == u'-')
            return following != c;
        if (c == u'.')
            return !(following >= u'0' && following <= u'9');
        return IsOneOf(c, u"([*/%,?:=<>&|^");
    }

    void remember(const Token &tok)
    {
        recent[2] = recent[1];
        recent[1] = recent[0];
        recent[0] = tok;
    }

    int enclosing() const { return open.empty() ? -1 : open.back().function; }

    // Brackets: pairs them, counts a parameter list's commas, and for "{"
    // tells which prologue it opens (place). True when tok opens a block.
    bool bracket(const Token &tok, Shape &shape, int &place)
    {
        const QChar c = t[tok.start];
        if (c == u'(' || c == u'[') {
            Group g{c, enclosing()};
            std::copy(std::begin(recent), std::end(recent), std::begin(g.before));
            open.push_back(g);
        } else if (c == u')' || c == u']') {
            if (open.empty() || open.back().bracket != (c == u')' ? u'(' : u'[')) {
                shape.readable = false;
                return false;
            }
            if (c == u')') {
                closed = open.back();
                closedAt = tok.start;
            }
            open.pop_back();
        } else if (c == u',') {
            if (!open.empty() && open.back().bracket == u'(')
                ++open.back().commas;
        } else if (c == u'{') {
            Function f{tok.end, enclosing(), Form::Keyword, false, -1};
            place = functionBody(f);
            if (place == 0) {
                place = int(functions.size()) + 1;
                functions.push_back(f);
                open.push_back(Group{c, place - 1});
            } else {
                open.push_back(Group{c, enclosing()});
            }
            return true;
        } else if (c == u'}') {
            if (open.empty() || open.back().bracket != u'{') {
                shape.readable = false;
                return false;
            }
            open.pop_back();
        }
        return false;
    }

    // Whether the "{" after recent opens a function's body (0, and f is
    // filled in), a plain block or object (kBlock), or something not known.
    int functionBody(Function &f) const
    {
        const auto parameters = [&](const Group &g) { return g.content ? g.commas + 1 : 0; };
        const Token &p = recent[0];
        // "=>": an arrow, after its one parameter or its parameter list.
        if (isPunct(p, u'>') && isPunct(recent[1], u'=') && recent[1].end == p.start) {
            f.form = Form::Arrow;
            if (isPunct(recent[2], u')') && closedAt == recent[2].start)
                f.parameters = parameters(closed);
            else if (recent[2].kind == Kind::Word)
                f.parameters = 1;
            return 0;
        }
        if (!isPunct(p, u')') || closedAt != p.start)
            return kBlock;
        const Token *b = closed.before;  // b[0] is the token before "("
        f.parameters = parameters(closed);
        if (isWord(b[0], u"function") || (isPunct(b[0], u'*') && isWord(b[1], u"function")))
            return 0;
        if (b[0].kind == Kind::Word) {
            f.named = true;
            if (isWord(b[1], u"function") || (isPunct(b[1], u'*') && isWord(b[2], u"function")))
                return 0;
            static const char16_t *const statements[] = {u"if", u"for", u"while", u"switch", u"catch", u"with"};
            for (const char16_t *s : statements)
                if (isWord(b[0], s))
                    return kBlock;
            if (isWord(b[1], u"for"))  // "for await (...)"
                return kBlock;
            f.form = Form::Method;
            return 0;
        }
        if (isPunct(b[0], u']')) {  // a method with a computed name
            f.form = Form::Method;
            f.named = true;
            return 0;
        }
        return kUnknown;
    }

    QStringView t;
    std::vector<Function> functions;
    std::vector<Group> open;
    Group closed{u'(', -1};    // the last "(...)" closed
    qsizetype closedAt = -1;   // where its ")" stands
    Token recent[3] = {};      // the significant tokens before the current one, latest first
};

Shape shapeOf(QStringView t)
{
    return ShapeReader(t).read();
}

// The compressed script with the directives it dropped put back at the start
// of the same prologues, when that is exact: the functions of both are the
// same, and each prologue the compressor shortened lost its first directives
// only. Nothing when it is not, or when the compressor added a directive (a
// string that followed some other statement would turn into one: a ";"
// dropped before "use strict" makes sloppy code strict).
std::optional<QString> restoreDirectives(const Shape &script, const QString &compressed, const Shape &output)
{
    struct Insertion
    {
        qsizetype at;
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
            return {};  // a prologue the script has no directive in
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
            // The functions are the same (checked by the caller), so the
            // place names one of the output's.
            const qsizetype at = place == 0 ? output.first : output.functions[size_t(place - 1)].body;
            insertions.push_back(Insertion{at, std::move(text)});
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
        result += QStringView(compressed).mid(copied, insertion.at - copied);
        result += insertion.text;
        copied = insertion.at;
    }
    result += QStringView(compressed).mid(copied);
    const Shape check = shapeOf(result);
    if (!check.readable || !sameFunctions(check, script) || check.directives != script.directives)
        return {};
    return result;
}

}  // namespace

std::optional<QString> withScriptDirectives(const QString &script, const QString &compressed)
{
    const auto quoted = [](const QString &t) { return t.contains(u'"') || t.contains(u'\''); };
    if (!quoted(script) && !quoted(compressed))
        return compressed;
    const Shape before = shapeOf(script);
    const Shape after = shapeOf(compressed);
    if (!before.strings && !after.strings)
        return compressed;
    if (!before.readable || !after.readable)
        return {};
    if (before.directives.empty() && after.directives.empty())
        return compressed;
    // A directive is only ever matched to the prologue of the same function.
    if (!sameFunctions(before, after))
        return {};
    if (before.directives == after.directives)
        return compressed;
    return restoreDirectives(before, compressed, after);
}

}  // namespace mConditions
