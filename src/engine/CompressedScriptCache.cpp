/*
 * A disk cache of text entries keyed by byte strings, one file per key named by the key's hex form
 * plus ".jsc". Each file holds an 8-byte magic, a kind byte, the text length, the text, and a
 * SHA-256 digest of everything before it. find reads and checks a file, deletes it when any check
 * fails, and renews its modification time on a good read. store writes through AtomicFile, then,
 * under the mutex, updates a running size estimate and evicts the least recently used files when
 * over the limit. A negative estimate means the folder has not been counted yet, so the first
 * store scans it.
 */
#include "engine/CompressedScriptCache.h"

#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "TVJC" and a format number; a file of another format is not read.
constexpr char kMagic[8] = {'T', 'V', 'J', 'C', '0', '0', '0', '1'};
// A 100-byte text gives a file of 17 + 100 + 32 = 149 bytes.
constexpr qsizetype kHeader = 8 + 1 + 8;       // magic, kind, text length
constexpr qsizetype kDigest = 32;              // SHA-256 of header and text
const QString kSuffix = QStringLiteral(".jsc");

// Big-endian, most significant byte first: 258 ends in the bytes 01 02.
void putNumber(char *out, quint64 v)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<char>(v & 0xff);
        v >>= 8;
    }
}

// The inverse of putNumber.
quint64 getNumber(const char *in)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<unsigned char>(in[i]);
    return v;
}

// Any other kind byte marks the file corrupt.
bool validKind(char k)
{
    return k == 'C' || k == 'N' || k == 'R';
}

struct FileOnDisk
{
    QByteArray path;
    qint64 size;
    struct timespec used;
};

// The answer files of a folder.
std::vector<FileOnDisk> listFolder(const QString &folder)
{
    std::vector<FileOnDisk> files;
    const QByteArray name = QFile::encodeName(folder);
    DIR *dir = ::opendir(name.constData());
    if (!dir)
        return files;
    const QByteArray suffix = kSuffix.toLatin1();
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray entry(d->d_name);
        if (!entry.endsWith(suffix) || entry.startsWith('.'))
            continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a symlink report itself rather than its target, so S_ISREG
        // skips it and it is neither counted nor removed.
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The modification time stands for last use, since find renews it on each good read.
        files.push_back({name + '/' + entry, qint64(st.st_size), st.st_mtim});
    }
    ::closedir(dir);
    return files;
}

}  // namespace

CompressedScriptCache::CompressedScriptCache(QString folder, qint64 limitBytes)
    : m_folder(std::move(folder)), m_limit(limitBytes)
{
}

QString CompressedScriptCache::pathFor(const QByteArray &key) const
{
    return m_folder + u'/' + QString::fromLatin1(key.toHex()) + kSuffix;
}

std::optional<CompressedScriptCache::Entry> CompressedScriptCache::find(const QByteArray &key) const
{
    if (!enabled())
        return std::nullopt;
    const QByteArray path = QFile::encodeName(pathFor(key));
    // O_NOFOLLOW makes a symlink at the path fail to open, which counts as a miss.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    QByteArray bytes;
    // The file must hold at least a header and a digest, and stays below 2^31 bytes so that its
    // size fits the buffer.
    bool readOk = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kHeader + kDigest
                  && st.st_size < (qint64(1) << 31);
    if (readOk) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        // Short reads and EINTR are retried; end of file or an error stops the loop, and a buffer
        // left unfilled marks the file unreadable.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        readOk = got == bytes.size();
    }
    if (readOk) {
        // Renew the date: eviction removes the answers unused the longest.
        const struct timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::futimens(fd, now);
    }
    ::close(fd);
    const auto corrupt = [&]() -> std::optional<Entry> {
        ::unlink(path.constData());  // replaced by the next store
        return std::nullopt;
    };
    if (!readOk)
        return corrupt();
    const char *p = bytes.constData();
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || !validKind(p[8]))
        return corrupt();
    const quint64 length = getNumber(p + 9);
    // The length must match the bytes between header and digest exactly; a 149-byte file must
    // state 100.
    if (length != quint64(bytes.size() - kHeader - kDigest))
        return corrupt();
    const QByteArrayView body(p, kHeader + qsizetype(length));
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != QByteArrayView(p + body.size(), kDigest))
        return corrupt();
    Entry e;
    e.kind = static_cast<Kind>(p[8]);
    e.text = bytes.mid(kHeader, qsizetype(length));
    return e;
}

bool CompressedScriptCache::store(const QByteArray &key, const Entry &entry)
{
    if (!enabled())
        return false;
    QByteArray bytes;
    bytes.reserve(kHeader + entry.text.size() + kDigest);
    bytes.append(kMagic, sizeof kMagic);
    bytes.append(static_cast<char>(entry.kind));
    char length[8];
    putNumber(length, quint64(entry.text.size()));
    bytes.append(length, 8);
    bytes.append(entry.text);
    bytes.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    // The limit applies to the whole file, so an entry bigger than the cache's limit is never
    // written.
    if (bytes.size() > m_limit)
        return false;

    // Held in an optional so that a fresh AtomicFile can be emplaced after the folder is made.
    std::optional<platform::AtomicFile> out(std::in_place, pathFor(key));
    if (!out->open()) {
        // The folder is made when first needed, or again when somebody
        // removed it; looking for it before every answer would cost more.
        if (!QDir().mkpath(m_folder))
            return false;
        out.emplace(pathFor(key));
        if (!out->open())
            return false;
    }
    if (out->write(bytes) != bytes.size() || !out->commit()) {
        out->cancelWriting();
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_estimate < 0) {
        m_estimate = 0;
        for (const FileOnDisk &f : listFolder(m_folder))
            m_estimate += f.size;
    } else {
        m_estimate += bytes.size();
    }
    if (m_estimate > m_limit)
        evictLocked();
    return true;
}

void CompressedScriptCache::evictLocked()
{
    // Sorted oldest modification time first, so the least recently read entries go first.
    std::vector<FileOnDisk> files = listFolder(m_folder);
    std::sort(files.begin(), files.end(), [](const FileOnDisk &a, const FileOnDisk &b) {
        return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
    });
    qint64 total = 0;
    for (const FileOnDisk &f : files)
        total += f.size;
    // Down to three quarters, so that the next answers do not each start a
    // round of removals.
    const qint64 target = m_limit / 4 * 3;
    for (const FileOnDisk &f : files) {
        if (total <= target)
            break;
        // A file already gone no longer takes space; any other failed unlink keeps its size in the
        // total.
        if (::unlink(f.path.constData()) == 0 || errno == ENOENT)
            total -= f.size;
    }
    // The estimate restarts from this fresh scan.
    m_estimate = total;
}

void CompressedScriptCache::clear()
{
    if (!enabled())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FileOnDisk &f : listFolder(m_folder))
        ::unlink(f.path.constData());
    m_estimate = 0;
}

// Scans the folder on every call instead of using the estimate, and takes no lock.
qint64 CompressedScriptCache::bytesOnDisk() const
{
    qint64 total = 0;
    for (const FileOnDisk &f : listFolder(m_folder))
        total += f.size;
    return total;
}
