#include "engine/css/CSSOptimizer.h"

#include "engine/css/ColorShortener.h"
#include "engine/css/CssTokenizer.h"
#include "engine/markup/CharacterReferences.h"
#include "engine/markup/HTMLParse.h"
#include "engine/text/PassOutput.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

// Every CSS pass here works on the tokens a browser reads, so that the inside
// of strings, of url(...), of escapes and of comments is never mistaken for
// syntax, and each pass is one walk over the text.

namespace mConditions {

namespace {

using namespace CssTokenizer;

QStringView textOf(QStringView t, const Token &tok)
{
    return t.mid(tok.start, tok.end - tok.start);
}

bool isOpener(Kind k)
{
    return k == Kind::Function || k == Kind::LeftParen || k == Kind::LeftSquare || k == Kind::LeftBrace;
}

bool isCloser(Kind k)
{
    return k == Kind::RightParen || k == Kind::RightSquare || k == Kind::RightBrace;
}

// The brackets open at a point of the text. A closer ends only the bracket
// that its own kind opened last: inside "(", a "}" is only a token.
class Brackets
{
public:
    // Takes in one token; true when it closed the innermost bracket.
    bool step(Kind k)
    {
        if (isOpener(k)) {
            m_closers.push_back(k == Kind::LeftBrace    ? Kind::RightBrace
                                : k == Kind::LeftSquare ? Kind::RightSquare
                                                        : Kind::RightParen);
            return false;
        }
        if (isCloser(k) && !m_closers.empty() && m_closers.back() == k) {
            m_closers.pop_back();
            return true;
        }
        return false;
    }
    bool isEmpty() const { return m_closers.empty(); }

private:
    std::vector<Kind> m_closers;
};

bool isStatementEnd(Kind k)
{
    return k == Kind::LeftBrace || k == Kind::RightBrace || k == Kind::Semicolon;
}

bool startsWithTwoHyphens(QStringView name)
{
    return name.size() >= 2 && name[0] == u'-' && name[1] == u'-';
}

bool isCustomPropertyName(QStringView t, const Token &tok)
{
    return tok.kind == Kind::Ident && startsWithTwoHyphens(textOf(t, tok));
}

// What a token is part of, as far as the passes must know.
enum class Role : uint8_t {
    Prelude,      // a selector or an at-rule's prelude: a blank there is a combinator
    Declaration,  // a declaration, or a statement that ends like one
    Custom,       // a custom property's value, from its ":" to its end: kept as written
    // A selector inside an at-rule's prelude: the inside of "selector()"
    // ("@supports selector(a: b)", "@import ... supports(selector(...))"), the
    // bracketed lists of "@scope" and the page selector of "@page". A blank
    // beside its ":" counts as in any selector.
    ConditionSelector,
};

// Whether an at-keyword begins an at-rule whose prelude may hold a selector:
// "@supports", "@import", "@when" and "@else" (in "selector()"), "@scope"
// and "@page".
Q_NEVER_INLINE bool mayHoldSelectors(QStringView t, const Token &tok)
{
    const QStringView name = textOf(t, tok).mid(1);
    if (name.isEmpty())
        return false;
    if (name[0] == u'\\')
        return true;  // an escaped name: read where it stands
    switch (name[0].unicode() | 0x20) {
    case u's':
        return NameIs(name, u"supports") || NameIs(name, u"scope");
    case u'i':
        return NameIs(name, u"import");
    case u'p':
        return NameIs(name, u"page");
    case u'w':
    case u'e':
        return NameIs(name, u"when") || NameIs(name, u"else");
    default:
        return false;
    }
}

// Marks the selectors in the prelude of the at-rule whose keyword is
// tokens[at] (Role::ConditionSelector), where it begins a statement.
// Custom property values are not read.
void markConditionSelectors(QStringView t, const std::vector<Token> &tokens, std::vector<Role> &roles, size_t at)
{
    const auto quiet = [](Kind kind) {
        return kind == Kind::WhiteSpace || kind == Kind::Comment || kind == Kind::CDO || kind == Kind::CDC;
    };
    if (roles[at] == Role::Custom)
        return;
    for (size_t k = at; k-- > 0;) {
        if (isStatementEnd(tokens[k].kind))
            break;
        if (!quiet(tokens[k].kind))
            return;  // not at a statement's start
    }
    const QStringView name = textOf(t, tokens[at]).mid(1);
    const bool scope = NameIs(name, u"scope");
    const bool page = NameIs(name, u"page");
    // The openers of the prelude, each with whether a selector is inside it.
    std::vector<bool> open;
    for (size_t k = at + 1; k < tokens.size(); ++k) {
        const Kind kind = tokens[k].kind;
        const bool inside = page || (!open.empty() && open.back());
        if (quiet(kind)) {
            if (inside)
                roles[k] = Role::ConditionSelector;
            continue;
        }
        if (open.empty() && isStatementEnd(kind))
            return;
        if (isCloser(kind)) {
            if (!open.empty())
                open.pop_back();
            if (page || (!open.empty() && open.back()))
                roles[k] = Role::ConditionSelector;
            continue;
        }
        if (inside)
            roles[k] = Role::ConditionSelector;
        if (isOpener(kind)) {
            const bool selector = inside
                                  || (kind == Kind::Function && NameIs(textOf(t, tokens[k]).chopped(1), u"selector"))
                                  || (scope && open.empty() && kind == Kind::LeftParen);
            open.push_back(selector);
        }
    }
}

// The role of every token. A statement that runs on to a "{" is a prelude;
// one that begins with a "--" name and a ":" is a custom property, whose
// value runs to the ";" or "}" that ends it outside its own brackets.
std::vector<Role> rolesOf(QStringView t, const std::vector<Token> &tokens)
{
    const size_t n = tokens.size();
    std::vector<Role> roles(n, Role::Declaration);
    bool prelude = false;
    bool customNames = false;
    // The at-keywords whose preludes may hold selectors, last first.
    std::vector<size_t> selectorRules;
    for (size_t k = n; k-- > 0;) {
        const Kind kind = tokens[k].kind;
        if (isStatementEnd(kind))
            prelude = kind == Kind::LeftBrace;
        if (prelude)
            roles[k] = Role::Prelude;
        if (kind == Kind::Ident) {
            const Token &tok = tokens[k];
            customNames = customNames || (tok.end - tok.start >= 2 && t[tok.start] == u'-' && t[tok.start + 1] == u'-');
        } else if (kind == Kind::AtKeyword && mayHoldSelectors(t, tokens[k]))
            selectorRules.push_back(k);
    }
    const auto markSelectors = [&] {
        for (size_t at : selectorRules)
            markConditionSelectors(t, tokens, roles, at);
    };
    if (!customNames) {
        markSelectors();
        return roles;
    }
    const auto quiet = [&](size_t k) {
        const Kind kind = tokens[k].kind;
        return kind == Kind::WhiteSpace || kind == Kind::Comment;
    };
    bool statementStart = true;
    for (size_t k = 0; k < n; ++k) {
        const Token &tok = tokens[k];
        if (isStatementEnd(tok.kind)) {
            statementStart = true;
            continue;
        }
        if (quiet(k) || tok.kind == Kind::CDO || tok.kind == Kind::CDC)
            continue;
        const bool start = statementStart;
        statementStart = false;
        if (!start || !isCustomPropertyName(t, tok))
            continue;
        size_t m = k + 1;
        while (m < n && quiet(m))
            ++m;
        if (m >= n || tokens[m].kind != Kind::Colon)
            continue;
        // The value: all up to the end of the declaration. A script reads
        // it as written, white space at its ends included (some engines keep
        // that too), so it is kept as it is.
        const size_t first = m + 1;
        size_t end = first;
        int depth = 0;
        for (; end < n; ++end) {
            const Kind kind = tokens[end].kind;
            if (depth == 0 && (kind == Kind::Semicolon || kind == Kind::RightBrace))
                break;
            if (isOpener(kind))
                ++depth;
            else if (isCloser(kind) && depth > 0)
                --depth;
        }
        for (size_t j = first; j < end; ++j)
            roles[j] = Role::Custom;
        k = end - 1;  // the end of the declaration is looked at next
    }
    markSelectors();
    return roles;
}

bool isDelim(QStringView t, const Token &tok, QChar c)
{
    return tok.kind == Kind::Delim && t[tok.start] == c;
}

// A token after which white space, a line end above all, cannot go or be
// changed: a "\" before a line end (taken away, the "\" would escape what
// follows) and a string the line end cuts.
bool needsItsLineEnd(QStringView t, const Token &tok)
{
    return tok.kind == Kind::BadString || isDelim(t, tok, u'\\');
}

// ---- the block rewrite ----------------------------------------------------

// Equal but for the letter case of ASCII letters, as CSS compares keywords.
bool equalsWord(QStringView text, QStringView word)
{
    if (text.size() != word.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t a = text[i].unicode();
        char16_t b = word[i].unicode();
        if (a >= u'A' && a <= u'Z')
            a += 32;
        if (b >= u'A' && b <= u'Z')
            b += 32;
        if (a != b)
            return false;
    }
    return true;
}

bool isPropertyName(QStringView name)
{
    if (startsWithTwoHyphens(name))
        return true;  // a custom property: any name
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'))
            return false;
    }
    return !name.isEmpty();
}

struct Declaration
{
    QStringView name;
    QStringView value;  // as written, without the white space around it
    size_t first;       // the value's tokens
    size_t last;
    bool merged = false;  // a shorthand made here: four plain sides apart by blanks
};

bool sameProperty(const Declaration &d, QStringView name)
{
    // Custom property names are case-sensitive; the others are not.
    return startsWithTwoHyphens(d.name) ? d.name == name : equalsWord(d.name, name);
}

int indexOf(const std::vector<Declaration> &block, QStringView name)
{
    for (size_t i = 0; i < block.size(); ++i)
        if (sameProperty(block[i], name))
            return static_cast<int>(i);
    return -1;
}

// Length units every browser in use knows.
bool isLengthUnit(QStringView unit)
{
    static const char16_t *const units[] = {u"px", u"em", u"rem", u"ex", u"ch", u"vw",  u"vh", u"vmin",
                                            u"vmax", u"cm", u"mm",  u"in", u"pt", u"pc", u"q"};
    return std::any_of(std::begin(units), std::end(units), [&](const char16_t *u) { return equalsWord(unit, u); });
}

enum class Box { Padding, Margin };

// One token that the shorthand takes as any of its four sides, and that each
// longhand takes alone: a length or percentage (not below zero for padding),
// a zero, or "auto" for margin. Anything else (var(), calc(), a keyword, a
// hack, "!important") leaves the longhands as they are: in the shorthand it
// could turn all four sides off, or mean another value.
bool isPlainSide(QStringView t, const std::vector<Token> &tokens, size_t first, size_t last, Box box)
{
    if (last != first + 1)
        return false;
    const Token &tok = tokens[first];
    const QStringView text = textOf(t, tok);
    if (box == Box::Margin && tok.kind == Kind::Ident)
        return equalsWord(text, u"auto");
    if (tok.kind != Kind::Number && tok.kind != Kind::Percentage && tok.kind != Kind::Dimension)
        return false;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-') {
        if (text[0] == u'-' && box == Box::Padding)
            return false;
        ++i;
    }
    bool digit = false;
    bool nonZero = false;
    for (; i < text.size() && (text[i].isDigit() || text[i] == u'.'); ++i) {
        digit = digit || text[i] != u'.';
        nonZero = nonZero || (text[i] != u'.' && text[i] != u'0');
    }
    if (!digit || text[i - 1] == u'.')
        return false;
    const QStringView unit = text.mid(i);
    switch (tok.kind) {
    case Kind::Number:
        return !nonZero && unit.isEmpty();
    case Kind::Percentage:
        return unit == u"%";
    default:
        return isLengthUnit(unit);
    }
}

