#include "engine/ScriptDirectives.h"

#include "core/StringFunctions.h"
#include "engine/ScriptLexer.h"

#include <algorithm>
#include <vector>

namespace mConditions {

namespace {

using namespace ScriptLexing;
using StringFunctions::IsOneOf;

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

}  // namespace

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

}  // namespace mConditions
