#pragma once

// A map from text keys to values whose keys compare without regard to letter
// case and which keeps its entries in insertion order (so anything written
// from it, a settings file or a rewritten tag, comes out in a stable order).
//
// Small maps (a tag's attributes) are searched linearly, which beats hashing
// for a handful of entries; larger ones keep a hash index of folded keys.

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace platform {

template <typename V>
class Dictionary
{
public:
    using Entry = std::pair<QString, V>;

    int count() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    bool hasKey(QStringView key) const { return find(key) >= 0; }

    // The value under key, or nullptr when absent.
    const V *value(QStringView key) const
    {
        const int i = find(key);
        return i < 0 ? nullptr : &m_entries[i].second;
    }
    V *value(QStringView key)
    {
        const int i = find(key);
        return i < 0 ? nullptr : &m_entries[i].second;
    }

    V valueOr(QStringView key, const V &fallback) const
    {
        const V *v = value(key);
        return v ? *v : fallback;
    }

    // Stores value under key; an existing entry in any letter case is replaced
    // in place and keeps its position and its first spelling.
    void insert(const QString &key, V value)
    {
        const int i = find(key);
        if (i >= 0) {
            m_entries[i].second = std::move(value);
            return;
        }
        m_entries.emplace_back(key, std::move(value));
        if (!m_index.isEmpty() || m_entries.size() > kLinearLimit)
            indexFrom(m_index.isEmpty() ? 0 : static_cast<int>(m_entries.size()) - 1);
    }

    bool remove(QStringView key)
    {
        const int i = find(key);
        if (i < 0)
            return false;
        m_entries.erase(m_entries.begin() + i);
        if (!m_index.isEmpty()) {
            m_index.clear();
            if (m_entries.size() > kLinearLimit)
                indexFrom(0);
        }
        return true;
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    const QString &key(int i) const { return m_entries.at(static_cast<size_t>(i)).first; }
    const V &at(int i) const { return m_entries.at(static_cast<size_t>(i)).second; }
    V &at(int i) { return m_entries.at(static_cast<size_t>(i)).second; }

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }

private:
    static constexpr size_t kLinearLimit = 16;

    int find(QStringView key) const
    {
        if (!m_index.isEmpty()) {
            auto it = m_index.constFind(key.toString().toCaseFolded());
            return it == m_index.constEnd() ? -1 : it.value();
        }
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (QStringView(m_entries[i].first).compare(key, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }

    void indexFrom(int first)
    {
        for (size_t i = static_cast<size_t>(first); i < m_entries.size(); ++i)
            m_index.insert(m_entries[i].first.toCaseFolded(), static_cast<int>(i));
    }

    std::vector<Entry> m_entries;
    QHash<QString, int> m_index;
};

}  // namespace platform
