#include "app/AppShell.h"

#include "app/AppCommands.h"
#include "app/MenuBar1.h"
#include "app/RecentFilesManager.h"
#include "controls/MenuRouter.h"
#include "controls/WindowMenuManager.h"
#include "core/App.h"
#include "core/FileCommands.h"
#include "core/GLOBALS.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/rules/mConditions.h"
#include "engine/script/compressor/JavaScriptCompressor.h"
#include "mainwindow/SaveFolder.h"
#include "mainwindow/WNDMain.h"
#include "publish/WNDFTPUpload.h"
#include "review/ReviewSetup.h"
#include "review/WNDReportEditor.h"
#include "update/MICheckForUpdate.h"
#include "update/OnOpenVersionCheck.h"
#include "update/UpdateInstaller.h"

#include <QDBusConnection>
#include <QDebug>

AppShell &AppShell::instance()
{
    static AppShell *shell = new AppShell();
    return *shell;
}

void AppShell::Startup()
{
    // The software update: its Help menu item, its start-up check, and the
    // new copy it makes ready for the quit.
    MenuBar1::RegisterItemClass(QStringLiteral("HelpCheckForUpdates"), [] { return new MICheckForUpdate(); });
    if (!StartUpdateCheck)
        StartUpdateCheck = [] { OnOpenVersionCheck::StartAtLaunch(); };
    UpdateInstaller::Ready() = [this](const FolderItem &program) { ourUpdateFile = program; };
    MenuBar1::Shared();
    MenuRouter::SetEnableMenuItems(nullptr, [this] { Event_EnableMenuItems(); });
    MenuRouter::AddMenuHandler(nullptr, QStringLiteral("FileOpen"), [] {
        WNDMain::Instance()->OpenFolder();
        return true;
    });
    MenuRouter::AddMenuHandler(nullptr, QStringLiteral("OpenRecentClearMenu"), [] {
        RecentFilesManager::Clear();
        return true;
    });
    MenuRouter::AddMenuHandler(nullptr, QStringLiteral("WindowBringAllToFront"), [] {
        WindowMenuManager::BringAllToFront();
        return true;
    });
    WNDMain::FolderLoaded = [](const FolderItem &folder) {
        RecentFilesManager::Add(folder);
        // A run is near: the script compressor gets ready for it meanwhile.
        if (JavaScriptCompressor::Wanted())
            JavaScriptCompressor::shared().PrepareForRun();
    };
    AppCommands::Install();
    ReviewSetup::Install();
    WNDReportEditor::Install();
    WNDFTPUpload::Install();
}

void AppShell::Event_Open()
{
    StartupSteps.clear();
    mClosed = false;

    mConditions::LoadDefaultConditions();
    StartupSteps << QStringLiteral("conditions");

    // A file that cannot be read is set aside and reported by the store; the
    // program goes on with the defaults.
    try {
        Preferences::Load();
    } catch (const std::exception &e) {
        qWarning("The settings could not be read: %s", e.what());
    }
    StartupSteps << QStringLiteral("settings");

    const bool java = JavaDetector ? JavaDetector()
                                   : App::RememberedJavaTest(QStringLiteral("java"), [] {
                                         return GLOBALS::isJavaEnabledWithin(QStringLiteral("java"), 5000);
                                     });
    App::instance().SetUpJavaScriptCompressor(java);
    // The compressor's helper starts now, so that the first run finds it
    // ready; it costs little until a run uses it. Without JavaScript to
    // compress, no Java runs at all (a run started after the setting was
    // switched on starts it then).
    if (JavaScriptCompressor::Wanted())
        JavaScriptCompressor::shared().StartInBackground();
    StartupSteps << QStringLiteral("java");

    if (FileCommands::FileIsOK(Preferences::GetPreferencesFile())) {
        const double last = Preferences::DoubleValue(PreferenceKeys::LastUpdateCheck, 0);
        if (IsUpdateCheckDue(last, OnOpenVersionCheck::TotalSecondsNow())
            && Preferences::BooleanValue(PreferenceKeys::CheckVersion, true) && StartUpdateCheck) {
            StartUpdateCheck();
            StartupSteps << QStringLiteral("update-check");
        }
    }

    RecentFilesManager::Restore();
    StartupSteps << QStringLiteral("recent");

    // The window is made only now, so that it reads its saved place from the
    // loaded settings.
    WNDMain *window = WNDMain::Instance();
    if (ShowMainWindow)
        window->Show();
    StartupSteps << QStringLiteral("window");
}

void AppShell::Event_Close()
{
    if (mClosed)
        return;
    mClosed = true;
    // The compressor's Java runtime ends now, also one still starting; the
    // quit does not wait for it.
    JavaScriptCompressor::shared().Shutdown();
    RecentFilesManager::Store();
    Preferences::Save();
    if (ourUpdateFile) {
        // The new copy must not find this one still answering as the running
        // program, or it would hand itself over to it and end.
        QDBusConnection::sessionBus().unregisterService(ApplicationIdentifier());
        UpdateInstaller::FinishAtQuit(*ourUpdateFile);
    }
}

void AppShell::Event_EnableMenuItems()
{
    if (MenuItem *item = MenuRouter::FindItem(QStringLiteral("HelpAbout")))
        item->Enable();
}

void AppShell::Event_OpenDocument(const FolderItem &item)
{
    if (item.isDirectory())
        WNDMain::Instance()->GoToOptimizer(item);
}

void AppShell::RestoreDocument(const std::optional<FolderItem> &item, bool)
{
    if (item && !item->isNull())
        Event_OpenDocument(*item);
}

bool AppShell::OKToDownloadUpdate(const QString &) const
{
    return true;
}

std::optional<FolderItem> AppShell::GetSaveFolder() const
{
    return SaveFolder::GetSaveFolder();
}

QString AppShell::ApplicationIdentifier() const
{
    return App::instance().ApplicationIdentifier();
}

QDateTime AppShell::BuildDate()
{
    return QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC).addSecs(3432225733LL);
}

bool AppShell::IsUpdateCheckDue(double lastCheck, double now)
{
    // A time later than now (a clock set back) does not put the check off.
    return lastCheck == 0 || lastCheck < now - 518400 || lastCheck > now;
}
