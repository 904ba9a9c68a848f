/*
 * Supplies the texts shared by the menus and the main window, each passing a key under the
 * "kCommonStrings." prefix and its English text to mLocalization::LocalizedText.
 */
#include "core/kCommonStrings.h"

#include "core/mLocalization.h"

namespace {

// The maker's web site, where the manual can be downloaded again.
constexpr const char *kMakerSite = "https://www.osmundsoft.com/";

// The key of kGo is "kCommonStrings.kGo"; LocalizedText splits it again at the first dot into
// context and name.
QString lookup(const char *name, const QString &english, const QString &language)
{
    return mLocalization::LocalizedText(QStringLiteral("kCommonStrings.") + QLatin1String(name), english, language);
}

}  // namespace

namespace kCommonStrings {

QString kCantFindHelp(const QString &language)
{
    return lookup("kCantFindHelp", QStringLiteral("The Manual Could Not Be Found"), language);
}

QString kCantFindHelpExpl(const QString &language)
{
    // The site address is part of the English source text, so it is also part of the text a
    // translation is matched against.
    return lookup("kCantFindHelpExpl",
                  QStringLiteral("The manual is included in the ^0 folder. If you do not have it, you can go to ")
                      + QLatin1String(kMakerSite) + QStringLiteral(" and download it again."),
                  language);
}

QString kPreferences(const QString &language)
{
    return lookup("kPreferences", QStringLiteral("Preferences"), language);
}

QString kExport(const QString &language) { return lookup("kExport", QStringLiteral("Export"), language); }

QString kGo(const QString &language) { return lookup("kGo", QStringLiteral("Go"), language); }

}  // namespace kCommonStrings
