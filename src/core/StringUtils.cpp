/*
 * Text helpers that work on QStringView and each return a new string: reversing a text while
 * keeping surrogate pairs whole, finding the last case-insensitive occurrence that ends at or
 * before a 1-based position, splicing a replacement into a 1-based range, and escaping double
 * quotes.
 */
#include "core/StringUtils.h"

#include <algorithm>

namespace StringUtils {

QString Reverse(QStringView text)
{
    QString out;
    out.resize(text.size());
    const qsizetype n = text.size();
    // w is the write position and moves back from the end; a surrogate pair is copied
    // high-then-low into the two slots it claims, so the character stays valid in the reversed
    // text.
    qsizetype w = n;
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            w -= 2;
            out[w] = text[i];
            out[w + 1] = text[i + 1];
            ++i;
        } else {
            out[--w] = text[i];
        }
    }
    return out;
}

int InStrReverse(int start, QStringView text, QStringView searched)
{
    const qsizetype length = text.size();
    if (start == -1)
        start = static_cast<int>(length);
    if (searched.isEmpty() || start < 1)
        return 0;
    const qsizetype end = std::min<qsizetype>(start, length);  // occurrences end at or before this
    // from is the 0-based start of the last place searched could fit: start 5, text of 10,
    // searched "ab" gives end 5 and from 3, so a match covering characters 4–5 is found and
    // reported as 4; a miss (-1) becomes 0.
    const qsizetype from = end - searched.size();
    if (from < 0)
        return 0;
    return static_cast<int>(text.lastIndexOf(searched, from, Qt::CaseInsensitive)) + 1;
}

QString ReplaceRange(QStringView text, int start, int length, QStringView replacement)
{
    const qsizetype n = text.size();
    // Characters kept in front, and where the kept tail begins (0-based).
    qsizetype head = length != 0 ? qsizetype(start) - 1 : qsizetype(start);
    qsizetype tail = length != 0 ? qsizetype(start) - 1 + length : qsizetype(start);
    // Clamping keeps any start or length inside text; e.g. start 3, length 2 on "abcdef" gives
    // head 2 and tail 4, so "ab" + replacement + "ef".
    head = std::clamp<qsizetype>(head, 0, n);
    tail = std::clamp<qsizetype>(tail, head, n);
    QString out;
    out.reserve(head + replacement.size() + (n - tail));
    out += text.left(head);
    out += replacement;
    out += text.mid(tail);
    return out;
}

QString CSVify(const QString &text)
{
    QString out = text;
    out.replace(QLatin1String("\""), QLatin1String("\\\""));
    return out;
}

}  // namespace StringUtils
