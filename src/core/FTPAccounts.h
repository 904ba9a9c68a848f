#pragma once

// The saved FTP accounts, stored under the setting "FTP_Accounts" as the
// element "Accounts" holding one "AccountItem" per account.

#include "core/FTPAccountItem.h"
#include "core/TransportableItem.h"

#include <memory>
#include <vector>

class FTPAccounts : public TransportableItem
{
public:
    using List = std::vector<std::shared_ptr<FTPAccountItem>>;

    FTPAccounts() = default;
    // Every child of the element becomes an account, whatever its name.
    explicit FTPAccounts(const platform::XmlNode &node);
    explicit FTPAccounts(List items) : AccountItems(std::move(items)) {}

    int Type() const override { return 0; }
    platform::XmlNode AsXMLElement() const override;

    // The account at a 0-based index; nullptr when out of range.
    std::shared_ptr<FTPAccountItem> Item(int index) const;
    int Count() const { return static_cast<int>(AccountItems.size()); }

    // New account objects with the same fields, the password included (a copy
    // through the XML form would lose the password, which it never writes).
    std::shared_ptr<FTPAccounts> Copy() const;

    List AccountItems;
};
