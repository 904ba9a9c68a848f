#include "engine/html/HTMLPageParser.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/RuntimeExceptionPlus.h"
#include "engine/html/BrokenLinks.h"
#include "engine/html/ForeignContent.h"
#include "engine/html/HTMLErrorCheck.h"
#include "engine/html/TagRenames.h"
#include "engine/html/WhiteSpaceStyles.h"
#include "engine/markup/HTMLParse.h"
#include "engine/rules/mConditions.h"
#include "engine/sections/SectionOptimizer.h"
#include "platform/LargeBlocks.h"
#include "platform/TextCodec.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include "platform/AtomicFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The page switches, read once per page.
struct PageSwitches
{
    bool OptimizeTags = true;
    bool CheckBrokenLinks = false;
    bool RemoveEmptyTags = false;
    bool RemoveExtraLineBreaks = true;
    bool RemoveAllLineBreaks = true;
    bool RemoveIndentations = true;
    bool ReplaceAmp = false;
    bool ReplaceQuote = false;

    static PageSwitches Current()
    {
        namespace K = PreferenceKeys;
        PageSwitches s;
        s.OptimizeTags = Preferences::BooleanValue(K::OptimizeTags, true);
        s.CheckBrokenLinks = Preferences::BooleanValue(K::CheckBrokenLinks, false);
        s.RemoveEmptyTags = Preferences::BooleanValue(K::RemoveEmptyTags, false);
        s.RemoveExtraLineBreaks = Preferences::BooleanValue(K::RemoveExtraLineBreaks, true);
        s.RemoveAllLineBreaks = Preferences::BooleanValue(K::RemoveAllLineBreaks, true);
        s.RemoveIndentations = Preferences::BooleanValue(K::RemoveIndentations, true);
        s.ReplaceAmp = Preferences::BooleanValue(K::ReplaceAmp, false);
        s.ReplaceQuote = Preferences::BooleanValue(K::ReplaceQuote, false);
        return s;
    }
};

// A stretch [Start, End) of the page that the white-space passes copy as it
// stands: raw sections, comments, server code, tags that hold a line break.
struct Range
{
    qsizetype Start;
    qsizetype End;
};

inline bool isSpace(QChar c)
{
    return HTMLParse::isTagSpace(c);
}

inline bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

inline bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return isAsciiLetter(c) || (u >= u'0' && u <= u'9');
}

// A "<" that opens markup, as a browser reads it: a letter, "/" and a letter,
// "!", "?" or server code "%". Any other "<" ("a < b", "<3") is text.
bool markupStartsAt(QStringView w, qsizetype i)
{
    if (i + 1 >= w.size())
        return false;
    const QChar c = w[i + 1];
    if (isAsciiLetter(c) || c == u'!' || c == u'?' || c == u'%')
        return true;
    return c == u'/' && i + 2 < w.size() && isAsciiLetter(w[i + 2]);
}

qsizetype nextMarkup(QStringView w, qsizetype from)
{
    while (true) {
        const qsizetype lt = w.indexOf(u'<', from);
        if (lt < 0 || markupStartsAt(w, lt))
            return lt;
        from = lt + 1;
    }
}

struct Span
{
    qsizetype First = -1;  // the "<" of the end tag
    qsizetype Last = -1;   // its ">"
};

// The end tag "</name" followed by white space, "/" or ">" at or after from.
Span findEndTag(QStringView w, qsizetype from, QStringView name)
{
    // Only "<" and "/" fold to "<" and "/": each "</" is a candidate, and
    // the name after it is compared as a case-blind search would.
    const qsizetype length = 2 + name.size();
    while (true) {
        qsizetype at = w.indexOf(u'<', from);
        while (at >= 0
               && (at + length > w.size() || w[at + 1] != u'/'
                   || w.mid(at + 2, name.size()).compare(name, Qt::CaseInsensitive) != 0))
            at = w.indexOf(u'<', at + 1);
        if (at < 0)
            return {};
        const qsizetype after = at + length;
        if (after < w.size() && (w[after] == u'>' || w[after] == u'/' || isSpace(w[after]))) {
            const qsizetype gt = w.indexOf(u'>', after);
            return gt < 0 ? Span{} : Span{at, gt};
        }
        from = at + 1;
    }
}

// The end tag that closes an element whose content starts at from: start
// tags of its name inside it open elements that their own end tags close
// first (a pre inside a pre).
Span findClosingEndTag(QStringView w, qsizetype from, QStringView name)
{
    int depth = 1;
    for (;;) {
        const Span end = findEndTag(w, from, name);
        if (end.First < 0)
            return end;
        for (qsizetype at = w.indexOf(u'<', from); at >= 0 && at < end.First; at = w.indexOf(u'<', at + 1)) {
            const qsizetype after = at + 1 + name.size();
            if (after < w.size() && w.mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0
                && (w[after] == u'>' || w[after] == u'/' || isSpace(w[after])))
                ++depth;
        }
        if (--depth == 0)
            return end;
        from = end.Last + 1;
    }
}

Span findMarker(QStringView w, qsizetype from, QStringView marker)
{
    const qsizetype at = w.indexOf(marker, from, Qt::CaseInsensitive);
    return at < 0 ? Span{} : Span{at, at + marker.size() - 1};
}

// name equals lower, a lower-case ASCII name, as a case-blind comparison
// finds: besides the two ASCII letters of each kind, only the Kelvin sign
// folds to "k" and the long s to "s".
bool sameAsciiName(QStringView name, std::u16string_view lower)
{
    if (size_t(name.size()) != lower.size())
        return false;
    for (size_t k = 0; k < lower.size(); ++k) {
        const char16_t u = name[qsizetype(k)].unicode();
        const char16_t l = lower[k];
        if (u == l || (u >= u'A' && u <= u'Z' && u + 32 == l) || (l == u's' && u == 0x017F)
            || (l == u'k' && u == 0x212A))
            continue;
        return false;
    }
    return true;
}

bool nameIn(QStringView name, std::initializer_list<std::u16string_view> names)
{
    for (const std::u16string_view n : names) {
        if (sameAsciiName(name, n))
            return true;
    }
    return false;
}

// The active rules that may match a tag of a given name, in list order. A
// rule whose condition tests the tag's name (equals, contains, begins with,
// alone or with an attribute) cannot match a tag of another name, so it is
// left out of that name's list; every other rule is in every list. The lists
// are made as the names turn up, once per page.
class RulesByName
{
public:
    explicit RulesByName(const std::vector<ParseCondition *> &active) : m_all(active) {}

    const std::vector<ParseCondition *> &For(QStringView name)
    {
        // Names are looked up in lower case; a name outside ASCII, or a
        // long one (a comment's whole text), tries every rule.
        constexpr qsizetype kLongest = 24;
        char16_t lowered[kLongest];
        if (name.size() > kLongest)
            return m_all;
        for (qsizetype k = 0; k < name.size(); ++k) {
            const char16_t u = name[k].unicode();
            if (u > 0x7F)
                return m_all;
            lowered[k] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        }
        const std::u16string_view key(lowered, size_t(name.size()));
        if (const auto known = m_lists.find(key); known != m_lists.end())
            return known->second;
        // Folding ASCII letters does not change what a case-blind test of
        // the name answers, so the lowered name stands for every spelling.
        const QStringView lowerName(lowered, name.size());
        std::vector<ParseCondition *> rules;
        for (ParseCondition *rule : m_all)
            if (rule->MayMatchName(lowerName))
                rules.push_back(rule);
        return m_lists.emplace(key, std::move(rules)).first->second;
    }

private:
    // Looked up by a view of the lowered name, without a string made per tag.
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::u16string_view name) const noexcept { return std::hash<std::u16string_view>{}(name); }
    };

    const std::vector<ParseCondition *> &m_all;
    // The lists by the lowered name; a list handed out stays where it is
    // while others are added.
    std::unordered_map<std::u16string, std::vector<ParseCondition *>, NameHash, std::equal_to<>> m_lists;
};

// The marker at i, compared as ASCII in any letter case: no character
// outside ASCII folds to one of its letters.
bool markerAt(const char16_t *s, qsizetype n, qsizetype i, QLatin1String marker)
{
    if (i + marker.size() > n)
        return false;
    for (qsizetype k = 1; k < marker.size(); ++k) {
        char16_t u = s[i + k];
        if (u >= u'A' && u <= u'Z')
            u = char16_t(u + 32);
        if (u != char16_t(marker[k].unicode()))
            return false;
    }
    return true;
}

// Removes every "<noop>" and then every "</noop>" (any letter case), as two
// case-blind removals one after the other do. One scan finds both; only when
// it finds an opening marker (whose removal could join a closing one) does a
// second scan follow.
void removeNoopMarkers(QString &text)
{
    const QLatin1String open("<noop>"), close("</noop>");
    // Each marker holds one "<", its first character: matches never overlap,
    // and each "<" is tried once.
    std::vector<qsizetype> opens, closes;
    auto scan = [&](const QString &t, bool both) {
        const char16_t *s = reinterpret_cast<const char16_t *>(t.constData());
        const qsizetype n = t.size();
        for (qsizetype at = t.indexOf(u'<'); at >= 0; at = t.indexOf(u'<', at + 1)) {
            if (both && markerAt(s, n, at, open))
                opens.push_back(at);
            else if (markerAt(s, n, at, close))
                closes.push_back(at);
        }
    };
    auto cut = [](QString &t, const std::vector<qsizetype> &starts, qsizetype length) {
        if (starts.empty())
            return;
        QString out;
        out.reserve(t.size());
        qsizetype from = 0;
        for (const qsizetype at : starts) {
            out.append(QStringView(t).mid(from, at - from));
            from = at + length;
        }
        out.append(QStringView(t).mid(from));
        t = std::move(out);
    };
    scan(text, true);
    if (!opens.empty()) {
        cut(text, opens, open.size());
        closes.clear();
        scan(text, false);
    }
    cut(text, closes, close.size());
}

