#pragma once

// Shrinks the text of one embedded section of a page (a script, style or
// server-script block), a whole CSS or JavaScript file, or an inline style
// attribute: it tells the section's language by its kind and tag and hands
// the text to that language's passes under the eight switches (the comment
// removal and white-space passes, then for CSS the block rewrite and colour
// shortening, for JavaScript the external compressor when it is available).
//
// The passes follow the language's own lexical rules: the inside of string,
// template and regular-expression literals is never changed, and tokens are
// never glued into different ones.
//
// Stateless and thread-safe: every call works on its own data. Read the
// switches once per page or per run into a SectionSettings and hand it in;
// the short overload reads them from the settings store on each call.

#include "engine/sections/SectionSettings.h"

#include <QString>

namespace mConditions {

// The optimised content of a section, or the empty text, which tells a page
// to leave the section as it was. kind is the section's opening name:
// "script" (JavaScript or VBScript by the tag's "type"; a whole script file
// comes with an empty tag), "style" (style element, CSS file, style
// attribute), "?php" and "?" (PHP); "noop" and "pre" answer the empty text;
// any other kind comes back unchanged.
QString ProcessSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite,
                           const SectionSettings &settings);
QString ProcessSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite);

// The optimised content of a style or script element in SVG or MathML, or
// the empty text (leave it as it was); kind and tag as for
// ProcessSectionText. There the HTML parser reads the element's text with its
// character references decoded and its CDATA sections as they stand: that
// text is the sheet or the program. It is shrunk as an HTML element's is, and
// written back as text that reads the same. Content holding other markup (a
// comment, a tag) or a reference this program cannot read, or that nothing
// shrinks, stays as written.
QString ProcessForeignSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite,
                                  const SectionSettings &settings);

}  // namespace mConditions