// Whether a declaration sets any side of the box, or may: its shorthand, a
// logical or prefixed form ("padding-inline-start", "-webkit-margin-start"),
// or "all".
bool touchesBox(const Declaration &d, QStringView word)
{
    if (startsWithTwoHyphens(d.name))
        return false;
    if (equalsWord(d.name, u"all"))
        return true;
    for (qsizetype i = 0; i + word.size() <= d.name.size(); ++i)
        if (equalsWord(d.name.mid(i, word.size()), word))
            return true;
    return false;
}

// Four longhands into their shorthand. The shorthand takes the place of the
// last of them, so that it stands where each of them stood for every other
// declaration of the block: nothing between the first and the last may set a
// side of the box. An earlier shorthand that they override goes.
void mergeBox(QStringView t, const std::vector<Token> &tokens, std::vector<Declaration> &block,
              std::vector<QString> &made, Box box)
{
    const QStringView word = box == Box::Padding ? QStringView(u"padding") : QStringView(u"margin");
    static const char16_t *const sides[2][4] = {{u"padding-top", u"padding-right", u"padding-bottom", u"padding-left"},
                                                {u"margin-top", u"margin-right", u"margin-bottom", u"margin-left"}};
    int at[4];
    for (int s = 0; s < 4; ++s) {
        at[s] = indexOf(block, sides[box == Box::Padding ? 0 : 1][s]);
        if (at[s] < 0)
            return;
        const Declaration &d = block[at[s]];
        if (!isPlainSide(t, tokens, d.first, d.last, box))
            return;
    }
    const int first = *std::min_element(at, at + 4);
    const int last = *std::max_element(at, at + 4);
    int shorthand = -1;
    for (int i = 0; i < static_cast<int>(block.size()); ++i) {
        if (std::find(at, at + 4, i) != at + 4 || !touchesBox(block[i], word))
            continue;
        if (i > last) {
            // Whatever it sets wins over the shorthand as it won over the
            // sides; the shorthand itself there would make them moot.
            if (equalsWord(block[i].name, word))
                return;
            continue;
        }
        if (i > first || block[i].value.contains(u'!'))
            return;  // between the sides, or not overridden by them
        if (equalsWord(block[i].name, word))
            shorthand = i;
    }
    QString value;
    for (int s = 0; s < 4; ++s) {
        if (s > 0)
            value += u' ';
        value += block[at[s]].value;
    }
    made.push_back(std::move(value));
    Declaration merged = block[last];
    merged.name = word;
    merged.value = made.back();
    merged.merged = true;
    block[last] = merged;
    std::vector<Declaration> kept;
    kept.reserve(block.size());
    for (int i = 0; i < static_cast<int>(block.size()); ++i)
        if (i == last || (std::find(at, at + 4, i) == at + 4 && i != shorthand))
            kept.push_back(block[i]);
    block.swap(kept);
}