// Elements whose content is text, never markup: it is copied, not walked.
// Nothing ends a plaintext element: the rest of the page is its text.
bool isRawTextElement(QStringView name)
{
    return nameIn(name, {u"script", u"style", u"textarea", u"title", u"xmp", u"plaintext"});
}

// Elements whose lines are kept as they stand when their content is walked.
bool isLineKeepingElement(QStringView name)
{
    return nameIn(name, {u"pre", u"listing", u"noop"});
}

// Elements without content, whose end tag never comes.
bool isVoidElement(QStringView name)
{
    return nameIn(name, {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img", u"input", u"link", u"meta",
                         u"param", u"source", u"track", u"wbr"});
}

// A tag as the walk wrote it: its "<" and its ">" in the page's new text.
// The walk writes them in order, so the list is sorted and its tags never
// overlap.
struct TagSpan
{
    qsizetype Lt;
    qsizetype Gt;
    // The page's styles lay the element out otherwise than its name says
    // (KnownTag::Layout): white space beside this tag is not taken for
    // quiet by its name.
    bool Loud = false;
};

// The name of the tag whose "<" stands at lt (past the "/" of an end tag).
QStringView tagNameAt(QStringView s, qsizetype lt)
{
    qsizetype i = lt + 1;
    if (i < s.size() && s[i] == u'/')
        ++i;
    const qsizetype from = i;
    while (i < s.size() && (isAsciiAlnum(s[i]) || s[i] == u'-' || s[i] == u':' || s[i] == u'_'))
        ++i;
    return s.mid(from, i - from);
}

// The element names the line pass knows, and what it knows of them:
//
// QuietTag: white space beside these tags never renders, whatever the page's
// style sheet does with them: the head's elements, line breaks, rules and
// preformatted blocks, the inside of tables, the options of a list box,
// frames.
//
// BlockContainer: containers that a style sheet practically never makes
// inline: white space just inside their start or end tag stands at the edge
// of a block and never renders. Outside them, between two siblings, it may:
// a row of inline-block boxes shows it as a gap, and notes run a paragraph
// on after an inline heading. List items and definition terms are left out
// altogether, as navigation bars and glossaries often show them inline.
//
// NextToTag: the tags of html, head and body: white space beside them
// renders only when the other side is text (text misplaced in the head
// belongs to the body). NextToBlock: meta, link and style, which may stand
// in running text (microdata, a sheet in the body): white space beside them
// renders unless the other side is the tag of a known element (none of the
// known elements runs in a line by its name: script and template are here
// for that).
//
// Layout: what the page's styles must do to a quiet element or a block
// container (WhiteSpaceStyles::Layout bits) for white space beside its tags
// to render after all: inside a block container only when it runs in a line
// ("inline", "contents") or gets generated content, beside a line break any
// display at all, beside the elements that show nothing any box, beside the
// other quiet elements a box that runs in a line or none at all (the text on
// either side of a hidden rule or table runs together). Table parts are
// apart from one another whatever they show, unless they sit in a line.
//
// Sorted by name, lower case, at most ten letters.
enum TagFlag : uint8_t {
    QuietTag = 1,
    BlockContainer = 2,
    NextToTag = 4,
    NextToBlock = 8,
};

struct KnownTag
{
    std::string_view Name;
    uint8_t Flags;
    uint8_t Layout;
};

namespace layout {
using L = WhiteSpaceStyles::Layout;
constexpr uint8_t kInLine = L::InlineBox | L::InlineBlock;
constexpr uint8_t kContainer = L::InlineBox | L::GeneratedContent;
constexpr uint8_t kTablePart = kInLine | L::GeneratedContent;
constexpr uint8_t kHidden = kInLine | L::BlockBox | L::GeneratedContent;
constexpr uint8_t kQuiet = kInLine | L::NoBox | L::GeneratedContent;
constexpr uint8_t kBreak = kInLine | L::BlockBox | L::NoBox | L::GeneratedContent;
}  // namespace layout

constexpr uint8_t kQuietAtHead = QuietTag | NextToTag;
constexpr uint8_t kQuietInText = QuietTag | NextToBlock;

constexpr KnownTag kKnownTags[] = {
    {"article", BlockContainer, layout::kContainer},  {"aside", BlockContainer, layout::kContainer},
    {"base", QuietTag, layout::kHidden},              {"blockquote", BlockContainer, layout::kContainer},
    {"body", NextToTag, 0},                           {"br", QuietTag, layout::kBreak},
    {"caption", QuietTag, layout::kTablePart},        {"center", BlockContainer, layout::kContainer},
    {"col", QuietTag, layout::kTablePart},            {"colgroup", QuietTag, layout::kTablePart},
    {"dd", BlockContainer, layout::kContainer},       {"details", BlockContainer, layout::kContainer},
    {"dialog", BlockContainer, layout::kContainer},   {"dir", BlockContainer, layout::kContainer},
    {"div", BlockContainer, layout::kContainer},      {"dl", BlockContainer, layout::kContainer},
    {"fieldset", BlockContainer, layout::kContainer}, {"figure", BlockContainer, layout::kContainer},
    {"footer", BlockContainer, layout::kContainer},   {"form", BlockContainer, layout::kContainer},
    {"frame", QuietTag, layout::kQuiet},              {"frameset", QuietTag, layout::kQuiet},
    {"h1", BlockContainer, layout::kContainer},       {"h2", BlockContainer, layout::kContainer},
    {"h3", BlockContainer, layout::kContainer},       {"h4", BlockContainer, layout::kContainer},
    {"h5", BlockContainer, layout::kContainer},       {"h6", BlockContainer, layout::kContainer},
    {"head", kQuietAtHead, layout::kHidden},          {"header", BlockContainer, layout::kContainer},
    {"hgroup", BlockContainer, layout::kContainer},   {"hr", QuietTag, layout::kQuiet},
    {"html", kQuietAtHead, 0},                        {"link", kQuietInText, layout::kHidden},
    {"main", BlockContainer, layout::kContainer},     {"menu", BlockContainer, layout::kContainer},
    {"meta", kQuietInText, layout::kHidden},          {"nav", BlockContainer, layout::kContainer},
    {"noframes", BlockContainer, layout::kContainer}, {"ol", BlockContainer, layout::kContainer},
    {"optgroup", QuietTag, layout::kQuiet},           {"option", QuietTag, layout::kQuiet},
    {"p", BlockContainer, layout::kContainer},        {"pre", QuietTag, layout::kQuiet},
    {"script", 0, 0},                                 {"section", BlockContainer, layout::kContainer},
    {"style", kQuietInText, layout::kHidden},         {"table", QuietTag, layout::kQuiet},
    {"tbody", QuietTag, layout::kTablePart},          {"td", QuietTag, layout::kTablePart},
    {"template", 0, 0},                               {"tfoot", QuietTag, layout::kTablePart},
    {"th", QuietTag, layout::kTablePart},             {"thead", QuietTag, layout::kTablePart},
    {"title", QuietTag, layout::kHidden},             {"tr", QuietTag, layout::kTablePart},
    {"ul", BlockContainer, layout::kContainer},
};

// A name's first eight letters as one number, in their order: the numbers
// compare as the names do, so the table is searched by integer compares.
constexpr uint64_t packedName(std::string_view name)
{
    uint64_t key = 0;
    for (size_t k = 0; k < 8; ++k)
        key = key << 8 | (k < name.size() ? uint8_t(name[k]) : 0);
    return key;
}

constexpr auto kKnownKeys = [] {
    std::array<uint64_t, std::size(kKnownTags)> keys{};
    for (size_t k = 0; k < keys.size(); ++k)
        keys[k] = packedName(kKnownTags[k].Name);
    return keys;
}();

constexpr bool knownTagsInOrder()
{
    for (size_t k = 1; k < kKnownKeys.size(); ++k)
        if (!(kKnownTags[k - 1].Name < kKnownTags[k].Name) || !(kKnownKeys[k - 1] < kKnownKeys[k]))
            return false;
    for (const KnownTag &t : kKnownTags)
        if (t.Name.size() > 10)
            return false;
    return true;
}
static_assert(knownTagsInOrder());

// The place in kKnownTags of the element named name (any letter case), or
// -1. Inlined: the line pass looks up the tag at each end of each line.
Q_ALWAYS_INLINE int knownTag(QStringView name)
{
    const qsizetype n = name.size();
    if (n == 0 || n > 10)
        return -1;
    char lowered[10];
    uint64_t key = 0;
    for (qsizetype k = 0; k < 10; ++k) {
        char16_t u = k < n ? name[k].unicode() : 0;
        if (u > 0x7F)
            return -1;
        if (u >= u'A' && u <= u'Z')
            u = char16_t(u + 32);
        lowered[k] = char(u);
        if (k < 8)
            key = key << 8 | uint8_t(u);
    }
    const auto at = std::lower_bound(kKnownKeys.begin(), kKnownKeys.end(), key);
    if (at == kKnownKeys.end() || *at != key)
        return -1;
    const int index = int(at - kKnownKeys.begin());
    const std::string_view known = kKnownTags[index].Name;
    if (known.size() != size_t(n) || (n > 8 && known.substr(8) != std::string_view(lowered + 8, size_t(n - 8))))
        return -1;
    return index;
}

