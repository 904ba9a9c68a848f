#include "core/RelativePath.h"

#include "core/RuntimeExceptionPlus.h"

#include <QStringList>

namespace RelativePath {

namespace {

const FolderItem &required(const FolderItem &item)
{
    if (item.isNull())
        throw NilObjectException(QStringLiteral("No file or folder was given."));
    return item;
}

FolderItem folderOf(const FolderItem &item)
{
    return item.isDirectory() ? item : item.parent();
}

}  // namespace

QString CreateRelativePath(const FolderItem &base, const FolderItem &target, bool escape)
{
    try {
        // The names from the root down; every path here is absolute and clean,
        // and the whole tree hangs below one root.
        const QStringList baseNames = folderOf(required(base)).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QStringList targetNames = required(target).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);

        qsizetype common = 0;
        while (common < baseNames.size() && common < targetNames.size()
               && baseNames.at(common) == targetNames.at(common))
            ++common;

        QStringList parts;
        parts.reserve(baseNames.size() - common + targetNames.size() - common);
        for (qsizetype i = common; i < baseNames.size(); ++i)
            parts.append(QStringLiteral(".."));
        for (qsizetype i = common; i < targetNames.size(); ++i) {
            QString name = targetNames.at(i);
            if (escape)
                name.replace(QLatin1Char('/'), QLatin1String("*&*"));
            parts.append(name);
        }
        return parts.join(QLatin1Char('/'));
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("RelativePath.CreateRelativePath"));
    }
}

std::optional<FolderItem> ResolveRelativePath(const FolderItem &base, const QString &path, bool)
{
    try {
        FolderItem current = folderOf(required(base));
        // The answer must stay inside base: an absolute path, "." and ".."
        // are refused rather than followed. Names never hold "/" here, so a
        // part is always one name, taken as it is.
        if (path.startsWith(QLatin1Char('/')))
            return std::nullopt;
        for (QStringView part : QStringView(path).split(QLatin1Char('/'))) {
            if (part.isEmpty())
                continue;
            if (part == QLatin1String(".") || part == QLatin1String(".."))
                return std::nullopt;
            current = current.child(part.toString());
        }
        return current;
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("RelativePath.ResolveRelativePath"));
    }
}

}  // namespace RelativePath
