#pragma once

// The value kinds of the settings store. Each holds one value and writes and
// reads its own element of the settings file:
//   string "string", integer "integer", double "double", boolean "boolean",
//   array "array", dictionary "dictionary" (of "item" = "key" + value),
//   colour "color" ("r,g,b"), file "file" and byte string "binary" (Base64).
// Constructors from a platform::XmlNode throw RuntimeException when the
// element is malformed.

#include "core/FolderItem.h"
#include "core/TransportableItem.h"
#include "platform/Dictionary.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TransportableString : public TransportableItem
{
public:
    explicit TransportableString(QString value = QString()) : Value(std::move(value)) {}
    explicit TransportableString(const platform::XmlNode &node);
    int Type() const override { return TransportableType::String; }
    platform::XmlNode AsXMLElement() const override;

    QString Value;
};

class TransportableInteger : public TransportableItem
{
public:
    explicit TransportableInteger(int32_t value = 0) : Value(value) {}
    explicit TransportableInteger(const platform::XmlNode &node);
    int Type() const override { return TransportableType::Integer; }
    platform::XmlNode AsXMLElement() const override;

    int32_t Value;
};

class TransportableDouble : public TransportableItem
{
public:
    explicit TransportableDouble(double value = 0) : Value(value) {}
    explicit TransportableDouble(const platform::XmlNode &node);
    int Type() const override { return TransportableType::Double; }
    platform::XmlNode AsXMLElement() const override;

    double Value;
};

class TransportableBoolean : public TransportableItem
{
public:
    explicit TransportableBoolean(bool value = false) : Value(value) {}
    explicit TransportableBoolean(const platform::XmlNode &node);
    int Type() const override { return TransportableType::Boolean; }
    platform::XmlNode AsXMLElement() const override;

    bool Value;
};

// A colour of three 8-bit channels, as 0xRRGGBB. Only ever read from a file
// and written back.
class TransportableColor : public TransportableItem
{
public:
    explicit TransportableColor(uint32_t value = 0) : Value(value) {}
    explicit TransportableColor(const platform::XmlNode &node);
    int Type() const override { return TransportableType::Color; }
    platform::XmlNode AsXMLElement() const override;

    uint32_t Value;
};

// A byte string. Only ever read from a file and written back.
class TransportableBinary : public TransportableItem
{
public:
    explicit TransportableBinary(QByteArray value = QByteArray()) : Value(std::move(value)) {}
    explicit TransportableBinary(const platform::XmlNode &node);
    int Type() const override { return TransportableType::Binary; }
    platform::XmlNode AsXMLElement() const override;

    QByteArray Value;
};

// A file or folder, or nothing. Written as the Base64 of its absolute path; a
// path that no longer exists reads back as nothing.
class TransportableFolderItem : public TransportableItem
{
public:
    explicit TransportableFolderItem(std::optional<FolderItem> value = std::nullopt) : Value(std::move(value)) {}
    explicit TransportableFolderItem(const platform::XmlNode &node);
    int Type() const override { return TransportableType::FolderItem; }
    platform::XmlNode AsXMLElement() const override;

    std::optional<FolderItem> Value;
};

class TransportableArray : public TransportableItem
{
public:
    TransportableArray() = default;
    explicit TransportableArray(const platform::XmlNode &node);
    int Type() const override { return TransportableType::Array; }
    platform::XmlNode AsXMLElement() const override;

    int Count() const { return static_cast<int>(Values.size()); }
    // The entry at a 0-based index; nullptr when out of range (or when the
    // entry holds nothing).
    std::shared_ptr<TransportableItem> Item(int index) const;
    void Append(std::shared_ptr<TransportableItem> item);

private:
    std::vector<std::shared_ptr<TransportableItem>> Values;
};

class TransportableDictionary : public TransportableItem
{
public:
    TransportableDictionary() = default;
    explicit TransportableDictionary(const platform::XmlNode &node);
    int Type() const override { return TransportableType::Dictionary; }
    platform::XmlNode AsXMLElement() const override;

    int Count() const { return pDict.count(); }
    // The key at a position 0 .. Count() - 1, in insertion order.
    QString Key(int index) const { return pDict.key(index); }
    // The entry under key (any letter case), or nullptr.
    std::shared_ptr<TransportableItem> Value(const QString &key) const;
    // Stores item under key, replacing an entry under the same key in any
    // letter case; nullptr leaves the key present holding nothing.
    void SetValue(const QString &key, std::shared_ptr<TransportableItem> item);
    bool HasKey(const QString &key) const { return pDict.hasKey(key); }

private:
    platform::Dictionary<std::shared_ptr<TransportableItem>> pDict;
};
