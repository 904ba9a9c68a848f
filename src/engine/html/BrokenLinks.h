#pragma once

// The local broken-link check: a page rule that the page optimiser makes for
// itself (it is never in the rule list). For the tags a, link, base and area it
// reads "href", for img, script and frame "src"; a link without a scheme that
// names nothing on disk, resolved against the page's own file, is broken.

#include "core/FolderItem.h"
#include "engine/rules/ParseCondition.h"

#include <QString>

#include <memory>
#include <optional>

class CheckLinks : public ParseCondition
{
public:
    CheckLinks() { SetAction(ActionCode::TagRewritten); }

    // A checker ready for the page optimiser: condition 9 over the seven tag
    // names, resolving against pageFile (and root-relative links against
    // siteFolder).
    static std::unique_ptr<CheckLinks> ForPage(const std::optional<FolderItem> &pageFile,
                                                const std::optional<FolderItem> &siteFolder);

    QString GetConditionType() const override { return QStringLiteral("CheckLinks"); }

    // The answer for one tag without the rule machinery: 0, or -1 with the
    // link in GetBrokenLink. tagName is the tag's name as written.
    int32_t CheckTag(const QString &tagName, const Attributes &attrs);

    // The file on disk that a link as written names (its "#" and "?" parts
    // left out, "%20" and the like decoded): a relative link resolved against
    // pageFile, a root-relative one below siteFolder. Nothing for a link that
    // names no local file (a scheme, another host, only an anchor or a query)
    // and for a root-relative link without siteFolder; an empty path for a
    // relative link without pageFile.
    static std::optional<QString> LocalPath(QString link, const std::optional<FolderItem> &pageFile,
                                            const std::optional<FolderItem> &siteFolder);

    // The page the links are resolved against; nothing for a text without file.
    std::optional<FolderItem> PageFile;
    // The site's folder: links beginning with "/" are resolved below it. Without
    // it such links are not checked (the site's root is not known).
    std::optional<FolderItem> SiteFolder;
    // The link found broken by the latest check that answered -1, as written in
    // the tag less its "#" and "?" parts.
    QString GetBrokenLink;

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
