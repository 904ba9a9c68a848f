#pragma once

// Builds ZIP archives for the tests at test time (libzip), hostile ones
// included: any entry name, links, special files, stated permissions.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <zip.h>

#include <list>

namespace updatetest {

struct ZipItem
{
    enum Kind { File, Folder, Link, Fifo };
    QString name;
    QByteArray data;   // a file's content, or a link's target
    Kind kind = File;
    quint32 mode = 0;  // stored Unix permissions; 0 stores none
    bool store = false;  // stored rather than deflated

    static ZipItem file(const QString &name, const QByteArray &data, quint32 mode = 0644)
    {
        return {name, data, File, mode, false};
    }
    static ZipItem folder(const QString &name, quint32 mode = 0755) { return {name, {}, Folder, mode, false}; }
    static ZipItem link(const QString &name, const QByteArray &target) { return {name, target, Link, 0777, false}; }
};

// Writes the archive to path; false when libzip refuses an entry.
inline bool buildZip(const QString &path, const QList<ZipItem> &items)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    std::list<QByteArray> keep;  // the sources read the bytes at zip_close
    for (const ZipItem &item : items) {
        const QByteArray name = item.name.toUtf8();
        zip_int64_t index = -1;
        if (item.kind == ZipItem::Folder) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            keep.push_back(item.data);
            zip_source_t *source = zip_source_buffer(archive, keep.back().constData(),
                                                     static_cast<zip_uint64_t>(keep.back().size()), 0);
            index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0 && source)
                zip_source_free(source);
            if (index >= 0 && item.store)
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        quint32 type = 0;
        switch (item.kind) {
        case ZipItem::File:
            type = S_IFREG;
            break;
        case ZipItem::Folder:
            type = S_IFDIR;
            break;
        case ZipItem::Link:
            type = S_IFLNK;
            break;
        case ZipItem::Fifo:
            type = S_IFIFO;
            break;
        }
        const bool unix = item.mode != 0 || item.kind != ZipItem::File;
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         unix ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS,
                                         unix ? ((type | item.mode) << 16) : 0);
    }
    return zip_close(archive) == 0;
}

// Writes an archive whose two files "Trevalon/trevalon" share that name, as no
// honest archiver writes one; false when it cannot be made.
inline bool buildZipWithANameTwice(const QString &path)
{
    if (!buildZip(path, {ZipItem::folder(QStringLiteral("Trevalon/")),
                         ZipItem::file(QStringLiteral("Trevalon/trevalon"), "good", 0755),
                         ZipItem::file(QStringLiteral("Trevalon/trevalom"), "evil", 0755)}))
        return false;
    // The second file takes the first one's name, in both of its headers.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    if (bytes.count("Trevalon/trevalom") != 2)
        return false;
    bytes.replace("Trevalon/trevalom", "Trevalon/trevalon");
    return file.seek(0) && file.write(bytes) == bytes.size();
}

}  // namespace updatetest
