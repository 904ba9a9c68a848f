#include "run/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include "platform/AtomicFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace OutputFile {

namespace {

// The output's size as the run left it.
constexpr char kSizeRecord[] = "user.trevalon.output-size";

bool statOf(const QByteArray &path, struct stat &st, bool followLinks = true)
{
    return (followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) == 0;
}

SourceVersion versionFrom(const struct stat &st)
{
    SourceVersion v;
    v.valid = true;
    v.device = quint64(st.st_dev);
    v.inode = quint64(st.st_ino);
    v.size = qint64(st.st_size);
    v.seconds = qint64(st.st_mtim.tv_sec);
    v.nanoseconds = qint64(st.st_mtim.tv_nsec);
    return v;
}

}  // namespace

SourceVersion VersionOf(const QString &source)
{
    struct stat st {};
    if (!statOf(QFile::encodeName(source), st))
        return {};
    return versionFrom(st);
}

void RemoveLinkAt(const QString &dest)
{
    if (QFileInfo(dest).isSymLink())
        QFile::remove(dest);
}

bool WriteBytes(const QString &dest, const QByteArray &bytes, QString *error)
{
    RemoveLinkAt(dest);
    platform::AtomicFile out(dest);
    if (!out.open()) {
        if (error)
            *error = QStringLiteral("Could not write %1: %2").arg(dest, out.errorString());
        return false;
    }
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = QStringLiteral("Could not write %1: %2").arg(dest, out.errorString());
        out.cancelWriting();
        return false;
    }
    return true;
}

bool CopyFile(const QString &source, const QString &dest, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Could not read %1: %2").arg(source, in.errorString());
        return false;
    }
    // The version that is read: the one the copy must still match at the end.
    struct stat opened {};
    const SourceVersion before = ::fstat(in.handle(), &opened) == 0 ? versionFrom(opened) : SourceVersion();
    RemoveLinkAt(dest);
    platform::AtomicFile out(dest);
    if (!out.open()) {
        if (error)
            *error = QStringLiteral("Could not write %1: %2").arg(dest, out.errorString());
        return false;
    }
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    const qint64 expected = in.size();
    qint64 copied = 0;
    for (;;) {
        const qint64 got = in.read(buffer.data(), kChunk);
        if (got < 0) {
            if (error)
                *error = QStringLiteral("Could not read %1: %2").arg(source, in.errorString());
            out.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got) {
            if (error)
                *error = QStringLiteral("Could not write %1: %2").arg(dest, out.errorString());
            out.cancelWriting();
            return false;
        }
        copied += got;
    }
    // A file that shrank, grew, or was rewritten while it was read is not a
    // faithful copy.
    if (!in.isSequential() && (copied != expected || VersionOf(source) != before)) {
        if (error)
            *error = QStringLiteral("%1 changed while it was copied").arg(source);
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        if (error)
            *error = QStringLiteral("Could not write %1: %2").arg(dest, out.errorString());
        return false;
    }
    FinishOutput(source, dest);
    // Changed between the last look and the stamping: the copy may carry the
    // new version's date, and would pass for up to date.
    if (!in.isSequential() && VersionOf(source) != before) {
        QFile::remove(dest);
        if (error)
            *error = QStringLiteral("%1 changed while it was copied").arg(source);
        return false;
    }
    return true;
}

bool FinishOutput(const QString &source, const QString &dest)
{
    const QByteArray sourceName = QFile::encodeName(source);
    const QByteArray destName = QFile::encodeName(dest);
    struct stat src {};
    if (!statOf(sourceName, src))
        return false;
    // First the stamp (its record needs write permission, which the source's
    // bits may not give), then the bits.
    bool ok = StampOutput(dest, src.st_mtim);
    ok = ::chmod(destName.constData(), src.st_mode & 0777) == 0 && ok;
    return ok;
}

bool StampOutput(const QString &dest, const struct timespec &sourceDate)
{
    const QByteArray destName = QFile::encodeName(dest);
    struct stat out {};
    if (!statOf(destName, out))
        return false;
    const QByteArray size = QByteArray::number(qint64(out.st_size));
    ::setxattr(destName.constData(), kSizeRecord, size.constData(), size_t(size.size()), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceDate};
    return ::utimensat(AT_FDCWD, destName.constData(), times, 0) == 0;
}

bool IsUpToDate(const QString &source, const QString &output)
{
    const QByteArray outputName = QFile::encodeName(output);
    struct stat src {}, out {};
    if (!statOf(outputName, out, false) || !S_ISREG(out.st_mode) || !statOf(QFile::encodeName(source), src))
        return false;
    if (out.st_mtim.tv_sec != src.st_mtim.tv_sec)
        return false;
    // A file system that keeps whole seconds only drops the rest of the
    // source's date; one that keeps nanoseconds must have them all.
    const bool wholeSeconds = out.st_mtim.tv_nsec == 0;
    if (!wholeSeconds && out.st_mtim.tv_nsec != src.st_mtim.tv_nsec)
        return false;
    char record[32];
    const ssize_t length = ::getxattr(outputName.constData(), kSizeRecord, record, sizeof record);
    if (length < 0)
        return errno == ENOTSUP;  // no extended attributes there: the date alone decides
    bool ok = false;
    const qint64 recorded = QByteArray(record, qsizetype(length)).toLongLong(&ok);
    return ok && recorded == qint64(out.st_size);
}

}  // namespace OutputFile
