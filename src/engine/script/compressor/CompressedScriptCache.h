#pragma once

// The JavaScript compressor's answers kept on disk, so that a later session
// over unchanged scripts does not need Java at all.
//
// One file per answer in the given folder, named by the key (a digest of the
// script's bytes and of everything else that decides the answer: the
// compressor archive's contents and the command). A file holds a header
// (magic, the outcome, the length of the text), the compressed text and a
// digest of the key, the header and the text: a file that is short, long, of
// another format, whose digest does not match, or that was put under another
// key's name is ignored and replaced. Only plain files are read, and none
// through a link. Files are written under a temporary name and renamed, so
// several threads or programs may use the folder at once: a reader sees a
// whole answer or none.
//
// A folder that is a link is not used at all (nothing is kept, read or
// removed through it): the answers then stay in the compressor's memory.
//
// The folder is bounded for all its users together: a hidden tally file
// holds the bytes its answers take, and every writer adds to it under a lock
// on that file. Once an answer would take the folder past the limit, the
// oldest files (by last use) are removed until it is well below again.

#include <QByteArray>
#include <QString>

#include <atomic>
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

    QString m_folder;
    QByteArray m_folderName;  // m_folder as the file system names it
    qint64 m_limit;
    // Whether this object has counted the folder's files into the tally:
    // once per session, so that files that came or went without it (a
    // program killed halfway, a restore) do not bend the bound for long.
    std::atomic<bool> m_counted{false};
};
