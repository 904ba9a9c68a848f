// The start-up and quit sequences of the application object: their order,
// the saved window place, an unreadable settings file, the update check's
// timing, and the open-document route.
#include "support/TestEnv.h"

#include "app/AppShell.h"
#include "app/RecentFilesManager.h"
#include "app/RecentMenuItem.h"
#include "controls/MenuRouter.h"
#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportableValues.h"
#include "mainwindow/WNDMain.h"
#include "run/cReportGenerator.h"
#include "update/MICheckForUpdate.h"
#include "update/OnOpenVersionCheck.h"
#include "update/UpdateInstaller.h"
#include "platform/MessagePrompt.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>

namespace {

// The shell is a single shared instance, so every test gets the same object with Java detection
// forced off and no visible main window.
AppShell &shell()
{
    AppShell &s = AppShell::instance();
    s.JavaDetector = [] { return false; };
    s.ShowMainWindow = false;
    return s;
}

// Two files, index.html and css/a.css, so a loaded site counts two files.
QString site(const QString &name)
{
    const QString root = testenv::makeDir(name);
    testenv::writeFile(root + "/index.html", "<html></html>");
    testenv::writeFile(root + "/css/a.css", "a{}");
    return root;
}

// A settings file as an earlier run of the program left it.
void writeSettings(const std::function<void()> &fill)
{
    // The settings are reset both before and after the save, so the values exist only in the file
    // and the next start-up must load them from it.
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    fill();
    ASSERT_TRUE(Preferences::Save());
    Preferences::ResetForTesting();
}

}  // namespace

TEST(Startup, SettingsAreLoadedBeforeTheWindowReadsItsPlace)
{
    // The saved place lies inside the primary screen's available area, which keeps the window from
    // being moved back onto the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect saved(screen.left() + 25, screen.top() + 35, 690, 390);
    writeSettings([&] {
        Preferences::SetIntegerValue(PreferenceKeys::MainLeft, saved.left());
        Preferences::SetIntegerValue(PreferenceKeys::MainTop, saved.top());
        Preferences::SetIntegerValue(PreferenceKeys::MainWidth, saved.width());
        Preferences::SetIntegerValue(PreferenceKeys::MainHeight, saved.height());
        Preferences::SetBooleanValue(PreferenceKeys::CheckVersion, false);
    });
    AppShell &s = shell();
    int checks = 0;
    s.StartUpdateCheck = [&] { ++checks; };
    // Startup alone makes no window; Event_Open creates it. The step list shows settings loaded
    // before the window is built, which is why the window takes the saved geometry.
    s.Startup();
    ASSERT_EQ(WNDMain::Existing(), nullptr);
    s.Event_Open();
    EXPECT_EQ(s.StartupSteps, QStringList({"conditions", "settings", "java", "recent", "window"}));
    ASSERT_NE(WNDMain::Existing(), nullptr);
    EXPECT_EQ(WNDMain::Existing()->geometry(), saved);
    EXPECT_EQ(WNDMain::Existing()->CurrentPage(), 0);
    EXPECT_EQ(checks, 0);  // switched off
    EXPECT_FALSE(App::instance().JavaInstalled);
}

TEST(Startup, AnUnreadableSettingsFileDoesNotStopStartUp)
{
    std::vector<platform::UserMessage> messages;
    platform::setMessageHandler([&](const platform::UserMessage &m) { messages.push_back(m); });
    const QString path = Preferences::GetPreferencesFile().path();
    // A settings file cut off partway through, so it cannot be parsed.
    testenv::writeFile(path, "<TransportableItem><dictionary><item><key>Main_Top");
    Preferences::ResetForTesting();
    AppShell &s = shell();
    s.Startup();
    s.Event_Open();
    EXPECT_EQ(s.StartupSteps.last(), "window");
    ASSERT_NE(WNDMain::Existing(), nullptr);
    // The bad file is kept (set aside), not overwritten with defaults.
    bool keptSomewhere = false;
    // Looks through every file in the settings folder for one that starts with the broken content,
    // wherever it was moved to.
    for (const QFileInfo &f : QFileInfo(path).dir().entryInfoList(QDir::Files))
        if (testenv::readFile(f.filePath()).startsWith("<TransportableItem><dictionary><item><key>Main_Top"))
            keptSomewhere = true;
    EXPECT_TRUE(keptSomewhere);
    EXPECT_FALSE(messages.empty());
    platform::setMessageHandler({});
}

