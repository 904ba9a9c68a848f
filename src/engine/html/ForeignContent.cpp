/*
 * Tracks, tag by tag, which SVG and MathML elements are open, on the stack m_open, whose top
 * decides both the namespace and whether HTML goes on there. Foreign start tags are pushed through
 * start and end tags pop back to their element. leaveForeignContent drops the foreign elements
 * when an HTML tag breaks out.
 */
#include "engine/html/ForeignContent.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool isOneOf(QStringView lower, std::initializer_list<QStringView> names)
{
    return std::find(names.begin(), names.end(), lower) != names.end();
}

// HTML start tags that end foreign content where they stand.
bool breaksOut(QStringView lower, const HTMLParse::Attributes &attributes)
{
    if (lower == u"font")
        return attributes.hasKey(u"color") || attributes.hasKey(u"face") || attributes.hasKey(u"size");
    return isOneOf(lower, {u"b",   u"big",    u"blockquote", u"body", u"br",     u"center", u"code",  u"dd",
                           u"div", u"dl",     u"dt",         u"em",   u"embed",  u"h1",     u"h2",    u"h3",
                           u"h4",  u"h5",     u"h6",         u"head", u"hr",     u"i",      u"img",   u"li",
                           u"listing", u"menu", u"meta",     u"nobr", u"ol",     u"p",      u"pre",   u"ruby",
                           u"s",   u"small",  u"span",       u"strong", u"strike", u"sub",  u"sup",   u"table",
                           u"tt",  u"u",      u"ul",         u"var"});
}

// Elements whose end tag the page walk takes over with their content.
bool endTakenByTheWalk(QStringView lower)
{
    return isOneOf(lower, {u"script", u"style", u"textarea", u"title", u"xmp", u"plaintext", u"noop", u"pre"});
}

}  // namespace

void ForeignContent::step(QStringView name, bool endTag, bool selfClosing, const HTMLParse::Attributes &attributes)
{
    const QString lower = name.toString().toLower();
    if (endTag) {
        // In foreign content, </br> and </p> also break out instead of closing an element.
        if (IsForeign() && (lower == u"br" || lower == u"p")) {
            leaveForeignContent();
            return;
        }
        // Closes the nearest open element of that name and every element above it; an end tag with
        // no match is ignored.
        for (size_t k = m_open.size(); k-- > 0;) {
            if (m_open[k].name == lower) {
                m_open.resize(k);
                return;
            }
        }
        return;
    }
    if (IsForeign()) {
        const Open &current = m_open.back();
        if (breaksOut(lower, attributes)) {
            // After breaking out, the tag falls through to the HTML part below, which pushes none
            // of the breakout tags.
            leaveForeignContent();
        } else if (!current.svg && current.name == u"annotation-xml" && lower == u"svg") {
            start(lower, true, selfClosing, attributes);
            return;
        } else {
            // Any other tag takes the namespace of the element it is in.
            start(lower, current.svg, selfClosing, attributes);
            return;
        }
    }
    // HTML goes on here.
    if (!m_open.empty() && m_open.back().textIntegrationPoint && (lower == u"mglyph" || lower == u"malignmark"))
        start(lower, false, selfClosing, attributes);
    else if (lower == u"svg")
        start(lower, true, selfClosing, attributes);
    else if (lower == u"math")
        start(lower, false, selfClosing, attributes);
}

void ForeignContent::start(QStringView lower, bool svg, bool selfClosing, const HTMLParse::Attributes &attributes)
{
    // Self-closing and raw text elements never get an end tag handed on, so pushing them would
    // leave them open for good.
    if (selfClosing || endTakenByTheWalk(lower))
        return;
    Open open{lower.toString(), svg, false, false};
    if (svg) {
        open.integrationPoint = isOneOf(lower, {u"foreignobject", u"desc", u"title"});
    } else {
        open.textIntegrationPoint = isOneOf(lower, {u"mi", u"mo", u"mn", u"ms", u"mtext"});
        if (lower == u"annotation-xml") {
            const QString *encoding = attributes.value(u"encoding");
            open.integrationPoint =
                encoding
                && (encoding->compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0
                    || encoding->compare(QLatin1String("application/xhtml+xml"), Qt::CaseInsensitive) == 0);
        }
        // Text integration points are integration points too, so IsForeign is false directly
        // inside <mi>.
        open.integrationPoint = open.integrationPoint || open.textIntegrationPoint;
    }
    m_open.push_back(std::move(open));
}

void ForeignContent::leaveForeignContent()
{
    // Pops until the top is an integration point or nothing is open, so HTML resumes at the
    // innermost integration point.
    while (IsForeign())
        m_open.pop_back();
}
