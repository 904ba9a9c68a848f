/*
 * Checks entry names and link targets against the archive's top folder and derives the permissions
 * unpacked items get. resolve walks a target component by component on a stack of folder names.
 * When the path so far is itself a link, it is replaced by that link's target, resolved
 * recursively from the link's folder. The walk fails if ".." would pop the top folder or if more
 * than kMaxLinkHops links are followed.
 */
#include "update/ZipSafety.h"

namespace ZipSafety {

namespace {

// Links followed while resolving one target, before it counts as a loop.
constexpr int kMaxLinkHops = 32;

// Walks target from the folder in stack as the file system would, keeping at
// least the top-level folder on the stack.
bool resolve(QStringList &stack, const QString &target, const QHash<QString, QString> &links, int &hopsLeft)
{
    // Refused outright: empty, absolute, or holding a backslash or NUL.
    if (target.isEmpty() || target.startsWith(u'/') || target.contains(u'\\') || target.contains(QChar(0)))
        return false;
    const QStringList components = target.split(u'/');
    for (const QString &component : components) {
        // Empty and "." components are skipped, so "a//./b" walks like "a/b".
        if (component.isEmpty() || component == u".")
            continue;
        if (component == u"..") {
            // Popping the last entry would leave the top folder; e.g. link App/bin/x to
            // "../../etc" starts at [App, bin], the first ".." gives [App], the second is refused.
            if (stack.size() <= 1)
                return false;
            stack.removeLast();
            continue;
        }
        stack.append(component);
        const auto link = links.constFind(stack.join(u'/'));
        if (link == links.constEnd())
            continue;
        // hopsLeft is shared by all recursion levels, so a loop such as a to b and b to a runs out
        // after 32 follows.
        if (--hopsLeft < 0)
            return false;
        stack.removeLast();  // a link's target counts from the link's folder
        if (!resolve(stack, *link, links, hopsLeft))
            return false;
    }
    return true;
}

}  // namespace

QString RefuseName(const QString &name)
{
    if (name.contains(QChar(0)))
        return QStringLiteral("its name holds a NUL character");
    if (name.contains(u'\\'))
        return QStringLiteral("its name holds a backslash");
    if (name.startsWith(u'/'))
        return QStringLiteral("its name is an absolute path");
    const QStringList components = name.split(u'/');
    for (const QString &component : components)
        if (component == u"..")
            return QStringLiteral("its name leads out of its folder");
    // Catches names made only of slashes and dots, such as "./", which have no components left.
    if (Parts(name).isEmpty())
        return QStringLiteral("it has no name");
    return QString();
}

QStringList Parts(const QString &name)
{
    QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

bool LinkStaysInside(const QStringList &linkParts, const QString &target, const QHash<QString, QString> &links)
{
    // A link needs a top folder plus its own name; a link at the top level is refused.
    if (linkParts.size() < 2)
        return false;
    QStringList stack = linkParts.mid(0, linkParts.size() - 1);
    int hopsLeft = kMaxLinkHops;
    return resolve(stack, target, links, hopsLeft);
}

quint32 FileMode(const ZipEntry &entry)
{
    // E.g. stored 04777 gives 0755 (setuid dropped), stored 0444 gives 0644.
    return entry.hasUnixMode ? ((entry.unixMode & 0755) | 0600) : 0644;
}

quint32 FolderMode(const ZipEntry &entry)
{
    // E.g. stored 0500 gives 0700, so the owner can always enter and write it.
    return entry.hasUnixMode ? ((entry.unixMode & 0755) | 0700) : 0755;
}

}  // namespace ZipSafety
