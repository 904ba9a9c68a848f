#include "engine/html/BrokenLinks.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// The attribute that holds the link of a checked tag, or null for other tags.
const char16_t *LinkAttribute(QStringView tagName)
{
    for (const char16_t *name : {u"a", u"link", u"base", u"area"}) {
        if (tagName.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return u"href";
    }
    for (const char16_t *name : {u"img", u"script", u"frame"}) {
        if (tagName.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return u"src";
    }
    return nullptr;
}

// A link as text to a path: "%20" and the like decoded, "&amp;" read as "&".
QString LinkToPath(const QString &link)
{
    QString text = link;
    text.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The link without its "#" and "?" parts.
QString withoutAnchorAndQuery(QString link)
{
    const qsizetype hash = link.indexOf(u'#');
    if (hash >= 0)
        link.truncate(hash);
    const qsizetype query = link.indexOf(u'?');
    if (query >= 0)
        link.truncate(query);
    return link;
}

}  // namespace

std::unique_ptr<CheckLinks> CheckLinks::ForPage(const std::optional<FolderItem> &pageFile,
                                                const std::optional<FolderItem> &siteFolder)
{
    auto checker = std::make_unique<CheckLinks>();
    checker->SetCondition(ConditionCode::TagNameInSet);
    for (const char *name : {"a", "img", "link", "base", "area", "script", "frame"})
        checker->TagNames.insert(QString::fromLatin1(name), QString());
    checker->PageFile = pageFile;
    checker->SiteFolder = siteFolder;
    return checker;
}

int32_t CheckLinks::CheckTag(const QString &tagName, const Attributes &attrs)
{
    const char16_t *attribute = LinkAttribute(tagName);
    if (!attribute)
        return ActionCode::Nothing;
    const QString link = withoutAnchorAndQuery(attrs.valueOr(QStringView(attribute), QString()).trimmed());
    const std::optional<QString> resolved = LocalPath(link, PageFile, SiteFolder);
    if (!resolved || (!resolved->isEmpty() && QFileInfo::exists(*resolved)))
        return ActionCode::Nothing;
    GetBrokenLink = link;
    return ActionCode::NoChange;
}

std::optional<QString> CheckLinks::LocalPath(QString link, const std::optional<FolderItem> &pageFile,
                                             const std::optional<FolderItem> &siteFolder)
{
    link = withoutAnchorAndQuery(std::move(link));
    // A scheme (of whatever kind), a protocol-relative link to another host,
    // and a link that was only an anchor or a query are not local files.
    if (link.contains(u':') || link.startsWith(QLatin1String("//")) || link.isEmpty())
        return std::nullopt;

    const QString path = LinkToPath(link);
    if (path.startsWith(u'/')) {
        if (!siteFolder || siteFolder->isNull())
            return std::nullopt;
        return QDir::cleanPath(siteFolder->path() + path);
    }
    if (pageFile && !pageFile->isNull())
        return QDir::cleanPath(QFileInfo(pageFile->path()).absolutePath() + u'/' + path);
    return QString();
}

int32_t CheckLinks::Event_DoAction(QString &name, Attributes &attrs, const RuleContext &)
{
    // The page optimiser puts the tag's own name into TagName before each check.
    return CheckTag(name.isEmpty() ? TagName : name, attrs);
}