TEST(Startup, TheUpdateCheckRunsWhenDueAndOnlyWithASettingsFile)
{
    // The cases fix the boundary: a last check exactly 518400 seconds ago is not yet due, one
    // second more is due. A time of 0 is due, and so is a last check in the future.
    const double now = OnOpenVersionCheck::TotalSecondsNow();
    struct Case { double last; bool due; };
    const Case cases[] = {{0, true}, {now - 518400, false}, {now - 518401, true}, {now, false}, {now + 1000, true}};
    for (const Case &c : cases)
        EXPECT_EQ(AppShell::IsUpdateCheckDue(c.last, now), c.due) << c.last - now;

    AppShell &s = shell();
    int checks = 0;
    s.StartUpdateCheck = [&] { ++checks; };
    s.Startup();
    // No settings file exists yet, so no check starts, even though a last check time of 0 would be
    // due.
    s.Event_Open();  // no settings file yet: no check
    EXPECT_EQ(checks, 0);
    // A last check 600000 seconds ago is past the boundary, so the next Event_Open starts exactly
    // one check.
    writeSettings([&] { Preferences::SetDoubleValue(PreferenceKeys::LastUpdateCheck, now - 600000); });
    s.Event_Open();
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(s.StartupSteps.contains("update-check"));
    // BuildDate returns a fixed value, compared here in ISO form.
    EXPECT_EQ(AppShell::BuildDate().toString(Qt::ISODate), "2012-10-04T20:02:13Z");
}

TEST(Startup, FoldersOpenedAsDocumentsAreListedAndOtherItemsIgnored)
{
    AppShell &s = shell();
    s.Startup();
    s.Event_Open();
    WNDMain *window = WNDMain::Existing();
    const QString root = site("docsite");
    // A file given as a document is ignored, and the window stays on the drop page.
    s.Event_OpenDocument(FolderItem(root + "/index.html"));
    EXPECT_EQ(window->CurrentPage(), 0);
    s.RestoreDocument(FolderItem(root), true);
    EXPECT_EQ(window->CurrentPage(), 1);
    // The list has three rows for the site's two files.
    EXPECT_EQ(window->LSTPages->TotalNumberOfFiles, 2);
    EXPECT_EQ(window->LSTPages->ListCount(), 3);
    // Opening the folder also adds it to the recent list, as its only entry.
    ASSERT_EQ(RecentFilesManager::Entries().size(), 1);
    EXPECT_EQ(RecentFilesManager::Entries().first()->File()->path(), root);
}

TEST(Startup, QuitStoresThePlaceAndTheRecentFoldersAndSavesTheFile)
{
    AppShell &s = shell();
    s.Startup();
    s.Event_Open();
    WNDMain *window = WNDMain::Existing();
    const QString a = site("a"), b = site("b");
    s.Event_OpenDocument(FolderItem(a));
    s.Event_OpenDocument(FolderItem(b));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->setGeometry(QRect(screen.left() + 12, screen.top() + 13, 660, 370));
    window->close();
    // The second Event_Close has to leave the saved file as the first one wrote it.
    s.Event_Close();
    s.Event_Close();  // a second quit request does no harm

    ASSERT_TRUE(QFileInfo::exists(Preferences::GetPreferencesFile().path()));
    // Reset before Load, so the values below come from the file and not from memory.
    Preferences::ResetForTesting();
    ASSERT_TRUE(Preferences::Load());
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::MainLeft, 0), screen.left() + 12);
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::MainTop, 0), screen.top() + 13);
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::MainWidth, 0), 660);
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::MainHeight, 0), 370);
    const auto stored = Preferences::ObjectValue(PreferenceKeys::RecentItems);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->Type(), TransportableType::Array);
    const auto *array = static_cast<const TransportableArray *>(stored.get());
    ASSERT_EQ(array->Count(), 2);
    // The recent list is stored newest first: b, opened last, is item 0.
    EXPECT_EQ(static_cast<const TransportableFolderItem *>(array->Item(0).get())->Value->path(), b);
    EXPECT_EQ(static_cast<const TransportableFolderItem *>(array->Item(1).get())->Value->path(), a);
}

