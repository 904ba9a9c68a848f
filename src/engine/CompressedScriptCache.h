#pragma once

// The JavaScript compressor's answers kept on disk, so that a later session
// over unchanged scripts does not need Java at all.
//
// One file per answer in the given folder, named by the key (a digest of the
// script's bytes and of everything else that decides the answer: the
// compressor archive's contents and the command). A file holds a header
// (magic, the outcome, the length of the text), the compressed text and a
// digest of both; a file that is short, long, of another format or whose
// digest does not match is ignored and replaced. Files are written under a
// temporary name and renamed, so several threads or programs may use the
// folder at once: a reader sees a whole answer or none.
//
// The folder is bounded: once the answers written through this object would
// take it past the limit, the oldest files (by last use) are removed until it
// is well below again.

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

class CompressedScriptCache
{
public:
    enum class Kind : char {
        Compressed = 'C',  // text holds the compressed script
        NotSmaller = 'N',  // the output was longer than the script
        Rejected = 'R'     // the compressor rejected the script
    };
    struct Entry
    {
        Kind kind = Kind::Rejected;
        QByteArray text;  // UTF-8
    };

    // folder: where the files go (made when needed); empty: nothing is kept.
    explicit CompressedScriptCache(QString folder = QString(), qint64 limitBytes = 64 * 1024 * 1024);

    QString folder() const { return m_folder; }
    bool enabled() const { return !m_folder.isEmpty(); }

    // The answer kept under key (a binary digest), if a sound one is there.
    // A hit counts as a use (its date is renewed).
    std::optional<Entry> find(const QByteArray &key) const;
    // Keeps an answer; false when it could not be written (nothing is lost:
    // the cache is only a shortcut).
    bool store(const QByteArray &key, const Entry &entry);
    // Removes every kept answer.
    void clear();

    // The bytes the folder's answers take now (reads the folder).
    qint64 bytesOnDisk() const;

private:
    QString pathFor(const QByteArray &key) const;
    void evictLocked();

    QString m_folder;
    qint64 m_limit;
    mutable std::mutex m_mutex;
    qint64 m_estimate = -1;  // bytes in the folder as far as this object knows; -1: not read yet
};
