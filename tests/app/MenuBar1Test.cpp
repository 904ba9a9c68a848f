/*
 * Checks the shared application menu bar and the routing that serves its entries.
 * MenuBar1::Shared() builds one tree of named MenuItem entries, and the tests walk it by name to
 * compare order, captions, shortcuts and item classes, then turn it into a QMenuBar for a window.
 * The routing tests register handlers and enabling callbacks with MenuRouter, either for the
 * application (a nullptr owner) or for a WindowMenuWindow. They then check which handler a
 * Dispatch or a key press reaches, and what an EnableMenuItems pass greys out. The last test pins
 * a few shared English texts.
 */
#include "app/MenuBar1.h"
#include "controls/CharacterPaletteMenuItem.h"
#include "controls/MenuRouter.h"
#include "controls/WindowMenuWindow.h"
#include "core/kCommonStrings.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Only direct children are listed, in menu order, so each comparison below checks both membership
// and order of one level; nested submenus need their own call.
QStringList childNames(const MenuItem *menu)
{
    QStringList names;
    for (int i = 0; i < menu->Count(); ++i)
        names << menu->Item(i)->Name();
    return names;
}

// Pins the whole layout, including the generated "Untitled..." names that separators and unnamed
// entries carry, so adding or moving an entry means updating these lists.
TEST(MenuBar1, MenusAndEntriesInOrder)
{
    MenuBar1 *bar = MenuBar1::Shared();
    // Shared() must hand back the same bar every time, and MenuRouter must see that same object as
    // the application bar.
    EXPECT_EQ(bar, MenuBar1::Shared());
    EXPECT_EQ(MenuRouter::ApplicationMenuBar(), bar);
    EXPECT_EQ(childNames(bar->Root()), QStringList({"FileMenu", "EditMenu", "WindowMenu", "HelpMenu"}));
    EXPECT_EQ(childNames(bar->FindItem("FileMenu")),
              QStringList({"FileOpen", "FileOpenRecent", "UntitledSeparator2", "FileCloseWindow", "FileSave",
                           "FileSaveAs", "UntitledSeparator5", "FileGenerateReport", "UntitledSeparator3",
                           "FilePageSetup", "FilePrint", "FileQuit"}));
    EXPECT_EQ(childNames(bar->FindItem("FileOpenRecent")), QStringList({"UntitledItem1", "OpenRecentClearMenu"}));
    EXPECT_EQ(childNames(bar->FindItem("EditMenu")),
              QStringList({"EditUndo", "EditRedo", "UntitledMenu1", "EditCut", "EditCopy", "EditPaste", "EditClear",
                           "EditSelectAll", "UntitledMenu0", "EditFind", "EditSpelling", "EditSpeech",
                           "UntitledItem2", "EditCharacterPallete", "EditPreferences"}));
    EXPECT_EQ(childNames(bar->FindItem("EditFind")),
              QStringList({"FindFind", "FindFindNext", "FindFindPrevious", "FindUseSelectionForFind",
                           "FindJumptoSelection"}));
    EXPECT_EQ(childNames(bar->FindItem("EditSpeech")), QStringList({"SpeechStartSpeaking", "SpeechStopSpeaking"}));
    EXPECT_EQ(childNames(bar->FindItem("WindowMenu")),
              QStringList({"WindowMinimize", "WindowZoom", "UntitledItem11", "WindowBringAllToFront",
                           "UntitledSeparator1"}));
    EXPECT_EQ(childNames(bar->FindItem("HelpMenu")),
              QStringList({"HelpTrevalonHelp", "HelpAbout", "UntitledSeparator", "HelpCheckForUpdates",
                           "UntitledSeparator0"}));
    // FindItem answers nullptr for a name not in the tree; these two entries must stay absent.
    EXPECT_EQ(bar->FindItem("WindowNextWindow"), nullptr);
    EXPECT_EQ(bar->FindItem("FileClose"), nullptr);
}

