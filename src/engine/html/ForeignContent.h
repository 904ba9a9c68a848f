#pragma once

// Where a page walk stands in SVG or MathML ("foreign content"), as the HTML
// parser decides it: an <svg> or <math> element and what it holds, up to the
// integration points (foreignObject, desc and title in SVG; mi, mo, mn, ms,
// mtext and an HTML annotation-xml in MathML) where HTML goes on, and a tag
// such as <p> or <div> that breaks out of it. There the text of an element is
// read with its character references and CDATA sections: a <style> holds the
// text they give, not its raw characters.
//
// The walk hands every tag on in page order. Elements whose end the walk
// takes over without handing it on (script, style, textarea, title and the
// other raw text elements) are not counted as open.

#include "engine/markup/HTMLParse.h"

#include <QString>
#include <QStringView>

#include <vector>

class ForeignContent
{
public:
    // Whether an element that starts here is an SVG or MathML element (and
    // so reads its text as foreign content does).
    bool IsForeign() const { return !m_open.empty() && !m_open.back().integrationPoint; }

    // Takes in one start or end tag of the page (not a comment or server
    // code): name as written, whether it ends with "/>", and its attributes.
    void Step(QStringView name, bool endTag, bool selfClosing, const HTMLParse::Attributes &attributes)
    {
        // Outside SVG and MathML only their own start tags matter: most
        // pages never get further than this.
        if (m_open.empty() && (endTag || !opensForeignContent(name)))
            return;
        step(name, endTag, selfClosing, attributes);
    }

private:
    static bool opensForeignContent(QStringView name)
    {
        const qsizetype n = name.size();
        if (n != 3 && n != 4)
            return false;
        const char16_t first = name[0].unicode() | 0x20;
        if (n == 3)
            return first == u's' && HTMLParse::sameText(name, u"svg");
        return first == u'm' && HTMLParse::sameText(name, u"math");
    }

    void step(QStringView name, bool endTag, bool selfClosing, const HTMLParse::Attributes &attributes);
    struct Open
    {
        QString name;  // in lower case
        bool svg;      // SVG; otherwise MathML
        bool integrationPoint;
        bool textIntegrationPoint;  // MathML's mi, mo, mn, ms, mtext
    };

    void start(QStringView name, bool svg, bool selfClosing, const HTMLParse::Attributes &attributes);
    void leaveForeignContent();

    std::vector<Open> m_open;
};
