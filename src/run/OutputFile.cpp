#include "run/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include "platform/AtomicFile.h"

#include <filesystem>
#include <system_error>

namespace OutputFile {

namespace {

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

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
    // A file that shrank or grew while it was read is not a faithful copy.
    if (in.isSequential() ? false : copied != expected) {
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
    CopyModificationDate(source, dest);
    return true;
}

bool CopyModificationDate(const QString &source, const QString &dest)
{
    std::error_code ec;
    const auto when = std::filesystem::last_write_time(fsPath(source), ec);
    if (ec)
        return false;
    std::filesystem::last_write_time(fsPath(dest), when, ec);
    return !ec;
}

bool IsUpToDate(const QString &source, const QString &output)
{
    const QFileInfo out(output);
    if (!out.exists() || !out.isFile())
        return false;
    const QFileInfo src(source);
    return out.lastModified().toSecsSinceEpoch() >= src.lastModified().toSecsSinceEpoch();
}

}  // namespace OutputFile
