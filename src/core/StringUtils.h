#pragma once

// Text helpers that work from the end of a text or on a range of it.
// Positions count characters from 1; searches ignore letter case.

#include <QString>
#include <QStringView>

namespace StringUtils {

// The characters of text in reverse order (a character outside the basic
// plane stays whole).
QString Reverse(QStringView text);

// The position where the last occurrence of searched begins among those that
// end at or before start (-1: the whole text); 0 when there is none.
int InStrReverse(int start, QStringView text, QStringView searched);

// With length > 0: the characters start .. start + length - 1 replaced by
// replacement. With length 0: replacement inserted after the character at
// start.
QString ReplaceRange(QStringView text, int start, int length, QStringView replacement);

// Every double quote preceded by a backslash, for a quoted cell of a
// comma-separated export.
QString CSVify(const QString &text);

}  // namespace StringUtils
