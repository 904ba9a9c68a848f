#include "engine/markup/TextEncoding.h"

#include "engine/markup/HTMLParse.h"
#include "platform/LargeBlocks.h"
#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace TextEncoding {

namespace {

const QString kUTF8 = QStringLiteral("UTF-8");
const QString kLatin1 = QStringLiteral("ISO-8859-1");

// The value of the "charset" parameter of a Content-Type text
// ("text/html; charset=iso-8859-1"), without quotes; empty when there is none.
QString CharsetParameter(QStringView content)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = content.indexOf(u"charset", from, Qt::CaseInsensitive);
        if (at < 0)
            return QString();
        qsizetype i = at + 7;
        while (i < content.size() && HTMLParse::isTagSpace(content[i]))
            ++i;
        if (i >= content.size() || content[i] != u'=') {
            from = at + 7;
            continue;
        }
        ++i;
        while (i < content.size() && HTMLParse::isTagSpace(content[i]))
            ++i;
        if (i < content.size() && (content[i] == u'"' || content[i] == u'\''))
            ++i;
        const qsizetype start = i;
        while (i < content.size() && content[i] != u';' && content[i] != u'"' && content[i] != u'\''
               && !HTMLParse::isTagSpace(content[i]))
            ++i;
        return content.mid(start, i - start).toString();
    }
}

// UTF-16 and UTF-32 cannot be declared by a meta element that was readable as
// ASCII; a browser then reads the page as UTF-8, and so do we.
bool IsWideUnicode(const QString &name)
{
    return name.startsWith(QLatin1String("UTF-16"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("UTF-32"), Qt::CaseInsensitive)
        || name.compare(QLatin1String("UCS-2"), Qt::CaseInsensitive) == 0;
}

// As the converters of every other charset are used: each call stands
// alone, and a mark at the start is text like any other.
constexpr auto kUtf8Flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

// Qt's own UTF-8 decoder refuses every sequence that would not come back
// unchanged (overlong forms, encoded surrogates, values past U+10FFFF), so
// bytes it reads without error encode back to themselves: its error state is
// the whole check, no round trip needed.
std::optional<QString> DecodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, kUtf8Flags);
    QString text = platform::LargeBlocks::UninitialisedString(decoder.requiredSpace(bytes.size()));
    const QChar *end = decoder.appendToBuffer(text.data(), bytes);
    if (decoder.hasError())
        return std::nullopt;
    text.truncate(end - text.constData());
    return text;
}

// The bytes read as Latin-1, each byte one character.
QString WidenLatin1(const QByteArray &bytes)
{
    QString text = platform::LargeBlocks::ReservedString(bytes.size());
    text.append(QLatin1String(bytes.constData(), bytes.size()));  // fits: no new block
    return text;
}

// The bytes decode in charset and encode back to exactly the same bytes.
std::optional<QString> DecodeRoundTrip(const QByteArray &bytes, const QString &charset)
{
    if (charset == kUTF8)
        return DecodeUtf8(bytes);
    std::optional<QString> text = platform::TextCodec::decode(bytes, charset);
    if (!text)
        return std::nullopt;
    const std::optional<QByteArray> again = platform::TextCodec::encode(*text, charset);
    if (!again || *again != bytes)
        return std::nullopt;
    return text;
}

// Reads UTF-16 bytes (no mark) in charset; a last byte that completes no
// code unit becomes the trailer. Nothing when the rest is not valid UTF-16.
std::optional<QString> DecodeWide(const QByteArray &bytes, const QString &charset, QByteArray &trailer)
{
    const qsizetype even = bytes.size() & ~qsizetype(1);
    std::optional<QString> text = DecodeRoundTrip(bytes.left(even), charset);
    if (text)
        trailer = bytes.mid(even);
    return text;
}

// UTF-16 without a mark: text in the Latin range has a NUL as the high byte
// of each character, so one side of the byte pairs is often NUL and the other
// side almost never. Only a sample at the start is looked at.
QString WideCharsetByNuls(const QByteArray &bytes)
{
    const qsizetype units = std::min<qsizetype>(bytes.size() / 2, 4096);
    if (units < 2)
        return QString();
    qsizetype zeroFirst = 0, zeroSecond = 0;
    const char *p = bytes.constData();
    for (qsizetype k = 0; k < units; ++k) {
        const bool first = p[2 * k] == 0, second = p[2 * k + 1] == 0;
        zeroFirst += first ? 1 : 0;
        zeroSecond += second ? 1 : 0;
    }
    // At least a quarter of the characters in the Latin range, and a NUL on
    // the other side in no more than one in fifty (U+0000, U+0100 ...).
    if (zeroSecond * 4 >= units && zeroFirst * 50 <= units)
        return QStringLiteral("UTF-16LE");
    if (zeroFirst * 4 >= units && zeroSecond * 50 <= units)
        return QStringLiteral("UTF-16BE");
    return QString();
}

}  // namespace

