#pragma once

// Remote-path rules and small text helpers shared by the FTP classes and the
// publishing code. Remote paths use "/" and are taken as they stand: "." and
// ".." are ordinary names, a doubled "/" stays doubled, and two paths are the
// same only when they are the same text (servers tell letter case apart).

#include "ftp/FTPCommand.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace FTPModule {

// The text before the first occurrence of separator; empty when it does not
// occur (or separator is empty).
QString GetBefore(const QString &text, const QString &separator);
// The text after the first occurrence of separator; empty when it does not
// occur (or separator is empty).
QString GetAfter(const QString &text, const QString &separator);

// The text in double quotes, for status texts; never sent to the server.
QString Quote(const QString &text);

// The two paths name the same directory: equal once one trailing "/" is
// dropped from each.
bool MatchDirectory(const QString &path, const QString &other);

// The folder that holds path, made absolute against base: "/" for an item
// at the top, base for a bare name or an empty path.
QString ParentDirectory(const QString &path, const QString &base);

// The last name of path (one trailing "/" dropped); empty for "/" or "".
QString NameFromPath(const QString &path);

// path when it begins with "/", else base, a "/" unless base ends with one,
// and path.
QString RelativeToAbsolute(const QString &base, const QString &path);

// The directory named by the message of a 257 reply: the text between the
// first double quote and its closing quote, a doubled quote inside standing
// for one; empty when the closing quote is missing. Without quotes, the
// message up to its first blank.
QString DirectoryFromResponse(const QString &message);

// The size a "213" reply to SIZE gives: its message, blanks aside, must be a
// whole decimal number that fits in 64 bits; nothing otherwise.
std::optional<qint64> SizeFromResponse(const QString &message);

// The time a "213" reply to MDTM gives ("YYYYMMDDhhmmss", maybe followed
// by a fraction of a second, which is dropped), in seconds since the epoch
// with its fields read as UTC; nothing when the message is no such time.
std::optional<qint64> TimeFromResponse(QStringView message);

// The extensions transferred in text mode (lower case).
const QStringList &TextExtensions();

// The last name of path has one of TextExtensions (any letter case), or is
// itself one of them when it has no point.
bool IsTextFile(const QString &path);

// When target is not empty and is not current (exact text), command becomes
// a CWD to target and the answer is true; otherwise command is left alone.
bool ChangeDirectories(const QString &target, const QString &current, FTPCommandPtr &command);

}  // namespace FTPModule
