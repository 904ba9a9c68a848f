#pragma once

// Small text helpers. Positions and lengths count characters from 1; text
// comparisons ignore letter case. Every helper returns a new value.

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace StringFunctions {

// Drops blanks, tabs, carriage returns and line feeds (only these four) from
// both ends.
QString TrimWhiteSpaces(const QString &text);

// The width in pixels of text in the named font (size in points; 0 or less
// keeps the font's default size). Needs a QGuiApplication.
double GetStringWidth(const QString &text, const QString &fontName, int size, bool bold, bool italic);

// text when it is narrower than maxWidth or as wide; else the longest
// shortening with "..." (in the middle, or at the end) that is strictly
// narrower; else the empty text.
QString TruncString(const QString &text, int maxWidth, bool middle, const QString &fontName, int size);
// The same, measured in the given font as it is (a drawn control whose
// caption size is in pixels measures in the very font it draws with).
QString TruncString(const QString &text, int maxWidth, bool middle, const QFont &font);

// True when every character is a letter a-z (any case), a digit or one of
// "_/-.:"; true for the empty text.
bool isAlphaNumeric(QStringView text);

// The 1-based line of the character at position (lines end at line feeds).
int GetLineNumberFromPos(QStringView text, int position);
// The 1-based column of the character at position; 0 at a line feed itself.
int GetColumnNumberFromPos(QStringView text, int position);

// text escaped so that it stands for itself in a regular-expression
// replacement: "\" becomes "\\" and "$" becomes "\$".
QString StringToRegExReplacement(const QString &text);

// The position of the last occurrence of searched (overlapping hits count), or
// 0 when there is none.
int FindLastOccuranceOfString(QStringView text, QStringView searched);

// The number at the start of text (leading blanks and tabs skipped, a sign, a
// fraction and an exponent allowed); 0 when text starts with no number.
double Val(QStringView text);
// Val converted to a 32-bit integer (toward zero, limited to the range).
int32_t ValInt(QStringView text);

// Standard Base64 with padding, broken into lines of lineLength characters
// (0: one line).
QString EncodeBase64(const QByteArray &data, int lineLength = 76);
// Decodes Base64, passing over line ends and other characters outside the
// alphabet.
QByteArray DecodeBase64(QStringView text);

// Whether c is one of the characters of the zero-terminated set (never for a
// null character). Inline: the engine's passes ask it per character.
inline bool IsOneOf(QChar c, const char16_t *set)
{
    if (c.isNull())
        return false;
    for (; *set; ++set)
        if (c.unicode() == *set)
            return true;
    return false;
}

}  // namespace StringFunctions
