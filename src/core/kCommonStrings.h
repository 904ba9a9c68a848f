#pragma once

// Localisable texts shared by the menus and the main window. Each takes a
// language (empty: the user's) and returns the text under the key
// "kCommonStrings.<name>", or its English text when there is no translation.

#include <QString>

namespace kCommonStrings {

QString kCantFindHelp(const QString &language = QString());
// "^0" stands for the application's name; the caller replaces it.
QString kCantFindHelpExpl(const QString &language = QString());
QString kPreferences(const QString &language = QString());
QString kExport(const QString &language = QString());
QString kGo(const QString &language = QString());

}  // namespace kCommonStrings
