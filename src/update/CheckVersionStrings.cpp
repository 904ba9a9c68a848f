/*
 * Defines each software-update text as a function that looks up its translation and falls back to
 * the English text.
 */
#include "update/CheckVersionStrings.h"

#include "core/mLocalization.h"

// #name turns the function's own name into the key, so kOf looks up "CheckVersionStrings.kOf";
// renaming a function changes its key and loses its existing translations.
#define UPDATE_TEXT(name, english)                                                        \
    QString name(const QString &language)                                                \
    {                                                                                    \
        return mLocalization::LocalizedText(QStringLiteral("CheckVersionStrings." #name), \
                                            QStringLiteral(english), language);           \
    }

namespace CheckVersionStrings {

// The English text lives inside each function, so a text still shows in English when the
// localisation store has no entry for its key.
UPDATE_TEXT(kNewVersionAvailable, "A new version of ^0 is available")
UPDATE_TEXT(kReleaseNotes, "Release Notes:")
UPDATE_TEXT(kSkipThisVersion, "Skip This Version")
UPDATE_TEXT(kRemindMeLater, "Remind Me Later")
UPDATE_TEXT(kSoftwareUpdate, "Software Update")
UPDATE_TEXT(kWhichVersion, "^0 is now available (you have ^1). Would you like to download it now?")
UPDATE_TEXT(kYourUpTodate, "Your copy is up to date!")
UPDATE_TEXT(kUsingLatestVersion, "^0 is currently the newest version available.")
UPDATE_TEXT(kErrorCheckingForUpdate, "An error occurred while trying to check for updates")
UPDATE_TEXT(kErrorCheckingForUpdateMsg, "Check your internet connection and try again later")
UPDATE_TEXT(kTryAgainLater, "Please try again later.")
UPDATE_TEXT(kFeedUnreadable, "The update server's answer is not an update feed that names a version.")
UPDATE_TEXT(kCheckForUpdate, "Check For Update...")
UPDATE_TEXT(kUpdatingApp, "Updating ^0")
UPDATE_TEXT(kDownloadingUpdate, "Downloading Update...")
UPDATE_TEXT(kcancel, "Cancel")
UPDATE_TEXT(kOf, "Of")
UPDATE_TEXT(kTimoutWhileDownloading,
            "The operation has timed out\r\rThe file could not be downloaded because the operation timed out. "
            "The file may have been moved or temporarily unavailable. Please try again later.")
UPDATE_TEXT(kInstallUpdate, "Install Update")
UPDATE_TEXT(kDownload, "Download")
UPDATE_TEXT(kExtractingUpdate, "Extracting Update")
UPDATE_TEXT(kReleaseNotesUnavailable, "Release notes unavailable")
UPDATE_TEXT(kReadytoInstall, "Ready to Install")
UPDATE_TEXT(kinstallandRelaunch, "Install and Relaunch")

}  // namespace CheckVersionStrings
