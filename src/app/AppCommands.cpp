/*
 * Binds the application-wide menu commands, starts the single-copy scripting interface, and holds
 * back a folder handed over while an optimisation run is going on. One static WaitingFolder is
 * shared by OpenWhenRunEnds, the runEnded handler it connects, and FolderWaitingForRunEnd.
 * StartScripting wires the interface's callbacks to the open-document route, runIsActive and
 * OpenWhenRunEnds. The version texts fall back to a fixed string when the application object
 * states none.
 */
#include "app/AppCommands.h"

#include "app/AboutWindow.h"
#include "app/AppShell.h"
#include "app/ModalPrompts.h"
#include "app/ScriptingInterface.h"
#include "app/WNDPreferences.h"
#include "controls/MenuRouter.h"
#include "controls/WindowMenuManager.h"
#include "core/App.h"
#include "core/FileCommands.h"
#include "core/Resources.h"
#include "core/kCommonStrings.h"
#include "core/mLocalization.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/SaveFolder.h"
#include "mainwindow/WNDMain.h"
#include "platform/MessagePrompt.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QTimer>

namespace AppCommands {

namespace {

// The fallback version text. LongVersion uses it only when QCoreApplication::applicationVersion()
// is empty.
constexpr const char *kVersion = "1.0.0";

// A folder handed over during a run, and the run driver watched for its end.
struct WaitingFolder
{
    std::optional<FolderItem> folder;
    QPointer<RunDriver> driver;
};

// A function-local static, so the state is made on first use and all callers share it.
WaitingFolder &waiting()
{
    static WaitingFolder w;
    return w;
}

// Given to the scripting interface as RunIsActive. It is false when no main window exists yet.
bool runIsActive()
{
    WNDMain *window = WNDMain::Existing();
    return window && RunDriver::For(window)->RunActive();
}

}  // namespace

void OpenWhenRunEnds(const FolderItem &folder)
{
    WNDMain *window = WNDMain::Existing();
    RunDriver *driver = window ? RunDriver::For(window) : nullptr;
    if (!driver || !driver->RunActive()) {
        AppShell::instance().Event_OpenDocument(folder);
        return;
    }
    WaitingFolder &w = waiting();
    // One site is listed at a time: the folder handed over last wins.
    w.folder = folder;
    // Connects only when the driver differs from the one already watched, so repeated hand-overs
    // during one run add no second handler. The QPointer turns null if the driver is destroyed, so
    // a later driver gets connected again. The lambda's context is the driver, so the connection
    // ends with it.
    if (w.driver != driver) {
        w.driver = driver;
        QObject::connect(driver, &RunDriver::runEnded, driver, [] {
            WaitingFolder &w = waiting();
            // A runEnded with nothing waiting does nothing. This covers every run after the
            // waiting folder has opened.
            if (!w.folder)
                return;
            const FolderItem next = *w.folder;
            // Cleared before opening, so FolderWaitingForRunEnd reports nothing from the moment
            // the folder starts to open.
            w.folder.reset();
            AppShell::instance().Event_OpenDocument(next);
        });
    }
    // Told once the caller has its answer: a second start waits for it.
    QTimer::singleShot(0, QCoreApplication::instance(), [name = folder.name()] {
        platform::showMessage(
            QStringLiteral("Trevalon is still optimizing your website."),
            QStringLiteral("The folder \u201C%1\u201D will open when the optimization has ended.").arg(name));
    });
}

std::optional<FolderItem> FolderWaitingForRunEnd()
{
    return waiting().folder;
}

void Install()
{
    MenuRouter::AddMenuHandler(nullptr, QStringLiteral("EditPreferences"), [] { return _EditPreferences_Action(); });
    MenuRouter::AddMenuHandler(nullptr, QStringLiteral("HelpAbout"), [] { return _HelpAbout_Action(); });
    MenuRouter::AddMenuHandler(nullptr, QStringLiteral("HelpTrevalonHelp"), [] { return _HelpTrevalonHelp_Action(); });
    // Set only when still empty, so a replacement installed earlier (for example by a test) is
    // kept.
    if (!WNDPreferences::DefaultSaveFolder)
        WNDPreferences::DefaultSaveFolder = [] { return SaveFolder::GetSaveFolder(); };
}

bool StartScripting(const QStringList &documents)
{
    // Static, so a second call returns true at once without making a second interface.
    static ScriptingInterface *scripting = nullptr;
    if (scripting)
        return true;
    scripting = new ScriptingInterface(QCoreApplication::instance());
    scripting->OpenDocument = [](const FolderItem &item) { AppShell::instance().Event_OpenDocument(item); };
    scripting->RunIsActive = runIsActive;
    scripting->OpenAfterRun = OpenWhenRunEnds;
    scripting->BringToFront = [] {
        WindowMenuManager::BringAllToFront();
        if (WNDMain *window = WNDMain::Existing()) {
            window->raise();
            window->activateWindow();
        }
    };
    // Every result other than Forwarded answers true, meaning this copy goes on running.
    return scripting->StartOrForward(documents) != ScriptingInterface::Start::Forwarded;
}

bool _EditPreferences_Action()
{
    WNDPreferences::Instance()->Show();
    return false;
}

bool _HelpAbout_Action()
{
    AboutWindow::Instance()->Show(false);
    return true;
}

FolderItem ManualFile()
{
    return Resources::GetFile(kManualName, false);
}

bool _HelpTrevalonHelp_Action()
{
    const FolderItem manual = ManualFile();
    if (FileCommands::FileIsOK(manual)) {
        const QUrl url = QUrl::fromLocalFile(manual.path());
        // The replaceable hook takes precedence. Without it the desktop services open the file
        // URL.
        if (OpenWithDesktop)
            OpenWithDesktop(url);
        else
            QDesktopServices::openUrl(url);
        return false;
    }
    // The placeholder is filled with the running executable's file name.
    const QString explanation = mLocalization::ReplacePlaceholders(
        kCommonStrings::kCantFindHelpExpl(), {App::instance().ExecutableFile().name()});
    ModalPrompts::Tell(nullptr, kCommonStrings::kCantFindHelp(), explanation);
    return false;
}

QString LongVersion()
{
    const QString stated = QCoreApplication::applicationVersion();
    // Example: an application version of "2.3" gives "2.3", while an empty one gives "1.0.0".
    // ShortVersion returns the same text.
    return stated.isEmpty() ? QString::fromLatin1(kVersion) : stated;
}

QString ShortVersion()
{
    return LongVersion();
}

QString PackageInfo()
{
    return QString();
}

}  // namespace AppCommands