// "padding:5px 5px 5px 5px" is "padding:5px": four equal plain sides become
// one.
void collapseBox(QStringView t, const std::vector<Token> &tokens, std::vector<Declaration> &block, Box box)
{
    const QStringView word = box == Box::Padding ? QStringView(u"padding") : QStringView(u"margin");
    const int i = indexOf(block, word);
    if (i < 0)
        return;
    Declaration &d = block[i];
    QStringView fields[4];
    if (d.merged) {
        // A merged value: its four sides are known to be plain.
        const QList<QStringView> parts = d.value.split(u' ');
        for (int s = 0; s < 4; ++s)
            fields[s] = parts[s];
    } else {
        int count = 0;
        for (size_t k = d.first; k < d.last; ++k) {
            if (tokens[k].kind == Kind::WhiteSpace)
                continue;
            if (count == 4 || !isPlainSide(t, tokens, k, k + 1, box))
                return;
            fields[count++] = textOf(t, tokens[k]);
        }
        if (count != 4)
            return;
    }
    for (int s = 1; s < 4; ++s)
        if (!equalsWord(fields[s], fields[0]))
            return;
    d.value = fields[0];
}

bool hasRepeatedProperty(const std::vector<Declaration> &block)
{
    if (block.size() <= 16) {
        for (size_t i = 1; i < block.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (sameProperty(block[j], block[i].name))
                    return true;
        return false;
    }
    QSet<QString> names;
    names.reserve(static_cast<qsizetype>(block.size()));
    for (const Declaration &d : block) {
        // Custom property names are case-sensitive and begin with "--",
        // which no other name does.
        const QString key = startsWithTwoHyphens(d.name) ? d.name.toString() : d.name.toString().toLower();
        if (names.contains(key))
            return true;
        names.insert(key);
    }
    return false;
}

// The compact form of one innermost block's content (tokens [a, b)), or a
// null text when the block must stay as written: it holds a comment,
// something that is not a declaration, a property given twice (a fallback
// for older browsers, most often), a string or url() a line end cut, or a
// "\" before a line end.
QString rewriteBlock(QStringView t, const std::vector<Token> &tokens, const std::vector<Role> &roles, size_t a,
                     size_t b)
{
    std::vector<Declaration> block;
    size_t pieceStart = a;
    int depth = 0;
    auto takePiece = [&](size_t from, size_t to) -> bool {
        while (from < to && tokens[from].kind == Kind::WhiteSpace)
            ++from;
        if (from == to)
            return true;
        const Token &name = tokens[from];
        if (name.kind != Kind::Ident || !isPropertyName(textOf(t, name)))
            return false;
        size_t k = from + 1;
        while (k < to && tokens[k].kind == Kind::WhiteSpace)
            ++k;
        if (k >= to || tokens[k].kind != Kind::Colon)
            return false;
        ++k;
        Declaration d{textOf(t, name), {}, k, to};
        if (isCustomPropertyName(t, name)) {
            // As written, to the end.
            d.value = t.mid(tokens[k - 1].end, tokens[to - 1].end - tokens[k - 1].end);
        } else {
            while (k < to && tokens[k].kind == Kind::WhiteSpace)
                ++k;
            size_t last = to;
            while (last > k && tokens[last - 1].kind == Kind::WhiteSpace)
                --last;
            if (k >= last)
                return false;
            d.first = k;
            d.last = last;
            d.value = t.mid(tokens[k].start, tokens[last - 1].end - tokens[k].start);
        }
        block.push_back(d);
        return true;
    };
    for (size_t k = a; k < b; ++k) {
        const Token &tok = tokens[k];
        if (roles[k] == Role::Custom)
            continue;
        if (tok.kind == Kind::Comment || tok.kind == Kind::BadUrl || needsItsLineEnd(t, tok))
            return QString();
        if (tok.kind == Kind::Function || tok.kind == Kind::LeftParen || tok.kind == Kind::LeftSquare)
            ++depth;
        else if ((tok.kind == Kind::RightParen || tok.kind == Kind::RightSquare) && --depth < 0)
            return QString();
        else if (tok.kind == Kind::Semicolon && depth == 0) {
            if (!takePiece(pieceStart, k))
                return QString();
            pieceStart = k + 1;
        }
    }
    if (depth != 0 || !takePiece(pieceStart, b) || block.empty() || hasRepeatedProperty(block))
        return QString();

    std::vector<QString> made;
    made.reserve(2);
    mergeBox(t, tokens, block, made, Box::Padding);
    collapseBox(t, tokens, block, Box::Padding);
    mergeBox(t, tokens, block, made, Box::Margin);
    collapseBox(t, tokens, block, Box::Margin);

    QString out;
    out.reserve(tokens[b - 1].end - tokens[a].start);
    for (size_t i = 0; i < block.size(); ++i) {
        if (i > 0)
            out += u';';
        out += block[i].name;
        out += u':';
        out += block[i].value;
    }
    return out;
}

}  // namespace

