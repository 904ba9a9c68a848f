/*
 * Tells a file's kind by testing its extension against each row's list in table order, the first
 * match winning; each list comes from Preferences on every call, with the row's default list as
 * fallback.
 */
#include "engine/FileKinds.h"

#include "core/Preferences.h"

namespace FileKinds {

const std::array<Row, 7> &FileKindTable()
{
    static const std::array<Row, 7> table{{
        {QLatin1String("HTML"), QLatin1String("html;htm;shtml;php;php3;php4"), HTML},
        {QLatin1String("XHTML"), QLatin1String("xhtml;xhtm"), XHTML},
        {QLatin1String("CSS"), QLatin1String("css"), CSS},
        {QLatin1String("Javscript"), QLatin1String("js"), Javascript},
        {QLatin1String("JPEG"), QLatin1String("jpg;jpeg"), JPEG},
        {QLatin1String("GIF"), QLatin1String("gif"), GIF},
        {QLatin1String("PNG"), QLatin1String("png"), PNG},
    }};
    return table;
}

}  // namespace FileKinds

namespace mConditions {

namespace {

// Splits on ";", trims each item and drops one leading dot, so " .HTM" matches "htm"; empty items
// from ";;" or a trailing ";" never match.
bool ListHolds(const QString &list, QStringView extension)
{
    for (QStringView item : QStringView(list).split(u';')) {
        item = item.trimmed();
        if (item.startsWith(u'.'))
            item = item.mid(1);
        if (!item.isEmpty() && item.compare(extension, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace

QString GetFileType(const QString &extension)
{
    // The extension gets the same trim and dot removal as list items, so ".JPG " finds the JPEG
    // row; an empty extension returns before any setting is read.
    QStringView ext = QStringView(extension).trimmed();
    if (ext.startsWith(u'.'))
        ext = ext.mid(1);
    if (ext.isEmpty())
        return QString();
    for (const FileKinds::Row &row : FileKinds::FileKindTable()) {
        const QString list = Preferences::StringValue(row.SettingsKey, row.DefaultList);
        if (ListHolds(list, ext))
            return row.Kind;
    }
    return QString();
}

}  // namespace mConditions
