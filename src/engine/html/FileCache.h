#pragma once

// What the files a page links say (a sheet's rules, a script's names), made
// once per process from each file's bytes and again only when the file
// changes (its size or its date). Safe to use from every page optimiser's
// thread.

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

template <typename Value>
class FileCache
{
public:
    // The value read makes of the bytes of the file at path; nothing when
    // the file cannot be read or holds more than largest bytes.
    std::optional<Value> Get(const QString &path, qint64 largest, const std::function<Value(const QByteArray &)> &read)
    {
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > largest)
            return std::nullopt;
        const Version version{info.size(), info.lastModified().toMSecsSinceEpoch()};
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const auto known = m_files.constFind(path);
            if (known != m_files.constEnd() && known->version == version)
                return known->value;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.read(largest + 1);
        if (file.error() != QFileDevice::NoError || bytes.size() > largest)
            return std::nullopt;
        Value value = read(bytes);
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_files.size() > 1024)
            m_files.clear();
        m_files.insert(path, Entry{version, value});
        return value;
    }

private:
    struct Version
    {
        qint64 size = -1;
        qint64 modified = 0;
        bool operator==(const Version &o) const { return size == o.size && modified == o.modified; }
    };
    struct Entry
    {
        Version version;
        Value value;
    };

    std::mutex m_lock;
    QHash<QString, Entry> m_files;
};
