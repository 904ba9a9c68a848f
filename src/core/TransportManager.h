#pragma once

// Turns any TransportableItem into XML text and XML back into objects, choosing
// the class by element name. The value kinds of the settings store and the core
// classes (FileFilter, FTPAccounts, FTPAccountItem) are known from the start;
// classes of other libraries (the page rules) register their decoders
// explicitly at start-up with RegisterDecoder.

#include "core/TransportableItem.h"

#include <QString>

#include <functional>
#include <memory>

namespace TransportManager {

using Decoder = std::function<std::shared_ptr<TransportableItem>(const platform::XmlNode &)>;

// Element and text builders used by every AsXMLElement.
platform::XmlNode NewXMLElement(const QString &name);
platform::XmlNode NewXMLText(const QString &text);
// An element holding one text node, the common shape of a scalar value.
platform::XmlNode NewTextElement(const QString &name, const QString &text);

// The XML text of a new document whose root "TransportableItem" holds the
// item's element. Throws RuntimeException when the text cannot be made (a
// character that XML cannot carry).
QString Save(const TransportableItem &item);
QByteArray SaveUtf8(const TransportableItem &item);

// The object that node (a document or an element) describes, or nullptr for a
// null node, a text node or an unknown element name. Element names compare
// without regard to letter case. Throws RuntimeException when a known element
// is malformed (a dictionary child without a key, a colour with fewer than
// three parts, a "TransportableItem" wrapper without an element).
std::shared_ptr<TransportableItem> DecodeTransportableItem(const platform::XmlNode &node);

// Makes elements named elementName (any letter case) decode through decoder.
// A second registration of the same name replaces the first. Thread-safe.
void RegisterDecoder(const QString &elementName, Decoder decoder);

}  // namespace TransportManager
