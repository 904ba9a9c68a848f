#pragma once

// The values of one FTP session that the connection and its operations
// share, kept in a table so that a caller may keep values of its own beside
// them. Reading a property never fails: a missing key gets its default
// stored first.

#include "platform/Dictionary.h"

#include <QString>
#include <QVariant>

#include <memory>

class FTPStatus : public platform::Dictionary<QVariant>
{
public:
    // The value under key; when there is none, the default is stored first.
    QVariant Retrieve(const QString &key, const QVariant &fallback);
    void Set(const QString &key, const QVariant &value) { insert(key, value); }
    bool HasSetting(const QString &key) const { return hasKey(key); }

    bool LoggedIn();
    void SetLoggedIn(bool loggedIn);

    // While TransferMax is above 0, progress reports count from
    // TransferOffset out of TransferMax instead of the transfer's own size.
    qint64 TransferOffset();
    void SetTransferOffset(qint64 bytes);
    qint64 TransferMax();
    void SetTransferMax(qint64 bytes);

    // The directory the server reported last; empty until it has reported one.
    QString CurrentDirectory();
    void SetCurrentDirectory(const QString &path);

    // The server does not know SIZE (it answered 500 or 502): an upload then
    // trusts its final reply without asking for the stored size.
    bool SizeUnknown();
    void SetSizeUnknown(bool unknown);
};

using FTPStatusPtr = std::shared_ptr<FTPStatus>;