TEST(MenuBar1, CaptionsShortcutsAndClasses)
{
    MenuBar1 *bar = MenuBar1::Shared();
    struct Row
    {
        const char *name, *caption, *keys;
    };
    // An empty keys string makes an empty QKeySequence, so rows such as "&File" or "Zoom" assert
    // that the entry has no shortcut at all. "SpellingCheckSpelling" is found by FindItem even
    // though childNames above lists no such child in EditMenu.
    const Row rows[] = {
        {"FileMenu", "&File", ""},
        {"FileOpen", "Open...", "Ctrl+O"},
        {"FileCloseWindow", "Close", "Ctrl+W"},
        {"FileSaveAs", "Save As...", "Ctrl+Shift+S"},
        {"FilePageSetup", "Page Setup", "Ctrl+Shift+P"},
        {"FileQuit", "&Quit", "Ctrl+Q"},
        {"EditUndo", "&Undo", "Ctrl+Z"},
        {"EditRedo", "Redo", "Ctrl+Shift+Z"},
        {"EditCut", "Cu&t", "Ctrl+X"},
        {"EditClear", "&Delete", ""},
        {"EditSelectAll", "Select &All", "Ctrl+A"},
        {"FindFindPrevious", "Find Previous", "Ctrl+Shift+G"},
        {"SpellingCheckSpelling", "Check Spelling", "Ctrl+;"},
        {"EditPreferences", "Preferences...", "Ctrl+,"},
        {"WindowMinimize", "Minimize", "Ctrl+M"},
        {"WindowZoom", "Zoom", ""},
        {"WindowBringAllToFront", "Bring All To Front", ""},
        {"HelpTrevalonHelp", "Trevalon Help", "Ctrl+?"},
        {"HelpAbout", "About Trevalon...", ""},
        {"HelpCheckForUpdates", "Check For Updates...", ""},
    };
    for (const Row &r : rows) {
        MenuItem *item = bar->FindItem(QString::fromLatin1(r.name));
        ASSERT_NE(item, nullptr) << r.name;
        EXPECT_EQ(item->Text(), QString::fromLatin1(r.caption)) << r.name;
        EXPECT_EQ(item->shortcut(), QKeySequence(QString::fromLatin1(r.keys))) << r.name;
        // Every entry in the table must take part in automatic enabling.
        EXPECT_TRUE(item->AutoEnable);
    }
    // The unnamed entry between Speech and the character palette is a separator, not a clickable
    // item.
    EXPECT_TRUE(bar->FindItem("UntitledItem2")->isSeparator());
    // These entries are built from dedicated subclasses, which qobject_cast confirms; a plain
    // MenuItem in their place would fail here.
    EXPECT_NE(qobject_cast<QuitMenuItem *>(bar->FindItem("FileQuit")), nullptr);
    EXPECT_NE(qobject_cast<PrefsMenuItem *>(bar->FindItem("EditPreferences")), nullptr);
    EXPECT_NE(qobject_cast<AppleMenuItem *>(bar->FindItem("HelpAbout")), nullptr);
    auto *palette = qobject_cast<CharacterPaletteMenuItem *>(bar->FindItem("EditCharacterPallete"));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->Text(), QStringLiteral("Special Characters..."));
    // Ctrl+Alt+T belongs to the desktop (a terminal) on most systems.
    EXPECT_NE(palette->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+T")));

    QWidget window;
    // CreateMenuBarWidget yields one action per top-level menu: four, with the first carrying the
    // File caption and its mnemonic.
    QMenuBar *widget = bar->CreateMenuBarWidget(&window);
    ASSERT_EQ(widget->actions().size(), 4);
    EXPECT_EQ(widget->actions().at(0)->text(), QStringLiteral("&File"));
}

// The window asks for the bar before MenuBar1::Shared() has created it; once shown, it must still
// get all four menus, with "Help" as the fourth caption.
TEST(MenuBar1, WindowAskingBeforeTheBarExistsGetsItWhenShown)
{
    WindowMenuWindow window;
    window.ShowApplicationMenuBar();
    MenuBar1::Shared();
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.menuBar()->actions().size(), 4);
    EXPECT_EQ(window.menuBar()->actions().at(3)->text(), QStringLiteral("Help"));
}

