/*
 * Free functions for remote paths and reply texts. The path helpers work on the text alone, and
 * dropTrailingSlash removes at most one "/". RelativeToAbsolute is the join used by
 * ParentDirectory and by FTPListItem. The reply readers return an empty text or nullopt when the
 * message does not fit the expected form. ChangeDirectories builds a CWD command only when the
 * target differs from the current directory.
 */
#include "ftp/FTPModule.h"

#include <QDateTime>

namespace FTPModule {

namespace {

QStringView dropTrailingSlash(QStringView path)
{
    // Only one slash goes: "dir//" becomes "dir/".
    return path.endsWith(u'/') ? path.chopped(1) : path;
}

}  // namespace

QString GetBefore(const QString &text, const QString &separator)
{
    // indexOf finds an empty separator at position 0, so without this check GetAfter would return
    // the whole text.
    if (separator.isEmpty())
        return QString();
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? QString() : text.left(at);
}

QString GetAfter(const QString &text, const QString &separator)
{
    if (separator.isEmpty())
        return QString();
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? QString() : text.mid(at + separator.size());
}

QString Quote(const QString &text)
{
    return u'"' + text + u'"';
}

bool MatchDirectory(const QString &path, const QString &other)
{
    return dropTrailingSlash(path) == dropTrailingSlash(other);
}

QString ParentDirectory(const QString &path, const QString &base)
{
    const QStringView trimmed = dropTrailingSlash(path);
    const qsizetype lastSlash = trimmed.lastIndexOf(u'/');
    // Examples: "/a/b/" gives "/a"; "a/b" with base "/w" gives "/w/a"; "/x" gives "/"; "x" gives
    // base.
    if (lastSlash < 0)
        return base;
    if (lastSlash == 0)
        return QStringLiteral("/");
    return RelativeToAbsolute(base, trimmed.left(lastSlash).toString());
}

QString NameFromPath(const QString &path)
{
    const QStringView trimmed = dropTrailingSlash(path);
    // lastIndexOf gives -1 when there is no slash, so the mid starts at 0 and "x" gives "x".
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString();
}

QString RelativeToAbsolute(const QString &base, const QString &path)
{
    if (path.startsWith(u'/'))
        return path;
    // An empty base does not end with "/", so "x" becomes "/x".
    if (base.endsWith(u'/'))
        return base + path;
    return base + u'/' + path;
}

QString DirectoryFromResponse(const QString &message)
{
    const qsizetype open = message.indexOf(u'"');
    // Without quotes, "/home is current" gives "/home".
    if (open < 0) {
        const qsizetype blank = message.indexOf(u' ');
        return blank < 0 ? message : message.left(blank);
    }
    QString name;
    for (qsizetype i = open + 1; i < message.size(); ++i) {
        const QChar c = message.at(i);
        if (c != u'"') {
            name.append(c);
            continue;
        }
        // A doubled quote stands for one: "my ""x"" dir" gives my "x" dir.
        if (i + 1 < message.size() && message.at(i + 1) == u'"') {
            name.append(c);
            ++i;
            continue;
        }
        return name;
    }
    return QString();
}

std::optional<qint64> SizeFromResponse(const QString &message)
{
    const QString text = message.trimmed();
    // Nineteen digits is the most a qint64 can hold; a 19-digit value above the maximum is still
    // rejected by toLongLong.
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 size = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return size;
}

std::optional<qint64> TimeFromResponse(QStringView message)
{
    const QStringView text = message.trimmed();
    // The length check keeps the fixed-width reads below within the text: 4 + 2 + 2 + 2 + 2 + 2 =
    // 14 characters.
    if (text.size() < 14)
        return std::nullopt;
    int fields[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    qsizetype at = 0;
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < widths[f]; ++i, ++at) {
            const QChar c = text.at(at);
            if (c < u'0' || c > u'9')
                return std::nullopt;
            fields[f] = fields[f] * 10 + (c.unicode() - u'0');
        }
    }
    // Only a fraction of a second may follow.
    if (at < text.size()) {
        // A bare "." with no digits after it is rejected, as is any other trailing character.
        if (text.at(at) != u'.' || at + 1 == text.size())
            return std::nullopt;
        for (++at; at < text.size(); ++at)
            if (text.at(at) < u'0' || text.at(at) > u'9')
                return std::nullopt;
    }
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    // Out-of-range fields, such as month 13, hour 24 or second 60, fail the validity checks.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

const QStringList &TextExtensions()
{
    static const QStringList extensions = QStringLiteral(
        "txt cgi htm html shtml xml xsl php php3 js css asp java c cp cpp m h pl py rb sh").split(u' ');
    return extensions;
}

bool IsTextFile(const QString &path)
{
    const QString name = NameFromPath(path);
    if (name.isEmpty())
        return false;
    // Without a point, lastIndexOf gives -1, so the whole name is compared: "sh" counts as text,
    // while "file." has an empty extension and does not.
    const QString extension = name.mid(name.lastIndexOf(u'.') + 1);
    if (extension.isEmpty())
        return false;
    return TextExtensions().contains(extension, Qt::CaseInsensitive);
}

bool ChangeDirectories(const QString &target, const QString &current, FTPCommandPtr &command)
{
    // The comparison is on exact text, so target "/a/" with current "/a" still produces a CWD.
    if (target.isEmpty() || target == current)
        return false;
    command = std::make_shared<FTPCommand>(QStringLiteral("CWD"), target);
    return true;
}

}  // namespace FTPModule
