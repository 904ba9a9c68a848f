/*
 * Implements writing and reading for each value kind of the settings store. Scalar constructors
 * read the text of their element's first child; arrays and dictionaries decode each child through
 * TransportManager::DecodeTransportableItem, which calls back into these constructors, so nesting
 * is read recursively. AsXMLElement builds the matching element with the TransportManager
 * builders, and entries that are null or write a null node are left out, so they are absent after
 * the next read.
 */
#include "core/TransportableValues.h"

#include "core/RuntimeExceptionPlus.h"
#include "core/StringFunctions.h"
#include "core/TransportManager.h"

#include <QDir>
#include <QFileInfo>

using platform::XmlNode;

// Scalars read the text of the element's first child; an element without
// children leaves the value as it starts.

TransportableString::TransportableString(const XmlNode &node)
{
    if (node.childCount() > 0)
        Value = node.firstChild().value();
}

XmlNode TransportableString::AsXMLElement() const
{
    return TransportManager::NewTextElement(QStringLiteral("string"), Value);
}

TransportableInteger::TransportableInteger(const XmlNode &node) : Value(0)
{
    if (node.childCount() > 0)
        Value = StringFunctions::ValInt(node.firstChild().value());
}

XmlNode TransportableInteger::AsXMLElement() const
{
    return TransportManager::NewTextElement(QStringLiteral("integer"), QString::number(Value));
}

TransportableDouble::TransportableDouble(const XmlNode &node) : Value(0)
{
    if (node.childCount() > 0)
        Value = StringFunctions::Val(node.firstChild().value());
}

XmlNode TransportableDouble::AsXMLElement() const
{
    // The shortest text that reads back to the same number.
    return TransportManager::NewTextElement(QStringLiteral("double"),
                                            QString::number(Value, 'g', QLocale::FloatingPointShortest));
}

TransportableBoolean::TransportableBoolean(const XmlNode &node) : Value(false)
{
    if (node.childCount() > 0)
        Value = node.firstChild().value() == QLatin1String("1");
}

XmlNode TransportableBoolean::AsXMLElement() const
{
    return TransportManager::NewTextElement(QStringLiteral("boolean"), Value ? QStringLiteral("1") : QStringLiteral("0"));
}

TransportableColor::TransportableColor(const XmlNode &node) : Value(0)
{
    if (node.childCount() == 0)
        return;
    const QString text = node.firstChild().value();
    const QStringList parts = text.split(u',');
    if (parts.size() < 3)
        throw RuntimeException(QStringLiteral("The colour \"%1\" does not have three parts.").arg(text));
    // Each part is masked to its low 8 bits, so "255,128,0" gives 0xFF8000 and a part of 256
    // becomes 0; parts after the third are ignored.
    const auto channel = [&](int i) { return static_cast<uint32_t>(StringFunctions::ValInt(parts[i])) & 0xFFu; };
    Value = (channel(0) << 16) | (channel(1) << 8) | channel(2);
}

XmlNode TransportableColor::AsXMLElement() const
{
    return TransportManager::NewTextElement(QStringLiteral("color"), QStringLiteral("%1,%2,%3")
                                                                          .arg((Value >> 16) & 0xFF)
                                                                          .arg((Value >> 8) & 0xFF)
                                                                          .arg(Value & 0xFF));
}

TransportableBinary::TransportableBinary(const XmlNode &node)
{
    if (node.childCount() > 0)
        Value = StringFunctions::DecodeBase64(node.firstChild().value());
}

XmlNode TransportableBinary::AsXMLElement() const
{
    return TransportManager::NewTextElement(QStringLiteral("binary"), StringFunctions::EncodeBase64(Value));
}

// A file value is written as the Base64 of its absolute path. It resolves
// again when the item, or at least the folder that would hold it, exists.
TransportableFolderItem::TransportableFolderItem(const XmlNode &node)
{
    if (node.childCount() == 0)
        return;
    // The text is decoded from Base64 to bytes and those read as UTF-8, the reverse of
    // AsXMLElement; an empty or relative path leaves the value empty.
    const QString path = QString::fromUtf8(StringFunctions::DecodeBase64(node.firstChild().value()));
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return;
    const QFileInfo info(path);
    // isSymLink accepts a link whose target is gone, for which exists is false; a missing item
    // whose parent folder exists still resolves, so a file yet to be created keeps its place.
    if (info.exists() || info.isSymLink() || QFileInfo(info.absolutePath()).isDir())
        Value = FolderItem(path);
}

