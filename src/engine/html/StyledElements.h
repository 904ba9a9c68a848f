#pragma once

// What the page's styles do to the elements the walk writes: the start tags
// whose element keeps its line ends (its own style, xml:space, a rule of the
// page's sheets) and the tags whose white space renders after all because
// the styles lay their element out otherwise than its name says (loud tags).
// A start tag is judged as the walk writes it, by the sheets read so far;
// once the walk is over, the tags walked before a sheet's rule came are
// judged again.

#include "engine/html/KnownElements.h"
#include "engine/html/PageText.h"
#include "engine/html/WhiteSpaceStyles.h"
#include "engine/markup/HTMLParse.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace StyledElements {

using PageText::Range;
using PageText::TagSpan;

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
                if (classAndId && !Id && PageText::sameAsciiName(key, u"id"))
                    Id = &value;
                break;
            case 5:
                if (!Style && PageText::sameAsciiName(key, u"style"))
                    Style = &value;
                else if (classAndId && !Class && PageText::sameAsciiName(key, u"class"))
                    Class = &value;
                break;
            case 6:
                Hidden = Hidden || PageText::sameAsciiName(key, u"hidden");
                break;
            case 9:
                if (!XmlSpace && PageText::sameAsciiName(key, u"xml:space"))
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
bool loudStartTag(QStringView name, uint8_t matters, const StyledBy &by, const WhiteSpaceStyles &styles);

// What matters of an element's layout (KnownTag::Layout), by its name as written.
inline uint8_t layoutThatMattersFor(QStringView name)
{
    const int known = KnownElements::knownTag(name);
    return known < 0 ? 0 : KnownElements::kKnownTags[known].Layout;
}

// Finishes the loud marks of the tags (TagSpan::Loud): the start tags
// walked before the sheets' last layout rule was read (the first unchecked)
// are tested again, and the end tag of a loud element is loud too, tags of
// one name pairing as they nest.
void MarkLoudTags(QStringView text, std::vector<TagSpan> &tags, const WhiteSpaceStyles &styles, size_t unchecked,
                  bool anyLoud);

// Adds to kept the elements whose white space keeps line ends: those whose
// start tags styledStarts names (in order), and those among the first uncheckedTags tags
// that the page's sheets may style so. An element runs from its start tag to
// the end tag that closes it (tags of the same name in between nest), or to
// the end of the page; its lines are then copied as they stand, like a pre
// element's.
void KeepStyledElements(QStringView text, const std::vector<TagSpan> &tags, std::vector<Range> &kept,
                        const WhiteSpaceStyles &styles, const std::vector<size_t> &styledStarts,
                        size_t uncheckedTags);

}  // namespace StyledElements