// How white space beside a tag renders.
enum class Quiet {
    No,          // it may render
    Yes,         // it never renders
    NextToTag,   // it never renders when the other side is a tag too
    NextToBlock  // it never renders when the other side is the tag of a known element
};

// Which side of the tag the white space stands on.
enum class Side {
    After,   // the tag ends the previous line
    Before   // the tag begins the next line
};

// How white space on side of a tag renders, and whether the tag is one of a
// known element (kKnownTags; the doctype too), unless the page's styles show
// it otherwise.
struct TagLook
{
    Quiet Beside = Quiet::No;
    bool Block = false;
};

// The tag whose "<" stands at lt, with white space on side of it.
TagLook quietTagAt(QStringView s, qsizetype lt, Side side)
{
    qsizetype i = lt + 1;
    const bool endTag = i < s.size() && s[i] == u'/';
    if (endTag)
        ++i;
    if (i < s.size() && s[i] == u'!' && s.mid(i).startsWith(u"!doctype", Qt::CaseInsensitive))
        return {Quiet::Yes, true};
    const qsizetype from = i;
    while (i < s.size() && isAsciiAlnum(s[i]))
        ++i;
    const int known = knownTag(s.mid(from, i - from));
    if (known < 0)
        return {};
    const uint8_t flags = kKnownTags[known].Flags;
    if (flags & NextToTag)
        return {Quiet::NextToTag, true};
    if (flags & NextToBlock)
        return {Quiet::NextToBlock, true};
    if (flags & QuietTag)
        return {Quiet::Yes, true};
    // Inside the container: after its start tag or before its end tag.
    if ((flags & BlockContainer) && endTag == (side == Side::Before))
        return {Quiet::Yes, true};
    return {Quiet::No, true};
}

// How white space on side of the tag [lt, gt] renders.
TagLook quietTag(QStringView s, const TagSpan &tag, Side side)
{
    // PHP drops the line end after "?>" itself.
    if (side == Side::After && s[tag.Lt + 1] == u'?' && s[tag.Gt - 1] == u'?')
        return {Quiet::Yes, false};
    // The page's styles show the element otherwise than its name says.
    if (tag.Loud)
        return {};
    return quietTagAt(s, tag.Lt, side);
}

// The tags of the page, looked up in the order of the text: whether one ends
// or begins at a position.
class TagCursor
{
public:
    explicit TagCursor(const std::vector<TagSpan> &tags) : m_tags(tags) {}

    // The tag that ends at pos, or nullptr; pos never goes back.
    const TagSpan *endingAt(qsizetype pos) { return at(pos, true); }
    // The tag that begins at pos, or nullptr; pos never goes back.
    const TagSpan *beginningAt(qsizetype pos) { return at(pos, false); }

private:
    const TagSpan *at(qsizetype pos, bool end)
    {
        while (m_next < m_tags.size() && m_tags[m_next].Gt < pos)
            ++m_next;
        if (m_next >= m_tags.size())
            return nullptr;
        const TagSpan &t = m_tags[m_next];
        return (end ? t.Gt : t.Lt) == pos ? &t : nullptr;
    }

    const std::vector<TagSpan> &m_tags;
    size_t m_next = 0;
};

// What the line pass needs to know of an edge of a line: its character, and
// whether a tag of the page stands there and how white space beside it renders.
struct LineEdge
{
    QChar Char = u' ';
    bool Tag = false;
    Quiet Beside = Quiet::No;
    bool Block = false;
};

// The edge of a line at pos: its last character (side After) or its first
// (side Before). Read before the line is written over.
LineEdge lineEdgeAt(QStringView s, qsizetype pos, TagCursor &tags, Side side)
{
    LineEdge edge{s[pos]};
    if (const TagSpan *tag = side == Side::After ? tags.endingAt(pos) : tags.beginningAt(pos)) {
        edge.Tag = true;
        const TagLook look = quietTag(s, *tag, side);
        edge.Beside = look.Beside;
        edge.Block = look.Block;
    }
    return edge;
}

// Joining the two lines without anything between them changes nothing on the
// page: the line end stands beside a tag next to which no white space renders.
bool joinsSilently(const LineEdge &end, const LineEdge &start)
{
    if (end.Beside == Quiet::Yes || start.Beside == Quiet::Yes)
        return true;
    if (end.Beside == Quiet::NextToTag && start.Tag)
        return true;
    if (start.Beside == Quiet::NextToTag && end.Tag)
        return true;
    if (end.Beside == Quiet::NextToBlock && start.Block)
        return true;
    return start.Beside == Quiet::NextToBlock && end.Block;
}

// Elements that do something even when empty: never removed as empty.
bool keptWhenEmpty(QStringView name)
{
    return nameIn(name, {u"td", u"th", u"tr", u"li", u"dt", u"dd", u"option", u"textarea", u"iframe",
                         u"object", u"video", u"audio", u"canvas", u"select", u"button", u"script", u"style",
                         u"title", u"caption"});
}

// "<name>", white space, "</name>" at lt, all before stop: the position after
// it, or -1. hadSpace tells whether white space stood between the tags.
qsizetype matchEmptyElement(QStringView s, qsizetype lt, qsizetype stop, bool &hadSpace)
{
    qsizetype k = lt + 1;
    while (k < stop && (isAsciiAlnum(s[k]) || s[k] == u'-'))
        ++k;
    if (k == lt + 1 || k >= stop || s[k] != u'>' || !isAsciiLetter(s[lt + 1]))
        return -1;
    const QStringView name = s.mid(lt + 1, k - lt - 1);
    if (keptWhenEmpty(name))
        return -1;
    qsizetype j = k + 1;
    while (j < stop && isSpace(s[j]))
        ++j;
    hadSpace = j > k + 1;
    const qsizetype close = j + 2 + name.size();
    if (close >= stop || s[j] != u'<' || s[j + 1] != u'/' || s[close] != u'>')
        return -1;
    if (s.mid(j + 2, name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return -1;
    return close + 1;
}

// Removes elements without attributes that hold nothing but white space.
// White space that stood between the tags stays as one blank, or one line end
// where it held one, so that the words on either side stay apart as they
// were. Kept ranges are copied as they are; kept ranges and tags move with
// the text, and the removed elements' tags go.
QString removeEmptyElements(const QString &text, std::vector<Range> &kept, std::vector<TagSpan> &tags)
{
    const QStringView s(text);
    const qsizetype n = s.size();
    QString out;
    out.reserve(n);
    std::vector<Range> moved;
    moved.reserve(kept.size());
    // The tags whose "<" and whose ">" have not been copied yet.
    size_t lts = 0, gts = 0;
    auto copy = [&](qsizetype from, qsizetype length) {
        const qsizetype shift = out.size() - from;
        out.append(s.mid(from, length));
        const qsizetype to = from + length;
        for (; lts < tags.size() && tags[lts].Lt < to; ++lts)
            tags[lts].Lt = tags[lts].Lt < from ? -1 : tags[lts].Lt + shift;
        for (; gts < tags.size() && tags[gts].Gt < to; ++gts)
            tags[gts].Gt = tags[gts].Gt < from ? -1 : tags[gts].Gt + shift;
    };
    size_t r = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype stop = r < kept.size() ? kept[r].Start : n;
        if (i >= stop) {
            const qsizetype len = kept[r].End - kept[r].Start;
            moved.push_back({out.size(), out.size() + len});
            copy(kept[r].Start, len);
            i = kept[r].End;
            ++r;
            continue;
        }
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0 || lt >= stop) {
            copy(i, stop - i);
            i = stop;
            continue;
        }
        copy(i, lt - i);
        bool hadSpace = false;
        const qsizetype after = matchEmptyElement(s, lt, stop, hadSpace);
        if (after > 0) {
            if (hadSpace)
                out.append(s.mid(lt, after - lt).contains(u'\n') ? u'\n' : u' ');
            i = after;
        } else {
            copy(lt, 1);
            i = lt + 1;
        }
    }
    tags.resize(std::min(lts, gts));
    tags.erase(std::remove_if(tags.begin(), tags.end(), [](const TagSpan &t) { return t.Lt < 0 || t.Gt < 0; }),
               tags.end());
    kept = std::move(moved);
    return out;
}

// Writes the page's text over itself, from the start: what is written never
// runs ahead of what is still to be read.
class InPlaceWriter
{
public:
    explicit InPlaceWriter(QString &text) : m_data(reinterpret_cast<char16_t *>(text.data())) {}

    qsizetype size() const { return m_size; }

    void put(char16_t c) { m_data[m_size++] = c; }
    // Writes c over the last character written.
    void setLast(char16_t c) { m_data[m_size - 1] = c; }