TEST(Startup, MenusFollowTheMainWindowAndItsRun)
{
    AppShell &s = shell();
    s.Startup();
    s.Event_Open();
    WNDMain *window = WNDMain::Existing();
    // The window is shown and made active first, since the Window menu items follow the active
    // main window.
    window->show();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    ASSERT_TRUE(window->isActiveWindow());
    auto enabled = [](const char *name) {
        // Enablement is recomputed before each lookup, so each answer reflects the state at that
        // moment.
        MenuRouter::EnableMenuItems();
        MenuItem *item = MenuRouter::FindItem(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item && item->Enabled();
    };
    EXPECT_TRUE(enabled("HelpAbout"));
    EXPECT_TRUE(enabled("WindowMinimize"));
    EXPECT_FALSE(enabled("WindowZoom"));
    EXPECT_FALSE(enabled("FileGenerateReport"));  // no run yet
    // Loading a site alone does not enable the report item; it needs a Reporter as well.
    window->GoToOptimizer(FolderItem(site("menusite")));
    EXPECT_FALSE(enabled("FileGenerateReport"));
    window->Reporter = std::make_shared<cReportGenerator>();
    EXPECT_TRUE(enabled("FileGenerateReport"));
    // Back on the drop page no site is open: nothing to report on, although
    // the last run's data stays until the next folder is loaded.
    window->PushButton3->click();
    EXPECT_EQ(window->CurrentPage(), 0);
    EXPECT_FALSE(enabled("FileGenerateReport"));
    EXPECT_NE(window->Reporter, nullptr);
}

TEST(Startup, TheUpdateHasItsMenuItemAndItsNewCopyIsInstalledAtQuit)
{
    // A stand-in installation: the program (a script that notes its start)
    // with its Resources, and its next version staged beside it.
    const QString apps = testenv::makeDir("Applications");
    const QString marker = testenv::home() + "/started.txt";
    // Each copy is a shell script that writes its version into the marker file when started, plus
    // a Resources/version.txt holding the same version.
    const auto writeCopy = [&](const QString &folder, const QByteArray &version) {
        testenv::writeFile(folder + "/trevalon", "#!/bin/sh\necho " + version + " > '" + marker.toUtf8() + "'\n");
        QFile::setPermissions(folder + "/trevalon", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        testenv::writeFile(folder + "/Resources/version.txt", version);
    };
    writeCopy(apps + "/Trevalon", "1.0");
    // The program folder and file name are pointed at the folder built above, so the installer
    // works on it.
    App::instance().SetExecutableFolder(apps + "/Trevalon");
    UpdateInstaller::Hooks().programName = "trevalon";

    AppShell &s = shell();
    s.Startup();
    EXPECT_TRUE(bool(s.StartUpdateCheck));
    MenuItem *item = MenuRouter::FindItem("HelpCheckForUpdates");
    ASSERT_NE(dynamic_cast<MICheckForUpdate *>(item), nullptr);
    MenuRouter::EnableMenuItems();
    // With no update server set, the item is disabled and its text says why.
    EXPECT_FALSE(item->Enabled());  // no update server is set
    EXPECT_EQ(item->Text(), "Check For Update (No Update Server Set)");

    const std::optional<FolderItem> staging = UpdateInstaller::NewStagingFolder();
    ASSERT_TRUE(staging);
    writeCopy(staging->path() + "/Trevalon", "2.0");
    // Prepare records the installed program as the file to replace, but nothing is copied before
    // the quit, so version.txt still reads 1.0.
    ASSERT_TRUE(UpdateInstaller::Prepare(staging->child("Trevalon")));
    ASSERT_TRUE(s.ourUpdateFile);
    EXPECT_EQ(s.ourUpdateFile->path(), apps + "/Trevalon/trevalon");
    EXPECT_EQ(testenv::readFile(apps + "/Trevalon/Resources/version.txt"), "1.0");

    // The quit installs the staged copy and starts it; the marker is polled every 20 ms for up to
    // 30000 ms until the new script has run.
    s.Event_Close();
    EXPECT_EQ(testenv::readFile(apps + "/Trevalon/Resources/version.txt"), "2.0");
    QDeadlineTimer deadline(30000);
    while (testenv::readFile(marker) != "2.0\n" && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(testenv::readFile(marker), "2.0\n");
    // Clears the program folder and installer hooks, since both are shared by every later test.
    App::instance().SetExecutableFolder(QString());
    UpdateInstaller::Hooks() = {};
}
