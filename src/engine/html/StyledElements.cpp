#include "engine/html/StyledElements.h"

#include <string_view>

namespace StyledElements {

namespace {

using namespace PageText;
using namespace KnownElements;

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

}  // namespace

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

void MarkLoudTags(QStringView text, std::vector<TagSpan> &tags, const WhiteSpaceStyles &styles, size_t unchecked,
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

void KeepStyledElements(QStringView text, const std::vector<TagSpan> &tags, std::vector<Range> &kept,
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

}  // namespace StyledElements