    // The characters [from, from + length) of the text as it was.
    void copy(qsizetype from, qsizetype length)
    {
        if (length <= 0)
            return;
        if (from != m_size)
            std::memmove(m_data + m_size, m_data + from, size_t(length) * sizeof(char16_t));
        m_size += length;
    }

    // The same, with the entity switches applied.
    void copyReplacing(qsizetype from, qsizetype length, const PageSwitches &sw)
    {
        if (!sw.ReplaceAmp && !sw.ReplaceQuote) {
            copy(from, length);
            return;
        }
        if (length <= 0)
            return;
        QString t = QStringView(m_data + from, length).toString();
        if (sw.ReplaceAmp)
            t.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
        if (sw.ReplaceQuote)
            t.replace(QLatin1String("&quote;"), QLatin1String("\""), Qt::CaseInsensitive);
        // Both replacements only shorten the piece.
        std::memcpy(m_data + m_size, t.constData(), size_t(t.size()) * sizeof(char16_t));
        m_size += t.size();
    }

private:
    char16_t *m_data;
    qsizetype m_size = 0;
};

// The line pass: blank lines removed, lines trimmed, lines joined, under the
// switches. Lines are split at the line ends outside the kept ranges; a kept
// range is part of the line it stands in and is copied as it is. Two lines
// are joined without a blank only where white space cannot render.
//
// The text is rewritten in place: a line is written where it or an earlier
// line stood, in at most as many characters as the line and the line end
// before it held, so nothing is written over what is still to be read.
void joinLines(QString &text, const std::vector<Range> &kept, const std::vector<TagSpan> &tagSpans,
               const PageSwitches &sw)
{
    const qsizetype n = text.size();
    if (n == 0)
        return;
    InPlaceWriter out(text);
    // The view reads what the writer has not reached yet.
    const QStringView s(text.constData(), n);
    TagCursor tags(tagSpans);
    size_t r = 0;
    qsizetype pos = 0;
    bool first = true;
    // The end of the previous line as written out (none: a kept blank line).
    bool havePrevious = false;
    LineEdge previous;
    qsizetype lf = -1;  // the first line end at or after p, once searched
    while (true) {
        // One line: from pos to the next line end outside kept ranges.
        const qsizetype start = pos;
        qsizetype end = n;
        qsizetype firstKept = -1;
        qsizetype lastKeptEnd = -1;
        const size_t firstRange = r;
        qsizetype p = pos;
        while (true) {
            const qsizetype nextRange = r < kept.size() ? kept[r].Start : n;
            // The line end found last still holds while it lies ahead: a line
            // with many kept ranges is not searched again for each of them.
            if (lf < p) {
                lf = s.indexOf(u'\n', p);
                if (lf < 0)
                    lf = n;
            }
            if (lf < nextRange || r >= kept.size()) {
                end = lf;
                break;
            }
            if (firstKept < 0)
                firstKept = nextRange;
            p = kept[r].End;
            lastKeptEnd = p;
            ++r;
        }
        const size_t endRange = r;

        qsizetype a = start;
        qsizetype b = end;
        const qsizetype leftLimit = firstKept >= 0 ? firstKept : b;
        const qsizetype rightLimit = lastKeptEnd >= 0 ? lastKeptEnd : a;
        qsizetype ta = a;
        while (ta < leftLimit && isSpace(s[ta]))
            ++ta;
        qsizetype tb = b;
        while (tb > rightLimit && tb > ta && isSpace(s[tb - 1]))
            --tb;
        const bool blank = ta >= tb;

        if (blank) {
            if (!sw.RemoveExtraLineBreaks && !sw.RemoveAllLineBreaks) {
                if (!first)
                    out.put(u'\n');
                out.copy(a, b - a);
                first = false;
                havePrevious = false;
            }
        } else {
            if (sw.RemoveIndentations) {
                a = ta;
                b = tb;
            }
            if (!first) {
                // Where two lines meet, a line end and a blank render alike
                // wherever white space collapses, but only the line end stays
                // one where a style keeps line ends, and only it vanishes
                // after a break opportunity (<wbr>, a zero-width space).
                if (!sw.RemoveAllLineBreaks)
                    out.put(u'\n');
                else if (havePrevious && !joinsSilently(previous, lineEdgeAt(s, a, tags, Side::Before))) {
                    // White space the lines keep at their ends (indentation
                    // not removed) gives up one character to the line end.
                    if (isSpace(previous.Char)) {
                        out.setLast(u'\n');
                    } else {
                        out.put(u'\n');
                        if (isSpace(s[a]))
                            ++a;
                    }
                }
            }
            // Read before the line is written over.
            if (sw.RemoveAllLineBreaks) {
                previous = lineEdgeAt(s, b - 1, tags, Side::After);
                havePrevious = true;
            }
            // Copy the line; the entity switches touch only text outside kept ranges.
            qsizetype c = a;
            for (size_t k = firstRange; k < endRange; ++k) {
                const Range &range = kept[k];
                if (range.End <= a || range.Start >= b)
                    continue;
                out.copyReplacing(c, range.Start - c, sw);
                out.copy(range.Start, range.End - range.Start);
                c = range.End;
            }
            out.copyReplacing(c, b - c, sw);
            first = false;
        }

        if (end >= n)
            break;
        pos = end + 1;
    }
    text.truncate(out.size());
    // A text that lost much gives the room back.
    if (text.capacity() - text.size() > text.size() / 4)
        text.squeeze();
}

// Line and column (from 1) of positions in a growing text, counted forward.
struct LineCounter
{
    qsizetype Counted = 0;
    qsizetype LastLineEnd = -1;
    int Line = 1;

    void advanceTo(QStringView text, qsizetype upto)
    {
        for (; Counted < upto; ++Counted) {
            if (text[Counted] == u'\n') {
                ++Line;
                LastLineEnd = Counted;
            }
        }
    }
    qsizetype columnOf(qsizetype pos) const { return pos - LastLineEnd; }
};

// Adds a kept range; ranges inside it (collected since its start) merge into it.
void keepRange(std::vector<Range> &kept, qsizetype start, qsizetype end)
{
    while (!kept.empty() && kept.back().Start >= start)
        kept.pop_back();
    if (end > start)
        kept.push_back({start, end});
}

// The value of an attribute by its lower-case ASCII name, or nullptr.
const QString *attributeNamed(const HTMLParse::Attributes &attrs, std::u16string_view name)
{
    for (const auto &[key, value] : attrs) {
        if (sameAsciiName(key, name))
            return &value;
    }
    return nullptr;
}

// The attributes that say how a start tag's element is styled, found in
// one pass; nullptr for those it does not have. The class and id are looked
// for only when some sheet may ask for them.
struct StyledBy
{
    const QString *Style = nullptr;
    const QString *Class = nullptr;
    const QString *Id = nullptr;
    const QString *XmlSpace = nullptr;
    // The browser's own sheet gives an element with a hidden attribute no
    // box ("[hidden] { display: none }").
    bool Hidden = false;

    explicit StyledBy(const HTMLParse::Attributes &attrs, bool classAndId = true)
    {
        for (const auto &[key, value] : attrs) {
            switch (key.size()) {
            case 2:
                if (classAndId && !Id && sameAsciiName(key, u"id"))
                    Id = &value;
                break;
            case 5:
                if (!Style && sameAsciiName(key, u"style"))
                    Style = &value;
                else if (classAndId && !Class && sameAsciiName(key, u"class"))
                    Class = &value;
                break;
            case 6:
                Hidden = Hidden || sameAsciiName(key, u"hidden");
                break;
            case 9:
                if (!XmlSpace && sameAsciiName(key, u"xml:space"))
                    XmlSpace = &value;
                break;
            default:
                break;
            }
        }
    }
    QStringView classes() const { return Class ? QStringView(*Class) : QStringView(); }
    QStringView id() const { return Id ? QStringView(*Id) : QStringView(); }
};

// The element of this start tag is one of the quiet list or the block
// containers whose layout the page's styles change as far as matters for it
// (KnownTag::Layout): by the browser's own sheet (a hidden element), by its
// own style attribute or by a rule of the sheets read so far.
bool loudStartTag(QStringView name, uint8_t matters, const StyledBy &by, const WhiteSpaceStyles &styles)
{
    if (by.Hidden && (matters & WhiteSpaceStyles::NoBox) != 0)
        return true;
    if (by.Style && (WhiteSpaceStyles::LayoutOfStyle(*by.Style) & matters) != 0)
        return true;
    if (styles.NoLayoutRules() || !styles.MayChangeLayoutOf(name))
        return false;
    return styles.LayoutOf(name, by.classes(), by.id(), matters) != 0;
}

// What matters of an element's layout (KnownTag::Layout), by its name as written.
uint8_t layoutThatMattersFor(QStringView name)
{
    const int known = knownTag(name);
    return known < 0 ? 0 : kKnownTags[known].Layout;
}

// Elements of the quiet list and the block containers whose end tag a page
// may leave out: the next tag of another element closes them.
bool endTagMayBeLeftOut(QStringView name)
{
    return nameIn(name, {u"p", u"dd", u"td", u"th", u"tr", u"thead", u"tbody", u"tfoot", u"caption", u"colgroup",
                         u"option", u"optgroup"});
}

