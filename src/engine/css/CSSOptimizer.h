#pragma once

// Rewrites the declaration blocks of a style sheet in compact form: one value
// per property, four padding or margin longhands merged into their shorthand
// where it provably means the same, four equal padding or margin values
// collapsed into one. Only blocks made of plain declarations are rewritten; a
// block that holds anything else (a nested block, a comment, text that is not
// a declaration, a property given twice) and all text outside the braces stay
// exactly as written. A custom property's value is never changed.

#include <QString>
#include <QStringView>

namespace mConditions {

QString OptimizeCSS(const QString &text);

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