QString OptimizeCSS(const QString &text)
{
    const QStringView t(text);
    const std::vector<Token> tokens = Tokenize(t);
    const std::vector<Role> roles = rolesOf(t, tokens);
    struct Open
    {
        size_t token;
        bool nested;
    };
    std::vector<Open> open;
    QString out;
    qsizetype copied = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (roles[k] == Role::Custom)
            continue;
        const Kind kind = tokens[k].kind;
        if (kind == Kind::LeftBrace) {
            if (!open.empty())
                open.back().nested = true;
            open.push_back({k, false});
        } else if (kind == Kind::RightBrace && !open.empty()) {
            const Open o = open.back();
            open.pop_back();
            if (o.nested || o.token + 1 == k)
                continue;
            const QString block = rewriteBlock(t, tokens, roles, o.token + 1, k);
            if (block.isNull())
                continue;
            const qsizetype from = tokens[o.token].end;
            const qsizetype to = tokens[k].start;
            if (out.isNull())
                out.reserve(text.size());
            out.append(t.mid(copied, from - copied));
            out.append(block);
            copied = to;
        }
    }
    if (copied == 0)
        return text;
    out.append(t.mid(copied));
    return out;
}

bool IsStyleSheetTag(const QString &tag)
{
    if (tag.isEmpty())
        return true;
    HTMLParse parser;
    const HTMLParse::Attributes attributes = parser.ParseTag(tag);
    const QString *type = attributes.value(u"type");
    if (!type || type->isEmpty())
        return true;
    const std::optional<QString> read = CharacterReferences::DecodeAttributeValue(*type);
    return read && (read->isEmpty() || equalsWord(*read, u"text/css"));
}

