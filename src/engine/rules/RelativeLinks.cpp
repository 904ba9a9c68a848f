#include "engine/rules/RelativeLinks.h"

#include "core/mURLs.h"

#include <QUrl>

namespace {

// The host named by the domain setting, which may be given as a bare host or
// as an address.
QString domainHost(const QString &domain)
{
    QString d = domain.trimmed();
    if (d.contains(u"://"))
        return QUrl(d).host().toLower();
    const qsizetype slash = d.indexOf(u'/');
    if (slash >= 0)
        d.truncate(slash);
    return d.toLower();
}

// The link's own host is the domain or one of its subdomains; a link that only
// mentions the domain (in its query, or as part of another host) is foreign.
bool isOwnHost(const QString &link, const QString &domain)
{
    const QString own = domainHost(domain);
    if (own.isEmpty())
        return false;
    const QString host = QUrl(link).host().toLower();
    return host == own || host.endsWith(QLatin1Char('.') + own);
}

}  // namespace

int32_t RelativeLinks::Event_DoAction(QString &, Attributes &attrs, const RuleContext &context)
{
    if (context.DomainName.isEmpty())
        return ActionCode::NoChange;
    QString *link = attrs.value(u"href");
    if (!link)
        link = attrs.value(u"src");
    if (link && !link->isEmpty() && mURLs::isFullURL(*link) && isOwnHost(*link, context.DomainName)) {
        QString path = mURLs::GetURLPath(*link, false);
        // The site's root, not an empty link (which would point at the page itself).
        if (path.isEmpty())
            path = QStringLiteral("/");
        *link = path;
    }
    return ActionCode::TagRewritten;
}
