/*
 * Tests the undoable text field and text area, menu routing of edit and speech commands, and the
 * special character picker, driving live Qt widgets under GoogleTest. Each test builds its own
 * controls. Tests that send keys first show a window and wait for it to become active so the field
 * has focus. SpeechRecorder swaps the speech handler for one that logs into spokenLog, so spoken
 * text can be checked without audio. snapshot sends the message the snapshot timer would send, so
 * history entries can be recorded without waiting for the timer.
 */
#include "controls/CharacterPaletteMenuItem.h"
#include "controls/MenuRouter.h"
#include "controls/TextAreaUndo.h"
#include "controls/TextFieldUndo.h"
#include "controls/TextSpeech.h"
#include "controls/WindowMenuWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Every string handed to the speech handler while a SpeechRecorder is alive; it is emptied
// whenever a recorder is created.
QStringList spokenLog;

// Installs a logging speech handler for its own lifetime and restores the replaced one in its
// destructor, so the old handler comes back even when an ASSERT leaves the test early.
struct SpeechRecorder
{
    // Handler returned by SetHandler at construction, put back on destruction.
    TextSpeech::Handler previous;
    SpeechRecorder()
    {
        spokenLog.clear();
        // The handler's bool argument is ignored; only the text is logged.
        previous = TextSpeech::SetHandler([](const QString &t, bool) { spokenLog.append(t); });
    }
    ~SpeechRecorder() { TextSpeech::SetHandler(previous); }
};

// The snapshot timer's step, as when it fires.
template <class Control>
void snapshot(Control &c)
{
    // The message is sent by name with an empty payload; when the text has not changed since the
    // last entry, the tests expect no new history entry.
    c.sendMessage(QStringLiteral("undoAction"), QVariant());
}

// Checks that setText strips a trailing CR LF, leaves the caret after the three remaining
// characters, and emits Action before TextChange.
TEST(TextFieldUndo, TrailingLineEndAndReturnBecomeAction)
{
    TextFieldUndo field;
    QSignalSpy action(&field, &TextFieldUndo::Action);
    QSignalSpy change(&field, &TextFieldUndo::TextChange);
    QStringList order;
    QObject::connect(&field, &TextFieldUndo::Action, [&] { order << QStringLiteral("Action"); });
    QObject::connect(&field, &TextFieldUndo::TextChange, [&] { order << QStringLiteral("TextChange"); });
    field.setText(QStringLiteral("abc\r\n"));
    EXPECT_EQ(field.Text(), QStringLiteral("abc"));
    EXPECT_EQ(field.SelStart(), 3);
    EXPECT_EQ(order, QStringList({QStringLiteral("Action"), QStringLiteral("TextChange")}));

    // Only the final \r of "x\n\r" is removed here, leaving "x\n", and the call reports true
    // because something was taken off.
    QString text = QStringLiteral("x\n\r");
    EXPECT_TRUE(TextFieldUndo::StripLineEnd(text));
    EXPECT_EQ(text, QStringLiteral("x\n"));

    // Return and keypad Enter each raise Action, two more on top of the one from setText, for
    // three in all; neither reaches KeyDown.
    QSignalSpy key(&field, &TextFieldUndo::KeyDown);
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(action.count(), 3);
    EXPECT_EQ(key.count(), 0);
    // An ordinary key is passed on through KeyDown with its text as the first signal argument.
    QTest::keyClick(&field, Qt::Key_X);
    ASSERT_EQ(key.count(), 1);
    EXPECT_EQ(key.at(0).at(0).toString(), QStringLiteral("x"));
}

