// File > Open Recent: adding, identity by canonical path, the limit, storing
// and restoring across a restart, reopening and clearing.
#include "support/TestEnv.h"

#include "app/AppShell.h"
#include "app/MenuBar1.h"
#include "app/RecentFilesManager.h"
#include "app/RecentMenuItem.h"
#include "controls/MenuRouter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportableValues.h"
#include "mainwindow/WNDMain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

QStringList listed()
{
    QStringList paths;
    for (RecentMenuItem *entry : RecentFilesManager::Entries())
        paths << entry->File()->path();
    return paths;
}

MenuItem *submenu()
{
    return MenuRouter::FindItem(QStringLiteral("FileOpenRecent"));
}

QString folder(const QString &name)
{
    return testenv::makeDir(name);
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(RecentFolders, NewFoldersGoOnTopAndAListedOneStaysWhereItIs)
{
    MenuBar1::Shared();
    const QString a = folder("a"), b = folder("b"), c = folder("c");
    RecentFilesManager::Add(FolderItem(a));
    RecentFilesManager::Add(FolderItem(b));
    RecentFilesManager::Add(FolderItem(c));
    RecentFilesManager::Add(FolderItem(a));
    EXPECT_EQ(listed(), QStringList({c, b, a}));
    EXPECT_EQ(submenu()->Count(), 5);  // the entries, the separator, "Clear Menu"
    EXPECT_EQ(submenu()->Item(0)->Text(), "c");

    // The same folder by another path (a link, a ".." detour) is the same entry.
    ASSERT_TRUE(QFile::link(b, testenv::home() + "/link-to-b"));
    RecentFilesManager::Add(FolderItem(testenv::home() + "/link-to-b"));
    RecentFilesManager::Add(FolderItem(c + "/../b"));
    EXPECT_EQ(listed().size(), 3);
    // Letter case counts on this system: "A" is another folder.
    const QString upperA = folder("A");
    RecentFilesManager::Add(FolderItem(upperA));
    EXPECT_EQ(listed(), QStringList({upperA, c, b, a}));
    // Missing folders are never listed.
    RecentFilesManager::Add(FolderItem(testenv::home() + "/gone"));
    RecentFilesManager::Add(std::nullopt);
    EXPECT_EQ(listed().size(), 4);
}

TEST(RecentFolders, TheLimitKeepsTenByDefaultAndTreatsBadValuesAsTen)
{
    MenuBar1::Shared();
    struct Case { bool set; int stored; };
    const Case cases[] = {{false, 0}, {true, 0}, {true, -3}};
    int n = 0;
    for (const Case &c : cases) {
        RecentFilesManager::Clear();
        settle();
        Preferences::ResetForTesting();
        if (c.set)
            Preferences::SetIntegerValue(PreferenceKeys::MaxRecentFiles, c.stored);
        QStringList added;
        for (int i = 0; i < 11; ++i) {
            added.prepend(folder(QStringLiteral("limit%1").arg(n++)));
            RecentFilesManager::Add(FolderItem(added.first()));
        }
        EXPECT_EQ(listed(), added.mid(0, 10));
        EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::MaxRecentFiles, 0), 10);
    }
    // A lower limit trims one entry per addition.
    Preferences::SetIntegerValue(PreferenceKeys::MaxRecentFiles, 3);
    RecentFilesManager::Add(FolderItem(folder("one-more")));
    EXPECT_EQ(listed().size(), 10);
}

TEST(RecentFolders, SurviveARestartInTheirOrderAndReopenAndClear)
{
    MenuBar1::Shared();
    AppShell &shell = AppShell::instance();
    shell.JavaDetector = [] { return false; };
    shell.ShowMainWindow = false;
    shell.Startup();
    const QString a = folder("sa"), b = folder("sb"), c = folder("sc");
    const QString gone = folder("sgone");
    for (const QString &f : {gone, c, b, a})
        RecentFilesManager::Add(FolderItem(f));
    RecentFilesManager::Store();
    ASSERT_TRUE(Preferences::Save());

    // A new process: empty menu, settings read from the file.
    RecentFilesManager::Clear();
    settle();
    EXPECT_TRUE(listed().isEmpty());
    QDir(gone).removeRecursively();
    Preferences::ResetForTesting();
    shell.Event_Open();
    EXPECT_EQ(listed(), QStringList({a, b, c}));

    // Choosing an entry opens its folder as the site, without a second entry.
    MenuRouter::Dispatch(RecentFilesManager::Entries().at(1));
    WNDMain *window = WNDMain::Existing();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->CurrentPage(), 1);
    EXPECT_EQ(window->OriginalFolder->path(), b);
    EXPECT_EQ(listed(), QStringList({a, b, c}));

    // An entry whose folder goes away leaves at the next enabling pass.
    QDir(c).removeRecursively();
    MenuRouter::EnableMenuItems();
    settle();
    EXPECT_EQ(listed(), QStringList({a, b}));

    // Clear Menu empties the list; the stored list follows at the next Store.
    EXPECT_TRUE(MenuRouter::Dispatch(QStringLiteral("OpenRecentClearMenu")));
    settle();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(submenu()->Count(), 2);
    RecentFilesManager::Clear();  // on an empty list: nothing
    EXPECT_EQ(submenu()->Count(), 2);
    RecentFilesManager::Store();
    const auto stored = Preferences::ObjectValue(PreferenceKeys::RecentItems);
    ASSERT_TRUE(stored);
    EXPECT_EQ(static_cast<const TransportableArray *>(stored.get())->Count(), 0);
}
