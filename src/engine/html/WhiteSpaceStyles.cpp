#include "engine/html/WhiteSpaceStyles.h"

#include "engine/css/CssTokenizer.h"
#include "engine/html/BrokenLinks.h"
#include "engine/html/FileCache.h"
#include "engine/html/TagRenames.h"
#include "engine/markup/CharacterReferences.h"
#include "engine/markup/TextEncoding.h"

#include <QVarLengthArray>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Imports nested deeper than this are not followed.
constexpr int kDeepestImport = 8;
// Blocks and selector lists nested deeper than this are not read: the rules
// in such a block count for nothing, such a selector for every element.
constexpr int kDeepestNesting = 32;
// A larger file is no style sheet a page really uses.
constexpr qint64 kLargestSheet = 8 * 1024 * 1024;

using namespace mConditions::CssTokenizer;

QStringView textOf(QStringView t, const Token &tok)
{
    return t.mid(tok.start, tok.end - tok.start);
}

bool isDelim(QStringView t, const Token &tok, QChar c)
{
    return tok.kind == Kind::Delim && t[tok.start] == c;
}

bool isQuiet(Kind k)
{
    return k == Kind::WhiteSpace || k == Kind::Comment;
}

// text holds word (lower-case ASCII) in any letter case: a scan for its
// first letter, faster than a case-blind search of the whole text.
bool containsWord(QStringView text, QLatin1String word)
{
    auto lowered = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    };
    const char16_t first = char16_t(word[0].unicode());
    const qsizetype last = text.size() - word.size();
    for (qsizetype i = 0; i <= last; ++i) {
        if (lowered(text[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < word.size() && lowered(text[i + k]) == char16_t(word[k].unicode()))
            ++k;
        if (k == word.size())
            return true;
    }
    return false;
}

// The CSS may name the white-space properties: it holds their name, or an
// escape that may spell it.
bool mayNameWhiteSpace(QStringView css)
{
    return containsWord(css, QLatin1String("white-space")) || css.contains(u'\\');
}

// The CSS may name a property this reading reads: white space, display or
// content.
bool mayNameWhatCounts(QStringView css)
{
    return mayNameWhiteSpace(css) || containsWord(css, QLatin1String("display"))
        || containsWord(css, QLatin1String("content"));
}

// A name written in the CSS (escapes and all) is one of words.
bool nameIsOneOf(QStringView name, std::initializer_list<const char16_t *> words)
{
    return std::any_of(words.begin(), words.end(), [name](const char16_t *w) { return NameIs(name, w); });
}

// Elements whose lines the page optimiser keeps whatever their style.
bool keptAnyway(const QString &tag)
{
    static const char16_t *const kept[] = {u"pre",       u"textarea", u"xmp",   u"listing",
                                           u"plaintext", u"script",   u"style", u"title"};
    return std::any_of(std::begin(kept), std::end(kept),
                       [&tag](const char16_t *k) { return tag.compare(QStringView(k), Qt::CaseInsensitive) == 0; });
}

// The tokens of a text, front to back.
struct Scanner
{
    QStringView text;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    Token next()
    {
        const Token tok = NextToken(text, pos);
        pos = tok.end;
        return tok;
    }
    // The next token, if it is of kind, is taken.
    bool take(Kind kind, Token *taken = nullptr)
    {
        if (atEnd())
            return false;
        const Token tok = NextToken(text, pos);
        if (tok.kind != kind)
            return false;
        pos = tok.end;
        if (taken)
            *taken = tok;
        return true;
    }
};

bool opensBlock(Kind k)
{
    return k == Kind::Function || k == Kind::LeftParen || k == Kind::LeftSquare || k == Kind::LeftBrace;
}

Kind closerOf(Kind opener)
{
    return opener == Kind::LeftBrace ? Kind::RightBrace : opener == Kind::LeftSquare ? Kind::RightSquare
                                                                                     : Kind::RightParen;
}

// Past the closer of the block whose opener was just taken; inside it a
// closer ends only the bracket its own kind opened last ("}" inside "(" is
// a token). False when the text ends first.
bool skipBlock(Scanner &s, Kind closer)
{
    QVarLengthArray<Kind, 16> open;
    open.append(closer);
    while (!s.atEnd()) {
        const Kind k = s.next().kind;
        if (k == open.back()) {
            open.removeLast();
            if (open.isEmpty())
                return true;
        } else if (opensBlock(k)) {
            open.append(closerOf(k));
        }
    }
    return false;
}

using Layout = WhiteSpaceStyles::Layout;

// Every display bit: what a value this reading cannot tell may give.
constexpr uint8_t kAnyDisplay = Layout::InlineBox | Layout::InlineBlock | Layout::BlockBox | Layout::NoBox;

// What one declaration says, from its tokens: whether it keeps line ends,
// the Layout bits of a display, and whether it is a content that shows
// something.
class Declaration
{
public:
    void take(QStringView t, const Token &tok)
    {
        if (isQuiet(tok.kind))
            return;
        switch (m_step) {
        case Step::Name:
            if (tok.kind != Kind::Ident) {
                m_step = Step::Done;
                break;
            }
            if (nameIsOneOf(textOf(t, tok), {u"white-space", u"white-space-collapse"}))
                m_property = Property::WhiteSpace;
            else if (NameIs(textOf(t, tok), u"display"))
                m_property = Property::Display;
            else if (NameIs(textOf(t, tok), u"content"))
                m_property = Property::Content;
            m_step = m_property == Property::Other ? Step::Done : Step::Colon;
            break;
        case Step::Colon:
            m_step = tok.kind == Kind::Colon ? Step::Value : Step::Done;
            break;
        case Step::Value:
            if (isDelim(t, tok, u'!')) {
                m_step = Step::Done;  // "!important": the value has ended
                break;
            }
            switch (m_property) {
            case Property::WhiteSpace:
                if (tok.kind != Kind::Ident
                    || !nameIsOneOf(textOf(t, tok), {u"normal", u"nowrap", u"wrap", u"collapse", u"initial",
                                                     u"inherit", u"unset", u"revert", u"revert-layer"})) {
                    // Every value but these keeps line ends, or may (a variable).
                    m_keeps = true;
                }
                m_step = Step::Done;
                break;
            case Property::Display:
                displayWord(t, tok);
                break;
            case Property::Content:
                // "none", "normal" and an empty string show nothing.
                if (!(tok.kind == Kind::Ident && nameIsOneOf(textOf(t, tok), {u"none", u"normal"}))
                    && !(tok.kind == Kind::String && tok.end - tok.start == 2))
                    m_content = true;
                break;
            case Property::Other:
                break;
            }
            break;
        case Step::Done:
            break;
        }
    }
    bool keeps() const { return m_keeps; }
    // The Layout bits of a display declaration (none for other properties).
    uint8_t display() const
    {
        if (m_property != Property::Display || m_words == 0)
            return 0;
        if (m_unknown)
            return kAnyDisplay;
        if (m_none)
            return m_words == 1 ? uint8_t(Layout::NoBox) : kAnyDisplay;
        if (m_inline)
            return m_inside ? uint8_t(Layout::InlineBlock) : uint8_t(Layout::InlineBox);
        return m_inlineBox ? uint8_t(Layout::InlineBox) : m_inside ? uint8_t(Layout::BlockBox) : kAnyDisplay;
    }
    bool content() const { return m_property == Property::Content && m_content; }

private:
    // One keyword of a display value: "inline" or "block" with what their
    // insides are, a one-word value, or a value this reading does not know.
    void displayWord(QStringView t, const Token &tok)
    {
        ++m_words;
        if (tok.kind != Kind::Ident) {
            m_unknown = true;  // a variable, a function
            return;
        }
        const QStringView w = textOf(t, tok);
        if (NameIs(w, u"inline")) {
            m_inline = true;
        } else if (NameIs(w, u"none")) {
            m_none = true;
        } else if (nameIsOneOf(w, {u"inline-block", u"inline-flex", u"inline-grid", u"inline-table",
                                   u"-webkit-inline-box", u"-webkit-inline-flex", u"-ms-inline-flexbox",
                                   u"-moz-inline-box", u"-moz-inline-stack"})) {
            m_inline = true;
            m_inside = true;
        } else if (nameIsOneOf(w, {u"contents", u"inline-list-item", u"ruby", u"ruby-base", u"ruby-text",
                                   u"ruby-base-container", u"ruby-text-container", u"run-in"})) {
            m_inlineBox = true;
        } else if (nameIsOneOf(w, {u"block", u"flex", u"grid", u"flow-root", u"list-item", u"table",
                                   u"table-row-group", u"table-header-group", u"table-footer-group", u"table-row",
                                   u"table-cell", u"table-column-group", u"table-column", u"table-caption",
                                   u"-webkit-box", u"-webkit-flex", u"-ms-flexbox", u"-moz-box"})) {
            m_inside = true;
        } else if (NameIs(w, u"flow")) {
            // the insides of "inline flow" and "block flow": what the outside says
        } else {
            m_unknown = true;  // "initial", "inherit", "unset", "revert" or a word of a later version
        }
    }

    enum class Step : uint8_t { Name, Colon, Value, Done };
    enum class Property : uint8_t { Other, WhiteSpace, Display, Content };
    Step m_step = Step::Name;
    Property m_property = Property::Other;
    bool m_keeps = false;
    bool m_content = false;
    int m_words = 0;
    bool m_unknown = false;
    bool m_none = false;
    bool m_inline = false;     // "inline" outside
    bool m_inside = false;     // a block-level or atomic box, by its insides or its single word
    bool m_inlineBox = false;  // a value whose boxes sit in the line as inline ones do
};

// What a selector list styles: elements, and the elements whose ::before or
// ::after boxes it styles.
struct Subjects
{
    std::vector<WhiteSpaceStyles::Subject> list;
    bool all = false;
    std::vector<WhiteSpaceStyles::Subject> generated;
    bool generatedAll = false;

    // The other list's elements (not its generated boxes).
    void add(const Subjects &other)
    {
        all = all || other.all;
        list.insert(list.end(), other.list.begin(), other.list.end());
    }
};

Subjects subjectsOf(QStringView selectors, const Subjects *parent, int depth);

// One compound selector, read token by token: what an element must have to
// match it.
class Compound
{
public:
    void take(Scanner &s, const Token &tok, const Subjects *parent, int depth)
    {
        const QStringView t = s.text;
        m_any = true;
        Token name{};
        switch (tok.kind) {
        case Kind::Ident:
            m_subject.Tag = Unescaped(textOf(t, tok)).toLower();
            m_own = m_own || !m_subject.Tag.isEmpty();
            return;
        case Kind::Hash:
            m_subject.Id = Unescaped(t.mid(tok.start + 1, tok.end - tok.start - 1));
            m_own = true;
            return;
        case Kind::LeftSquare:
            skipBlock(s, Kind::RightSquare);  // an attribute test asks nothing here
            return;
        case Kind::Colon:
            pseudo(s, parent, depth);
            return;
        case Kind::Delim:
            break;
        default:
            // No selector holds a number, a string or a stray bracket: a
            // browser drops such a rule.
            m_invalid = true;
            if (opensBlock(tok.kind))
                skipBlock(s, closerOf(tok.kind));
            return;
        }
        const QChar c = t[tok.start];
        if (c == u'.' && s.take(Kind::Ident, &name)) {
            m_subject.Classes.push_back(Unescaped(textOf(t, name)));
            m_own = true;
        } else if (c == u'&') {
            m_nesting = true;
        } else if (c == u'|') {
            m_subject.Tag.clear();  // a namespace before it: the name after the bar is the type
        } else if (c != u'*') {
            m_invalid = true;
        }
    }

    void addTo(Subjects &result, const Subjects *parent) const
    {
        if (!m_any || m_invalid || m_otherBox)
            return;
        Subjects styled;
        if (m_part) {
            styled.all = true;  // any element of a shadow tree may be the part
        } else if (m_slottedSeen) {
            styled.add(m_slotted);
        } else if (m_own) {
            styled.list.push_back(m_subject);
        } else if (m_innerSeen) {
            styled.add(m_inner);
        } else if (m_nesting && parent) {
            styled.add(*parent);
        } else {
            styled.all = true;
        }
        if (!m_generated) {
            result.add(styled);
            return;
        }
        result.generatedAll = result.generatedAll || styled.all;
        result.generated.insert(result.generated.end(), styled.list.begin(), styled.list.end());
    }

private:
    // After a ":": a pseudo-class or, after "::", a pseudo-element.
    void pseudo(Scanner &s, const Subjects *parent, int depth)
    {
        const QStringView t = s.text;
        const bool element = s.take(Kind::Colon);
        Token tok{};
        QStringView name;
        QStringView args;
        if (s.take(Kind::Ident, &tok)) {
            name = textOf(t, tok);
        } else if (s.take(Kind::Function, &tok)) {
            name = t.mid(tok.start, tok.end - tok.start - 1);
            const qsizetype from = s.pos;
            const bool closed = skipBlock(s, Kind::RightParen);
            args = t.mid(from, s.pos - (closed ? 1 : 0) - from);
        } else {
            m_invalid = true;
            return;
        }
        // The first line and letter, and the content of a details element,
        // are the element's own; ::slotted() and ::part() style real
        // elements (the slotted ones, the parts of a shadow tree); ::before
        // and ::after are generated content beside the element's own; every
        // other pseudo-element is another box (a marker, a placeholder...).
        if (element || nameIsOneOf(name, {u"before", u"after"})) {
            if (nameIsOneOf(name, {u"before", u"after"}) && !m_generated) {
                m_generated = true;
            } else if (NameIs(name, u"slotted") && !args.isNull()) {
                m_slotted.add(subjectsOf(args, parent, depth + 1));
                m_slottedSeen = true;
            } else if (NameIs(name, u"part") && !args.isNull()) {
                m_part = true;
            } else if (!nameIsOneOf(name, {u"first-line", u"first-letter", u"details-content"})) {
                m_otherBox = true;
            }
        } else if (nameIsOneOf(name, {u"is", u"where", u"matches", u"-webkit-any", u"-moz-any"})) {
            m_inner.add(subjectsOf(args, parent, depth + 1));
            m_innerSeen = true;
        }
    }

    WhiteSpaceStyles::Subject m_subject;
    bool m_any = false;       // a simple selector was read
    bool m_own = false;       // a type, class or id
    bool m_nesting = false;   // "&"
    bool m_otherBox = false;   // styles another box than the element's
    bool m_generated = false;  // styles its ::before or ::after
    bool m_invalid = false;
    bool m_innerSeen = false;
    Subjects m_inner;  // of :is() and its kin
    bool m_slottedSeen = false;
    Subjects m_slotted;  // of ::slotted()
    bool m_part = false;  // ::part()
};

// The subjects of a selector list: the last compound of each selector.
Subjects subjectsOf(QStringView selectors, const Subjects *parent, int depth)
{
    Subjects result;
    if (depth > kDeepestNesting) {
        result.all = true;
        return result;
    }
    Scanner s{selectors};
    Compound compound;
    // White space since the last simple selector: a combinator, unless a
    // comma, another combinator or the end comes first.
    bool blank = false;
    while (!s.atEnd()) {
        const Token tok = s.next();
        if (tok.kind == Kind::Comment)
            continue;  // nothing at all: ".a/**/.b" is ".a.b"
        if (tok.kind == Kind::WhiteSpace) {
            blank = true;
            continue;
        }
        const bool column = isDelim(selectors, tok, u'|') && s.pos < selectors.size() && selectors[s.pos] == u'|';
        if (tok.kind == Kind::Comma || column || isDelim(selectors, tok, u'>') || isDelim(selectors, tok, u'+')
            || isDelim(selectors, tok, u'~')) {
            if (tok.kind == Kind::Comma)
                compound.addTo(result, parent);
            if (column)
                s.next();
            compound = Compound();
            blank = false;
            continue;
        }
        if (blank)
            compound = Compound();
        blank = false;
        compound.take(s, tok, parent, depth);
    }
    compound.addTo(result, parent);
    return result;
}

// The link of an "@import" statement (its tokens after the at-keyword):
// url(...) or a string.
QString importLink(QStringView statement)
{
    Scanner s{statement};
    while (!s.atEnd()) {
        const Token tok = s.next();
        if (isQuiet(tok.kind))
            continue;
        QStringView link;
        if (tok.kind == Kind::String) {
            link = textOf(statement, tok).mid(1);
            if (link.endsWith(statement[tok.start]))
                link.chop(1);
        } else if (tok.kind == Kind::Url) {
            link = textOf(statement, tok);
            link = link.mid(link.indexOf(u'(') + 1);
            if (link.endsWith(u')'))
                link.chop(1);
            while (!link.isEmpty() && isWhiteSpace(link.front()))
                link = link.mid(1);
            while (!link.isEmpty() && isWhiteSpace(link.back()))
                link.chop(1);
        } else if (tok.kind == Kind::Function && NameIs(textOf(statement, tok).chopped(1), u"url")) {
            continue;  // url("...")
        } else {
            break;
        }
        return Unescaped(link);
    }
    return QString();
}

// A rule's selector list, read into subjects only when the rule keeps line
// ends (most rules of a sheet do not).
struct Selector
{
    explicit Selector(QStringView text, const Selector *around = nullptr) : prelude(text), parent(around) {}

    QStringView prelude;
    const Selector *parent;
    mutable std::optional<Subjects> subjects;

    const Subjects &get() const
    {
        if (!subjects)
            subjects = subjectsOf(prelude, parent ? &parent->get() : nullptr, 0);
        return *subjects;
    }
};

class SheetReader
{
public:
    // types: the names of TagRenames' table that selectors name as types
    // are gathered too.
    explicit SheetReader(QStringView css, WhiteSpaceStyles::Rules &rules, bool types = false)
        : m_s{css}, m_rules(rules), m_types(types)
    {
    }

    void read() { rules(false); }

private:
    // The rules up to the "}" that closes their block (when inBlock), or the
    // end; outside a block a "}" ends nothing.
    void rules(bool inBlock)
    {
        Token first{};
        while (nextStatement(first)) {
            if (first.kind == Kind::RightBrace) {
                if (inBlock)
                    return;
                continue;
            }
            const std::optional<Token> end = statementEnd(first, [](const Token &) {});
            const QStringView prelude = preludeOf(first, end);
            if (!end || end->kind != Kind::LeftBrace) {
                if (first.kind == Kind::AtKeyword && NameIs(textOf(m_s.text, first).mid(1), u"import")) {
                    QString link = importLink(prelude.mid(first.end - first.start));
                    if (!link.isEmpty())
                        m_rules.Imports.push_back(std::move(link));
                }
                if (inBlock && end && end->kind == Kind::RightBrace)
                    return;
                continue;
            }
            block([&] {
                if (first.kind != Kind::AtKeyword) {
                    const Selector selector(prelude);
                    types(prelude);
                    keep(selector, body(selector));
                } else if (nameIsOneOf(textOf(m_s.text, first).mid(1),
                                       {u"media", u"supports", u"layer", u"container", u"document", u"-moz-document",
                                        u"scope", u"starting-style"})) {
                    atRuleTypes(first, prelude);
                    rules(true);
                } else {
                    skipBlock(m_s, Kind::RightBrace);
                }
            });
        }
    }

    // What the declarations of a rule say.
    struct Said
    {
        bool keeps = false;       // some keeps line ends
        uint8_t display = 0;      // the Layout bits of its displays
        bool content = false;     // some content shows something

        void add(const Said &other)
        {
            keeps = keeps || other.keeps;
            display |= other.display;
            content = content || other.content;
        }
    };

    // A rule's declarations up to the "}" that closes them, nested rules
    // included (and kept on their own): what the rule itself says.
    Said body(const Selector &selector)
    {
        Said said;
        Token first{};
        while (nextStatement(first)) {
            Declaration declaration;
            const std::optional<Token> end =
                statementEnd(first, [&](const Token &tok) { declaration.take(m_s.text, tok); });
            if (!end || end->kind != Kind::LeftBrace) {
                said.keeps = said.keeps || declaration.keeps();
                said.display |= declaration.display();
                said.content = said.content || declaration.content();
                if (!end || end->kind == Kind::RightBrace)
                    break;
                continue;
            }
            const QStringView prelude = preludeOf(first, end);
            block([&] {
                if (first.kind == Kind::AtKeyword) {
                    // A condition inside the rule: its declarations are the rule's.
                    atRuleTypes(first, prelude);
                    said.add(body(selector));
                } else {
                    const Selector nested(prelude, &selector);
                    types(prelude);
                    keep(nested, body(nested));
                }
            });
        }
        return said;
    }

    // The first token of the next statement, past white space and comments
    // (and the "<!--" and "-->" a sheet may stand between); false at the end.
    bool nextStatement(Token &first)
    {
        while (!m_s.atEnd()) {
            first = m_s.next();
            if (!isQuiet(first.kind) && first.kind != Kind::CDO && first.kind != Kind::CDC
                && first.kind != Kind::Semicolon)
                return true;
        }
        return false;
    }

    // The token that ends the statement begun by tok (its block's "{", its
    // ";" or the "}" of the block around it), each token of the statement
    // outside brackets handed to each; nothing when the text ends first.
    template <typename Each>
    std::optional<Token> statementEnd(Token tok, Each each)
    {
        for (;;) {
            if (tok.kind == Kind::LeftBrace || tok.kind == Kind::Semicolon || tok.kind == Kind::RightBrace)
                return tok;
            each(tok);
            if (opensBlock(tok.kind))
                skipBlock(m_s, closerOf(tok.kind));
            if (m_s.atEnd())
                return std::nullopt;
            tok = m_s.next();
        }
    }

    QStringView preludeOf(const Token &first, const std::optional<Token> &end) const
    {
        return m_s.text.mid(first.start, (end ? end->start : m_s.text.size()) - first.start);
    }

    // Reads the block whose "{" was just taken with read, one level deeper;
    // past the deepest level the block is passed over.
    template <typename Read>
    void block(Read read)
    {
        if (m_depth >= kDeepestNesting) {
            skipBlock(m_s, Kind::RightBrace);
            return;
        }
        ++m_depth;
        read();
        --m_depth;
    }

    // The subjects of a rule that says something this reading wants.
    void keep(const Selector &selector, const Said &said)
    {
        if (!said.keeps && !said.display && !said.content)
            return;
        const Subjects &subjects = selector.get();
        if (said.keeps) {
            m_rules.All = m_rules.All || subjects.all;
            for (const WhiteSpaceStyles::Subject &s : subjects.list) {
                if (s.Tag.isEmpty() || !keptAnyway(s.Tag))
                    m_rules.Subjects.push_back(s);
            }
        }
        auto layout = [this](const std::vector<WhiteSpaceStyles::Subject> &list, bool all, uint8_t kinds) {
            if (all)
                m_rules.LayoutOfAll |= kinds;
            for (const WhiteSpaceStyles::Subject &s : list) {
                m_rules.Layout.push_back(s);
                m_rules.Layout.back().Kinds = kinds;
            }
        };
        // The display of a ::before or ::after box is its own, not the element's.
        if (said.display)
            layout(subjects.list, subjects.all, said.display);
        if (said.content)
            layout(subjects.generated, subjects.generatedAll, Layout::GeneratedContent);
    }

    // The types a selector list names.
    void types(QStringView selectors)
    {
        if (m_types)
            m_rules.Types |= TagRenames::TypesInSelectors(selectors);
    }
    // The types the prelude of an @scope rule, or a selector() of an
    // @supports rule, names.
    void atRuleTypes(const Token &first, QStringView prelude)
    {
        if (m_types && nameIsOneOf(textOf(m_s.text, first).mid(1), {u"scope", u"supports"}))
            types(prelude.mid(first.end - first.start));
    }

    Scanner m_s;
    WhiteSpaceStyles::Rules &m_rules;
    bool m_types = false;
    int m_depth = 0;
};

// The rules of sheet files, kept while the file stays as it was; nothing
// for a file that cannot be read.
std::shared_ptr<const WhiteSpaceStyles::Rules> sheetFileRules(const QString &path)
{
    static FileCache<std::shared_ptr<const WhiteSpaceStyles::Rules>> files;
    const auto rules = files.Get(path, kLargestSheet, [](const QByteArray &bytes) {
        return std::make_shared<const WhiteSpaceStyles::Rules>(
            WhiteSpaceStyles::ReadSheet(TextEncoding::Decode(bytes, false).Text, true));
    });
    return rules ? *rules : nullptr;
}

// Most attribute values hold no character reference: looked for in place.
bool holdsAmpersand(QStringView value)
{
    return std::find(value.begin(), value.end(), u'&') != value.end();
}

// Equal but for letter case; texts of other lengths differ at once.
bool sameName(QStringView a, QStringView b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

WhiteSpaceStyles::WhiteSpaceStyles(std::optional<FolderItem> pageFile, std::optional<FolderItem> siteFolder)
    : m_pageFile(std::move(pageFile)), m_siteFolder(std::move(siteFolder))
{
}

WhiteSpaceStyles::Rules WhiteSpaceStyles::ReadSheet(QStringView css, bool types)
{
    Rules rules;
    if (types || mayNameWhatCounts(css) || containsWord(css, QLatin1String("@import")))
        SheetReader(css, rules, types).read();
    return rules;
}

void WhiteSpaceStyles::SetBase(const QString &href)
{
    if (m_base)
        return;  // only the first base counts
    QString link = href.trimmed();
    for (qsizetype k = 0; k < link.size(); ++k) {
        if (link[k] == u'?' || link[k] == u'#') {
            link.truncate(k);
            break;
        }
    }
    const std::optional<QString> path =
        link.isEmpty() ? std::optional<QString>() : CheckLinks::LocalPath(link, m_pageFile, m_siteFolder);
    if (link.isEmpty()) {
        m_base = m_pageFile;  // the page's own address
    } else if (!path || path->isEmpty()) {
        m_base = std::optional<FolderItem>();  // another host, or nowhere to resolve it
    } else {
        // A link ending in "/" names a folder; any other names a file, whose
        // folder the relative links start from.
        m_base = FolderItem(link.endsWith(u'/') ? *path + QStringLiteral("/base") : *path);
    }
}

void WhiteSpaceStyles::AddSheet(const QString &css, bool foreign)
{
    m_sheets.emplace_back(css, foreign);
    add(ReadSheet(css), linkBase(), 0);
}

std::optional<QString> WhiteSpaceStyles::LinkedFile(const QString &href) const
{
    // Without the page's file, or under a base on another host, a link
    // names nothing here (a root-relative one names a file on that host).
    if (!m_pageFile || (m_base && !*m_base))
        return std::nullopt;
    std::optional<QString> path = CheckLinks::LocalPath(href.trimmed(), linkBase(), m_siteFolder);
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

void WhiteSpaceStyles::AddLinkedSheet(const QString &href)
{
    // A link to nothing loads no sheet.
    if (href.trimmed().isEmpty())
        return;
    if (const std::optional<QString> path = LinkedFile(href))
        addFile(*path, 0);
    else
        addUnreadable();
}

void WhiteSpaceStyles::addUnreadable()
{
    m_unreadable = true;
    m_lineEnds.AddAll(1);
    m_layout.AddAll(kAnyDisplay | Layout::GeneratedContent);
}

uint16_t WhiteSpaceStyles::TypesNamed(uint16_t wanted) const
{
    uint16_t types = m_fileTypes & wanted;
    for (const auto &[css, foreign] : m_sheets) {
        if (types == wanted)
            break;
        // Foreign content's references would have to be read first; a
        // sheet that holds none of the names as a word (nor an escape that
        // may spell one, nor a pseudo-class that counts siblings by type)
        // names none of them.
        if (foreign && css.contains(u'&'))
            types = wanted;
        else if (css.contains(u'\\') || css.contains(u"of-type", Qt::CaseInsensitive)
                 || TagRenames::NamesInText(css, wanted & ~types) != 0)
            types |= ReadSheet(css, true).Types & wanted;
    }
    return types;
}

void WhiteSpaceStyles::add(const Rules &rules, const std::optional<FolderItem> &base, int depth)
{
    if (rules.All)
        m_lineEnds.AddAll(1);
    for (const Subject &s : rules.Subjects)
        m_lineEnds.Add(s, 1);
    if (rules.LayoutOfAll)
        m_layout.AddAll(rules.LayoutOfAll);
    for (const Subject &s : rules.Layout)
        m_layout.Add(s, s.Kinds);
    m_fileTypes |= rules.Types;
    for (const QString &link : rules.Imports) {
        // A sheet imported where its link cannot be resolved here (or too
        // deep) is one the page reads all the same.
        const std::optional<QString> path =
            !base || depth >= kDeepestImport ? std::nullopt : CheckLinks::LocalPath(link.trimmed(), base, m_siteFolder);
        if (path && !path->isEmpty())
            addFile(*path, depth + 1);
        else
            addUnreadable();
    }
}

void WhiteSpaceStyles::addFile(const QString &path, int depth)
{
    if (std::find(m_read.begin(), m_read.end(), path) != m_read.end())
        return;
    m_read.push_back(path);
    if (const std::shared_ptr<const Rules> rules = sheetFileRules(path))
        add(*rules, FolderItem(path), depth);
    else
        addUnreadable();
}

bool WhiteSpaceStyles::MayMatchName(QStringView name) const
{
    return m_lineEnds.MayMatchName(name);
}

bool WhiteSpaceStyles::Matches(QStringView name, QStringView classes, QStringView id) const
{
    return m_lineEnds.Match(name, classes, id, 1) != 0;
}

uint8_t WhiteSpaceStyles::LayoutOf(QStringView name, QStringView classes, QStringView id, uint8_t wanted) const
{
    return m_layout.Match(name, classes, id, wanted);
}

void WhiteSpaceStyles::SubjectSet::Add(const Subject &s, uint8_t kinds)
{
    m_subjects.push_back(s);
    m_subjects.back().Kinds = kinds;
    m_kinds |= kinds;
    m_withoutClass = m_withoutClass || s.Classes.empty();
    m_withId = m_withId || !s.Id.isEmpty();
    for (const QString &c : s.Classes)
        m_classLengths |= c.size() >= 64 ? ~quint64(0) : quint64(1) << c.size();
}

void WhiteSpaceStyles::SubjectSet::AddAll(uint8_t kinds)
{
    m_all |= kinds;
}

bool WhiteSpaceStyles::SubjectSet::MayMatchName(QStringView name) const
{
    if (m_all)
        return true;
    return std::any_of(m_subjects.begin(), m_subjects.end(),
                       [name](const Subject &s) { return s.Tag.isEmpty() || sameName(name, s.Tag); });
}

uint8_t WhiteSpaceStyles::SubjectSet::Match(QStringView name, QStringView classes, QStringView id,
                                            uint8_t wanted) const
{
    const uint8_t all = m_all & wanted;
    if (all == wanted || (m_kinds & wanted & ~all) == 0)
        return all;
    // Only the values some rule asks about need reading.
    if ((m_classLengths == 0 || !holdsAmpersand(classes)) && (!m_withId || !holdsAmpersand(id)))
        return all | matchRead(name, classes, id, wanted & ~all);
    // The values a browser reads, after their character references.
    const std::optional<QString> readClasses = CharacterReferences::DecodeAttributeValue(classes);
    const std::optional<QString> readId = CharacterReferences::DecodeAttributeValue(id);
    if (!readClasses || !readId)
        return wanted;  // a reference this program cannot read may spell any name
    return all | matchRead(name, *readClasses, *readId, wanted & ~all);
}

uint8_t WhiteSpaceStyles::SubjectSet::matchRead(QStringView name, QStringView classes, QStringView id,
                                                uint8_t wanted) const
{
    // The element's classes, read once; only those as long as a class some
    // rule asks for can count. They are compared as a page in quirks mode
    // compares them: the wider of the two readings. HTML separates them by
    // the five white space characters CSS knows.
    QVarLengthArray<QStringView, 8> own;
    for (qsizetype i = 0, n = classes.size(); i < n;) {
        while (i < n && isWhiteSpace(classes[i]))
            ++i;
        qsizetype j = i;
        while (j < n && !isWhiteSpace(classes[j]))
            ++j;
        if (j > i && (j - i >= 64 || (m_classLengths >> (j - i)) & 1))
            own.append(classes.mid(i, j - i));
        i = j;
    }
    if (own.isEmpty() && !m_withoutClass)
        return 0;
    id = id.trimmed();
    // Subjects of kinds not wanted, or found already, need no test (when
    // every subject is of the kinds wanted, the first match ends the search).
    const bool someOther = (m_kinds & ~wanted) != 0;
    uint8_t found = 0;
    for (const Subject &s : m_subjects) {
        if (someOther && !(s.Kinds & wanted & ~found))
            continue;
        if ((!s.Tag.isEmpty() && !sameName(name, s.Tag)) || (!s.Id.isEmpty() && !sameName(id, s.Id)))
            continue;
        bool all = true;
        for (const QString &c : s.Classes) {
            bool seen = false;
            for (QStringView o : own) {
                if (sameName(o, c)) {
                    seen = true;
                    break;
                }
            }
            if (!seen) {
                all = false;
                break;
            }
        }
        if (!all)
            continue;
        found |= s.Kinds & wanted;
        if (found == wanted)
            break;
    }
    return found;
}

namespace {

// Each declaration of a style attribute's value, read as a browser reads it
// (after its character references), handed to each until it answers true;
// false when the value holds a reference this program cannot read.
template <typename Each>
bool eachDeclaration(QStringView value, QLatin1String word, bool &unreadable, Each each)
{
    std::optional<QString> decoded;
    unreadable = false;
    if (holdsAmpersand(value)) {
        decoded = CharacterReferences::DecodeAttributeValue(value);
        if (!decoded) {
            unreadable = true;  // such a reference may spell anything
            return false;
        }
        value = *decoded;
    }
    if (!containsWord(value, word) && !value.contains(u'\\'))
        return false;
    Scanner s{value};
    Declaration declaration;
    while (!s.atEnd()) {
        const Token tok = s.next();
        if (tok.kind == Kind::Semicolon) {
            if (each(declaration))
                return true;
            declaration = Declaration();
            continue;
        }
        declaration.take(value, tok);
        if (opensBlock(tok.kind))
            skipBlock(s, closerOf(tok.kind));
    }
    return each(declaration);
}

}  // namespace

bool WhiteSpaceStyles::KeepsLineEnds(QStringView value)
{
    // The declarations are the text a browser reads after the character
    // references ("white-space&#58;pre").
    bool unreadable = false;
    const bool keeps = eachDeclaration(value, QLatin1String("white-space"), unreadable,
                                       [](const Declaration &d) { return d.keeps(); });
    return keeps || unreadable;
}

uint8_t WhiteSpaceStyles::LayoutOfStyle(QStringView value)
{
    uint8_t kinds = 0;
    bool unreadable = false;
    eachDeclaration(value, QLatin1String("display"), unreadable, [&kinds](const Declaration &d) {
        kinds |= d.display();
        return false;
    });
    return unreadable ? kAnyDisplay : kinds;
}
