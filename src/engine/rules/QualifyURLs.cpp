#include "engine/rules/QualifyURLs.h"

#include "core/mURLs.h"

namespace {

// Only a web address names a folder that a trailing "/" can qualify: a link
// without a scheme or an http(s) one. A query or fragment would receive the
// "/" in the wrong place.
bool isPlainWebLink(QStringView link)
{
    if (link.contains(u'?') || link.contains(u'#'))
        return false;
    const qsizetype colon = link.indexOf(u':');
    if (colon < 0)
        return true;
    const qsizetype slash = link.indexOf(u'/');
    if (slash >= 0 && slash < colon)
        return true;  // the ":" belongs to the path, there is no scheme
    const QStringView scheme = link.left(colon);
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

}  // namespace

int32_t QualifyURLs::Event_DoAction(QString &, Attributes &attrs, const RuleContext &)
{
    QString *href = attrs.value(u"href");
    if (!href || href->isEmpty() || href->endsWith(u'/') || !isPlainWebLink(*href))
        return MyAction();
    const QString fileName = mURLs::GetURLFileName(*href);
    if (fileName.isEmpty() || !fileName.contains(u'.', Qt::CaseSensitive))
        href->append(u'/');
    return MyAction();
}