TEST(TextFieldUndo, UndoAndRedoWorkBothWays)
{
    TextFieldUndo field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    QApplication::processEvents();

    // Typing starts the snapshot timer; it records the edit by itself.
    QTest::keyClicks(&field, QStringLiteral("ab"));
    // Waits up to three seconds for the timer to record "ab"; the history then holds two entries,
    // the empty starting text and "ab".
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.History().undoString.size() == 2; }, 3000));
    field.setText(QStringLiteral("abc"));
    snapshot(field);
    snapshot(field);  // the same text records nothing more
    // History keeps every recorded state oldest first, beginning with the empty text the field
    // started with.
    EXPECT_EQ(field.History().undoString, QStringList({QString(), QStringLiteral("ab"), QStringLiteral("abc")}));

    // Undo restores the previous entry and puts the caret at its end, which is position 2 for
    // "ab".
    EXPECT_TRUE(field.UndoAction());
    EXPECT_EQ(field.Text(), QStringLiteral("ab"));
    EXPECT_EQ(field.SelStart(), 2);
    snapshot(field);  // the timer sees the undone text as no new edit
    EXPECT_TRUE(field.CanRedo());
    // A second undo reaches the empty start; from there nothing is left, so UndoAction returns
    // false.
    EXPECT_TRUE(field.UndoAction());
    EXPECT_EQ(field.Text(), QString());
    EXPECT_FALSE(field.UndoAction());

    // Redo walks forward through the same entries and returns false once "abc" is back.
    EXPECT_TRUE(field.RedoAction());
    EXPECT_EQ(field.Text(), QStringLiteral("ab"));
    EXPECT_TRUE(field.RedoAction());
    EXPECT_EQ(field.Text(), QStringLiteral("abc"));
    EXPECT_FALSE(field.RedoAction());

    // A new edit after an undo ends the redo list; an edit not yet recorded is undone too.
    field.UndoAction();
    field.setText(QStringLiteral("abX"));
    EXPECT_TRUE(field.UndoAction());
    EXPECT_EQ(field.Text(), QStringLiteral("ab"));
    EXPECT_TRUE(field.RedoAction());
    EXPECT_EQ(field.Text(), QStringLiteral("abX"));
    // CanRedo being false shows that "abc" was dropped from the redo list once "abX" replaced it.
    EXPECT_FALSE(field.CanRedo());

    // A change of letter case alone is no change.
    field.setText(QStringLiteral("ABX"));
    // "ABX" differs from "abX" only in case, so the snapshot keeps "abX" as the last entry and
    // adds nothing.
    snapshot(field);
    EXPECT_EQ(field.History().undoString.last(), QStringLiteral("abX"));

    // A read-only field refuses undo even though its history still has entries.
    field.SetReadOnly(true);
    EXPECT_FALSE(field.UndoAction());
}

// Builds an Edit menu holding the four commands the field answers and registers the bar with
// MenuRouter, so items can be found, enabled and dispatched by name.
TEST(TextFieldUndo, MenuCommandsAndShortcutsReachTheFocusedField)
{
    MenuBar bar;
    auto *edit = new MenuItem(QStringLiteral("EditMenu"), QStringLiteral("&Edit"));
    bar.Append(edit);
    // SpeechStartSpeaking gets an empty shortcut string.
    for (auto [name, shortcut] : {std::pair{"EditUndo", "Cmd+Z"}, std::pair{"EditRedo", "Cmd+Shift+Z"},
                                  std::pair{"EditSelectAll", "Cmd+A"}, std::pair{"SpeechStartSpeaking", ""}})
        edit->Append(new MenuItem(QString::fromLatin1(name), QString::fromLatin1(name), QString::fromLatin1(shortcut)));
    MenuRouter::SetApplicationMenuBar(&bar);

    WindowMenuWindow window;
    auto *field = new TextFieldUndo(&window);
    window.setCentralWidget(field);
    window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QApplication::processEvents();

    field->setText(QStringLiteral("one"));
    snapshot(*field);
    // Item states are read after an EnableMenuItems pass: with one recorded edit, Undo is on and
    // Redo is off.
    MenuRouter::EnableMenuItems();
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("EditUndo"))->isEnabled());
    EXPECT_FALSE(MenuRouter::FindItem(QStringLiteral("EditRedo"))->isEnabled());

    // Ctrl+Z undoes "one" back to the empty start, after which the Undo and Redo states swap.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->Text(), QString());
    MenuRouter::EnableMenuItems();
    EXPECT_FALSE(MenuRouter::FindItem(QStringLiteral("EditUndo"))->isEnabled());
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("EditRedo"))->isEnabled());
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->Text(), QStringLiteral("one"));

    // Select All dispatched by name reaches the focused field and selects all three characters of
    // "one".
    EXPECT_TRUE(MenuRouter::Dispatch(QStringLiteral("EditSelectAll")));
    EXPECT_EQ(field->SelLength(), 3);

    // A dispatch on a plain field logs "one". Once password mode is on, the speech item is
    // disabled and a second dispatch adds nothing to the log.
    SpeechRecorder speech;
    EXPECT_TRUE(MenuRouter::Dispatch(QStringLiteral("SpeechStartSpeaking")));
    field->SetPassword(true);
    MenuRouter::EnableMenuItems();
    EXPECT_FALSE(MenuRouter::FindItem(QStringLiteral("SpeechStartSpeaking"))->isEnabled());
    MenuRouter::Dispatch(QStringLiteral("SpeechStartSpeaking"));
    EXPECT_EQ(spokenLog, QStringList({QStringLiteral("one")}));  // the password is never read
    // Unregisters the stack-local bar before it goes out of scope.
    MenuRouter::SetApplicationMenuBar(nullptr);
}

