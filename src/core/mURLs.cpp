/*
 * Handles URL text as plain strings: classifying a link by its scheme, cutting off queries and
 * anchors, climbing folders, finding the site root and resolving a relative link against a base.
 * GoUpDirectory and GoToRoot underlie the resolution, which walks the link's leading "/", "./" and
 * "../" parts and then its dot segments. The FolderItem overloads turn a local base path into
 * encoded URL text, resolve it, and decode the result back into a local file.
 */
#include "core/mURLs.h"

#include "core/FileCommands.h"

#include <QStringList>
#include <QUrl>

namespace mURLs {

namespace {

const QLatin1String kSchemeMark("://");
const QLatin1String kWww("www.");

bool startsWithNoCase(const QString &text, QLatin1String prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

bool hasSchemeMarkNearStart(const QString &url)
{
    return QStringView(url).left(10).contains(kSchemeMark);
}

QString cutBefore(const QString &text, QChar mark)
{
    const qsizetype at = text.indexOf(mark);
    return at < 0 ? text : text.left(at);
}

// The path of a local file as URL text: characters that URL text gives a
// meaning of its own are written encoded, so that the name survives the
// resolution and the decoding afterwards unchanged.
QString localPathAsUrlText(const QString &path)
{
    QString out;
    out.reserve(path.size() + 8);
    for (const QChar c : path) {
        switch (c.unicode()) {
        // Encoded, '%' survives the later percent decoding and '?' is not cut off by
        // StripAllVariables on the base; each comes back as itself.
        case '%': out += QLatin1String("%25"); break;
        case '?': out += QLatin1String("%3F"); break;
        case '#': out += QLatin1String("%23"); break;
        case ':': out += QLatin1String("%3A"); break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

QString StripAllVariables(const QString &url)
{
    return cutBefore(url, QLatin1Char('?'));
}

QString StripAnchors(const QString &url)
{
    return cutBefore(url, QLatin1Char('#'));
}

int GetURLTypeID(const QString &url)
{
    static const struct {
        QLatin1String prefix;
        int kind;
    } kSchemes[] = {
        {QLatin1String("http:"), kURLWeb},          {QLatin1String("https:"), kURLWeb},
        {QLatin1String("mailto:"), kURLMail},       {QLatin1String("javascript:"), kURLJavaScript},
        {QLatin1String("news:"), kURLNews},         {QLatin1String("gopher:"), kURLGopher},
        {QLatin1String("ftp:"), kURLFtp},           {QLatin1String("file:"), kURLFile},
        {QLatin1String("fax:"), kURLOther},         {QLatin1String("tel:"), kURLOther},
        {QLatin1String("skype:"), kURLOther},       {QLatin1String("sip:"), kURLOther},
    };
    for (const auto &scheme : kSchemes)
        if (startsWithNoCase(url, scheme.prefix))
            return scheme.kind;
    // Text matching no listed scheme is a web link unless a colon appears before any query:
    // "data:x" is other, "page?a=b:c" is web.
    return StripAllVariables(url).contains(QLatin1Char(':')) ? kURLOther : kURLWeb;
}

bool isFullURL(const QString &url)
{
    if (GetURLTypeID(url) != kURLWeb)
        return true;
    return hasSchemeMarkNearStart(url) || startsWithNoCase(url, kWww);
}

bool IsRemoteAddress(const QString &url)
{
    return (hasSchemeMarkNearStart(url) || startsWithNoCase(url, kWww))
           && !startsWithNoCase(url, QLatin1String("file://"));
}

QString GetCurrentDirectoryName(const QString &url)
{
    if (url.endsWith(QLatin1Char('/')))
        return QString();
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? url : url.mid(slash + 1);
}

QString GoUpDirectory(const QString &url, bool keepRoot)
{
    QString up = url;
    // The last character is chopped first so a trailing '/' does not stop the step: "a.com/x/y/"
    // becomes "a.com/x/y" and then "a.com/x/".
    up.chop(1);
    up.chop(GetCurrentDirectoryName(up).size());
    if (keepRoot && up.endsWith(kSchemeMark))
        return url;
    return up;
}

QString ReplaceWholeBase(const QString &url)
{
    QString base = GoUpDirectory(url, false);
    while (base.contains(QLatin1Char('.')))
        base = GoUpDirectory(base, false);
    return base;
}

QString GoToRoot(const QString &url)
{
    if (!IsRemoteAddress(url))
        return QString();
    QString current = StripAllVariables(url);
    QString removed;
    do {
        const QString before = current;
        current = GoUpDirectory(before, false);
        removed = before.mid(current.size());
    } while (current.contains(QLatin1Char('.')));
    return current + removed;
}

QString GetURLPath(const QString &url, bool stripQuery)
{
    QString path = url;
    const qsizetype mark = path.indexOf(kSchemeMark);
    if (mark >= 0)
        path = path.mid(mark + 3);
    if (stripQuery)
        path = StripAllVariables(path);
    path = StripAnchors(path);
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0 || slash + 1 >= path.size())
        return QString();
    return path.mid(slash);
}

QString StripURLPrefix(const QString &url)
{
    QString rest = url;
    const qsizetype mark = rest.indexOf(kSchemeMark);
    if (mark >= 0)
        rest = rest.mid(mark + 3);
    if (startsWithNoCase(rest, kWww))
        rest = rest.mid(4);
    return rest;
}

QString GetURLFileName(const QString &url)
{
    const QString rest = StripURLPrefix(url);
    if (rest.endsWith(QLatin1Char('/')))
        return QString();
    const QString last = rest.mid(rest.lastIndexOf(QLatin1Char('/')) + 1);
    return startsWithNoCase(last, kWww) ? QString() : last;
}

QString GetURLParentDir(const QString &url)
{
    const QString text = StripAllVariables(url);
    const qsizetype last = text.lastIndexOf(QLatin1Char('/'));
    if (last < 0)
        return QString();
    const qsizetype before = last > 0 ? text.lastIndexOf(QLatin1Char('/'), last - 1) : -1;
    const QString name = text.mid(before + 1, last - before - 1);
    return name.contains(kWww, Qt::CaseInsensitive) ? QString() : name;
}

QString ResolveRelativeURL(const QString &linkIn, const QString &baseIn)
{
    QString base = StripAllVariables(baseIn);
    if (isFullURL(linkIn))
        return linkIn;
    QString link = linkIn;

    QString separator;
    if (!base.endsWith(QLatin1Char('/'))) {
        if (base.compare(GoToRoot(base), Qt::CaseInsensitive) == 0)
            separator = QStringLiteral("/");
        else
            base.chop(GetCurrentDirectoryName(base).size());
    }

    // The link's leading "/", "//", "./" and "../" parts move the base.
    while (!link.isEmpty() && (link.startsWith(QLatin1Char('/')) || link.startsWith(QLatin1Char('.')))) {
        // A "//" link keeps only the base's scheme part and ends the prefix walk.
        if (link.startsWith(QLatin1String("//"))) {
            base = ReplaceWholeBase(base);
            link.remove(0, 2);
            break;
        }
        if (link.startsWith(QLatin1Char('/'))) {
            base = GoToRoot(base);
            link.remove(0, 1);
            break;
        }
        if (link.startsWith(QLatin1String("./"))) {
            link.remove(0, link.size() > 2 && link.at(2) == QLatin1Char('/') ? 3 : 2);
            continue;
        }
        if (link.startsWith(QLatin1String("../"))) {
            const QString up = GoUpDirectory(base, false);
            // When the climbed base would be shorter than the site root, every "../" anywhere in
            // the link is removed and the base stays.
            if (up.toUtf8().size() < GoToRoot(base).toUtf8().size()) {
                // Going up would pass the site's root: stay there.
                link.remove(QLatin1String("../"));
                break;
            }
            base = up;
            link.remove(0, 3);
            continue;
        }
        break;
    }

    link.replace(QLatin1String("/./"), QLatin1String("/"));

    // Dot segments inside the link are removed walking forward, so that each
    // ".." cancels the segment really before it ("a/b/../../c" is "c"); a ".."
    // with nothing left before it climbs the base, but never past its root.
    const QStringList parts = link.split(QLatin1Char('/'));
    QStringList segments;
    segments.reserve(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!segments.isEmpty()) {
                segments.removeLast();
            } else {
                const QString up = GoUpDirectory(base, false);
                if (up.toUtf8().size() >= GoToRoot(base).toUtf8().size())
                    base = up;
            }
            continue;
        }
        segments.append(part);
    }
    return base + separator + segments.join(QLatin1Char('/'));
}

std::optional<FolderItem> ResolveRelativeURL(const QString &link, const std::optional<FolderItem> &base)
{
    // A usable base becomes URL text from its absolute path and the link is resolved against it;
    // otherwise the link is read on its own.
    if (FileCommands::FileIsOK(base))
        return GetFolderItemFromURL(
            ResolveRelativeURL(link, localPathAsUrlText(FileCommands::GetLongAbsolutePath(*base))));
    return GetFolderItemFromURL(link);
}

std::optional<FolderItem> GetFolderItemFromURL(const QString &url)
{
    if (IsRemoteAddress(url))
        return std::nullopt;
    QString text = url;
    if (startsWithNoCase(text, QLatin1String("file://"))) {
        text.remove(0, 7);
        if (!text.startsWith(QLatin1Char('/')))
            text.prepend(QLatin1Char('/'));
    }
    text = QUrl::fromPercentEncoding(text.toUtf8());
    // Only an absolute path names a local item; a link that lost its base
    // (one that climbed above the root, or a site-root link against a local
    // page) names nothing.
    if (!text.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return FolderItem(text);
}

}  // namespace mURLs
