/*
 * Lists a folder with opendir and readdir, so that items whose byte names do not survive Qt's
 * file-name decoding are kept and flagged instead of vanishing. Only for those items is the type
 * looked up, with fstatat on the raw bytes, because their decoded path reaches nothing.
 * EscapedFileName and UndecodableNameError turn such raw bytes into readable text for messages.
 */
#include "platform/FolderListing.h"

#include "platform/FileSystemErrors.h"

#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// A name is valid when decoding and encoding it again gives back the same bytes. A lossy decode,
// such as a stray 0xFF byte turned into a replacement character, encodes to different bytes.
bool isValidName(const QByteArray &raw, const QString &decoded)
{
    return QFile::encodeName(decoded) == raw;
}

}  // namespace

QString FolderListing::errorText() const
{
    return error == 0 ? QString() : systemErrorText(error);
}

FolderListing ListFolder(const QString &folder)
{
    FolderListing listing;
    // The folder goes through QFile::encodeName, the same encoding that isValidName checks names
    // against.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        // When the folder cannot be opened, the listing has no entries and error holds errno, for
        // example ENOENT.
        listing.error = errno;
        return listing;
    }
    // The prefix never doubles the slash: "/site/" and "/site" both give "/site/a.html".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (;;) {
        // readdir returns null both at the end and on failure. errno is cleared first so that a
        // normal end leaves error at 0 and only a real read failure sets it.
        errno = 0;
        const dirent *d = ::readdir(dir);
        if (!d) {
            listing.error = errno;
            break;
        }
        const QByteArray raw(d->d_name);
        if (raw == "." || raw == "..")
            continue;
        FolderEntry entry;
        entry.rawName = raw;
        entry.name = QFile::decodeName(raw);
        entry.path = prefix + entry.name;
        entry.nameValid = isValidName(raw, entry.name);
        if (!entry.nameValid) {
            // fstatat works relative to the open directory's descriptor with the raw bytes, since
            // the path cannot reach the item. AT_SYMLINK_NOFOLLOW keeps a link to a folder from
            // counting as a folder, and a failed stat leaves isFolder false.
            struct stat st {};
            entry.isFolder = ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        listing.entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return listing;
}

bool CanReadFolder(const QString &folder, QString *why)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        if (why)
            *why = systemErrorText(errno);
        return false;
    }
    ::closedir(dir);
    return true;
}

QString EscapedFileName(const QByteArray &rawName)
{
    QString out;
    const qsizetype n = rawName.size();
    qsizetype i = 0;
    while (i < n) {
        const auto byte = static_cast<unsigned char>(rawName[i]);
        // The longest valid UTF-8 sequence starting here, 1 to 4 bytes.
        qsizetype length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        // The sequence must fit in what is left. For "a\xFFb", the 0xFF byte asks for 4 bytes but
        // only 2 remain, so it is escaped.
        if (length > 0 && i + length <= n) {
            const QByteArray piece = rawName.mid(i, length);
            const QString decoded = QString::fromUtf8(piece);
            // The printable test looks at the lead byte only, so ASCII controls and DEL are
            // escaped. The round trip and the replacement check reject bad continuation bytes and
            // overlong forms.
            if (byte >= 0x20 && byte != 0x7F && decoded.toUtf8() == piece && !decoded.contains(QChar::ReplacementCharacter)) {
                out += decoded;
                i += length;
                continue;
            }
        }
        // Only this one byte is escaped and the scan resumes at the next byte, so the continuation
        // bytes of a broken sequence are each tried on their own. Bytes 0x80 to 0xC1 get length 0
        // above and always come here.
        out += QStringLiteral("\\x") + QString::number(uint(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        ++i;
    }
    return out;
}

QString UndecodableNameError(const FolderEntry &entry)
{
    const QString name = EscapedFileName(entry.rawName);
    // The name is escaped, so the message can be shown even though the name itself cannot be
    // decoded.
    if (entry.isFolder)
        return QStringLiteral("The name of the folder \"%1\" is not valid UTF-8, so it cannot be read; the folder and "
                              "everything in it are left out of the output.")
            .arg(name);
    return QStringLiteral("The name \"%1\" is not valid UTF-8, so the file cannot be read; it is left out of the output.")
        .arg(name);
}

}  // namespace platform