// Handlers registered with a nullptr owner belong to the application, and those registered with a
// window belong to that window. Dispatch tries the active window first and falls back to the
// application only when the window's handler returns false.
TEST(MenuRouting, ActiveWindowFirstThenApplication)
{
    MenuBar1::Shared();
    QStringList calls;
    MenuRouter::AddMenuHandler(nullptr, QStringLiteral("FileCloseWindow"), [&] {
        calls << QStringLiteral("app");
        return true;
    });
    MenuRouter::AddMenuHandler(nullptr, QStringLiteral("HelpAbout"), [&] {
        calls << QStringLiteral("about");
        return true;
    });
    // The application-level enabling callback turns HelpAbout on during every EnableMenuItems
    // pass.
    MenuRouter::SetEnableMenuItems(nullptr, [] { MenuRouter::FindItem(QStringLiteral("HelpAbout"))->Enable(); });

    // No window: the application handles it.
    EXPECT_TRUE(MenuRouter::Dispatch(QStringLiteral("FileCloseWindow")));
    EXPECT_EQ(calls, QStringList({"app"}));

    WindowMenuWindow window;
    bool windowAnswer = true;
    MenuRouter::AddMenuHandler(&window, QStringLiteral("FileCloseWindow"), [&] {
        calls << QStringLiteral("window");
        return windowAnswer;
    });
    window.Show();
    // Dispatch looks at the active window, so the test waits for activation before expecting the
    // window's handler to run.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    calls.clear();
    EXPECT_TRUE(MenuRouter::Dispatch(QStringLiteral("FileCloseWindow")));
    EXPECT_EQ(calls, QStringList({"window"}));
    windowAnswer = false;  // not handled: on to the application
    calls.clear();
    // With windowAnswer false the window's handler runs but declines, so calls reads {"window",
    // "app"}.
    MenuRouter::Dispatch(QStringLiteral("FileCloseWindow"));
    EXPECT_EQ(calls, QStringList({"window", "app"}));

    // Entries nobody serves are greyed and do nothing; served ones are enabled.
    MenuRouter::EnableMenuItems();
    // FileSave has no handler anywhere, so the enabling pass greys it and Dispatch returns false
    // without running anything.
    EXPECT_FALSE(MenuRouter::FindItem(QStringLiteral("FileSave"))->isEnabled());
    EXPECT_FALSE(MenuRouter::Dispatch(QStringLiteral("FileSave")));
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("FileCloseWindow"))->isEnabled());
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("HelpAbout"))->isEnabled());
    // The palette and Minimize entries come out enabled even though this test registers no handler
    // for them.
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("EditCharacterPallete"))->isEnabled());
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("WindowMinimize"))->isEnabled());

    // The shortcut fires without opening a menu; a window's state change shows at once.
    windowAnswer = true;
    calls.clear();
    // Ctrl+W reaches the window's handler directly, with no menu opened and no Dispatch call.
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(calls, QStringList({"window"}));
    MenuRouter::RemoveMenuHandler(&window, QStringLiteral("FileCloseWindow"));
    MenuRouter::RemoveMenuHandler(nullptr, QStringLiteral("FileCloseWindow"));
    calls.clear();
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(calls.isEmpty());
    // After both handlers are removed, the entry reads as disabled without a further
    // EnableMenuItems call in this test.
    EXPECT_FALSE(MenuRouter::FindItem(QStringLiteral("FileCloseWindow"))->isEnabled());

    // A window's enabling part runs while it is in front and may override.
    MenuRouter::AddMenuHandler(&window, QStringLiteral("FileGenerateReport"), [] { return true; });
    bool haveReport = false;
    // The window's enabling callback runs while the window is in front and can disable an entry
    // that does have a handler: haveReport false gives disabled, then true gives enabled on the
    // next pass.
    MenuRouter::SetEnableMenuItems(&window, [&] {
        MenuRouter::FindItem(QStringLiteral("FileGenerateReport"))->SetEnabled(haveReport);
    });
    MenuRouter::EnableMenuItems();
    EXPECT_FALSE(MenuRouter::FindItem(QStringLiteral("FileGenerateReport"))->isEnabled());
    haveReport = true;
    MenuRouter::EnableMenuItems();
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("FileGenerateReport"))->isEnabled());
}

