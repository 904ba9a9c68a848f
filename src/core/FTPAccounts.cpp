/*
 * Loads the saved accounts from an XML element, writes them back as an "Accounts" element, and
 * gives bounded, deep-copying access to the shared account list.
 */
#include "core/FTPAccounts.h"

#include "core/TransportManager.h"

using platform::XmlNode;

FTPAccounts::FTPAccounts(const XmlNode &node)
{
    for (const XmlNode &child : node.children()) {
        if (child.isWhitespaceText())
            continue;  // indentation of a file edited by hand
        AccountItems.push_back(std::make_shared<FTPAccountItem>(child));
    }
}

XmlNode FTPAccounts::AsXMLElement() const
{
    XmlNode element = TransportManager::NewXMLElement(QStringLiteral("Accounts"));
    for (const auto &account : AccountItems) {
        // Null slots are skipped when writing, so the element can hold fewer children than Count()
        // reports.
        if (account)
            element.appendChild(account->AsXMLElement());
    }
    return element;
}

std::shared_ptr<FTPAccountItem> FTPAccounts::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return AccountItems[static_cast<size_t>(index)];
}

std::shared_ptr<FTPAccounts> FTPAccounts::Copy() const
{
    List copies;
    copies.reserve(AccountItems.size());
    for (const auto &account : AccountItems)
        copies.push_back(account ? std::make_shared<FTPAccountItem>(*account) : nullptr);
    return std::make_shared<FTPAccounts>(std::move(copies));
}
