#pragma once

// The interface of everything that can live in the settings and be written to
// and read from their XML form: the value kinds of the settings store, the page
// rules, the exclusion rules and the FTP accounts. Reading is each class's
// constructor from a platform::XmlNode; TransportManager picks the class by the
// element's name.

#include "platform/XmlNode.h"

#include <cstdint>
#include <memory>

// The kind codes that Type() answers.
namespace TransportableType {
constexpr int Object = 0;  // the rules, FileFilter, FTPAccounts, FTPAccountItem
constexpr int String = 1;
constexpr int Integer = 2;
constexpr int Double = 3;
constexpr int Boolean = 4;
constexpr int Array = 5;
constexpr int Dictionary = 6;
constexpr int Color = 7;
constexpr int FolderItem = 8;
constexpr int Binary = 9;
}  // namespace TransportableType

class TransportableItem
{
public:
    virtual ~TransportableItem();
    virtual int Type() const = 0;
    // The item's element; the null node when the item has nothing to write
    // (a file value without a file), and then the item is left out.
    virtual platform::XmlNode AsXMLElement() const = 0;
};

using TransportableItemPtr = std::shared_ptr<TransportableItem>;
