#pragma once

// The application-wide menu commands that are not a window's: Preferences,
// About and the manual, bound by entry name; and the version texts the
// program shows and answers with. (Open, Clear Menu and Bring All To Front
// are bound with the start-up sequence.)

#include "core/FolderItem.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace AppCommands {

// The manual in the Resources folder.
inline const QString kManualName = QStringLiteral("Trevalon Manual.html");

// Binds "EditPreferences", "HelpAbout" and "HelpTrevalonHelp" for the
// application and gives the preferences window the output root as its
// default save folder. Call once, after the menu bar exists.
void Install();

// Offers the scripting interface on the session bus, wired to the open-
// document route and the main window. False when another copy of the
// program runs already and has been handed documents: this copy should end.
bool StartScripting(const QStringList &documents);

// A folder handed over from outside (a second start) while a run goes on:
// the user is told that it opens when the run ends, and it opens then. The
// folder handed over last wins. Without a run it opens at once.
void OpenWhenRunEnds(const FolderItem &folder);
// The folder that waits for the run's end, if any.
std::optional<FolderItem> FolderWaitingForRunEnd();

bool _EditPreferences_Action();
bool _HelpAbout_Action();
bool _HelpTrevalonHelp_Action();

// The manual's file (existing or not).
FolderItem ManualFile();

// Opens a file with the desktop's application for it; replaceable for tests.
inline std::function<bool(const QUrl &url)> OpenWithDesktop;

// "1.0.0" unless the application object states its own version.
QString LongVersion();
QString ShortVersion();
// The copyright text the application states, or empty.
QString PackageInfo();

}  // namespace AppCommands
