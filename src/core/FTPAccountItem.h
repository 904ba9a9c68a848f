#pragma once

// One saved FTP account of the publishing window. Its XML form is the element
// "AccountItem" with the children "directory", "login", "name", "pass",
// "secure", "server", "port" and "usepassive", read back by position; a
// certificate the user chose to trust follows as "certsha256", and the mark
// of the account last published with as "lastused", and the account's
// identity as "id", which readers that know only the first eight children
// pass over.
//
// The password never reaches the settings file: "pass" is written empty and
// the desktop keyring holds the password (see publish/FTPAccountStore). A
// "pass" that an older file still holds is read and marked, and written back
// as it was until the account store has taken it over, so that a save made
// before then loses nothing.

#include "core/TransportableItem.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <memory>

class FTPAccountItem : public TransportableItem
{
public:
    FTPAccountItem() = default;
    // Reads an "AccountItem" element (a null node gives a new account).
    explicit FTPAccountItem(const platform::XmlNode &node);

    int Type() const override { return 0; }
    platform::XmlNode AsXMLElement() const override;

    QString Name;
    QString server;
    QString password;
    QString login;
    bool secure = false;
    QString directory;
    int32_t port = 0;
    bool UsePassive = true;

    // The SHA-256 digest (32 bytes) of the server certificate that the user
    // chose to trust for this account although it failed the check; empty
    // when none was chosen.
    QByteArray trustedCertificateSHA256;

    // The publishing window published with this account last (one account
    // of a list at most); it selects it when it opens.
    bool lastUsed = false;

    // The account's identity, which names its password in the keyring (see
    // publish/FTPAccountStore): a UUID without braces, the same for the life
    // of the account whatever its name, server or place in the list. Empty
    // until the account store gives one: to a new account when it first
    // stores it, to one from an older file when it loads it.
    QString id;
    // Set by the account store while the password may still be filed only
    // under the user name and server, as older versions filed it. Such an
    // account writes no "id", so that it reads as an older one again until
    // its password is under its own name.
    bool sharedKeyringEntry = false;

    // True while password came from the "pass" child of an older settings
    // file and has not yet been taken over by the account store.
    bool passwordInFile = false;
};

Q_DECLARE_METATYPE(std::shared_ptr<FTPAccountItem>)
