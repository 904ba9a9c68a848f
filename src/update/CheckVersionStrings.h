#pragma once

// Every text the software update puts before the user. Each takes a language
// (empty: the user's) and returns the text under the key
// "CheckVersionStrings.<name>", or its English text when there is no
// translation. "^0" and "^1" are filled by the caller with
// mLocalization::ReplacePlaceholders; the texts themselves never change.

#include <QString>

namespace CheckVersionStrings {

// "^0": the application's display name.
QString kNewVersionAvailable(const QString &language = QString());
QString kReleaseNotes(const QString &language = QString());
QString kSkipThisVersion(const QString &language = QString());
QString kRemindMeLater(const QString &language = QString());
QString kSoftwareUpdate(const QString &language = QString());
// "^0": the display name, a blank and the offered version; "^1": the running version.
QString kWhichVersion(const QString &language = QString());
QString kYourUpTodate(const QString &language = QString());
// "^0": the display name, a blank and the running version.
QString kUsingLatestVersion(const QString &language = QString());
QString kErrorCheckingForUpdate(const QString &language = QString());
// What to do when the update server could not be reached.
QString kErrorCheckingForUpdateMsg(const QString &language = QString());
// What to do when the server was reached but its answer failed.
QString kTryAgainLater(const QString &language = QString());
// A feed that arrived but holds no version that can be read.
QString kFeedUnreadable(const QString &language = QString());
QString kCheckForUpdate(const QString &language = QString());
// "^0": the product's name.
QString kUpdatingApp(const QString &language = QString());
QString kDownloadingUpdate(const QString &language = QString());
// Also tells the download window's main button's two roles apart.
QString kcancel(const QString &language = QString());
QString kOf(const QString &language = QString());
// A headline and an explanation separated by two carriage returns.
QString kTimoutWhileDownloading(const QString &language = QString());
QString kInstallUpdate(const QString &language = QString());
// The word in the downloaded file's name.
QString kDownload(const QString &language = QString());
QString kExtractingUpdate(const QString &language = QString());
QString kReleaseNotesUnavailable(const QString &language = QString());
QString kReadytoInstall(const QString &language = QString());
QString kinstallandRelaunch(const QString &language = QString());

}  // namespace CheckVersionStrings