QStringView TrimCSSWhiteSpace(QStringView text)
{
    qsizetype from = 0;
    while (from < text.size() && isWhiteSpace(text[from]))
        ++from;
    qsizetype to = from;
    for (qsizetype i = from; i < text.size();) {
        const Token tok = NextToken(text, i);
        if (tok.kind != Kind::WhiteSpace)
            to = tok.end;
        i = tok.end;
    }
    return text.mid(from, to - from);
}

QStringView WithoutFinalSemicolon(QStringView declarations)
{
    Brackets open;
    qsizetype end = 0;     // of the last token that is not white space
    qsizetype before = 0;  // of the one before it
    bool semicolon = false;
    for (qsizetype i = 0; i < declarations.size();) {
        const Token tok = NextToken(declarations, i);
        open.step(tok.kind);
        if (tok.kind != Kind::WhiteSpace) {
            before = end;
            end = tok.end;
            semicolon = tok.kind == Kind::Semicolon && open.isEmpty();
        }
        i = tok.end;
    }
    return declarations.left(semicolon ? before : end);
}

QString RemoveCSSComments(const QString &text)
{
    const QStringView t(text);
    if (!t.contains(u"/*"))
        return text;
    const std::vector<Token> tokens = Tokenize(t);
    const std::vector<Role> roles = rolesOf(t, tokens);
    PassOutput out(t, text.size());
    const size_t n = tokens.size();
    for (size_t k = 0; k < n; ++k) {
        if (tokens[k].kind != Kind::Comment || roles[k] == Role::Custom) {
            out.copy(tokens[k].start, tokens[k].end);
            continue;
        }
        // A run of comments with nothing between them goes as one.
        size_t next = k + 1;
        while (next < n && tokens[next].kind == Kind::Comment && roles[next] != Role::Custom)
            ++next;
        const bool inner = k > 0 && next < n && tokens[k - 1].kind != Kind::WhiteSpace
                           && tokens[next].kind != Kind::WhiteSpace;
        if (inner && WouldJoin(t, tokens, k - 1, tokens[next].start)) {
            // The two sides would run together. A blank keeps them apart
            // where a blank means nothing more; in a selector it is a
            // combinator, beside a "+" or "-" it may be an operator's
            // (calc()), so an empty comment stays there.
            const bool blankMeansMore = roles[k] == Role::Prelude || roles[k] == Role::ConditionSelector
                                        || tokens[k - 1].kind == Kind::Delim
                                        || tokens[next].kind == Kind::Delim;
            out.add(blankMeansMore ? QStringView(u"/**/") : QStringView(u" "));
        }
        k = next - 1;
    }
    return out.take();
}

