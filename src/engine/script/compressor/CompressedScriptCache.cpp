#include "engine/script/compressor/CompressedScriptCache.h"

#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <limits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "TVJC" and a format number; a file of another format is not read. Format 1
// did not bind the key into its digest: its files are not taken.
constexpr char kMagic[8] = {'T', 'V', 'J', 'C', '0', '0', '0', '2'};
constexpr qsizetype kHeader = 8 + 1 + 8;       // magic, kind, text length
constexpr qsizetype kDigest = 32;              // SHA-256 of key, header and text
const QString kSuffix = QStringLiteral(".jsc");
// The bytes the folder's answers take, for every user of the folder; hidden,
// so it is never taken for an answer.
constexpr char kTallyName[] = ".tally";

void putNumber(char *out, quint64 v)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<char>(v & 0xff);
        v >>= 8;
    }
}

quint64 getNumber(const char *in)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<unsigned char>(in[i]);
    return v;
}

bool validKind(char k)
{
    return k == 'C' || k == 'N' || k == 'R';
}

// What a sound file holds after its header and text: the digest that binds
// them to the key they are stored under.
QByteArray digestOf(const QByteArray &key, QByteArrayView body)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(key);
    hash.addData(body);
    return hash.result();
}

// The folder itself, never what a link in its place points to: a directory
// descriptor, or -1 when it is missing, a link or no directory.
int openFolder(const QByteArray &folder)
{
    return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool isOwnFolder(const QByteArray &folder)
{
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct FileOnDisk
{
    QByteArray name;
    qint64 size;
    struct timespec used;
};

// The answer files of an open folder.
std::vector<FileOnDisk> listFolder(int folder)
{
    std::vector<FileOnDisk> files;
    const int fd = ::dup(folder);
    if (fd < 0)
        return files;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return files;
    }
    ::rewinddir(dir);
    const QByteArray suffix = kSuffix.toLatin1();
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray entry(d->d_name);
        if (!entry.endsWith(suffix) || entry.startsWith('.'))
            continue;
        struct stat st {};
        if (::fstatat(folder, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        files.push_back({entry, qint64(st.st_size), st.st_mtim});
    }
    ::closedir(dir);
    return files;
}

qint64 totalOf(const std::vector<FileOnDisk> &files)
{
    qint64 total = 0;
    for (const FileOnDisk &f : files)
        total += f.size;
    return total;
}

// The folder's tally, held under an exclusive lock from construction to
// destruction: every user of the folder counts its answers in, one at a time.
class Tally
{
public:
    explicit Tally(int folder)
    {
        m_fd = ::openat(folder, kTallyName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        struct stat st {};
        int rc;
        while ((rc = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Tally()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // lets go of the lock
    }
    Tally(const Tally &) = delete;
    Tally &operator=(const Tally &) = delete;

    bool locked() const { return m_fd >= 0; }

    // The bytes as the tally holds them; -1 when it holds none yet.
    qint64 read() const
    {
        char bytes[8];
        if (::pread(m_fd, bytes, sizeof bytes, 0) != qint64(sizeof bytes))
            return -1;
        const quint64 v = getNumber(bytes);
        return v > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(v);
    }
    void write(qint64 total)
    {
        char bytes[8];
        putNumber(bytes, quint64(std::max<qint64>(total, 0)));
        if (::pwrite(m_fd, bytes, sizeof bytes, 0) != qint64(sizeof bytes))
            ::ftruncate(m_fd, 0);  // read again from the files next time
    }

private:
    int m_fd = -1;
};

// Removes the answers unused the longest until the folder holds at most
// target bytes; the bytes left.
qint64 evict(int folder, qint64 target)
{
    std::vector<FileOnDisk> files = listFolder(folder);
    std::sort(files.begin(), files.end(), [](const FileOnDisk &a, const FileOnDisk &b) {
        return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
    });
    qint64 total = totalOf(files);
    for (const FileOnDisk &f : files) {
        if (total <= target)
            break;
        if (::unlinkat(folder, f.name.constData(), 0) == 0 || errno == ENOENT)
            total -= f.size;
    }
    return total;
}

}  // namespace

CompressedScriptCache::CompressedScriptCache(QString folder, qint64 limitBytes)
    : m_folder(std::move(folder)), m_folderName(QFile::encodeName(m_folder)), m_limit(limitBytes)
{
}

QString CompressedScriptCache::pathFor(const QByteArray &key) const
{
    return m_folder + u'/' + QString::fromLatin1(key.toHex()) + kSuffix;
}

std::optional<CompressedScriptCache::Entry> CompressedScriptCache::find(const QByteArray &key) const
{
    if (!enabled() || !isOwnFolder(m_folderName))
        return std::nullopt;
    const QByteArray path = QFile::encodeName(pathFor(key));
    // Not blocking: a FIFO under the name must not hold the run.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    QByteArray bytes;
    bool readOk = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kHeader + kDigest
                  && st.st_size < (qint64(1) << 31);
    if (readOk) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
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
    if (length != quint64(bytes.size() - kHeader - kDigest))
        return corrupt();
    const QByteArrayView body(p, kHeader + qsizetype(length));
    if (digestOf(key, body) != QByteArrayView(p + body.size(), kDigest))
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
    bytes.append(digestOf(key, bytes));
    if (bytes.size() > m_limit)
        return false;

    // The folder is made when first needed, or again when somebody removed
    // it; looking for it before every answer would cost more.
    int folder = openFolder(m_folderName);
    if (folder < 0 && errno == ENOENT && QDir().mkpath(m_folder))
        folder = openFolder(m_folderName);
    if (folder < 0)
        return false;  // missing, or a link: nothing is kept through it
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closeFolder{folder};

    platform::AtomicFile out(pathFor(key));
    if (!out.open() || out.write(bytes) != bytes.size())
        return false;  // the destructor removes the temporary file
    Tally tally(folder);
    if (!tally.locked())
        return false;
    qint64 total = m_counted.exchange(true) ? tally.read() : -1;
    if (total < 0)
        total = totalOf(listFolder(folder));
    if (total + bytes.size() > m_limit) {
        // Down to three quarters, so that the next answers do not each start
        // a round of removals.
        total = evict(folder, m_limit / 4 * 3);
    }
    // An answer stored again replaces the one before.
    const QByteArray name = QFile::encodeName(QString::fromLatin1(key.toHex()) + kSuffix);
    struct stat replaced {};
    if (::fstatat(folder, name.constData(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(replaced.st_mode))
        total -= qint64(replaced.st_size);
    if (!out.commit()) {
        tally.write(total + (S_ISREG(replaced.st_mode) ? qint64(replaced.st_size) : 0));
        return false;
    }
    tally.write(total + bytes.size());
    return true;
}

void CompressedScriptCache::clear()
{
    if (!enabled())
        return;
    const int folder = openFolder(m_folderName);
    if (folder < 0)
        return;  // missing, or a link whose target is not ours to empty
    {
        Tally tally(folder);
        for (const FileOnDisk &f : listFolder(folder))
            ::unlinkat(folder, f.name.constData(), 0);
        if (tally.locked())
            tally.write(0);
    }
    ::close(folder);
}

qint64 CompressedScriptCache::bytesOnDisk() const
{
    const int folder = openFolder(m_folderName);
    if (folder < 0)
        return 0;
    const qint64 total = totalOf(listFolder(folder));
    ::close(folder);
    return total;
}
