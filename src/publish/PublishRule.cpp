#include "publish/PublishRule.h"

#include "core/FileCommands.h"
#include "engine/FileKinds.h"

namespace PublishRule {

namespace {

// Files compared by date rather than held back once the server has one.
bool IsComparedByDate(const FolderItem &localFile)
{
    // The server's own rules file: a site whose redirects or access rules
    // changed must get the new file, though its "extension" is no file kind.
    if (localFile.name() == QLatin1String(".htaccess"))
        return true;
    // Likewise what the site publishes at a fixed place: a "security.txt"
    // must be replaced before it expires.
    if (localFile.path().contains(QLatin1String("/.well-known/")))
        return true;
    return !mConditions::GetFileType(FileCommands::Extension(localFile)).isEmpty();
}

}  // namespace

bool PreventPublishFile(const FolderItem &localFile, const QDateTime &listedDate)
{
    if (!listedDate.isValid())
        return false;
    if (!IsComparedByDate(localFile))
        return true;
    const QDateTime localDate = localFile.modificationDate();
    if (!localDate.isValid())
        return false;  // vanished since it was listed: the upload reports it
    return listedDate.toSecsSinceEpoch() >= localDate.toSecsSinceEpoch();
}

}  // namespace PublishRule
