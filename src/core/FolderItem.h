#pragma once

// A file or folder of the file system, by absolute path. A value type: it holds
// the path only and asks the file system when asked. "No item" is an empty
// std::optional<FolderItem> at the call sites.

#include <QDateTime>
#include <QFileInfo>
#include <QString>

class FolderItem
{
public:
    FolderItem() = default;
    explicit FolderItem(const QString &path);

    const QString &path() const { return m_path; }
    QString name() const;            // last path component
    FolderItem parent() const;       // the containing folder (itself for "/")
    FolderItem child(const QString &name) const;

    bool isNull() const { return m_path.isEmpty(); }
    bool exists() const;             // a dangling symbolic link does not exist
    bool isDirectory() const;        // follows links
    bool isSymLink() const;
    qint64 size() const;             // bytes of a file; 0 for folders and missing items
    QDateTime modificationDate() const;

    QFileInfo info() const { return QFileInfo(m_path); }

    friend bool operator==(const FolderItem &a, const FolderItem &b) { return a.m_path == b.m_path; }
    friend bool operator!=(const FolderItem &a, const FolderItem &b) { return !(a == b); }

private:
    QString m_path;
};