QString CompactCSSWhiteSpace(const QString &text)
{
    const QStringView t(text);
    const std::vector<Token> tokens = Tokenize(t);
    const std::vector<Role> roles = rolesOf(t, tokens);
    const size_t n = tokens.size();
    const auto isOneOf = [](Kind kind, std::initializer_list<Kind> kinds) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };

    PassOutput out(t, text.size());
    // A ";" folds into the "}" after it only where that "}" ends the block
    // it stands in.
    Brackets open;
    bool lastWasSemicolon = false;
    // Whether the statement began with an at-keyword: its prelude is no
    // selector.
    bool statementStart = true;
    bool atRule = false;
    for (size_t k = 0; k < n; ++k) {
        const Token &tok = tokens[k];
        if (tok.kind != Kind::WhiteSpace) {
            if (roles[k] != Role::Custom) {
                if (open.step(tok.kind) && tok.kind == Kind::RightBrace && lastWasSemicolon)
                    out.chopOne();
                if (statementStart && tok.kind != Kind::Comment)
                    atRule = tok.kind == Kind::AtKeyword;
                statementStart = isStatementEnd(tok.kind);
            }
            out.copy(tok.start, tok.end);
            lastWasSemicolon = tok.kind == Kind::Semicolon && roles[k] != Role::Custom;
            continue;
        }
        if (roles[k] == Role::Custom || (k > 0 && needsItsLineEnd(t, tokens[k - 1]))) {
            out.copy(tok.start, tok.end);
            lastWasSemicolon = false;
            continue;
        }
        // No white space at either end of the text.
        if (out.isEmpty() || k + 1 == n)
            continue;
        const QStringView run = textOf(t, tok);
        const bool hasLineEnd = std::any_of(run.begin(), run.end(), [](QChar c) { return c != u' ' && c != u'\t'; });
        const Kind before = tokens[k - 1].kind;
        const Kind after = tokens[k + 1].kind;
        const bool conditionSelector = roles[k] == Role::ConditionSelector;
        const bool inSelector = roles[k] == Role::Prelude || conditionSelector;
        // In a selector a blank before ":" is a combinator ("div :hover")
        // and one after it makes the selector invalid ("a: hover"): both
        // stay, in an at-rule's selectors too ("@supports selector(a: b)").
        // After the ":" of the rest of an at-rule's condition a blank means
        // nothing.
        const bool colonInSelector = inSelector && after == Kind::Colon;
        const bool afterSelectorColon = ((inSelector && !atRule) || conditionSelector) && before == Kind::Colon;
        bool drop = !afterSelectorColon
                    && (isOneOf(before, {Kind::Colon, Kind::Semicolon, Kind::Comma})
                        || isOneOf(after, {Kind::LeftBrace, Kind::Semicolon, Kind::Comma})
                        || (after == Kind::Colon && !inSelector));
        if (!drop && hasLineEnd && !colonInSelector && !afterSelectorColon) {
            const std::initializer_list<Kind> ends = {Kind::LeftBrace, Kind::RightBrace, Kind::Semicolon, Kind::Colon,
                                                      Kind::Comma};
            drop = isOneOf(before, ends) || isOneOf(after, ends);
        }
        if (drop)
            continue;
        // Joined lines keep one blank, so two words never run together.
        if (hasLineEnd)
            out.add(u' ');
        else
            out.copy(tok.start, tok.end);
        lastWasSemicolon = false;
    }
    return out.take();
}

