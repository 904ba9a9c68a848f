#pragma once

// The kind of a file by its extension, from the seven extension lists kept in
// the settings (each a ";"-separated list of extensions without dots). The
// preferences window and publishing read and edit the same lists under the
// same keys with the same defaults: use FileKindTable() for them.

#include <QLatin1String>
#include <QString>

#include <array>

namespace FileKinds {

// The kinds GetFileType answers (the empty text: none of them).
inline constexpr QLatin1String HTML("HTML");
inline constexpr QLatin1String XHTML("XHTML");
inline constexpr QLatin1String CSS("CSS");
inline constexpr QLatin1String Javascript("Javascript");
inline constexpr QLatin1String JPEG("JPEG");
inline constexpr QLatin1String GIF("GIF");
inline constexpr QLatin1String PNG("PNG");

struct Row
{
    QLatin1String SettingsKey;  // note: the JavaScript list lives under "Javscript"
    QLatin1String DefaultList;
    QLatin1String Kind;
};

// The lists in the order they are tested; the first list that holds the
// extension decides.
const std::array<Row, 7> &FileKindTable();

}  // namespace FileKinds

namespace mConditions {

// The kind of a file with this extension (without the dot; letter case does
// not matter), or the empty text. Only whole items of a list count: "c" is
// not a style sheet because "css" is. A file without an extension has no
// kind. The lists are read from the settings on every call.
QString GetFileType(const QString &extension);

}  // namespace mConditions
