#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform::TextCodec {

namespace {

// Stateless: each call stands alone. ConvertInitialBom: a mark at the start is
// text like any other, so nothing is ever dropped on the way in.
constexpr auto kFlags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

QByteArray nameBytes(const QString &charset)
{
    return charset.trimmed().toLatin1();
}

}  // namespace

bool isKnown(const QString &charset)
{
    if (charset.trimmed().isEmpty())
        return false;
    const QByteArray n = nameBytes(charset);
    return QStringDecoder(n.constData(), kFlags).isValid() && QStringEncoder(n.constData(), kFlags).isValid();
}

QString canonicalName(const QString &charset)
{
    if (!isKnown(charset))
        return QString();
    const QByteArray n = nameBytes(charset);
    return QString::fromLatin1(QStringDecoder(n.constData(), kFlags).name());
}

std::optional<QString> decode(const QByteArray &bytes, const QString &charset)
{
    if (charset.trimmed().isEmpty())
        return std::nullopt;
    const QByteArray n = nameBytes(charset);
    QStringDecoder decoder(n.constData(), kFlags);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> encode(QStringView text, const QString &charset)
{
    if (charset.trimmed().isEmpty())
        return std::nullopt;
    const QByteArray n = nameBytes(charset);
    QStringEncoder encoder(n.constData(), kFlags);
    if (!encoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    // Some converters put a substitute in place of a character they cannot
    // hold without reporting it: the bytes must read back as the text.
    QStringDecoder decoder(n.constData(), kFlags);
    const QString back = decoder.decode(bytes);
    if (decoder.hasError() || QStringView(back) != text)
        return std::nullopt;
    return bytes;
}

}  // namespace platform::TextCodec
