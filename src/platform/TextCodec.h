#pragma once

// Text decoding and encoding by charset name (the names the web uses:
// "iso-8859-1", "windows-1252", "Shift_JIS", "utf-8" ...), strict: a byte
// sequence that is not valid in the charset, or a character the charset cannot
// hold, is a failure, never a silent replacement character.

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::TextCodec {

// True when the charset name is one this system can decode and encode.
bool isKnown(const QString &charset);

// The converter's own spelling of a known charset ("latin1" -> "ISO-8859-1");
// empty for an unknown name.
QString canonicalName(const QString &charset);

// The bytes as text; nothing when the charset is unknown or the bytes are not
// valid in it. A byte-order mark at the start is kept as a character.
std::optional<QString> decode(const QByteArray &bytes, const QString &charset);

// The text as bytes; nothing when the charset is unknown or a character of the
// text has no form in it. No byte-order mark is written.
std::optional<QByteArray> encode(QStringView text, const QString &charset);

}  // namespace platform::TextCodec
