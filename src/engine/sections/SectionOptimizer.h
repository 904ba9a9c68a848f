#pragma once

// Shrinks the text of one embedded section of a page (a script, style or
// server-script block), a whole CSS or JavaScript file, or an inline style
// attribute: comment removal and white-space passes under the eight switches,
// then the CSS block rewrite and colour shortening, or the external JavaScript
// compressor when it is available.
//
// The passes follow the language's own lexical rules: the inside of string,
// template and regular-expression literals is never changed, and tokens are
// never glued into different ones.
//
// Stateless and thread-safe: every call works on its own data. Read the
// switches once per page or per run into a SectionSettings and hand it in;
// the short overloads read them from the settings store on each call.

#include "engine/css/CSSOptimizer.h"
#include "engine/css/ColorShortener.h"

#include <QString>

namespace mConditions {

struct SectionSettings
{
    bool OptimizeJavascript = true;
    bool RemoveJSComments = true;
    bool OptimizeVBScript = true;
    bool RemoveVBScriptComments = true;
    bool OptimizeCSS = true;
    bool RemoveCSSComments = true;
    bool OptimizePHP = true;
    bool RemovePHPComments = true;
    // Hand JavaScript to the external compressor first (App::JavaInstalled).
    bool UseCompressor = false;

    // The eight switches as the settings hold them now (default on), and
    // whether Java and the compressor were found at start-up.
    static SectionSettings Current();
};

enum class ScriptLanguage { JavaScript, VBScript, PHP };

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

// The white-space pass of JavaScript (default) or VBScript: lines trimmed,
// blank lines dropped, blanks around operators and brackets removed.
QString ProcessScriptText(const QString &text, ScriptLanguage language = ScriptLanguage::JavaScript);
// The white-space pass of PHP.
QString ProcessPHPText(const QString &text);
// Removes the comments of a script: block and "//" comments for JavaScript
// (line comments only when lineComments is set) and PHP, "'" comments for
// VBScript. Conditional-compilation comments and CDATA markers stay.
QString RemoveScriptComments(const QString &text, ScriptLanguage language, bool lineComments = true);
// Removes only the "//" comments (JavaScript, PHP).
QString StripSingleLineComment(const QString &text, ScriptLanguage language = ScriptLanguage::JavaScript);

// The CSS passes: comment removal, and the white-space pass (lines joined,
// blanks around ":", ";", "," and before "{" removed, ";}" folded).
QString RemoveCSSComments(const QString &text);
QString CompactCSSWhiteSpace(const QString &text);
// Shortens "#rrggbb"-style colours that follow a colour property.
QString ShortenCSSColors(const QString &text);

}  // namespace mConditions
