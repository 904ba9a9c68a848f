#pragma once

// One saved FTP account of the publishing window. Its XML form is the element
// "AccountItem" with the children "directory", "login", "name", "pass",
// "secure", "server", "port" and "usepassive", read back by position.
//
// The password never reaches the settings file: "pass" is written empty and
// the password stays in memory until the publishing window hands it to the
// desktop keyring. A "pass" that an older file still holds is read.

#include "core/TransportableItem.h"

#include <QString>

#include <cstdint>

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
};
