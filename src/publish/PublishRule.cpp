#include "publish/PublishRule.h"

#include "core/FileCommands.h"
#include "engine/FileKinds.h"

#include <algorithm>

namespace PublishRule {

namespace {

// Files compared by date rather than held back once the server has one.
bool IsComparedByDate(const FolderItem &localFile, const QString &siteFolder)
{
    // The server's own rules file: a site whose redirects or access rules
    // changed must get the new file, though its "extension" is no file kind.
    if (localFile.name() == QLatin1String(".htaccess"))
        return true;
    // Likewise what the site publishes at a fixed place: a "security.txt"
    // must be replaced before it expires.
    const QString path = localFile.path();
    const QString inSite = path.startsWith(siteFolder + u'/') ? path.mid(siteFolder.size()) : path;
    if (inSite.contains(QLatin1String("/.well-known/")))
        return true;
    return !mConditions::GetFileType(FileCommands::Extension(localFile)).isEmpty();
}

}  // namespace

bool PreventPublishFile(const FolderItem &localFile, const QDateTime &listedDate, const QString &siteFolder)
{
    return PreventPublishFile(localFile, listedDate, 1, siteFolder);
}

bool PreventPublishFile(const FolderItem &localFile, const QDateTime &listedDate, int precisionSeconds,
                        const QString &siteFolder)
{
    if (!listedDate.isValid())
        return false;
    if (!IsComparedByDate(localFile, siteFolder))
        return true;
    const QDateTime localDate = localFile.modificationDate();
    if (!localDate.isValid())
        return false;  // vanished since it was listed: the upload reports it
    // The copy may have been written at the last second of its span.
    const qint64 latest = listedDate.toSecsSinceEpoch() + std::max(precisionSeconds, 1) - 1;
    return latest >= localDate.toSecsSinceEpoch();
}

bool ListingDecides(const FolderItem &localFile, const QDateTime &listedDate, int precisionSeconds,
                    const QString &siteFolder)
{
    if (precisionSeconds <= 1 || !listedDate.isValid() || !IsComparedByDate(localFile, siteFolder))
        return true;
    const QDateTime localDate = localFile.modificationDate();
    if (!localDate.isValid())
        return true;
    const qint64 local = localDate.toSecsSinceEpoch();
    const qint64 first = listedDate.toSecsSinceEpoch();
    return local < first || local >= first + precisionSeconds;
}

}  // namespace PublishRule