XmlNode TransportableFolderItem::AsXMLElement() const
{
    if (!Value || Value->isNull())
        return XmlNode();
    return TransportManager::NewTextElement(QStringLiteral("file"),
                                            StringFunctions::EncodeBase64(Value->path().toUtf8()));
}

TransportableArray::TransportableArray(const XmlNode &node)
{
    for (const XmlNode &child : node.children()) {
        if (child.isWhitespaceText())
            continue;  // indentation of a file edited by hand
        // An unknown element decodes to nullptr and is still appended, keeping positions for this
        // read; since writing leaves null entries out, later indexes shift by one after a round
        // trip.
        Values.push_back(TransportManager::DecodeTransportableItem(child));
    }
}

XmlNode TransportableArray::AsXMLElement() const
{
    XmlNode element = TransportManager::NewXMLElement(QStringLiteral("array"));
    for (const auto &entry : Values) {
        if (entry)
            element.appendChild(entry->AsXMLElement());  // a null element is left out
    }
    return element;
}

std::shared_ptr<TransportableItem> TransportableArray::Item(int index) const
{
    // Negative and too-large indexes both answer nullptr rather than failing.
    if (index < 0 || index >= Count())
        return nullptr;
    return Values[static_cast<size_t>(index)];
}

void TransportableArray::Append(std::shared_ptr<TransportableItem> item)
{
    Values.push_back(std::move(item));
}

TransportableDictionary::TransportableDictionary(const XmlNode &node)
{
    static const QString keyName = QStringLiteral("key");
    for (const XmlNode &child : node.children()) {
        if (child.isWhitespaceText())
            continue;  // indentation of a file edited by hand
        const XmlNode *keyElement = nullptr;
        const XmlNode *valueNode = nullptr;
        // The key element is found in any letter case; any other child that is not whitespace is
        // taken as the value, and with several the last one wins.
        for (const XmlNode &part : child.children()) {
            if (part.name().compare(keyName, Qt::CaseInsensitive) == 0)
                keyElement = &part;
            else if (!part.isWhitespaceText())
                valueNode = &part;
        }
        if (!keyElement)
            throw RuntimeException(QStringLiteral("An entry of the settings has no \"key\" element."));
        // A key element with no text, or empty text, skips the entry, while a missing key element
        // throws.
        if (keyElement->childCount() == 0)
            continue;
        const QString key = keyElement->firstChild().value();
        if (key.isEmpty())
            continue;
        // The key is stored even when there is no value element, holding nullptr, which HasKey
        // still reports.
        pDict.insert(key, valueNode ? TransportManager::DecodeTransportableItem(*valueNode) : nullptr);
    }
}

XmlNode TransportableDictionary::AsXMLElement() const
{
    XmlNode element = TransportManager::NewXMLElement(QStringLiteral("dictionary"));
    for (const auto &[key, entry] : pDict) {
        // An entry holding nullptr, or whose item writes nothing, is left out together with its
        // key, so HasKey answers false for it after a round trip.
        if (!entry)
            continue;
        XmlNode value = entry->AsXMLElement();
        if (value.isNull())
            continue;
        XmlNode item = TransportManager::NewXMLElement(QStringLiteral("item"));
        item.appendChild(TransportManager::NewTextElement(QStringLiteral("key"), key));
        item.appendChild(std::move(value));
        element.appendChild(std::move(item));
    }
    return element;
}

std::shared_ptr<TransportableItem> TransportableDictionary::Value(const QString &key) const
{
    const auto *entry = pDict.value(key);
    return entry ? *entry : nullptr;
}

void TransportableDictionary::SetValue(const QString &key, std::shared_ptr<TransportableItem> item)
{
    pDict.insert(key, std::move(item));
}
