#pragma once

// Texts the user reads, each looked up at every use so that an installed
// translation takes the English text's place. A text's key is its module's
// name, "." and its constant's name ("mLocalization.kOPenFromFTP"); with no
// translation the English text is the answer. Texts may hold "^0", "^1" and
// "^2", which the caller fills with ReplacePlaceholders.

#include <QString>
#include <QStringList>

namespace mLocalization {

// The text to show for key: a translation for language (empty: the current
// one) when one is installed, else english.
QString LocalizedText(const QString &key, const QString &english, const QString &language = QString());

// Replaces the first occurrence of "^0", "^1", "^2" by values[0], [1], [2].
QString ReplacePlaceholders(const QString &text, const QStringList &values);

QString kDragWebSiteHere(const QString &language = QString());
QString kSelectWebSite(const QString &language = QString());
QString kOPenFromFTP(const QString &language = QString());
QString kBytesSaved(const QString &language = QString());
QString kFTPLoggedIn(const QString &language = QString());
QString kFTPTimedOut(const QString &language = QString());
QString kNoSlashesMsg(const QString &language = QString());
QString kOnlyOptimizeModifiedFiles(const QString &language = QString());

}  // namespace mLocalization

// The words for the file errors (keys "FileCommands.kFileError_...").
namespace FileCommands {

QString kFileError_DestDoesNotExist(const QString &language = QString());
QString kFileError_FileNotFound(const QString &language = QString());
QString kFileError_AccessDenied(const QString &language = QString());
QString kFileError_NotEnoughMemory(const QString &language = QString());
QString kFileError_FileInUse(const QString &language = QString());
QString kFileError_InvalidName(const QString &language = QString());

}  // namespace FileCommands
