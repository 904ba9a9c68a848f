/*
 * Implements FolderItem: the constructor turns any non-empty path into an absolute, cleaned one;
 * name, parent and child work on that string alone, and the other queries build a QFileInfo on
 * each call, so they report the disk as it is then.
 */
#include "core/FolderItem.h"

#include <QDir>

// An empty path stays empty so isNull holds; a relative path is resolved against the current
// directory.
FolderItem::FolderItem(const QString &path)
    : m_path(path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
{
}

QString FolderItem::name() const
{
    // The root has nothing after its slash and would otherwise yield an empty name.
    if (m_path == QLatin1String("/"))
        return m_path;
    return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

FolderItem FolderItem::parent() const
{
    const int slash = m_path.lastIndexOf(QLatin1Char('/'));
    // A slash at index 0, as in "/usr", means the parent is the root: "/usr" gives "/", and "/"
    // gives itself.
    if (slash <= 0)
        return FolderItem(QStringLiteral("/"));
    return FolderItem(m_path.left(slash));
}

FolderItem FolderItem::child(const QString &name) const
{
    return FolderItem(m_path + QLatin1Char('/') + name);
}

bool FolderItem::exists() const { return !m_path.isEmpty() && QFileInfo::exists(m_path); }
bool FolderItem::isDirectory() const { return QFileInfo(m_path).isDir(); }
bool FolderItem::isSymLink() const { return QFileInfo(m_path).isSymLink(); }

qint64 FolderItem::size() const
{
    const QFileInfo fi(m_path);
    // Folders and missing items count as 0 bytes.
    return fi.isFile() ? fi.size() : 0;
}

QDateTime FolderItem::modificationDate() const { return QFileInfo(m_path).lastModified(); }
