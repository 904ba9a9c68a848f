#include "engine/html/LinePass.h"

#include "engine/html/KnownElements.h"

#include <algorithm>
#include <cstring>

namespace LinePass {

namespace {

using namespace PageText;
using namespace KnownElements;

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
    Q_ALWAYS_INLINE void copyReplacing(qsizetype from, qsizetype length, const Switches &sw)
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

}  // namespace

QString RemoveEmptyElements(const QString &text, std::vector<Range> &kept, std::vector<TagSpan> &tags)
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

// The text is rewritten in place: a line is written where it or an earlier
// line stood, in at most as many characters as the line and the line end
// before it held, so nothing is written over what is still to be read.
void JoinLines(QString &text, const std::vector<Range> &kept, const std::vector<TagSpan> &tagSpans,
               const Switches &sw)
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

}  // namespace LinePass
