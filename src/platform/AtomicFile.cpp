#include "platform/AtomicFile.h"

#include "platform/FileSystemErrors.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace platform {

namespace {

// The longest name the folder's file system takes, in bytes.
qsizetype nameLimit(const QString &folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : 255;
}

}  // namespace

QString AtomicFile::TemporaryPathBeside(const QString &target, const QString &suffix)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString tail = QStringLiteral(".%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                         + suffix;
    const qsizetype budget = nameLimit(folder) - 1 - QFile::encodeName(tail).size();
    QString name = info.fileName();
    qsizetype bytes = QFile::encodeName(name).size();
    while (bytes > budget && !name.isEmpty()) {
        // Never half a surrogate pair.
        const qsizetype cut = name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1;
        bytes -= QFile::encodeName(name.right(cut)).size();
        name.chop(cut);
    }
    return folder + QStringLiteral("/.") + name + tail;
}

AtomicFile::AtomicFile(const QString &target) : m_target(target) {}

AtomicFile::~AtomicFile() { cancelWriting(); }

bool AtomicFile::open()
{
    const QString folder = QFileInfo(m_target).absolutePath();
    // A fresh name each try; NewOnly (O_EXCL) never opens somebody else's file.
    // Unbuffered: every write reaches the file system at once, so a short
    // write (a full disk) is seen where it happens, with its reason.
    for (int attempt = 0; attempt < 16; ++attempt) {
        m_temp.setFileName(TemporaryPathBeside(m_target, QStringLiteral(".tmp")));
        if (m_temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (m_temp.error() != QFileDevice::OpenError || QFileInfo::exists(folder) == false)
            break;
    }
    m_error = m_temp.errorString();
    m_temp.setFileName(QString());
    return false;
}

qint64 AtomicFile::write(const char *data, qint64 size)
{
    if (!m_temp.isOpen() || m_failed)
        return -1;
    // A write may land only in part (the disk filled up on the way); the
    // rest is tried again, so that the failure comes with the system's reason
    // ("No space left on device") instead of none.
    qint64 done = 0;
    while (done < size) {
        errno = 0;
        const qint64 written = m_temp.write(data + done, size - done);
        if (written <= 0) {
            m_failed = true;
            m_error = m_temp.error() != QFileDevice::NoError ? m_temp.errorString() : systemErrorText(errno ? errno : EIO);
            return -1;
        }
        done += written;
    }
    return size;
}

bool AtomicFile::commit()
{
    if (!m_temp.isOpen() || m_failed) {
        cancelWriting();
        return false;
    }
    m_temp.close();
    if (m_temp.error() != QFileDevice::NoError) {
        m_error = m_temp.errorString();
        cancelWriting();
        return false;
    }
    const QByteArray from = QFile::encodeName(m_temp.fileName());
    const QByteArray to = QFile::encodeName(m_target);
    if (std::rename(from.constData(), to.constData()) != 0) {
        m_error = systemErrorText(errno);
        cancelWriting();
        return false;
    }
    m_temp.setFileName(QString());
    return true;
}

void AtomicFile::cancelWriting()
{
    if (m_temp.fileName().isEmpty())
        return;
    m_temp.close();
    QFile::remove(m_temp.fileName());
    m_temp.setFileName(QString());
}

}  // namespace platform