// The tag (a start or end tag of name) ends an open element of the lower-case
// name open whose end tag was left out, as a browser's parser ends it.
bool endsLeftOpen(std::string_view open, QStringView name, bool endTag)
{
    auto in = [name](std::initializer_list<std::u16string_view> names) { return nameIn(name, names); };
    if (open == "td" || open == "th")
        return endTag ? in({u"tr", u"tbody", u"thead", u"tfoot", u"table"})
                      : in({u"td", u"th", u"tr", u"tbody", u"thead", u"tfoot"});
    if (open == "tr")
        return endTag ? in({u"tbody", u"thead", u"tfoot", u"table"}) : in({u"tr", u"tbody", u"thead", u"tfoot"});
    if (open == "thead" || open == "tbody" || open == "tfoot")
        return endTag ? in({u"table"}) : in({u"tbody", u"thead", u"tfoot"});
    if (open == "caption" || open == "colgroup")
        return endTag ? in({u"table"}) : in({u"tr", u"td", u"th", u"tbody", u"thead", u"tfoot", u"caption", u"colgroup"});
    if (open == "option" || open == "optgroup")
        return endTag ? in({u"select", u"datalist", u"optgroup"}) : in({u"option", u"optgroup", u"hr"});
    if (open == "dd")
        return endTag ? in({u"dl"}) : in({u"dd", u"dt"});
    // A paragraph: a block starts, or the element around it ends.
    const int known = knownTag(name);
    if (endTag)
        return known >= 0 || in({u"li", u"dt", u"address", u"figcaption", u"search"});
    return (known >= 0 && (kKnownTags[known].Flags & BlockContainer))
        || in({u"hr", u"pre", u"table", u"address", u"figcaption", u"li", u"dt", u"listing", u"xmp", u"plaintext"});
}

// Finishes the loud marks of the tags (TagSpan::Loud): the start tags
// walked before the sheets' last layout rule was read (the first unchecked)
// are tested again, and the end tag of a loud element is loud too, tags of
// one name pairing as they nest.
void markLoudTags(QStringView text, std::vector<TagSpan> &tags, const WhiteSpaceStyles &styles, size_t unchecked,
                  bool anyLoud)
{
    auto startTagName = [&](const TagSpan &tag) {
        const QChar c = text[tag.Lt + 1];
        return c == u'/' || c == u'!' || c == u'?' || c == u'%' ? QStringView() : tagNameAt(text, tag.Lt);
    };
    if (!styles.NoLayoutRules()) {
        for (size_t t = 0; t < unchecked && t < tags.size(); ++t) {
            TagSpan &tag = tags[t];
            const QStringView name = startTagName(tag);
            const uint8_t matters = name.isEmpty() || tag.Loud ? 0 : layoutThatMattersFor(name);
            if (matters == 0 || !styles.MayChangeLayoutOf(name))
                continue;
            HTMLParse parsed;
            const HTMLParse::Attributes attrs = parsed.ParseTagInPlace(text.mid(tag.Lt, tag.Gt - tag.Lt + 1));
            tag.Loud = loudStartTag(name, matters, StyledBy(attrs), styles);
            anyLoud = anyLoud || tag.Loud;
        }
    }
    if (!anyLoud)
        return;
    // The open elements of each known name: loud or not.
    std::vector<bool> open[std::size(kKnownTags)];
    // The last loud element whose end tag may be left out, while it is open:
    // the tag that ends it in its end tag's place is loud too (the white
    // space before it is the element's last, beside its generated content).
    int openWithoutEnd = -1;
    for (TagSpan &tag : tags) {
        const QChar c = text[tag.Lt + 1];
        if (c == u'!' || c == u'?' || c == u'%')
            continue;
        const QStringView name = tagNameAt(text, tag.Lt);
        const int known = knownTag(name);
        const bool endTag = c == u'/';
        // Loud by its own element's styles.
        const bool ownLoud = tag.Loud;
        if (openWithoutEnd >= 0 && !(endTag && known == openWithoutEnd)
            && (known == openWithoutEnd || endsLeftOpen(kKnownTags[openWithoutEnd].Name, name, endTag))) {
            tag.Loud = true;
            if (!open[openWithoutEnd].empty())
                open[openWithoutEnd].pop_back();
            openWithoutEnd = -1;
        }
        if (known < 0 || kKnownTags[known].Layout == 0)
            continue;
        std::vector<bool> &stack = open[known];
        if (!endTag) {
            // A void element has no end tag to pair.
            if (!isVoidElement(name))
                stack.push_back(ownLoud);
            if (ownLoud && endTagMayBeLeftOut(name))
                openWithoutEnd = known;
        } else if (!stack.empty()) {
            tag.Loud = tag.Loud || stack.back();
            stack.pop_back();
            if (known == openWithoutEnd)
                openWithoutEnd = -1;
        }
    }
}

// Adds to kept the elements whose white space keeps line ends: those whose
// start tags styledStarts names (in order), and those among the first uncheckedTags tags
// that the page's sheets may style so. An element runs from its start tag to
// the end tag that closes it (tags of the same name in between nest), or to
// the end of the page; its lines are then copied as they stand, like a pre
// element's.
void keepStyledElements(QStringView text, const std::vector<TagSpan> &tags, std::vector<Range> &kept,
                        const WhiteSpaceStyles &styles, const std::vector<size_t> &styledStarts,
                        size_t uncheckedTags)
{
    std::vector<Range> found;
    size_t styled = 0;
    size_t k = 0;  // the first kept range that does not end before the tag
    for (size_t t = 0; t < tags.size(); ++t) {
        const bool ownStyle = styled < styledStarts.size() && styledStarts[styled] == t;
        if (ownStyle)
            ++styled;
        else if (t >= uncheckedTags && styled >= styledStarts.size())
            break;
        else if (t >= uncheckedTags)
            continue;
        const TagSpan &tag = tags[t];
        const QChar after = text[tag.Lt + 1];
        if (after == u'/' || after == u'!' || after == u'?' || after == u'%')
            continue;
        while (k < kept.size() && kept[k].End <= tag.Lt)
            ++k;
        // Inside a kept range (not only a tag kept for its own line ends)
        // its lines are kept already.
        if (k < kept.size() && kept[k].Start <= tag.Lt && (kept[k].Start < tag.Lt || kept[k].End > tag.Gt + 1))
            continue;
        const QStringView name = tagNameAt(text, tag.Lt);
        if (name.isEmpty() || isVoidElement(name))
            continue;
        bool keeps = ownStyle;
        if (!keeps && t < uncheckedTags && styles.MayMatchName(name)) {
            HTMLParse parsed;
            const HTMLParse::Attributes attrs = parsed.ParseTagInPlace(text.mid(tag.Lt, tag.Gt - tag.Lt + 1));
            const StyledBy by(attrs);
            keeps = styles.Matches(name, by.classes(), by.id());
        }
        if (!keeps)
            continue;
        int depth = 1;
        size_t u = t + 1;
        for (; u < tags.size(); ++u) {
            const QChar c = text[tags[u].Lt + 1];
            if (c == u'!' || c == u'?' || c == u'%' || !HTMLParse::sameText(tagNameAt(text, tags[u].Lt), name))
                continue;
            depth += c == u'/' ? -1 : 1;
            if (depth == 0)
                break;
        }
        const qsizetype end = u < tags.size() ? tags[u].Gt + 1 : text.size();
        found.push_back({tag.Lt, end});
        // What lies inside is kept with it.
        while (styled < styledStarts.size() && styledStarts[styled] <= u)
            ++styled;
        t = u;
    }
    if (found.empty())
        return;
    // Both lists are sorted; ranges that overlap become one.
    std::vector<Range> merged;
    merged.reserve(kept.size() + found.size());
    size_t a = 0, b = 0;
    while (a < kept.size() || b < found.size()) {
        const Range next = b >= found.size() || (a < kept.size() && kept[a].Start <= found[b].Start) ? kept[a++]
                                                                                                     : found[b++];
        if (!merged.empty() && next.Start < merged.back().End)
            merged.back().End = std::max(merged.back().End, next.End);
        else
            merged.push_back(next);
    }
    kept = std::move(merged);
}

// Makes the renames (in page order) in the page's new text; the tags and the
// kept ranges move with the text.
void applyRenames(QString &text, std::vector<TagSpan> &tags, std::vector<Range> &kept,
                  const std::vector<TagRenames::Rename> &renames)
{
    // A position moves by what the renames before it changed; each list asks
    // for its positions in order.
    class Moved
    {
    public:
        explicit Moved(const std::vector<TagRenames::Rename> &renames) : m_renames(renames) {}
        qsizetype operator()(qsizetype pos)
        {
            for (; m_next < m_renames.size() && m_renames[m_next].At < pos; ++m_next)
                m_by += m_renames[m_next].NewName->size() - m_renames[m_next].OldLength;
            return pos + m_by;
        }

    private:
        const std::vector<TagRenames::Rename> &m_renames;
        size_t m_next = 0;
        qsizetype m_by = 0;
    };
    qsizetype size = text.size();
    bool grows = false;
    for (const TagRenames::Rename &r : renames) {
        size += r.NewName->size() - r.OldLength;
        grows = grows || r.NewName->size() > r.OldLength;
    }
    if (grows) {
        QString out = platform::LargeBlocks::ReservedString(size);
        const QStringView from(text);
        qsizetype copied = 0;
        for (const TagRenames::Rename &r : renames) {
            out.append(from.mid(copied, r.At - copied));
            out.append(*r.NewName);
            copied = r.At + r.OldLength;
        }
        out.append(from.mid(copied));
        text = std::move(out);
    } else {
        // No name grows (the rules' renames shorten names): the text is
        // written over itself from the start.
        char16_t *data = reinterpret_cast<char16_t *>(text.data());
        qsizetype written = renames.front().At;
        for (size_t k = 0; k < renames.size(); ++k) {
            const TagRenames::Rename &r = renames[k];
            std::memcpy(data + written, r.NewName->utf16(), size_t(r.NewName->size()) * sizeof(char16_t));
            written += r.NewName->size();
            const qsizetype from = r.At + r.OldLength;
            const qsizetype upto = k + 1 < renames.size() ? renames[k + 1].At : text.size();
            if (written != from)
                std::memmove(data + written, data + from, size_t(upto - from) * sizeof(char16_t));
            written += upto - from;
        }
        text.truncate(written);
    }
    Moved lt(renames), gt(renames);
    for (TagSpan &tag : tags) {
        tag.Lt = lt(tag.Lt);
        tag.Gt = gt(tag.Gt);
    }
    Moved start(renames), end(renames);
    for (Range &range : kept) {
        range.Start = start(range.Start);
        range.End = end(range.End);
    }
}