TEST(TextFieldUndo, ContextMenuStatesAndActions)
{
    // Emptying the clipboard first is what keeps Paste disabled in the popup states checked below.
    QGuiApplication::clipboard()->clear();
    TextFieldUndo field;
    // Flattens a popup into "Title+" or "Title-" per item, descending one level into submenus and
    // skipping separators, so a whole menu's states compare as one string.
    auto enabledOf = [](MenuItem *root) {
        QStringList on;
        for (int i = 0; i < root->Count(); ++i) {
            MenuItem *item = root->Item(i);
            if (item->Count() > 0)
                for (int j = 0; j < item->Count(); ++j)
                    on << item->Item(j)->Text() + (item->Item(j)->isEnabled() ? "+" : "-");
            else if (!item->isSeparator())
                on << item->Text() + (item->isEnabled() ? "+" : "-");
        }
        return on.join(QLatin1Char(' '));
    };
    // On an empty field only Stop Speaking is enabled; it stays enabled in all three states
    // checked here.
    EXPECT_EQ(enabledOf(field.BuildPopup().get()),
              QStringLiteral("Cut- Copy- Paste- Delete- Select All- Start Speaking- Stop Speaking+"));

    field.setText(QStringLiteral("secret"));
    field.SelectAll();
    // With all of "secret" selected, Cut, Copy, Delete and Start Speaking come on; Select All is
    // off here as it was on the empty field.
    EXPECT_EQ(enabledOf(field.BuildPopup().get()),
              QStringLiteral("Cut+ Copy+ Paste- Delete+ Select All- Start Speaking+ Stop Speaking+"));
    field.SetPassword(true);
    // Password mode turns off Cut, Copy and Start Speaking but leaves Delete on.
    EXPECT_EQ(enabledOf(field.BuildPopup().get()),
              QStringLiteral("Cut- Copy- Paste- Delete+ Select All- Start Speaking- Stop Speaking+"));
    // Copy chosen by name in password mode leaves the clipboard empty.
    field.CarryOutPopupItem(QStringLiteral("Copy"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    SpeechRecorder speech;
    field.CarryOutPopupItem(QStringLiteral("start speaking"));
    EXPECT_TRUE(spokenLog.isEmpty());

    field.SetPassword(false);
    // With password mode off, Cut moves the selected "secret" to the clipboard and empties the
    // field, and Paste puts it back.
    field.CarryOutPopupItem(QStringLiteral("Cut"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("secret"));
    EXPECT_EQ(field.Text(), QString());
    field.CarryOutPopupItem(QStringLiteral("Paste"));
    EXPECT_EQ(field.Text(), QStringLiteral("secret"));
}

TEST(TextFieldUndo, ReplaceThroughSelection)
{
    // all is the expected text after StyleReplaceAll on a fresh field; first is the expected text
    // after one StyleReplace with the caret at position 1.
    struct Case
    {
        const char *text, *find, *replacement, *all, *first;
    };
    // "aaa" with "a" to "aa" gives six a's, so inserted text is not searched again; "aA" gives
    // "bb", so matching ignores case, while the single replace changes the lower-case letter at
    // index 0 rather than the "A" at the caret.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa", "aaaa"},
        {"aA", "A", "b", "bb", "bA"},
        {"hello", "zz", "y", "hello", "hello"},
        {"abc", "", "x", "abc", "abc"},  // an empty search ends at once
    };
    // Each case uses a fresh field, and the text is set again before the single replace so the two
    // checks do not affect each other.
    for (const Case &c : cases) {
        TextFieldUndo field;
        field.setText(QString::fromLatin1(c.text));
        field.StyleReplaceAll(QString::fromLatin1(c.find), QString::fromLatin1(c.replacement));
        EXPECT_EQ(field.Text(), QString::fromLatin1(c.all)) << c.text << " " << c.find;
        field.setText(QString::fromLatin1(c.text));
        field.setCursorPosition(1);
        field.StyleReplace(QString::fromLatin1(c.find), QString::fromLatin1(c.replacement));
        EXPECT_EQ(field.Text(), QString::fromLatin1(c.first)) << c.text << " " << c.find;
    }
    // A read-only field ignores StyleReplaceAll and keeps "aaa".
    TextFieldUndo readOnly;
    readOnly.setText(QStringLiteral("aaa"));
    readOnly.SetReadOnly(true);
    readOnly.StyleReplaceAll(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(readOnly.Text(), QStringLiteral("aaa"));
}

// Moving focus to another widget is expected to emit LostFocus once, drop the selection to length
// zero with the caret left at its start (2), and clear HasFocus.
TEST(TextFieldUndo, LostFocusCollapsesTheSelection)
{
    QWidget window;
    auto *field = new TextFieldUndo(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    field->setText(QStringLiteral("hello world"));
    field->setSelection(2, 5);
    QSignalSpy lost(field, &TextFieldUndo::LostFocus);
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(field->SelLength(), 0);
    EXPECT_EQ(field->SelStart(), 2);
    EXPECT_FALSE(field->HasFocus);
}

// In multi-line mode a trailing newline is kept and Return is an ordinary key: KeyDown fires and
// Action does not.
TEST(TextAreaUndo, SingleLineRuleAndReturn)
{
    TextAreaUndo area;
    QSignalSpy action(&area, &TextAreaUndo::Action);
    QSignalSpy key(&area, &TextAreaUndo::KeyDown);
    area.setPlainText(QStringLiteral("line\n"));  // multi-line keeps it
    EXPECT_EQ(area.Text(), QStringLiteral("line\n"));
    EXPECT_EQ(action.count(), 0);
    QTest::keyClick(&area, Qt::Key_Return);
    EXPECT_EQ(action.count(), 0);
    EXPECT_EQ(key.count(), 1);

    // With MultiLine false, the trailing \r is stripped, the view scrolls back to 0, and Action
    // fires once.
    area.MultiLine = false;
    area.setPlainText(QStringLiteral("one\r"));
    EXPECT_EQ(area.Text(), QStringLiteral("one"));
    EXPECT_EQ(area.ScrollPosition(), 0);
    EXPECT_EQ(action.count(), 1);
    QStringList order;
    QObject::connect(&area, &TextAreaUndo::Action, [&] { order << QStringLiteral("Action"); });
    QObject::connect(&area, &TextAreaUndo::KeyDown, [&] { order << QStringLiteral("KeyDown"); });
    // Return then raises Action before KeyDown and inserts nothing, so the text stays "one".
    QTest::keyClick(&area, Qt::Key_Return);
    EXPECT_EQ(order, QStringList({QStringLiteral("Action"), QStringLiteral("KeyDown")}));
    EXPECT_EQ(area.Text(), QStringLiteral("one"));
}

// Text set while another widget has focus becomes the point undo stops at. One undo removes the
// typed "x" even though no snapshot ran, and a second undo has nothing left.
TEST(TextFieldUndo, TextFilledInBeforeEditingIsWhereUndoStops)
{
    QWidget window;
    auto *field = new TextFieldUndo(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    field->setText(QStringLiteral("ftp.example.org"));  // the window fills it in
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_TRUE(field->UndoAction());
    EXPECT_EQ(field->Text(), QStringLiteral("ftp.example.org"));
    EXPECT_FALSE(field->UndoAction());
}

TEST(TextAreaUndo, UndoRedoAndItsMenuItem)
{
    TextAreaUndo area;
    area.setPlainText(QStringLiteral("first"));
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    area.setFocus();
    // Resetting after setPlainText makes "first" the baseline, so Undo, item 0 of the popup,
    // starts disabled.
    area.ResetHistory();
    auto undoEnabled = [&] { return area.BuildPopup()->Item(0)->isEnabled(); };
    EXPECT_FALSE(undoEnabled());
    area.setPlainText(QStringLiteral("second"));
    snapshot(area);
    EXPECT_TRUE(undoEnabled());
    area.CarryOutPopupItem(QStringLiteral("Undo"));
    EXPECT_EQ(area.Text(), QStringLiteral("first"));
    EXPECT_TRUE(area.RedoAction());
    EXPECT_EQ(area.Text(), QStringLiteral("second"));
    // Redo leaves the caret at the end of "second", position 6.
    EXPECT_EQ(area.SelStart(), 6);
}

TEST(CharacterPicker, InsertsIntoTheFocusedFieldAndItsItemIsAlwaysEnabled)
{
    QWidget window;
    auto *field = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    field->setText(QStringLiteral("a"));

    CharacterPaletteMenuItem item;
    EXPECT_EQ(item.Text(), QStringLiteral("Special Characters..."));
    // Running the enable hook after disabling the item turns it back on.
    item.setEnabled(false);
    item.Event_EnableMenu();
    EXPECT_TRUE(item.isEnabled());
    // Choosing the item shows the shared picker, aimed at the widget that has focus.
    EXPECT_TRUE(item.Event_Action());
    CharacterPicker *picker = CharacterPicker::Shared();
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->Target(), field);

    // The first character button is found by the object name "char0"; clicking it adds the first
    // entry of Characters() after the existing "a".
    auto *button = picker->findChild<QToolButton *>(QStringLiteral("char0"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("a") + CharacterPicker::Characters().first());
    picker->close();
}

}  // namespace
