#pragma once

// The elements whose tags the line pass knows how white space beside them
// renders, and what the page's styles must do to them to change that. Looked
// up by name at each end of each line and for each start tag the walk
// writes, so the look-up is inlined.

#include "engine/html/WhiteSpaceStyles.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace KnownElements {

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

inline constexpr KnownTag kKnownTags[] = {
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

inline constexpr auto kKnownKeys = [] {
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

}  // namespace KnownElements