// F1 and the written Ctrl+? both dispatch HelpTrevalonHelp, so helps goes 1 and then 2. Only
// Ctrl+? is the shortcut the menu entry shows.
TEST(MenuRouting, HelpAnswersF1AsWellAsItsWrittenShortcut)
{
    MenuBar1 *bar = MenuBar1::Shared();
    int helps = 0;
    MenuRouter::AddMenuHandler(nullptr, QStringLiteral("HelpTrevalonHelp"), [&helps] {
        ++helps;
        return true;
    });
    WindowMenuWindow window;
    window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MenuRouter::EnableMenuItems();
    QTest::keyClick(&window, Qt::Key_F1);
    EXPECT_EQ(helps, 1);
    QTest::keyClick(&window, Qt::Key_Question, Qt::ControlModifier);
    EXPECT_EQ(helps, 2);
    // The menu shows the written one.
    EXPECT_EQ(bar->FindItem("HelpTrevalonHelp")->shortcut(), QKeySequence(QStringLiteral("Ctrl+?")));
    // Removing the handler keeps it from answering in later tests.
    MenuRouter::RemoveMenuHandler(nullptr, QStringLiteral("HelpTrevalonHelp"));
}

// A focused QLineEdit serves the Edit entries with no handler registered. Copy starts disabled
// because nothing is selected, while Select All is enabled because there is text.
TEST(MenuRouting, PlainTextControlsServeTheEditEntries)
{
    MenuBar1::Shared();
    WindowMenuWindow window;
    auto *field = new QLineEdit(&window);
    window.setCentralWidget(field);
    window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    field->setText(QStringLiteral("text"));
    MenuRouter::EnableMenuItems();
    EXPECT_FALSE(MenuRouter::FindItem(QStringLiteral("EditCopy"))->isEnabled());
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("EditSelectAll"))->isEnabled());
    EXPECT_TRUE(MenuRouter::Dispatch(QStringLiteral("EditSelectAll")));
    EXPECT_EQ(field->selectedText(), QStringLiteral("text"));
    // Enabled states are recomputed only by EnableMenuItems, so a second pass is needed before
    // Copy reflects the new selection.
    MenuRouter::EnableMenuItems();
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("EditCopy"))->isEnabled());
    // Clear deletes the selection; since Select All selected all of "text", the field ends up
    // empty.
    EXPECT_TRUE(MenuRouter::Dispatch(QStringLiteral("EditClear")));
    EXPECT_TRUE(field->text().isEmpty());
}

// kPreferences takes a QString argument, and with a null one it yields the bare word. The ^0
// placeholder appears unexpanded in the raw kCantFindHelpExpl text.
TEST(CommonTexts, EnglishTexts)
{
    EXPECT_EQ(kCommonStrings::kGo(), QStringLiteral("Go"));
    EXPECT_EQ(kCommonStrings::kExport(), QStringLiteral("Export"));
    EXPECT_NE(kCommonStrings::kGo(), kCommonStrings::kExport());
    EXPECT_EQ(kCommonStrings::kPreferences(QString()), QStringLiteral("Preferences"));
    EXPECT_EQ(kCommonStrings::kCantFindHelp(), QStringLiteral("The Manual Could Not Be Found"));
    const QString expl = kCommonStrings::kCantFindHelpExpl();
    EXPECT_TRUE(expl.startsWith(QStringLiteral("The manual is included in the ^0 folder. If you do not have it, "
                                               "you can go to ")));
    EXPECT_TRUE(expl.endsWith(QStringLiteral(" and download it again.")));
}

}  // namespace
