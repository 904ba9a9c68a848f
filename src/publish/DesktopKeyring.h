#pragma once

// The desktop keyring (the freedesktop Secret Service, or what the desktop
// offers in its place) through QtKeychain. Secrets never fall back to a file:
// when no keyring answers, the operation reports Unavailable.

#include "publish/PasswordKeyring.h"

class DesktopKeyring : public PasswordKeyring
{
public:
    // service: the name under which the secrets are filed in the keyring.
    explicit DesktopKeyring(QString service = QStringLiteral("Trevalon FTP"));

    void Read(const QString &key, ReadDone done) override;
    void Write(const QString &key, const QString &password, Done done) override;
    void Remove(const QString &key, Done done) override;

private:
    QString m_service;
};