QString ShortenCSSColors(const QString &text)
{
    const QStringView t(text);
    if (!t.contains(u'#'))
        return text;
    const std::vector<Token> tokens = Tokenize(t);
    const std::vector<Role> roles = rolesOf(t, tokens);
    const size_t n = tokens.size();
    const auto isHex = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    };
    PassOutput out(t, text.size());
    for (size_t k = 0; k < n; ++k) {
        const Token &tok = tokens[k];
        // A property whose name ends in "color", then ":" and a hex colour.
        if (tok.kind != Kind::Ident || roles[k] != Role::Declaration || tok.end - tok.start < 5
            || isCustomPropertyName(t, tok) || !equalsWord(t.mid(tok.end - 5, 5), u"color")) {
            out.copy(tok.start, tok.end);
            continue;
        }
        size_t m = k + 1;
        if (m < n && tokens[m].kind == Kind::WhiteSpace)
            ++m;
        if (m < n && tokens[m].kind == Kind::Colon)
            ++m;
        else
            m = n;
        if (m < n && tokens[m].kind == Kind::WhiteSpace)
            ++m;
        QString shorter;
        if (m < n && tokens[m].kind == Kind::Hash) {
            const QStringView colour = textOf(t, tokens[m]);
            const qsizetype digits = colour.size() - 1;
            if (digits >= 4 && digits <= 6 && std::all_of(colour.begin() + 1, colour.end(), isHex))
                shorter = GetOptimizedColor(colour.toString());
            // A name in front of "(" would be read as a function.
            if (shorter.size() >= colour.size()
                || (m + 1 < n && tokens[m + 1].kind == Kind::LeftParen && !shorter.startsWith(u'#')))
                shorter.clear();
        }
        if (shorter.isEmpty()) {
            out.copy(tok.start, tok.end);
            continue;
        }
        out.copy(tok.start, tok.end - 5);
        out.add(u"color:");
        out.add(shorter);
        k = m;
    }
    return out.take();
}

QString ProcessStyleSection(const QString &content, bool dropComments, bool compact)
{
    QString text = content;
    if (dropComments)
        text = RemoveCSSComments(text);
    if (compact) {
        text = CompactCSSWhiteSpace(text);
        text = OptimizeCSS(text);
        text = ShortenCSSColors(text);
    }
    return text;
}

}  // namespace mConditions
