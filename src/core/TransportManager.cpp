/*
 * Converts transportable items to and from XML documents. A registry, built on first use, maps
 * element names to decoder functions that construct the matching class from a node; it starts with
 * the settings value kinds and the core classes. RegisterDecoder adds entries under a write lock
 * while decoding looks them up under a read lock. Saving wraps the item's element in a
 * "TransportableItem" root inside a new document, and decoding strips documents and such wrappers
 * before looking up the element's name.
 */
#include "core/TransportManager.h"

#include "core/FTPAccountItem.h"
#include "core/FTPAccounts.h"
#include "core/FileFilter.h"
#include "core/RuntimeExceptionPlus.h"
#include "core/TransportableValues.h"
#include "platform/Dictionary.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

namespace TransportManager {

namespace {

// Makes a decoder that constructs T from the node, so every registered class needs a constructor
// taking a platform::XmlNode.
template <typename T>
Decoder decoderOf()
{
    return [](const platform::XmlNode &node) -> std::shared_ptr<TransportableItem> {
        return std::make_shared<T>(node);
    };
}

struct Registry
{
    QReadWriteLock lock;
    platform::Dictionary<Decoder> decoders;

    Registry()
    {
        decoders.insert(QStringLiteral("string"), decoderOf<TransportableString>());
        decoders.insert(QStringLiteral("binary"), decoderOf<TransportableBinary>());
        decoders.insert(QStringLiteral("integer"), decoderOf<TransportableInteger>());
        decoders.insert(QStringLiteral("double"), decoderOf<TransportableDouble>());
        decoders.insert(QStringLiteral("boolean"), decoderOf<TransportableBoolean>());
        decoders.insert(QStringLiteral("color"), decoderOf<TransportableColor>());
        decoders.insert(QStringLiteral("array"), decoderOf<TransportableArray>());
        decoders.insert(QStringLiteral("dictionary"), decoderOf<TransportableDictionary>());
        decoders.insert(QStringLiteral("file"), decoderOf<TransportableFolderItem>());
        decoders.insert(QStringLiteral("FileFilter"), decoderOf<FileFilter>());
        decoders.insert(QStringLiteral("Accounts"), decoderOf<FTPAccounts>());
        decoders.insert(QStringLiteral("AccountItem"), decoderOf<FTPAccountItem>());
    }
};

// The function-local static builds the registry on first use, so it does not depend on the order
// in which globals of other files are initialised, and C++ makes that first initialisation
// thread-safe.
Registry &registry()
{
    static Registry r;
    return r;
}

const QString kWrapper = QStringLiteral("TransportableItem");

}  // namespace

platform::XmlNode NewXMLElement(const QString &name)
{
    return platform::XmlNode::element(name);
}

platform::XmlNode NewXMLText(const QString &text)
{
    return platform::XmlNode::text(text);
}

platform::XmlNode NewTextElement(const QString &name, const QString &text)
{
    platform::XmlNode e = NewXMLElement(name);
    e.appendChild(NewXMLText(text));
    return e;
}

QByteArray SaveUtf8(const TransportableItem &item)
{
    platform::XmlNode root = NewXMLElement(kWrapper);
    root.appendChild(item.AsXMLElement());
    platform::XmlNode doc = platform::XmlNode::document();
    doc.appendChild(std::move(root));
    QByteArray out;
    if (!doc.toUtf8(&out))
        throw RuntimeException(QStringLiteral("A setting holds a character that cannot be written to an XML file."));
    return out;
}

QString Save(const TransportableItem &item)
{
    return QString::fromUtf8(SaveUtf8(item));
}

std::shared_ptr<TransportableItem> DecodeTransportableItem(const platform::XmlNode &node)
{
    const platform::XmlNode *current = &node;
    // A document and the "TransportableItem" wrapper stand for their element.
    while (current->isDocument()
           || (current->isElement() && current->name().compare(kWrapper, Qt::CaseInsensitive) == 0)) {
        if (current->childCount() == 0) {
            if (current->isDocument())
                return nullptr;
            throw RuntimeException(QStringLiteral("The element \"TransportableItem\" holds no value."));
        }
        // Only the first child is followed, so further children of a wrapper are ignored.
        current = &current->firstChild();
    }
    if (!current->isElement())
        return nullptr;

    // The decoder is copied out and the read lock released before it runs, so the nested decoding
    // of an array's or dictionary's children, which takes the lock again, never happens while it
    // is held.
    Decoder decoder;
    {
        Registry &r = registry();
        QReadLocker lock(&r.lock);
        if (const Decoder *d = r.decoders.value(current->name()))
            decoder = *d;
    }
    return decoder ? decoder(*current) : nullptr;
}

void RegisterDecoder(const QString &elementName, Decoder decoder)
{
    Registry &r = registry();
    QWriteLocker lock(&r.lock);
    r.decoders.insert(elementName, std::move(decoder));
}

}  // namespace TransportManager
