/*
 * Wraps libzip to read a ZIP archive entry by entry. Open opens the file read-only with a
 * consistency check and records the file's size. Entry turns an entry's stat data and external
 * attributes into a ZipEntry with a kind and Unix permissions, and Read streams an entry's
 * uncompressed bytes to a callback. Open must succeed before Entry or Read give anything. Every
 * failure leaves its text in m_error for ErrorMessage.
 */
#include "update/ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace {

// Why an archive whose consistency check found a name twice is refused, with
// the name: read once more without that check, only to find it.
QString duplicateNameMessage(const QString &path)
{
    // Used when the archive cannot be reopened or no repeated name turns up in the scan.
    const QString general = QStringLiteral("The archive holds two entries of the same name, so it cannot be told which "
                                           "one to unpack.");
    int code = 0;
    // Opened without ZIP_CHECKCONS so the scan below can list the names, and zip_discard frees it
    // without writing anything back.
    std::unique_ptr<zip_t, void (*)(zip_t *)> archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code),
                                                       zip_discard);
    if (!archive)
        return general;
    QSet<QByteArray> names;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // Names are compared as raw bytes in index order, and the first one met a second time is
    // named; e.g. entries a/x, a/y, a/x report "a/x", while a/X and a/x count as different.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name)
            continue;
        const QByteArray raw(name);
        if (names.contains(raw))
            return QStringLiteral("The archive holds two entries named \"%1\", so it cannot be told which one to "
                                  "unpack.")
                .arg(QString::fromUtf8(raw));
        names.insert(raw);
    }
    return general;
}

}  // namespace

// Discards rather than closes, so nothing is ever written back to the file.
ZipArchive::~ZipArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

bool ZipArchive::Open(const QString &path)
{
    // Releases any archive opened earlier, so a second Open never keeps two handles.
    Close();
    int code = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (m_zip) {
        m_fileSize = QFileInfo(path).size();
        return true;
    }
    // A failure code of ZIP_ER_EXISTS is taken as the consistency check's report of a repeated
    // entry name.
    if (code == ZIP_ER_EXISTS) {
        m_error = duplicateNameMessage(path);
        return false;
    }
    // libzip turns the numeric code into text only through a zip_error_t, which must be finalised
    // after its text is copied.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    m_error = QStringLiteral("The file cannot be read as a ZIP archive (%1).")
                  .arg(QString::fromLocal8Bit(zip_error_strerror(&error)));
    zip_error_fini(&error);
    return false;
}

bool ZipArchive::Close()
{
    if (!m_zip)
        return true;
    // m_zip is cleared before closing, so the archive counts as closed even when zip_close fails;
    // the failed handle is still alive then and is discarded once its error text is read.
    zip *archive = m_zip;
    m_zip = nullptr;
    if (zip_close(archive) == 0)
        return true;
    m_error = QString::fromLocal8Bit(zip_strerror(archive));
    zip_discard(archive);
    return false;
}

qint64 ZipArchive::EntryCount() const
{
    return m_zip ? static_cast<qint64>(zip_get_num_entries(m_zip, 0)) : 0;
}

bool ZipArchive::Entry(qint64 index, ZipEntry &entry)
{
    // Reset first, so a failure never leaves fields from an earlier entry behind.
    entry = ZipEntry();
    if (!m_zip) {
        m_error = QStringLiteral("The archive is not open.");
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
        m_error = QString::fromLocal8Bit(zip_strerror(m_zip));
        return false;
    }
    entry.index = index;
    entry.RawPath = QString::fromUtf8(st.name);
    entry.Size = (st.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(st.size) : 0;
    entry.CompressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? static_cast<qint64>(st.comp_size) : 0;
    // The sizes are unsigned 64-bit in libzip; a stated size above 2^63 - 1 turns negative in the
    // cast and is refused here.
    if (entry.Size < 0 || entry.CompressedSize < 0) {
        m_error = QStringLiteral("The archive states an impossible size for \"%1\".").arg(entry.RawPath);
        return false;
    }
    if (st.valid & ZIP_STAT_MTIME)
        entry.modified = QDateTime::fromSecsSinceEpoch(st.mtime);

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_zip, static_cast<zip_uint64_t>(index), 0, &system, &attributes) != 0) {
        m_error = QString::fromLocal8Bit(zip_strerror(m_zip));
        return false;
    }
    // The kind starts from the name (a trailing slash means a folder); the attributes below may
    // override it.
    const bool slashEnd = entry.RawPath.endsWith(u'/');
    entry.kind = slashEnd ? ZipEntry::Kind::Folder : ZipEntry::Kind::File;
    // Entries made on Unix keep st_mode in the upper 16 bits; e.g. 0x41ED0000 >> 16 is 0x41ED,
    // octal 040755, a folder with permissions 0755.
    if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
        const quint32 mode = attributes >> 16;
        entry.hasUnixMode = true;
        entry.unixMode = mode & 07777;
        switch (mode & S_IFMT) {
        case S_IFDIR:
            entry.kind = ZipEntry::Kind::Folder;
            break;
        case S_IFLNK:
            // A link whose name ends in a slash is Other, so it is never made as a link.
            entry.kind = slashEnd ? ZipEntry::Kind::Other : ZipEntry::Kind::Link;
            break;
        case S_IFREG:
        // Type bits of zero mean only the permissions were stored; the kind from the name stands.
        case 0:  // permissions only
            break;
        default:
            entry.kind = ZipEntry::Kind::Other;
            break;
        }
    } else if (system == ZIP_OPSYS_DOS && (attributes & 0x10)) {
        entry.kind = ZipEntry::Kind::Folder;
    }
    return true;
}

bool ZipArchive::Read(qint64 index, const std::function<bool(const char *, qint64)> &sink)
{
    if (!m_zip) {
        m_error = QStringLiteral("The archive is not open.");
        return false;
    }
    // zip_fclose runs on every return through the unique_ptr.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen_index(m_zip, static_cast<zip_uint64_t>(index), 0),
                                                             zip_fclose);
    if (!file) {
        m_error = QString::fromLocal8Bit(zip_strerror(m_zip));
        return false;
    }
    constexpr qint64 kPiece = 64 * 1024;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (;;) {
        // zip_fread gives the count read, 0 at the end and a negative value on error; a 150 KiB
        // entry usually arrives as 65536, 65536 and 22528 bytes, then 0.
        const zip_int64_t n = zip_fread(file.get(), buffer.get(), kPiece);
        if (n < 0) {
            m_error = QString::fromLocal8Bit(zip_file_strerror(file.get()));
            return false;
        }
        if (n == 0)
            return true;
        if (!sink(buffer.get(), n)) {
            m_error = QStringLiteral("Reading was stopped.");
            return false;
        }
    }
}