// A script element's type makes it JavaScript: none, an empty one, "module"
// or a JavaScript MIME type.
bool javaScriptType(const QString *type)
{
    if (!type)
        return true;
    const QStringView t = QStringView(*type).trimmed();
    return t.isEmpty() || t.compare(u"module", Qt::CaseInsensitive) == 0
        || t.contains(u"javascript", Qt::CaseInsensitive) || t.contains(u"ecmascript", Qt::CaseInsensitive)
        || t.contains(u"jscript", Qt::CaseInsensitive) || t.contains(u"livescript", Qt::CaseInsensitive);
}

// The attribute holds a script: an event attribute ("onclick"), or a
// javascript: link.
bool holdsScript(QStringView name, QStringView value)
{
    if (name.size() > 2 && (name[0].unicode() | 0x20) == u'o' && (name[1].unicode() | 0x20) == u'n')
        return true;
    qsizetype k = 0;
    while (k < value.size() && value[k].unicode() <= u' ')
        ++k;
    return value.size() - k > 11 && (value[k].unicode() | 0x20) == u'j'
        && value.mid(k, 11).compare(u"javascript:", Qt::CaseInsensitive) == 0;
}

// The text with each CR LF pair, then each CR left, made a LF; in one pass,
// into a large block for a large page.
QString withLineFeeds(QStringView text)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype n = text.size();
    QString result = platform::LargeBlocks::UninitialisedString(n);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    qsizetype size = 0;
    for (qsizetype k = 0; k < n; ++k) {
        if (in[k] != u'\r')
            out[size++] = in[k];
        else if (k + 1 >= n || in[k + 1] != u'\n')
            out[size++] = u'\n';
    }
    result.truncate(size);
    return result;
}

QString errorLine(const QString &message)
{
    QString text = message;
    // The errors window cuts a message at its first colon.
    text.replace(u':', u';');
    text.replace(u'\n', u' ');
    return QStringLiteral("Line 1 Column 1 - Error: ") + text + u'\n';
}

}  // namespace

HTMLPageParser::HTMLPageParser()
{
    searches.insert(QStringLiteral("script"), QStringLiteral("</script"));
    searches.insert(QStringLiteral("noop"), QStringLiteral("</noop"));
    searches.insert(QStringLiteral("style"), QStringLiteral("</style"));
    searches.insert(QStringLiteral("pre"), QStringLiteral("</pre"));
    searches.insert(QStringLiteral("textarea"), QStringLiteral("</textarea"));
    searches.insert(QStringLiteral("?php"), QStringLiteral("\\?>"));
    searches.insert(QStringLiteral("?"), QStringLiteral("\\?>"));
    searches.insert(QStringLiteral("%"), QStringLiteral("%>"));
}

