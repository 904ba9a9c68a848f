#pragma once

// The passes that shrink a style sheet (a style element, a CSS file, a style
// attribute's declarations) and what the page reads of CSS besides: whether a
// style element holds CSS, a sheet's or a declaration list's ends.

#include <QString>
#include <QStringView>

namespace mConditions {

// Rewrites the declaration blocks of a style sheet in compact form: one value
// per property, four padding or margin longhands merged into their shorthand
// where it provably means the same, four equal padding or margin values
// collapsed into one. Only blocks made of plain declarations are rewritten; a
// block that holds anything else (a nested block, a comment, text that is not
// a declaration, a property given twice) and all text outside the braces stay
// exactly as written. A custom property's value is never changed.
QString OptimizeCSS(const QString &text);

// The CSS passes: comment removal, and the white-space pass (lines joined,
// blanks around ":", ";", "," and before "{" removed, ";}" folded).
QString RemoveCSSComments(const QString &text);
QString CompactCSSWhiteSpace(const QString &text);
// Shortens "#rrggbb"-style colours that follow a colour property.
QString ShortenCSSColors(const QString &text);

// A style sheet's passes under its two switches: its comments removed when
// dropComments; when compact, the white-space pass, the block rewrite
// (OptimizeCSS) and the colours shortened.
QString ProcessStyleSection(const QString &content, bool dropComments, bool compact);

// Whether a style element whose start tag is tag holds CSS, as a browser
// decides: it has no "type", or an empty one, or "text/css" (any letter
// case). A sheet of another language ("text/less") is left alone. An empty
// tag (a CSS file, a style attribute) is CSS.
bool IsStyleSheetTag(const QString &tag);

// The text without the CSS white space (space, tab, line ends) at either end;
// a blank that belongs to an escape ("a\ ") or to an unclosed string stays.
QStringView TrimCSSWhiteSpace(QStringView text);

// A declaration list (a style attribute's value) without the white space at
// its end and without its last ";", when that ";" ends a declaration: one
// inside a string, an escape or an unclosed bracket stays.
QStringView WithoutFinalSemicolon(QStringView declarations);

}  // namespace mConditions
