/*
 * Builds the application's menu bar from static row tables. Each row gives its parent entry's
 * name, its own name, caption, shortcut text and kind. The constructor builds File, Edit, Window
 * and Help in that order. For each row, build asks create for an item (a registered factory
 * matched by lower-cased name first, otherwise one chosen by kind), then names it, captions it,
 * gives it its shortcut and appends it under its parent. Parents are found by name in the bar
 * built so far, so a parent row must come before its children. Shared keeps one bar, owned by the
 * application object, and registers it with MenuRouter once.
 */
#include "app/MenuBar1.h"

#include "controls/CharacterPaletteMenuItem.h"
#include "controls/MenuRouter.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeySequence>
#include <QPointer>

namespace {

// Chooses the item class and the platform menu role in create.
enum class Kind { Plain, Apple, Prefs, Quit, CharacterPalette };

// One menu entry. Its position in its table is its display position.
struct Row
{
    const char *menu;  // parent entry's name; nullptr: the bar itself
    const char *name;
    const char *caption;
    const char *shortcut;
    Kind kind;
};

// The menu tree in build and display order.
constexpr Row kFileRows[] = {
    {nullptr, "FileMenu", "&File", "", Kind::Plain},
    {"FileMenu", "FileOpen", "Open...", "Cmd+O", Kind::Plain},
    {"FileMenu", "FileOpenRecent", "Open Recent", "", Kind::Plain},
    {"FileOpenRecent", "UntitledItem1", "-", "", Kind::Plain},
    {"FileOpenRecent", "OpenRecentClearMenu", "Clear Menu", "", Kind::Plain},
    {"FileMenu", "UntitledSeparator2", "-", "", Kind::Plain},
    {"FileMenu", "FileCloseWindow", "Close", "Cmd+W", Kind::Plain},
    {"FileMenu", "FileSave", "Save", "Cmd+S", Kind::Plain},
    {"FileMenu", "FileSaveAs", "Save As...", "Cmd+Shift+S", Kind::Plain},
    {"FileMenu", "UntitledSeparator5", "-", "", Kind::Plain},
    {"FileMenu", "FileGenerateReport", "Generate Report...", "", Kind::Plain},
    {"FileMenu", "UntitledSeparator3", "-", "", Kind::Plain},
    {"FileMenu", "FilePageSetup", "Page Setup", "Cmd+Shift+P", Kind::Plain},
    {"FileMenu", "FilePrint", "Print...", "Cmd+P", Kind::Plain},
    {"FileMenu", "FileQuit", "&Quit", "Cmd+Q", Kind::Quit},
};

// The character picker's shortcut: Ctrl+Alt+T, the written form's match, opens
// a terminal on most desktops, so Shift takes Option's place.
constexpr Row kEditRows[] = {
    {nullptr, "EditMenu", "&Edit", "", Kind::Plain},
    {"EditMenu", "EditUndo", "&Undo", "Cmd+Z", Kind::Plain},
    {"EditMenu", "EditRedo", "Redo", "Cmd+Shift+Z", Kind::Plain},
    {"EditMenu", "UntitledMenu1", "-", "", Kind::Plain},
    {"EditMenu", "EditCut", "Cu&t", "Cmd+X", Kind::Plain},
    {"EditMenu", "EditCopy", "&Copy", "Cmd+C", Kind::Plain},
    {"EditMenu", "EditPaste", "&Paste", "Cmd+V", Kind::Plain},
    {"EditMenu", "EditClear", "&Delete", "", Kind::Plain},
    {"EditMenu", "EditSelectAll", "Select &All", "Cmd+A", Kind::Plain},
    {"EditMenu", "UntitledMenu0", "-", "", Kind::Plain},
    {"EditMenu", "EditFind", "Find", "", Kind::Plain},
    {"EditFind", "FindFind", "Find...", "Cmd+F", Kind::Plain},
    {"EditFind", "FindFindNext", "Find Next", "Cmd+G", Kind::Plain},
    {"EditFind", "FindFindPrevious", "Find Previous", "Cmd+Shift+G", Kind::Plain},
    {"EditFind", "FindUseSelectionForFind", "Use Selection for Find", "Cmd+E", Kind::Plain},
    {"EditFind", "FindJumptoSelection", "Jump to Selection", "Cmd+J", Kind::Plain},
    {"EditMenu", "EditSpelling", "Spelling", "", Kind::Plain},
    {"EditSpelling", "SpellingSpelling", "Spelling...", "Cmd+:", Kind::Plain},
    {"EditSpelling", "SpellingCheckSpelling", "Check Spelling", "Cmd+;", Kind::Plain},
    {"EditSpelling", "SpellingCheckSpellingasYouType", "Check Spelling as You Type", "", Kind::Plain},
    {"EditMenu", "EditSpeech", "Speech", "", Kind::Plain},
    {"EditSpeech", "SpeechStartSpeaking", "Start Speaking", "", Kind::Plain},
    {"EditSpeech", "SpeechStopSpeaking", "Stop Speaking", "", Kind::Plain},
    {"EditMenu", "UntitledItem2", "-", "", Kind::Plain},
    {"EditMenu", "EditCharacterPallete", "Special Characters...", "Cmd+Shift+T", Kind::CharacterPalette},
    {"EditMenu", "EditPreferences", "Preferences...", "Cmd+,", Kind::Prefs},
};

// Rows whose menu is nullptr hang from the bar's root and form the top-level menus.
constexpr Row kWindowRows[] = {
    {nullptr, "WindowMenu", "Window", "", Kind::Plain},
    {"WindowMenu", "WindowMinimize", "Minimize", "Cmd+M", Kind::Plain},
    {"WindowMenu", "WindowZoom", "Zoom", "", Kind::Plain},
    {"WindowMenu", "UntitledItem11", "-", "", Kind::Plain},
    {"WindowMenu", "WindowBringAllToFront", "Bring All To Front", "", Kind::Plain},
    {"WindowMenu", "UntitledSeparator1", "-", "", Kind::Plain},
};

// All Help rows except the title are Kind::Apple, yet create gives only HelpAbout the About role.
// AppShell::Startup registers a factory for HelpCheckForUpdates before the bar is made, so that
// entry is built by the factory, not by kind.
constexpr Row kHelpRows[] = {
    {nullptr, "HelpMenu", "Help", "", Kind::Plain},
    {"HelpMenu", "HelpTrevalonHelp", "Trevalon Help", "Cmd+?", Kind::Plain},
    {"HelpMenu", "HelpAbout", "About Trevalon...", "", Kind::Apple},
    {"HelpMenu", "UntitledSeparator", "-", "", Kind::Apple},
    {"HelpMenu", "HelpCheckForUpdates", "Check For Updates...", "", Kind::Apple},
    {"HelpMenu", "UntitledSeparator0", "-", "", Kind::Apple},
};

// Keys are lower-cased both on insert and on lookup, so a registration matches a row's name
// regardless of letter case.
QHash<QString, MenuBar1::ItemFactory> &factories()
{
    static QHash<QString, MenuBar1::ItemFactory> f;
    return f;
}

MenuItem *create(const Row &row)
{
    const QString name = QString::fromLatin1(row.name);
    // An empty factory, or one that returns null, falls through to the choice by kind.
    if (auto f = factories().constFind(name.toLower()); f != factories().constEnd() && *f)
        if (MenuItem *item = (*f)())
            return item;
    switch (row.kind) {
    case Kind::Apple: {
        auto *item = new AppleMenuItem();
        // Only HelpAbout gets the About role; the other Apple rows get none.
        item->setMenuRole(name == QLatin1String("HelpAbout") ? QAction::AboutRole : QAction::NoRole);
        return item;
    }
    case Kind::Prefs: {
        auto *item = new PrefsMenuItem();
        item->setMenuRole(QAction::PreferencesRole);
        return item;
    }
    case Kind::Quit: {
        auto *item = new QuitMenuItem();
        item->setMenuRole(QAction::QuitRole);
        return item;
    }
    case Kind::CharacterPalette:
        return new CharacterPaletteMenuItem();
    case Kind::Plain:
        break;
    }
    // Plain rows, and any kind not handled above, become a plain MenuItem with no role.
    auto *item = new MenuItem();
    item->setMenuRole(QAction::NoRole);
    return item;
}

template <std::size_t N>
void build(MenuBar1 *bar, const Row (&rows)[N])
{
    for (const Row &row : rows) {
        MenuItem *item = create(row);
        item->SetName(QString::fromLatin1(row.name));
        item->AutoEnable = true;
        item->SetText(QString::fromUtf8(row.caption));
        // An empty shortcut string sets no shortcut at all.
        if (row.shortcut[0] != '\0')
            item->SetKeyboardShortcut(QString::fromLatin1(row.shortcut));
        // A parent name that is not found (misspelt, or a row listed after its children) puts the
        // item on the bar's root instead.
        MenuItem *parent = row.menu ? bar->FindItem(QString::fromLatin1(row.menu)) : bar->Root();
        if (!parent)
            parent = bar->Root();
        // Parenting the item to its menu entry gives the entry ownership through Qt's object tree.
        item->setParent(parent);
        parent->Append(item);
    }
}

// A QPointer, so it reads null once the bar is deleted and Shared then makes a new one.
QPointer<MenuBar1> &shared()
{
    static QPointer<MenuBar1> bar;
    return bar;
}

}  // namespace