bool HTMLPageParser::IsXHTMLFile(QStringView text)
{
    const qsizetype at = text.indexOf(u"<!DOCTYPE ", 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    const qsizetype gt = text.indexOf(u'>', at);
    if (gt < 0)
        return false;
    return text.mid(at, gt - at + 1).contains(u" XHTML", Qt::CaseInsensitive);
}

bool HTMLPageParser::IsiWebWebSite(QStringView text)
{
    return text.contains(u"iWeb-Build", Qt::CaseSensitive);
}

bool HTMLPageParser::isiWebAlbumsPages(QStringView text)
{
    return text.contains(u"Scripts/Widgets/Slideshow/Slideshow.js", Qt::CaseSensitive)
        || text.contains(u"Scripts/iWebMediaGrid.js", Qt::CaseSensitive);
}

void HTMLPageParser::AppendFailure(const QString &what, const QString &reason)
{
    ErrorLog += errorLine(what + QStringLiteral(" was kept unchanged because it could not be optimised (")
                          + (reason.isEmpty() ? QStringLiteral("unknown failure") : reason) + u')');
}

QString HTMLPageParser::ParseString(const QString &text)
{
    m_failed = false;
    const qsizetype logSize = ErrorLog.size();
    QString reason;
    try {
        return ParseStringUnguarded(text);
    } catch (const RuntimeException &e) {
        reason = e.Message();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Nothing half done reaches the page: no broken-link lines of a walk that
    // did not finish, the text exactly as it came.
    ErrorLog.truncate(logSize);
    AppendFailure(QStringLiteral("The page"), reason);
    m_failed = true;
    return text;
}

QString HTMLPageParser::ParseStringUnguarded(const QString &text)
{
    // Preparation.
    QString w = text;
    if (w.contains(u'\r'))
        w = withLineFeeds(text);
    pIsiWebSite = IsiWebWebSite(w);
    bool album = false;
    if (pIsiWebSite) {
        w.replace(QChar(0x00A0), QLatin1String("&nbsp;"));
        album = isiWebAlbumsPages(w);
    }
    pIsXHTMLFile = pIsiWebSite || IsXHTMLFile(w);
    if (!w.contains(u'<'))
        return w;

    const PageSwitches sw = PageSwitches::Current();
    const mConditions::RuleSnapshot rules = mConditions::TakeRuleSnapshot();
    RulesByName rulesByName(rules.Active);
    const mConditions::SectionSettings sectionSettings = mConditions::SectionSettings::Current();
    const std::unique_ptr<CheckLinks> checker = sw.CheckBrokenLinks ? CheckLinks::ForPage(MyFile, SiteFolder) : nullptr;

    const QStringView wv(w);
    const qsizetype n = wv.size();
    QString out = platform::LargeBlocks::ReservedString(n);
    std::vector<Range> kept;
    // Every tag as written, for the line pass.
    std::vector<TagSpan> tags;
    tags.reserve(size_t(n / 32));
    LineCounter lines;
    // A pre, listing or noop element whose content is walked: where its start
    // tag went.
    qsizetype openKeep = -1;
    QString openKeepName;
    int openKeepDepth = 0;  // elements of its name open inside it, itself included
    // What the page's sheets say about white space, and the start tags
    // (their places in tags) whose own style keeps line ends.
    WhiteSpaceStyles styles(MyFile, SiteFolder);
    std::vector<size_t> styledStarts;
    // The tags walked before the sheets' last new rule was read: only they
    // are tested again once the walk is over (sheets come first as a rule).
    size_t uncheckedTags = 0;
    // The same for the rules that change how elements are laid out, and
    // whether a tag is marked loud (TagSpan::Loud).
    size_t layoutUncheckedTags = 0;
    bool anyLoud = false;
    // A start tag of the page named body or html: without one the element
    // is there all the same, from the page's start.
    bool bodyTag = false, htmlTag = false;
    // The renames the rules ask for, and the page's scripts that decide
    // them once the walk is over.
    TagRenames renames;
    auto addSheet = [&](auto add) {
        const size_t before = styles.RuleCount();
        const size_t layoutBefore = styles.LayoutRuleCount();
        add();
        if (styles.RuleCount() != before)
            uncheckedTags = tags.size();
        if (styles.LayoutRuleCount() != layoutBefore)
            layoutUncheckedTags = tags.size();
    };

    // The tag walk: the text is built forward; i is the first character of
    // the page not yet handled.
    qsizetype i = 0;
    HTMLParse::ServerCodeEnds serverCodeEnds;
    QString rewritten;
    ForeignContent foreign;
    while (i < n) {
        const qsizetype lt = nextMarkup(wv, i);
        if (lt < 0)
            break;
        out.append(wv.mid(i, lt - i));
        const qsizetype te = HTMLParse::FindTagEnd(wv, lt, serverCodeEnds);
        if (te < 0) {
            // A tag, comment or server block that never ends: the rest of the
            // page stays as it is written.
            keepRange(kept, out.size(), out.size() + (n - lt));
            out.append(wv.mid(lt));
            i = n;
            break;
        }
        i = te + 1;

        const QStringView rawTag = wv.mid(lt, te - lt + 1);
        HTMLParse tag;
        // The page's text outlives the tag and its attributes.
        HTMLParse::Attributes attrs = tag.ParseTagInPlace(rawTag);
        const bool serverBlock = tag.IsServerBlock;
        // The tag's text, shared with the reader's copy of it.
        QString current = tag.RawText;
        bool changed = false;
        bool removed = false;
        const ParseCondition *section = nullptr;

        // Set by a rule only when it matches; no copy per rule.
        QString newTag;
        // The name a rename rule asks for: the tag keeps its name until the
        // whole page is known.
        const QString *renameTo = nullptr;
        for (ParseCondition *rule : rulesByName.For(tag.ActualTagName)) {
            if (const QString *to = rule->Renaming()) {
                if (!serverBlock && rule->Matches(tag, attrs, current))
                    renameTo = to;
                continue;
            }
            const int32_t code = rule->DoAction(tag, attrs, current, newTag, pIsXHTMLFile, rules.Context);
            if (code == ActionCode::RawSection) {
                changed = true;
                if (!tag.IsEndingTag && !tag.IsComment)
                    section = rule;
                break;
            }
            // Server code is only ever handed to the section optimiser; an
            // attribute rule that read "attributes" in it must not rewrite it.
            if (serverBlock)
                continue;
            if (code == ActionCode::RemoveTag) {
                removed = true;
                break;
            }
            if (code == ActionCode::AttributeRemoved || code == ActionCode::TagRewritten) {
                current = std::move(newTag);
                changed = true;
            } else if (code == ActionCode::ValueReplaced) {
                // An iWeb album page keeps its X-UA-Compatible value as written.
                if (!(album && rule->ReplaceAttributeValueWith.compare(QLatin1String("IE=edge"), Qt::CaseInsensitive) == 0))
                    current = std::move(newTag);
                changed = true;
            }
        }
        if (removed)
            continue;
        // A style or script element in SVG or MathML holds text with
        // references.
        const bool foreignElement = foreign.IsForeign();
        if (!serverBlock && !tag.IsComment)
            foreign.Step(tag.ActualTagName, tag.IsEndingTag, tag.IsXHTMLTag, attrs);
        // In SVG and MathML "<script/>" ends where it starts: what follows is
        // no text of it.
        const bool selfClosed = foreignElement && tag.IsXHTMLTag && !serverBlock && !tag.IsComment
                                && isRawTextElement(tag.ActualTagName);
        if (selfClosed)
            section = nullptr;

        if (section && serverBlock) {
            // The code between the block's opening name and its closing marker.
            const qsizetype nameLength = section->SearchWithinTag ? section->TagName.size() : tag.TagName.size();
            const qsizetype contentStart = qMin(lt + 1 + nameLength, te - 1);
            const qsizetype contentEnd = te - 1;
            const QString content = w.mid(contentStart, contentEnd - contentStart);
            QString optimised = mConditions::ProcessSectionText(tag.ActualTagName, current, content, pIsiWebSite,
                                                                sectionSettings);
            if (optimised.isEmpty())
                optimised = content;
            else if (nameLength > 1 && !isSpace(optimised.front()))
                optimised.prepend(u' ');  // "<?php" must be followed by white space
            const qsizetype blockStart = out.size();
            out.append(wv.mid(lt, contentStart - lt));
            out.append(optimised);
            out.append(wv.mid(contentEnd, te - contentEnd + 1));
            keepRange(kept, blockStart, out.size());
            tags.push_back({blockStart, out.size() - 1});
            continue;
        }

        if (!changed && sw.OptimizeTags && !serverBlock) {
            // Written into one buffer that every tag reuses.
            rewritten.resize(0);
            mConditions::AppendTag(rewritten, tag, attrs, tag.ActualTagName, pIsXHTMLFile, rules.Context.Writer);
            if (rewritten != current && !HTMLParse::sameText(rewritten, current))
                current = rewritten;
        }

        const qsizetype tagStart = out.size();
        out.append(current);
        const qsizetype tagLast = out.size() - 1;
        // A rule of the user's own may have put text in the tag's place.
        const bool isTag = current.size() >= 2 && current.at(0) == u'<' && current.at(current.size() - 1) == u'>';
        if (isTag)
            tags.push_back({tagStart, tagLast});
        // (A rule of the user's own may have written another name.)
        if (renameTo && isTag && !section && !tag.IsComment && !serverBlock
            && tagNameAt(out, tagStart) == tag.ActualTagName)
            renames.Ask(tagStart + (tag.IsEndingTag ? 2 : 1), tag.ActualTagName, *renameTo);
        // A script element's text is JavaScript.
        bool javaScript = true;
        if (isTag && !tag.IsEndingTag && !tag.IsComment && !serverBlock) {
            // The element's white space keeps line ends by its own style or
            // by a rule of the sheets read so far (the name as written now:
            // a renamed element is no longer styled as the old name).
            const StyledBy by(attrs, !styles.IsEmpty() || !styles.NoLayoutRules());
            const QStringView name = styles.IsEmpty() && styles.NoLayoutRules() && !by.Style
                ? QStringView(tag.ActualTagName)
                : tagNameAt(out, tagStart);
            // xml:space is SVG's own way of keeping white space as written.
            bool keeps = (by.Style && WhiteSpaceStyles::KeepsLineEnds(*by.Style))
                || (by.XmlSpace
                    && by.XmlSpace->trimmed().compare(QLatin1String("preserve"), Qt::CaseInsensitive) == 0);
            if (!keeps && !styles.IsEmpty() && styles.MayMatchName(name))
                keeps = styles.Matches(name, by.classes(), by.id());
            if (keeps)
                styledStarts.push_back(tags.size() - 1);
            if (by.Style || by.Hidden || !styles.NoLayoutRules()) {
                const uint8_t matters = layoutThatMattersFor(name);
                if (matters != 0 && loudStartTag(name, matters, by, styles)) {
                    tags.back().Loud = true;
                    anyLoud = true;
                }
            }
            if (name.size() == 4) {
                bodyTag = bodyTag || sameAsciiName(name, u"body");
                htmlTag = htmlTag || sameAsciiName(name, u"html");
            }
            if (sameAsciiName(tag.ActualTagName, u"link")) {
                const QString *rel = attributeNamed(attrs, u"rel");
                const QString *href = attributeNamed(attrs, u"href");
                // A sheet preloaded is most often made the page's sheet as it
                // arrives (by its onload).
                auto preloadedSheet = [&] {
                    const QString *as = attributeNamed(attrs, u"as");
                    return rel->contains(QLatin1String("preload"), Qt::CaseInsensitive) && as
                        && as->trimmed().compare(QLatin1String("style"), Qt::CaseInsensitive) == 0;
                };
                if (rel && href
                    && (rel->contains(QLatin1String("stylesheet"), Qt::CaseInsensitive) || preloadedSheet()))
                    addSheet([&] { styles.AddLinkedSheet(*href); });
            } else if (sameAsciiName(tag.ActualTagName, u"base")) {
                if (const QString *href = attributeNamed(attrs, u"href"))
                    styles.SetBase(*href);
            } else if (sameAsciiName(tag.ActualTagName, u"script")) {
                javaScript = javaScriptType(attributeNamed(attrs, u"type"));
                // SVG's script names its file by href.
                const QString *src = attributeNamed(attrs, u"src");
                if (!src && foreignElement) {
                    src = attributeNamed(attrs, u"href");
                    if (!src)
                        src = attributeNamed(attrs, u"xlink:href");
                }
                if (src && !src->trimmed().isEmpty())
                    renames.AddScriptFile(styles.LinkedFile(*src));
            }
            for (const auto &[key, value] : attrs) {
                if (holdsScript(key, value))
                    renames.AddScriptAttribute(value);
            }
        }

        if (checker && checker->TagNames.hasKey(tag.TagName)) {
            checker->TagName = tag.TagName;
            QString unused;
            if (checker->DoAction(tag, attrs, current, unused, pIsXHTMLFile, rules.Context) == ActionCode::NoChange) {
                lines.advanceTo(out, tagLast);
                ErrorLog += QStringLiteral("Line ") + QString::number(lines.Line) + QStringLiteral(" Column ")
                    + QString::number(lines.columnOf(tagLast)) + QStringLiteral(" - Error: Broken link ")
                    + checker->GetBrokenLink + u'\n';
            }
        }

        if (section) {
            // Elements whose lines are kept nest, as the walk pairs them
            // below; raw text holds no tags.
            const Span end = !section->EndTag.isEmpty()                  ? findMarker(wv, i, section->EndTag)
                : isLineKeepingElement(tag.ActualTagName) ? findClosingEndTag(wv, i, tag.TagName)
                                                               : findEndTag(wv, i, tag.TagName);
            if (end.First >= 0) {
                const QString content = w.mid(i, end.First - i);
                if (sameAsciiName(tag.ActualTagName, u"style"))
                    addSheet([&] { styles.AddSheet(content, foreignElement); });
                else if (sameAsciiName(tag.ActualTagName, u"script"))
                    renames.AddScript(wv.mid(i, end.First - i), javaScript, foreignElement);
                const bool foreignText = foreignElement && (sameAsciiName(tag.ActualTagName, u"style")
                                                            || sameAsciiName(tag.ActualTagName, u"script"));
                const QString optimised =
                    foreignText ? mConditions::ProcessForeignSectionText(tag.ActualTagName, current, content,
                                                                         pIsiWebSite, sectionSettings)
                                : mConditions::ProcessSectionText(tag.ActualTagName, current, content, pIsiWebSite,
                                                                  sectionSettings);
                out.append(optimised.isEmpty() ? content : optimised);
                if (section->EndTag.isEmpty())
                    tags.push_back({out.size(), out.size() + end.Last - end.First});
                out.append(wv.mid(end.First, end.Last - end.First + 1));
                keepRange(kept, tagStart, out.size());
                i = end.Last + 1;
            } else if (isRawTextElement(tag.ActualTagName) || isLineKeepingElement(tag.ActualTagName)) {
                // Never closed: the rest of the page is the element's content.
                if (sameAsciiName(tag.ActualTagName, u"script"))
                    renames.AddScript(wv.mid(i), javaScript, foreignElement);
                out.append(wv.mid(i));
                keepRange(kept, tagStart, out.size());
                i = n;
            }
            continue;
        }

        if (tag.IsComment || serverBlock || current.contains(u'\n'))
            keepRange(kept, tagStart, out.size());

        if (tag.IsComment || serverBlock)
            continue;
        if (!tag.IsEndingTag && !selfClosed && isRawTextElement(tag.ActualTagName)) {
            // Its content is text even when no rule hands it on: never walked.
            const Span end = sameAsciiName(tag.ActualTagName, u"plaintext") ? Span{} : findEndTag(wv, i, tag.TagName);
            const qsizetype stop = end.First >= 0 ? end.First : n;
            if (sameAsciiName(tag.ActualTagName, u"style"))
                addSheet([&] { styles.AddSheet(wv.mid(i, stop - i).toString(), foreignElement); });
            else if (sameAsciiName(tag.ActualTagName, u"script"))
                renames.AddScript(wv.mid(i, stop - i), javaScript, foreignElement);
            out.append(wv.mid(i, stop - i));
            if (end.First >= 0) {
                tags.push_back({out.size(), out.size() + end.Last - end.First});
                out.append(wv.mid(end.First, end.Last - end.First + 1));
            }
            keepRange(kept, tagStart, out.size());
            i = end.First >= 0 ? end.Last + 1 : n;
            continue;
        }
        if (isLineKeepingElement(tag.ActualTagName)) {
            if (!tag.IsEndingTag && openKeep < 0) {
                openKeep = tagStart;
                openKeepName = tag.ActualTagName;
                openKeepDepth = 1;
            } else if (openKeep >= 0 && tag.ActualTagName.compare(openKeepName, Qt::CaseInsensitive) == 0) {
                openKeepDepth += tag.IsEndingTag ? -1 : 1;
                if (openKeepDepth == 0) {
                    keepRange(kept, openKeep, out.size());
                    openKeep = -1;
                }
            }
        }
    }
    if (i < n)
        out.append(wv.mid(i));
    if (openKeep >= 0)
        keepRange(kept, openKeep, out.size());
    // Every sheet and script of the page is known now.
    if (renames.Asked()) {
        const std::vector<TagRenames::Rename> allowed =
            renames.Allowed([&](uint16_t wanted) { return styles.TypesNamed(wanted); }, styles.Readable());
        if (!allowed.empty())
            applyRenames(out, tags, kept, allowed);
    }
    if (!styledStarts.empty() || uncheckedTags > 0)
        keepStyledElements(out, tags, kept, styles, styledStarts, uncheckedTags);
    // A page that leaves out its body or html start tag has the element all
    // the same: when the sheets keep its line ends, the whole page keeps them.
    if (!out.isEmpty()
        && ((!bodyTag && styles.Matches(u"body", u"", u"")) || (!htmlTag && styles.Matches(u"html", u"", u""))))
        kept.assign(1, Range{0, out.size()});
    if (anyLoud || layoutUncheckedTags > 0)
        markLoudTags(out, tags, styles, layoutUncheckedTags, anyLoud);

    if (sw.RemoveEmptyTags)
        out = removeEmptyElements(out, kept, tags);

    joinLines(out, kept, tags, sw);
    QString result = std::move(out);

    // Finishing.
    removeNoopMarkers(result);
    if (pIsiWebSite)
        result.replace(QLatin1String("&nbsp;"), QString(QChar(0x00A0)));
    return result;
}

std::optional<QString> HTMLPageParser::GetFileEncoding(const FolderItem &source) const
{
    QFile file(source.path());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString markCharset;
    const QByteArray mark = TextEncoding::ByteOrderMark(bytes, &markCharset);
    QString text;
    if (markCharset.startsWith(QLatin1String("UTF-16")))
        text = TextEncoding::Decode(bytes).Text;
    else
        text = QString::fromLatin1(bytes.constData() + mark.size(), bytes.size() - mark.size());
    const QString declared = TextEncoding::DeclaredCharset(text);
    const QString name = platform::TextCodec::canonicalName(declared);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void HTMLPageParser::CheckDocumentWithTidy(const QString &text)
{
    ErrorLog += HTMLErrorCheck::TidyReport(text);
}

void HTMLPageParser::OptimizeFile(const FolderItem &source, const FolderItem &destination, const QString &kind)
{
    try {
        if (source.isNull() || !source.exists() || source.isDirectory())
            return;
        MyFile = source;

        // The source is read once, and only read.
        QFile in(source.path());
        if (!in.open(QIODevice::ReadOnly))
            return;
        QByteArray bytes = platform::LargeBlocks::UninitialisedBytes(in.size());
        const qint64 got = in.read(bytes.data(), bytes.size());
        bool readFailed = got < 0;
        if (!readFailed) {
            bytes.truncate(got);
            bytes.append(in.readAll());  // a file that grew while it was read
            readFailed = in.error() != QFileDevice::NoError;
        }
        in.close();
        if (readFailed)
            return;
        const QDateTime modified = QFileInfo(source.path()).lastModified();

        const bool page = kind.compare(QLatin1String("HTML"), Qt::CaseInsensitive) == 0
            || kind.compare(QLatin1String("XHTML"), Qt::CaseInsensitive) == 0;
        const bool css = kind.compare(QLatin1String("CSS"), Qt::CaseInsensitive) == 0;
        const bool script = kind.compare(QLatin1String("Javascript"), Qt::CaseInsensitive) == 0;
        if (!page && !css && !script)
            return;

        TextEncoding::DecodedText decoded = TextEncoding::Decode(bytes, page);
        FileEncoding = decoded.Encoding;
        // The text encodes back to exactly these bytes (the decoding makes
        // sure of it), so a large file's bytes need not stay beside the text
        // and its optimised copy: a very large page would hold five times its
        // size. They are made again if the file goes out unchanged; a smaller
        // file keeps them, as most that come out unchanged are small.
        const bool keptBytes = bytes.size() < platform::LargeBlocks::kLargeBytes;
        if (!keptBytes)
            bytes = QByteArray();
        auto originalBytes = [&] {
            if (keptBytes)
                return std::move(bytes);
            std::optional<QByteArray> again = TextEncoding::Encode(decoded.Text, decoded.Encoding);
            if (!again)
                throw RuntimeException(QStringLiteral("The file \"%1\" could not be encoded again as %2")
                                           .arg(source.path(), decoded.Encoding.Name));
            return std::move(*again);
        };

        QString result;
        bool failed = false;
        if (page) {
            result = ParseString(decoded.Text);
            failed = m_failed;
        } else {
            QString reason;
            try {
                result = mConditions::ProcessSectionText(css ? QStringLiteral("style") : QStringLiteral("script"),
                                                         QString(), decoded.Text, pIsiWebSite);
            } catch (const RuntimeException &e) {
                failed = true;
                reason = e.Message();
            } catch (const std::exception &e) {
                failed = true;
                reason = QString::fromUtf8(e.what());
            }
            if (failed)
                AppendFailure(css ? QStringLiteral("The style sheet") : QStringLiteral("The script"), reason);
        }

        QByteArray output;
        if (failed || result == decoded.Text) {
            // Nothing changed: the file goes out exactly as it came in.
            output = originalBytes();
            result = decoded.Text;
        } else {
            // The source's text is only needed again when the optimised one
            // cannot be written in the page's encoding.
            if (TextEncoding::SurelyEncodable(result, decoded.Encoding))
                decoded.Text = QString();
            if (std::optional<QByteArray> encoded = TextEncoding::Encode(result, decoded.Encoding)) {
                output = std::move(*encoded);
            } else {
                ErrorLog += errorLine(QStringLiteral("The file was kept unchanged because the optimised text cannot "
                                                     "be written in its encoding ")
                                      + decoded.Encoding.Name);
                output = originalBytes();
                result = decoded.Text;
            }
        }

        platform::AtomicFile out(destination.path());
        if (!out.open())
            throw RuntimeException(QStringLiteral("The file \"%1\" could not be created: %2")
                                       .arg(destination.path(), out.errorString()));
        if (out.write(output) != output.size())
            throw RuntimeException(QStringLiteral("The file \"%1\" could not be written: %2")
                                       .arg(destination.path(), out.errorString()));
        if (!out.commit())
            throw RuntimeException(QStringLiteral("The file \"%1\" could not be saved: %2")
                                       .arg(destination.path(), out.errorString()));

        // Dated like the source, once the file is complete.
        QFile written(destination.path());
        if (modified.isValid() && written.open(QIODevice::Append))
            written.setFileTime(modified, QFileDevice::FileModificationTime);

        if (page && CheckDocumentSyntax)
            CheckDocumentWithTidy(result);
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("HTMLPageParser.OptimizeFile"));
    }
}
