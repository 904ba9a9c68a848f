#pragma once

// The shape of a script as the repair of its directives reads it: its
// functions, its directives, and whether a string statement opens any block.
// It is read token by token (the tokens that are not space or comments), from
// a lexer of its own or along another reading of the same text: the check of
// the compressor's output reads both texts anyway, and the repair then needs
// no reading of its own.

#include "engine/script/ScriptLexer.h"

#include <cstdint>
#include <vector>

namespace mConditions {

struct ScriptShape
{
    // How a function is written: "function" with a parameter list (a name or
    // a generator's "*" between them or not), a method (a name and a
    // parameter list, in an object literal or a class), or an arrow.
    enum class Form : uint8_t { Keyword, Method, Arrow };

    // A function with a body in braces. The compressor renames parameters
    // and local functions, drops braces around blocks and adds them around
    // single statements, but it keeps every function, in order, nested as it
    // was, with its form and its number of parameters: that is what tells a
    // function of the output for the same function of the script.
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
    // prologue of the script (place 0) or of the body of function k (place
    // k+1). A string statement that opens any other block is no directive.
    struct Directive
    {
        int place;
        QStringView text;   // between the quotes
        QStringView token;  // the string as written, quotes included
        bool operator==(const Directive &o) const { return place == o.place && text == o.text; }
    };

    std::vector<Function> functions;    // in the order of their bodies
    std::vector<Directive> directives;  // in text order, so by place
    qsizetype first = 0;                // where the script's first statement begins
    // A string statement opens the script or some block: it may be a
    // directive. Without one anywhere there are no directives at all.
    bool strings = false;
    // The brackets pair up, and no string statement opens a block that may
    // or may not be a function's body. Otherwise nothing above is sure.
    bool readable = true;

    // The shape of a JavaScript text, read by a lexer of its own.
    static ScriptShape of(QStringView text);

    class Reader;
};

// Reads a shape from the tokens of text, front to back.
class ScriptShape::Reader
{
public:
    // lexer: the lexer of text whose tokens are fed, front to back; the
    // tokens before the current one are read back from it.
    Reader(QStringView text, const ScriptLexing::ScriptLexer &lexer) : t(text), lexer(lexer)
    {
        shape.first = text.size();
    }

    // The next token that is not space or a comment, the last one the lexer
    // read; lineEnd: a line end stands in the space and comments before it.
    void feed(const ScriptLexing::Token &tok, bool lineEnd)
    {
        if (!started) {
            started = true;
            shape.first = tok.start;
        } else if (holding) {
            holding = false;
            if (!alone(tok, lineEnd)) {
                prologue = false;
            } else {
                stringStatement(held);
                if (tok.kind == ScriptLexing::Kind::Punct && t[tok.start] == u';')
                    return;  // the directive's own ";"
            }
        }
        bool opensPrologue = false;
        if (tok.kind == ScriptLexing::Kind::Punct) {
            const char16_t c = t[tok.start].unicode();
            if (c < 0x80 && kBrackets[c])
                opensPrologue = bracket(tok);
        }
        if (opensPrologue) {
            prologue = true;
        } else if (!prologue || !isString(tok)) {
            prologue = false;
        } else {
            // A string that opens a block: a directive when it stands alone
            // in its statement, which the token after it tells.
            holding = true;
            held = tok;
        }
    }

    // The shape, once every token was fed.
    ScriptShape finish();

private:
    using Token = ScriptLexing::Token;

    // The punctuators the shape follows: brackets, and "," of a parameter
    // list.
    static constexpr auto kBrackets = ScriptLexing::asciiSet(u"()[]{},");

    // An open bracket, with, for "(", what a parameter list needs: the
    // commas at its own level, whether it holds anything (told when it
    // closes), and the three tokens before it.
    struct Group
    {
        QChar bracket;
        int function;  // the function whose code this is, -1 for the script's
        int commas = 0;
        bool content = false;
        qsizetype at = -1;  // where the bracket stands
        Token before[3] = {};
    };

    bool isPunct(const Token &tok, char16_t c) const { return tok.kind == ScriptLexing::Kind::Punct && t[tok.start] == c; }
    bool isWord(const Token &tok, const char16_t *w) const
    {
        return tok.kind == ScriptLexing::Kind::Word && ScriptLexing::textOf(t, tok) == QStringView(w);
    }
    bool isString(const Token &tok) const
    {
        return tok.kind == ScriptLexing::Kind::Literal && (t[tok.start] == u'"' || t[tok.start] == u'\'');
    }

    // Whether the string held is alone in its statement: followed by ";",
    // "}", or a line end before the next statement (not before what goes on
    // with the string).
    bool alone(const Token &next, bool lineEnd) const;
    bool goesOn(const Token &next) const;
    void stringStatement(const Token &tok);

    // The k-th significant token before the current one (0: the latest).
    Token recent(int k) const { return lexer.recentToken(k + 1); }

    int enclosing() const { return open.empty() ? -1 : open.back().function; }
    bool bracket(const Token &tok);
    int functionBody(Function &f) const;

    QStringView t;
    ScriptShape shape;
    std::vector<Group> open;
    Group closed{u'(', -1};    // the last "(...)" closed
    qsizetype closedAt = -1;   // where its ")" stands
    const ScriptLexing::ScriptLexer &lexer;
    int place = 0;             // the prologue a string statement there would be in
    bool prologue = true;      // the next statement may be a directive
    bool started = false;
    bool holding = false;      // held is a string that opens a block
    Token held{ScriptLexing::Kind::Space, 0, 0};
};

}  // namespace mConditions
