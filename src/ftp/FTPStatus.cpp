/*
 * Typed getters and setters over the session's key-value table. Each getter reads through Retrieve
 * with its own default, and each setter writes through Set under the same key constant. A getter
 * called before its setter leaves that default stored in the table.
 */
#include "ftp/FTPStatus.h"

namespace {
const QString kLoggedIn = QStringLiteral("LoggedIn");
const QString kTransferOffset = QStringLiteral("TransferOffset");
const QString kTransferMax = QStringLiteral("TransferMax");
const QString kCurrentDirectory = QStringLiteral("CurrentDirectory");
const QString kSizeUnknown = QStringLiteral("SizeUnknown");
}  // namespace

QVariant FTPStatus::Retrieve(const QString &key, const QVariant &fallback)
{
    // A read can also write: a missing key gets fallback inserted. For this reason none of the
    // getters are const.
    if (const QVariant *v = value(key))
        return *v;
    insert(key, fallback);
    return fallback;
}

bool FTPStatus::LoggedIn()
{
    return Retrieve(kLoggedIn, false).toBool();
}

void FTPStatus::SetLoggedIn(bool loggedIn)
{
    Set(kLoggedIn, loggedIn);
}

qint64 FTPStatus::TransferOffset()
{
    // Both transfer values start at 0, so progress counts against the transfer's own size until
    // TransferMax is set above 0.
    return Retrieve(kTransferOffset, qint64(0)).toLongLong();
}

void FTPStatus::SetTransferOffset(qint64 bytes)
{
    Set(kTransferOffset, bytes);
}

qint64 FTPStatus::TransferMax()
{
    return Retrieve(kTransferMax, qint64(0)).toLongLong();
}

void FTPStatus::SetTransferMax(qint64 bytes)
{
    Set(kTransferMax, bytes);
}

QString FTPStatus::CurrentDirectory()
{
    return Retrieve(kCurrentDirectory, QString()).toString();
}

void FTPStatus::SetCurrentDirectory(const QString &path)
{
    Set(kCurrentDirectory, path);
}

bool FTPStatus::SizeUnknown()
{
    return Retrieve(kSizeUnknown, false).toBool();
}

void FTPStatus::SetSizeUnknown(bool unknown)
{
    Set(kSizeUnknown, unknown);
}