QByteArray ByteOrderMark(const QByteArray &bytes, QString *charsetName)
{
    QString name;
    QByteArray mark;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        mark = bytes.left(3);
        name = kUTF8;
    } else if (bytes.startsWith("\xFF\xFE")) {
        mark = bytes.left(2);
        name = QStringLiteral("UTF-16LE");
    } else if (bytes.startsWith("\xFE\xFF")) {
        mark = bytes.left(2);
        name = QStringLiteral("UTF-16BE");
    }
    if (charsetName)
        *charsetName = name;
    return mark;
}

QString DeclaredCharset(QStringView text)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(u"<meta", from, Qt::CaseInsensitive);
        if (at < 0)
            return QString();
        const qsizetype after = at + 5;
        if (after < text.size() && !HTMLParse::isTagSpace(text[after]) && text[after] != u'/'
            && text[after] != u'>') {
            from = after;  // "<metadata" and the like
            continue;
        }
        qsizetype end = HTMLParse::FindTagEnd(text, at);
        if (end < 0)
            return QString();
        HTMLParse tag;
        const HTMLParse::Attributes attrs = tag.ParseTag(text.mid(at, end - at + 1));
        if (const QString *charset = attrs.value(u"charset")) {
            const QString name = charset->trimmed();
            if (!name.isEmpty())
                return name;
        }
        const QString *equiv = attrs.value(u"http-equiv");
        if (equiv && equiv->trimmed().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0) {
            const QString name = CharsetParameter(attrs.valueOr(u"content", QString()));
            if (!name.isEmpty())
                return name;
        }
        from = end + 1;
    }
}

DecodedText Decode(const QByteArray &bytes, bool readDeclaration)
{
    DecodedText result;

    QString markCharset;
    const QByteArray mark = ByteOrderMark(bytes, &markCharset);
    if (!mark.isEmpty()) {
        QByteArray trailer;
        const QByteArray rest = bytes.mid(mark.size());
        std::optional<QString> text = IsWideUnicode(markCharset) ? DecodeWide(rest, markCharset, trailer)
                                                                 : DecodeRoundTrip(rest, markCharset);
        if (text) {
            result.Text = std::move(*text);
            result.Encoding = PageEncoding{markCharset, mark, trailer, Origin::ByteOrderMark};
            return result;
        }
        // A mark followed by bytes that are not valid in its encoding: fall
        // through; the mark is then just bytes of the text.
    }

    const QString wide = WideCharsetByNuls(bytes);
    if (!wide.isEmpty()) {
        QByteArray trailer;
        if (std::optional<QString> text = DecodeWide(bytes, wide, trailer)) {
            result.Text = std::move(*text);
            result.Encoding = PageEncoding{wide, QByteArray(), trailer, Origin::NulPattern};
            return result;
        }
    }

    if (readDeclaration) {
        // The declaration is ASCII in every charset that a page can declare
        // for itself, so the bytes are searched as Latin-1.
        const QString declared = DeclaredCharset(WidenLatin1(bytes));
        QString name = platform::TextCodec::canonicalName(declared);
        if (!name.isEmpty() && IsWideUnicode(name))
            name = kUTF8;
        if (!name.isEmpty()) {
            if (std::optional<QString> text = DecodeRoundTrip(bytes, name)) {
                result.Text = std::move(*text);
                result.Encoding = PageEncoding{name, QByteArray(), QByteArray(), Origin::Declared};
                return result;
            }
        }
    }

    if (std::optional<QString> text = DecodeUtf8(bytes)) {
        result.Text = std::move(*text);
        result.Encoding = PageEncoding{kUTF8, QByteArray(), QByteArray(), Origin::ValidUTF8};
        return result;
    }

    result.Text = QString::fromLatin1(bytes);
    result.Encoding = PageEncoding{kLatin1, QByteArray(), QByteArray(), Origin::Latin1};
    return result;
}

std::optional<QByteArray> Encode(QStringView text, const PageEncoding &encoding)
{
    std::optional<QByteArray> bytes;
    if (encoding.Name == kUTF8) {
        // Qt's UTF-8 encoder reports the only thing it cannot write (a lone
        // surrogate); what it writes reads back as the text.
        QStringEncoder encoder(QStringConverter::Utf8, kUtf8Flags);
        QByteArray out = platform::LargeBlocks::UninitialisedBytes(encoder.requiredSpace(text.size()));
        const char *end = encoder.appendToBuffer(out.data(), text);
        if (!encoder.hasError()) {
            out.truncate(end - out.constData());
            // Room was made for the longest encoding; what the text did not
            // use goes back.
            if (out.capacity() - out.size() > out.size() / 4)
                out.squeeze();
            bytes = std::move(out);
        }
    } else {
        bytes = platform::TextCodec::encode(text, encoding.Name);
    }
    if (!bytes)
        return std::nullopt;
    if (!encoding.ByteOrderMark.isEmpty())
        bytes->prepend(encoding.ByteOrderMark);
    bytes->append(encoding.Trailer);
    return bytes;
}

bool SurelyEncodable(QStringView text, const PageEncoding &encoding)
{
    // UTF-8 holds every character; only a lone surrogate has no form in it.
    return encoding.Name == kUTF8 && text.isValidUtf16();
}

}  // namespace TextEncoding
