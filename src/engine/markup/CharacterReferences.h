#pragma once

// Attribute values as a browser reads them and as they must be written back.
// A page holds an attribute's text with character references ("&quot;",
// "&#39;", "&nbsp;"); what a style sheet, a type or a colour means is the
// text after they are decoded.

#include <QString>
#include <QStringView>

#include <optional>

namespace CharacterReferences {

// The value a browser reads from an attribute written as raw: numeric
// references and the common named ones decoded, as the HTML parser does in
// an attribute. Nothing when raw holds a named reference this program does
// not know, or a number the parser would map to another character: the
// caller then leaves the value as written.
std::optional<QString> DecodeAttributeValue(QStringView raw);

// The text to write for an attribute whose value must read as value. raw is
// how the attribute was written: a character beyond ASCII that raw held only
// as a reference goes back as a reference (the page's encoding may lack it),
// an "&" that would start a reference is written "&amp;", and white space at
// either end is written as a reference, so that a writer that trims values
// keeps it. Quotes are the tag writer's matter.
QString EncodeAttributeValue(QStringView value, QStringView raw);

// The same for text, as the HTML parser reads it where it decodes references
// in text (an element's content in SVG or MathML): an old name is also read
// before "=" or a letter, so a text where one begins a longer name
// ("&notin") gives nothing, as an unknown name does. Written back, a "<"
// becomes "&lt;" and white space stays as it is.
std::optional<QString> DecodeText(QStringView raw);
QString EncodeText(QStringView value, QStringView raw);

}  // namespace CharacterReferences
