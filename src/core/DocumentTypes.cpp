/*
 * Defines the two accepted item types as function-local statics and matches items against them:
 * the type "fold" takes only directories, and any other type takes every item that is not null.
 */
#include "core/DocumentTypes.h"

bool FileType::Matches(const FolderItem &item) const
{
    if (MacType == QLatin1String("fold"))
        return item.isDirectory();
    return !item.isNull();
}

namespace Documents {

const FileType &folders()
{
    static const FileType type{QStringLiteral("folders"), QString(), QStringLiteral("fold"), QStringLiteral("MACS")};
    return type;
}

const FileType &any()
{
    static const FileType type{QStringLiteral("any"), QString(), QStringLiteral("????"), QStringLiteral("????")};
    return type;
}

QList<FileType> All()
{
    return {folders(), any()};
}

}  // namespace Documents