// The call order sets the order of the top-level menus: File, Edit, Window, Help.
MenuBar1::MenuBar1(QObject *parent) : MenuBar(parent)
{
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
}

void MenuBar1::Untitled0() { build(this, kFileRows); }
void MenuBar1::Untitled1() { build(this, kEditRows); }
void MenuBar1::Untitled2() { build(this, kWindowRows); }
void MenuBar1::Untitled3()
{
    build(this, kHelpRows);
    // F1 is the help key on Linux desktops; the written shortcut stays first,
    // the one the menu shows.
    if (MenuItem *help = FindItem(QStringLiteral("HelpTrevalonHelp")))
        help->setShortcuts({help->shortcut(), QKeySequence(Qt::Key_F1)});
}

MenuBar1 *MenuBar1::Shared()
{
    if (!shared()) {
        // Parented to the application object, which owns and deletes it.
        shared() = new MenuBar1(QCoreApplication::instance());
        MenuRouter::SetApplicationMenuBar(shared());
    }
    return shared();
}

void MenuBar1::RegisterItemClass(const QString &name, ItemFactory factory)
{
    // Registering the same name again replaces the earlier factory. A registration affects only
    // items built afterwards, so it must come before the first call to Shared.
    factories().insert(name.toLower(), std::move(factory));
}
