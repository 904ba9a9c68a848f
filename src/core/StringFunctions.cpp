/*
 * Small text helpers: trimming, measuring and shortening text in a font, character checks, line
 * and column positions, escaping for regex replacements, lenient number parsing, and Base64 with
 * line breaks. Most functions stand alone. The font helpers share makeFont, the name-based
 * TruncString hands its work to the QFont overload, and ValInt builds on Val.
 */
#include "core/StringFunctions.h"

#include "core/StringUtils.h"

#include <QFont>
#include <QFontMetricsF>

#include <cmath>
#include <limits>

namespace StringFunctions {

namespace {

bool isTrimmedWhitespace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QFont makeFont(const QString &fontName, int size, bool bold, bool italic)
{
    QFont font(fontName);
    if (size > 0)
        font.setPointSizeF(size);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

}  // namespace

QString TrimWhiteSpaces(const QString &text)
{
    qsizetype first = 0;
    // last is one past the end. Text made only of the four characters gives an empty result.
    qsizetype last = text.size();
    while (first < last && isTrimmedWhitespace(text.at(first)))
        ++first;
    while (last > first && isTrimmedWhitespace(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

double GetStringWidth(const QString &text, const QString &fontName, int size, bool bold, bool italic)
{
    return QFontMetricsF(makeFont(fontName, size, bold, italic)).horizontalAdvance(text);
}

QString TruncString(const QString &text, int maxWidth, bool middle, const QString &fontName, int size)
{
    return TruncString(text, maxWidth, middle, makeFont(fontName, size, false, false));
}

QString TruncString(const QString &text, int maxWidth, bool middle, const QFont &font)
{
    const QFontMetricsF metrics(font);
    if (maxWidth >= metrics.horizontalAdvance(text))
        return text;
    static const QString marker = QStringLiteral("...");
    const qsizetype n = text.size();
    // i is the number of characters dropped before the marker is added, so the result grows
    // shorter as the loop goes on. At the end the candidate keeps n-i characters; in the middle it
    // keeps k from each side, so n=10 and i=2 give "abcd...ghij". When even the bare "..." is not
    // strictly narrower than maxWidth, the empty text is returned.
    for (qsizetype i = 2; i <= n; ++i) {
        QString candidate;
        if (middle) {
            const qsizetype k = (n - i) / 2;
            candidate = text.left(k) + marker + text.right(k);
        } else {
            candidate = text.left(n - i) + marker;
        }
        if (metrics.horizontalAdvance(candidate) < maxWidth)
            return candidate;
    }
    return QString();
}

bool isAlphaNumeric(QStringView text)
{
    for (QChar c : text) {
        // Only the ASCII ranges pass, so accented letters and other non-ASCII characters make the
        // text fail.
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                             || u == u'_' || u == u'/' || u == u'-' || u == u'.' || u == u':';
        if (!allowed)
            return false;
    }
    return true;
}

int GetLineNumberFromPos(QStringView text, int position)
{
    const qsizetype end = std::clamp<qsizetype>(position, 0, text.size());
    return static_cast<int>(text.left(end).count(u'\n')) + 1;
}

int GetColumnNumberFromPos(QStringView text, int position)
{
    return position - StringUtils::InStrReverse(position, text, u"\n");
}

QString StringToRegExReplacement(const QString &text)
{
    QString out = text;
    // Backslashes are doubled first, so the backslash added before each "$" is not doubled again.
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1String("$"), QLatin1String("\\$"));
    return out;
}

int FindLastOccuranceOfString(QStringView text, QStringView searched)
{
    if (searched.isEmpty())
        return 0;
    // lastIndexOf gives -1 when there is no hit and a 0-based index otherwise, so adding 1 gives 0
    // or a 1-based position. Letter case is ignored.
    return static_cast<int>(text.lastIndexOf(searched, -1, Qt::CaseInsensitive)) + 1;
}

double Val(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    // The start is taken before the sign, so the sign is part of the text converted below.
    const qsizetype start = i;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    bool digits = false;
    while (i < n && isDigit(text[i])) {
        ++i;
        digits = true;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            digits = true;
        }
    }
    // Text with no digit before any exponent, such as "-." or "abc", gives 0.
    if (!digits)
        return 0;
    // An exponent is taken only when a digit follows it: "12e" gives 12, while "1e+5x" gives
    // 100000.
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    bool ok = false;
    const double value = text.mid(start, i - start).toString().toDouble(&ok);
    return ok ? value : 0;
}

int32_t ValInt(QStringView text)
{
    // Truncation goes toward zero (-2.7 gives -2); results out of range are limited, so 3e9 gives
    // 2147483647.
    const double v = std::trunc(Val(text));
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

QString EncodeBase64(const QByteArray &data, int lineLength)
{
    const QString flat = QString::fromLatin1(data.toBase64());
    if (lineLength <= 0 || flat.size() <= lineLength)
        return flat;
    QString out;
    // Reserves room for one line feed per line.
    out.reserve(flat.size() + flat.size() / lineLength);
    for (qsizetype i = 0; i < flat.size(); i += lineLength) {
        if (i > 0)
            out += u'\n';
        // The last line may be shorter: 100 characters at 76 per line give 76, a line feed, then
        // 24.
        out += QStringView(flat).mid(i, lineLength);
    }
    return out;
}

QByteArray DecodeBase64(QStringView text)
{
    // The default (lenient) decoding passes over line ends and anything else
    // outside the alphabet.
    return QByteArray::fromBase64(text.toLatin1());
}

}  // namespace StringFunctions
