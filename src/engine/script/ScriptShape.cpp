#include "engine/script/ScriptShape.h"

#include "core/StringFunctions.h"

#include <algorithm>

namespace mConditions {

namespace {

using namespace ScriptLexing;

// Places of a prologue that are no function's: a plain block (or an object
// literal), and a block that could not be told apart from a function body.
constexpr int kBlock = -2;
constexpr int kUnknown = -1;

}  // namespace

ScriptShape ScriptShape::of(QStringView text)
{
    ScriptLexer lexer(text, ScriptLanguage::JavaScript);
    Reader reader(text, lexer);
    Token tok{Kind::Space, 0, 0};
    bool lineEnd = false;  // in the space and comments since the last token
    while (lexer.nextJavaScriptToken(tok)) {
        if (!ScriptLexer::isQuiet(tok.kind)) {
            reader.feed(tok, lineEnd);
            lineEnd = false;
        } else if (!lineEnd && tok.kind != Kind::LineComment) {
            lineEnd = hasLineEnd(textOf(text, tok), ScriptLanguage::JavaScript);
        }
    }
    return reader.finish();
}

ScriptShape ScriptShape::Reader::finish()
{
    if (holding) {
        holding = false;
        stringStatement(held);  // alone: nothing follows it
    }
    if (!open.empty())
        shape.readable = false;
    return std::move(shape);
}

bool ScriptShape::Reader::alone(const Token &next, bool lineEnd) const
{
    const QChar after = next.kind == Kind::Punct ? t[next.start] : QChar();
    return after == u';' || after == u'}' || (lineEnd && !goesOn(next));
}

// Whether an expression statement goes on with the token after a line end,
// by the rules of automatic semicolons: with a binary operator, a member
// access, a call, a tagged template, "in" or "instanceof". A "!" there is a
// new statement's unary operator unless it is "!=" or "!=="; "++" and "--"
// never follow their operand across a line end, so they start the next
// statement too, and so does a number written with a leading dot (".5" is no
// member access).
bool ScriptShape::Reader::goesOn(const Token &next) const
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
    return StringFunctions::IsOneOf(c, u"([*/%,?:=<>&|^");
}

// A string alone in its statement at the start of a block (or the script).
void ScriptShape::Reader::stringStatement(const Token &tok)
{
    shape.strings = true;
    if (place == kUnknown)
        shape.readable = false;
    if (place >= 0) {
        const qsizetype length = tok.end - tok.start;
        const bool closed = length >= 2 && t[tok.end - 1] == t[tok.start];
        shape.directives.push_back(
            Directive{place, t.mid(tok.start + 1, closed ? length - 2 : length - 1), textOf(t, tok)});
    }
}

// Brackets: pairs them, counts a parameter list's commas, and for "{" tells
// which prologue it opens (place). True when tok opens a block.
bool ScriptShape::Reader::bracket(const Token &tok)
{
    const QChar c = t[tok.start];
    if (c == u'(' || c == u'[') {
        const int function = enclosing();
        Group &g = open.emplace_back();
        g.bracket = c;
        g.function = function;
        if (c == u'(') {  // only a parameter list asks what stands before it
            g.at = tok.start;
            for (int k = 0; k < 3; ++k)
                g.before[k] = recent(k);
        }
    } else if (c == u')' || c == u']') {
        if (open.empty() || open.back().bracket != (c == u')' ? u'(' : u'[')) {
            shape.readable = false;
            return false;
        }
        if (c == u')') {
            closed = open.back();
            closed.content = !(isPunct(recent(0), u'(') && recent(0).start == closed.at);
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
            place = int(shape.functions.size()) + 1;
            shape.functions.push_back(f);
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

// Whether the "{" after recent opens a function's body (0, and f is filled
// in), a plain block or object (kBlock), or something not known.
int ScriptShape::Reader::functionBody(Function &f) const
{
    const auto parameters = [&](const Group &g) { return g.content ? g.commas + 1 : 0; };
    const Token &p = recent(0);
    // "=>": an arrow, after its one parameter or its parameter list.
    if (isPunct(p, u'>') && isPunct(recent(1), u'=') && recent(1).end == p.start) {
        f.form = Form::Arrow;
        if (isPunct(recent(2), u')') && closedAt == recent(2).start)
            f.parameters = parameters(closed);
        else if (recent(2).kind == Kind::Word)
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

}  // namespace mConditions
