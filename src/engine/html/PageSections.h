#pragma once

// What the page walk hands on as it meets them: the text of each kind of
// section (server code, script and style elements, and the other elements
// whose text is no markup) to the section optimiser; a style element's
// sheet, and the sheets a start tag links, to the page's styles (with the
// base of the page's links); a script's text, the script files the page
// links and the scripts of its attributes to the renames' reading.
//
// The walk writes the tags and keeps the stretches that stay as they stand;
// this says, for each section, what becomes of its text.

#include "engine/html/TagRenames.h"
#include "engine/html/WhiteSpaceStyles.h"
#include "engine/markup/HTMLParse.h"
#include "engine/sections/SectionSettings.h"

#include <QString>
#include <QStringView>

#include <cstddef>

class PageSections
{
public:
    // The page's styles and renames, which the walk reads too; the section
    // switches are read now, once for the page.
    PageSections(WhiteSpaceStyles &styles, TagRenames &renames, bool isiWebSite);

    // A start tag (its name as read, and its attributes) of an element in
    // SVG or MathML when foreign; tags: the tags written so far, this one
    // included. Answers whether a script element's text is JavaScript (every
    // other tag answers true).
    bool StartTag(const QString &name, const HTMLParse::Attributes &attrs, bool foreign, size_t tags);

    // The code of a server block of kind (its opening name) written as tag,
    // optimised, or content as it was when nothing shrinks it. needsBlank:
    // the block's opening name ("<?php") must be followed by white space.
    QString ServerCode(const QString &kind, const QString &tag, const QString &content, bool needsBlank) const;

    // The text of an element of name that a rule hands on (tag: its start tag
    // as written now), optimised, or the text as it was when nothing shrinks
    // it. javaScript and foreign as StartTag told them; tags as for
    // StartTag. The text lives as long as the page.
    QString Section(const QString &name, const QString &tag, QStringView text, bool javaScript, bool foreign,
                    size_t tags);
    // The text of such an element that never ends: the rest of the page.
    void UnclosedSection(const QString &name, QStringView text, bool javaScript, bool foreign);
    // The text of an element whose text is no markup (a script, a style,
    // a title...) that no rule hands on: it stays as written.
    void RawText(const QString &name, QStringView text, bool javaScript, bool foreign, size_t tags);

    // The tags written before the last new rule of the page's sheets was
    // read, of any kind or of one that changes how elements are laid out:
    // only they are judged again once the walk is over (sheets come first
    // as a rule).
    size_t UncheckedTags() const { return m_uncheckedTags; }
    size_t LayoutUncheckedTags() const { return m_layoutUncheckedTags; }

private:
    template <typename Add>
    void addSheet(Add add, size_t tags);

    WhiteSpaceStyles &m_styles;
    TagRenames &m_renames;
    const mConditions::SectionSettings m_settings;
    const bool m_isiWebSite;
    size_t m_uncheckedTags = 0;
    size_t m_layoutUncheckedTags = 0;
};
