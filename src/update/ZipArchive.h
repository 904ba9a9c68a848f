#pragma once

// A ZIP archive opened for reading (libzip underneath). Entries are numbered
// from 0. One thread at a time may use an archive; the download window opens
// it and hands it to the extraction thread, which uses it from then on.

#include <QDateTime>
#include <QString>

#include <functional>

struct zip;

struct ZipEntry
{
    enum class Kind { File, Folder, Link, Other };

    qint64 index = -1;
    QString RawPath;          // the entry's path as stored (decoded as UTF-8, or CP437 when not flagged)
    Kind kind = Kind::File;
    qint64 Size = 0;          // uncompressed bytes, as the archive states them
    qint64 CompressedSize = 0;
    QDateTime modified;       // invalid when the archive gives none
    bool hasUnixMode = false; // the archive stores Unix permissions for it
    quint32 unixMode = 0;     // those permissions (the low 12 bits)

    bool IsDirectory() const { return kind == Kind::Folder; }
};

class ZipArchive
{
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Opens the file read-only, checking the archive's consistency; false with
    // ErrorMessage() when it is no readable archive.
    bool Open(const QString &path);
    bool IsOpen() const { return m_zip != nullptr; }
    // True when the archive was closed cleanly (or was not open).
    bool Close();
    QString ErrorMessage() const { return m_error; }
    // The archive file's size in bytes when it was opened.
    qint64 FileSize() const { return m_fileSize; }

    qint64 EntryCount() const;
    // The entry at index; false with ErrorMessage() when it cannot be read.
    bool Entry(qint64 index, ZipEntry &entry);

    // Streams the entry's uncompressed bytes to sink in pieces; sink answers
    // false to stop, and then so does this. False with ErrorMessage() when the
    // entry cannot be read to its end (or sink stopped).
    bool Read(qint64 index, const std::function<bool(const char *data, qint64 length)> &sink);

private:
    zip *m_zip = nullptr;
    QString m_error;
    qint64 m_fileSize = 0;
};
