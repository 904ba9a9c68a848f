#pragma once

// The application object's behaviour: the start-up sequence (Open), the quit
// sequence (Close), the menu-enabling step, the open-document route into the
// main window, and the output root. TrevalonApplication (the QApplication of
// the program) drives it; tests drive it directly. The plain state that the
// non-GUI code reads (Java, the compressor command, the identifier) lives in
// core's App, which the start-up fills.

#include "core/FolderItem.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppShell : public QObject
{
    Q_OBJECT
public:
    static AppShell &instance();

    // The installed update, launched at quit (set by the update installer).
    std::optional<FolderItem> ourUpdateFile;

    // Before the event loop: the menu bar and the application's menu handlers.
    void Startup();

    // The start-up sequence: rules built, settings loaded, Java and the
    // compressor looked for, the update check started when due, the recent
    // folders restored, then the main window created at its saved place and
    // shown. A settings file that cannot be read does not stop it.
    void Event_Open();
    // The quit sequence: the recent folders stored, the settings saved, an
    // installed update launched. Runs once.
    void Event_Close();
    void Event_EnableMenuItems();
    // A folder opened from outside (command line, recent folders, scripting)
    // becomes the site; anything else is ignored.
    void Event_OpenDocument(const FolderItem &item);

    // Opens the item as an open-document event would; the flag changes nothing.
    void RestoreDocument(const std::optional<FolderItem> &item, bool flag);
    bool OKToDownloadUpdate(const QString &version) const;
    std::optional<FolderItem> GetSaveFolder() const;
    QString ApplicationIdentifier() const;

    // The build time (seconds since 1 January 1904: 3432225733).
    static QDateTime BuildDate();
    // The start-up check is due when it never ran, ran more than six days
    // (518400 seconds) ago, or is dated later than now (both times in the
    // seconds of OnOpenVersionCheck::TotalSecondsNow).
    static bool IsUpdateCheckDue(double lastCheck, double now);

    // Replaceable steps (tests and the libraries above this one set them).
    // The Java test; the default runs "java -version" with a 5 second limit,
    // once for each Java runtime (App::RememberedJavaTest).
    std::function<bool()> JavaDetector;
    // Starts the silent start-up update check; empty: no check is started.
    std::function<void()> StartUpdateCheck;
    // Shows the main window (tests leave it hidden).
    bool ShowMainWindow = true;

    // Steps of the last start-up, in order ("conditions", "settings", "java",
    // "update-check", "recent", "window").
    QStringList StartupSteps;

private:
    AppShell() = default;
    bool mClosed = false;
};
