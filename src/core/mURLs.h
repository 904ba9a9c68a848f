#pragma once

// Text functions on the links found in pages: the scheme kind, whether a link
// is absolute, parts of a URL, and resolving a relative link against a base
// URL or against a local page file.

#include "core/FolderItem.h"

#include <QString>

#include <optional>

namespace mURLs {

// Scheme kinds of GetURLTypeID.
enum URLType {
    kURLOther = 0,      // fax:, tel:, skype:, sip: and any unlisted scheme
    kURLWeb = 1,        // http:, https: and links without a scheme
    kURLMail = 2,
    kURLJavaScript = 3,
    kURLNews = 4,
    kURLGopher = 5,
    kURLFtp = 6,
    kURLFile = 7,
};

QString StripAllVariables(const QString &url);  // before the first "?"
QString StripAnchors(const QString &url);       // before the first "#"
int GetURLTypeID(const QString &url);
bool isFullURL(const QString &url);
bool IsRemoteAddress(const QString &url);
QString GetCurrentDirectoryName(const QString &url);
QString GoUpDirectory(const QString &url, bool keepRoot = false);
QString ReplaceWholeBase(const QString &url);
QString GoToRoot(const QString &url);
QString GetURLPath(const QString &url, bool stripQuery);
QString StripURLPrefix(const QString &url);
QString GetURLFileName(const QString &url);
QString GetURLParentDir(const QString &url);

// The link resolved against the base URL, as text.
QString ResolveRelativeURL(const QString &link, const QString &base);
// The local item the link names relative to the page file base (or the link on
// its own when base is not a usable file); nothing for a remote link.
std::optional<FolderItem> ResolveRelativeURL(const QString &link, const std::optional<FolderItem> &base);
// The local item of an absolute path or "file://" URL; nothing for a remote URL
// or a text that is not an absolute path.
std::optional<FolderItem> GetFolderItemFromURL(const QString &url);

}  // namespace mURLs
