#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

AtomicFile::AtomicFile(const QString &target) : m_target(target) {}

AtomicFile::~AtomicFile() { cancelWriting(); }

bool AtomicFile::open()
{
    const QFileInfo info(m_target);
    const QString folder = info.absolutePath();
    // A fresh name each try; NewOnly (O_EXCL) never opens somebody else's file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3.tmp")
                                 .arg(folder, info.fileName())
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        m_temp.setFileName(name);
        if (m_temp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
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
    if (m_temp.write(data, size) != size) {
        m_failed = true;
        m_error = m_temp.errorString();
        return -1;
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
        m_error = QString::fromLocal8Bit(std::strerror(errno));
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
