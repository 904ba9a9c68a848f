#include "core/FTPAccountItem.h"

#include "core/GLOBALS.h"
#include "core/StringFunctions.h"
#include "core/TransportManager.h"

#include <QUuid>

#include <cctype>

using platform::XmlNode;

namespace {

QString encodeText(const QString &text)
{
    return StringFunctions::EncodeBase64(text.toUtf8());
}

QString decodeText(const QString &base64)
{
    return QString::fromUtf8(StringFunctions::DecodeBase64(base64));
}

const QString kCertificateElement = QStringLiteral("certsha256");
const QString kLastUsedElement = QStringLiteral("lastused");
const QString kIdElement = QStringLiteral("id");

// A digest as written ("ab12..."), also with colons, blanks or capitals; an
// empty array for anything that is not 32 bytes of hexadecimal digits.
QByteArray readDigest(const QString &text)
{
    QByteArray hex;
    hex.reserve(64);
    for (const QChar c : text) {
        if (c == QLatin1Char(':') || c.isSpace())
            continue;
        const char16_t u = c.unicode();
        if (u > 0x7F || !std::isxdigit(static_cast<unsigned char>(u)))
            return {};
        hex.append(static_cast<char>(u));
    }
    if (hex.size() != 64)
        return {};
    return QByteArray::fromHex(hex);
}

}  // namespace

FTPAccountItem::FTPAccountItem(const XmlNode &node)
{
    // Children by position; a missing or empty child keeps the initial value.
    const auto text = [&node](int position, QString *out) {
        const XmlNode &child = node.child(position);
        if (child.childCount() == 0)
            return false;
        *out = child.firstChild().value();
        return true;
    };
    QString t;
    if (text(0, &t))
        directory = decodeText(t);
    if (text(1, &t))
        login = decodeText(t);
    if (text(2, &t))
        Name = decodeText(t);
    if (text(3, &t)) {
        password = decodeText(t);  // only files of older versions hold one
        passwordInFile = !password.isEmpty();
    }
    if (text(4, &t))
        secure = GLOBALS::IntToBool(StringFunctions::ValInt(t));
    if (text(5, &t))
        server = decodeText(t);
    if (text(6, &t))
        port = StringFunctions::ValInt(t);
    if (text(7, &t))
        UsePassive = GLOBALS::IntToBool(StringFunctions::ValInt(t));
    // Children added after the first eight are found by name.
    for (int i = 8; i < node.childCount(); ++i) {
        const XmlNode &child = node.child(i);
        if (child.isElement() && child.name() == kCertificateElement)
            trustedCertificateSHA256 = readDigest(child.firstChildText());
        else if (child.isElement() && child.name() == kLastUsedElement)
            lastUsed = GLOBALS::IntToBool(StringFunctions::ValInt(child.firstChildText()));
        else if (child.isElement() && child.name() == kIdElement) {
            const QUuid uuid = QUuid::fromString(child.firstChildText().trimmed());
            if (!uuid.isNull())
                id = uuid.toString(QUuid::WithoutBraces);
        }
    }
}

XmlNode FTPAccountItem::AsXMLElement() const
{
    using TransportManager::NewTextElement;
    XmlNode element = TransportManager::NewXMLElement(QStringLiteral("AccountItem"));
    element.appendChild(NewTextElement(QStringLiteral("directory"), encodeText(directory)));
    element.appendChild(NewTextElement(QStringLiteral("login"), encodeText(login)));
    element.appendChild(NewTextElement(QStringLiteral("name"), encodeText(Name)));
    // The password is a secret: it stays out of the file, except the one an
    // older file held, which stays until the keyring has taken it over.
    element.appendChild(NewTextElement(QStringLiteral("pass"), passwordInFile ? encodeText(password) : QString()));
    element.appendChild(NewTextElement(QStringLiteral("secure"), QString::number(GLOBALS::BoolToInt(secure))));
    element.appendChild(NewTextElement(QStringLiteral("server"), encodeText(server)));
    element.appendChild(NewTextElement(QStringLiteral("port"), QString::number(port)));
    element.appendChild(NewTextElement(QStringLiteral("usepassive"), QString::number(GLOBALS::BoolToInt(UsePassive))));
    if (trustedCertificateSHA256.size() == 32)
        element.appendChild(NewTextElement(kCertificateElement, QString::fromLatin1(trustedCertificateSHA256.toHex())));
    if (lastUsed)
        element.appendChild(NewTextElement(kLastUsedElement, QString::number(GLOBALS::BoolToInt(true))));
    if (!id.isEmpty() && !sharedKeyringEntry)
        element.appendChild(NewTextElement(kIdElement, id));
    return element;
}
