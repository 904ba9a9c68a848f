// Mouse, selection and keyboard input of MegaListbox, through real events.
#include "MegaListboxTestSupport.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolTip>

namespace {

// Records each list signal as a short text in the order it arrives. take returns the log and
// empties it, so each check sees only the events since the last one.
struct Recorder
{
    QStringList log;
    void attach(MegaListbox &list)
    {
        QObject::connect(&list, &MegaListbox::SelectionChanged, [this](int row) { log << QStringLiteral("sel %1").arg(row); });
        QObject::connect(&list, &MegaListbox::Change, [this] { log << QStringLiteral("change"); });
        QObject::connect(&list, &MegaListbox::CellClick, [this](int r, int c, int, int, bool *) {
            log << QStringLiteral("click %1,%2").arg(r).arg(c);
        });
        QObject::connect(&list, &MegaListbox::CellDoubleClick, [this](int r, int c, bool *) {
            log << QStringLiteral("dclick %1,%2").arg(r).arg(c);
        });
        QObject::connect(&list, &MegaListbox::DoubleClick, [this](int r) { log << QStringLiteral("double %1").arg(r); });
        QObject::connect(&list, &MegaListbox::KeyDown, [this](const QString &key, bool *) {
            // Logs the code of the key's first character, or 0 for an empty key.
            log << QStringLiteral("key %1").arg(key.isEmpty() ? 0 : key.at(0).unicode());
        });
        QObject::connect(&list, &MegaListbox::DeleteKey, [this](bool *) { log << QStringLiteral("delete"); });
        QObject::connect(&list, &MegaListbox::MouseUp, [this](int, int) { log << QStringLiteral("up"); });
        QObject::connect(&list, &MegaListbox::ListButtonAction, [this](cListButton *b, int row) {
            log << QStringLiteral("button %1 %2").arg(b->Tag.toString()).arg(row);
        });
    }
    QStringList take()
    {
        QStringList out = log;
        log.clear();
        return out;
    }
};

void fill(MegaListbox &list, const QStringList &names)
{
    for (const QString &n : names)
        list.AddRow(n);
}

}  // namespace

TEST(MegaListboxSelection, ClicksRaiseSelectionEventsWithVetoAndQuietModes)
{
    TestList list;
    list.SetColumnCount(2);
    fill(list, {"r0", "r1", "r2", "r3"});
    showList(list);
    Recorder rec;
    rec.attach(list);

    // One click raises CellClick, then SelectionChanged, then Change, in that order.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellCentre(list, 1, 0));
    EXPECT_EQ(rec.take(), QStringList({"click 1,0", "sel 1", "change"}));
    EXPECT_EQ(list.LastRow, 1);

    bool veto = true;
    // A LastSelectedRow handler that sets *result to true vetoes the change: no event fires and
    // LastRow keeps 1.
    QObject::connect(&list, &MegaListbox::LastSelectedRow, [&](int, bool *result) { *result = veto; });
    list.SetListIndex(2);
    EXPECT_EQ(rec.take(), QStringList());
    EXPECT_EQ(list.LastRow, 1);  // kept: the next change compares with row 1
    veto = false;

    // DontFireChange holds back only Change. SelectionChanged still fires and LastRow moves to 3.
    list.DontFireChange = true;
    list.SetListIndex(3);
    EXPECT_EQ(rec.take(), QStringList({"sel 3"}));
    EXPECT_EQ(list.LastRow, 3);
    list.DontFireChange = false;

    // NoChange holds back both events and leaves LastRow as it was.
    list.NoChange = true;
    list.SetListIndex(0);
    EXPECT_EQ(rec.take(), QStringList());
    EXPECT_EQ(list.LastRow, 3);
    list.NoChange = false;

    // The same first row with more rows selected is a selection change too.
    list.SetSelectionType(1);
    list.SetListIndex(0);
    rec.take();
    list.SetSelected(2, true);
    EXPECT_EQ(rec.take(), QStringList({"sel 0", "change"}));
}

TEST(MegaListboxSelection, CellDoubleClickDetectionFollowsTheTicks)
{
    TestList list;
    list.SetColumnCount(2);
    fill(list, {"r0", "r1"});
    showList(list);
    Recorder rec;
    rec.attach(list);
    QObject::connect(&list, &MegaListbox::Change, [] {});

    auto press = [&](int row, int column) {
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, cellCentre(list, row, column));
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, cellCentre(list, row, column));
        // Each press waits longer than Qt's double-click interval, so the list's own ticks decide
        // what counts as a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 20);  // Qt's own detection stays out of it
    };
    list.UseDoubleClick = true;
    press(0, 1);
    list.ticks += 20;
    press(0, 1);
    list.ticks += 5;
    press(0, 1);  // still within the interval of the first click
    list.ticks += 40;
    press(0, 1);
    list.ticks += 1;
    press(1, 1);
    QStringList clicks;
    for (const QString &e : rec.take())
        if (e.contains(u"click"))
            clicks << e;
    // Trace: the first press is a click. 20 ticks later is a double click, and 5 more ticks is
    // still within the interval of the first click. 40 ticks later is a click again, and a press
    // on another row is a click.
    EXPECT_EQ(clicks, QStringList({"click 0,1", "dclick 0,1", "dclick 0,1", "click 0,1", "click 1,1"}));

    // With UseDoubleClick off, two presses one tick apart are both plain clicks.
    list.UseDoubleClick = false;
    press(1, 1);
    list.ticks += 1;
    press(1, 1);
    clicks.clear();
    for (const QString &e : rec.take())
        if (e.contains(u"click"))
            clicks << e;
    EXPECT_EQ(clicks, QStringList({"click 1,1", "click 1,1"}));
}

TEST(MegaListboxSelection, DoubleClickUnfoldsAFolderUnlessPrevented)
{
    TestList list;
    list.SetHierarchical(true);
    list.tree["f/"] = {"child"};
    list.fillTop({"f/", "plain"});
    showList(list);
    Recorder rec;
    rec.attach(list);

    // A double click on a folder unfolds it and still raises DoubleClick.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cellCentre(list, 0, 0));
    EXPECT_TRUE(list.Expanded(0));
    EXPECT_EQ(list.ListCount(), 3);
    EXPECT_TRUE(rec.take().contains("double 0"));

    list.PreventExpandingOnDBClick = true;
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    // With PreventExpandingOnDBClick set, the double click leaves the folder as it was but still
    // reaches the holder.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cellCentre(list, 0, 0));
    EXPECT_TRUE(list.Expanded(0));
    EXPECT_TRUE(rec.take().contains("double 0"));

    // A click on the disclosure triangle folds without selecting.
    list.SetListIndex(-1);
    const QRect cell = list.CellRect(0, 0);
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    // Eight pixels in from the cell's left edge is on the disclosure triangle.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 8, cell.center().y()));
    EXPECT_FALSE(list.Expanded(0));
    EXPECT_EQ(list.ListIndex(), -1);
}

TEST(MegaListboxKeys, ArrowsFoldAndUnfoldAndDeleteReachesTheHolder)
{
    TestList list;
    list.SetHierarchical(true);
    list.tree["f/"] = {"child"};
    list.fillTop({"f/", "plain"});
    showList(list);
    list.setFocus();
    Recorder rec;
    rec.attach(list);
    list.SetListIndex(0);
    rec.take();

    QTest::keyClick(&list, Qt::Key_Right);
    EXPECT_TRUE(list.Expanded(0));
    QTest::keyClick(&list, Qt::Key_Left);
    EXPECT_FALSE(list.Expanded(0));
    // The arrow keys fold and unfold the folder without any KeyDown reaching the holder.
    EXPECT_EQ(rec.take(), QStringList());  // the holder does not see fold keys

    QTest::keyClick(&list, Qt::Key_Backspace);
    // Backspace raises DeleteKey first. Since the handler does not take it, the key then reaches
    // KeyDown as code 8.
    EXPECT_EQ(rec.take(), QStringList({"delete", "key 8"}));
    // A DeleteKey handler that sets *result to true stops the key from reaching KeyDown.
    QObject::connect(&list, &MegaListbox::DeleteKey, [](bool *result) { *result = true; });
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(rec.take(), QStringList({"delete"}));

    TestList flat;
    fill(flat, {"a", "b"});
    showList(flat);
    flat.setFocus();
    flat.SetListIndex(0);
    Recorder flatRec;
    flatRec.attach(flat);
    QTest::keyClick(&flat, Qt::Key_Left);
    // In a list without folders, Left goes to the holder as KeyDown with code 28.
    EXPECT_EQ(flatRec.take(), QStringList({"key 28"}));
}

TEST(MegaListboxKeys, SelectAllSelectsEveryRowWithOneChange)
{
    TestList list;
    list.SetSelectionType(1);
    for (int i = 0; i < 1000; ++i)
        list.AddRow(QString::number(i));
    showList(list);
    list.setFocus();
    list.SetListIndex(5);
    Recorder rec;
    rec.attach(list);
    int vetoCalls = 0;
    QObject::connect(&list, &MegaListbox::LastSelectedRow, [&](int, bool *) { ++vetoCalls; });

    QAction item;
    // The Select All action is enabled for this multi-select list. It is disabled for the one-row
    // list below, which keeps the default selection type.
    list.UpdateSelectAllItem(&item);
    EXPECT_TRUE(item.isEnabled());
    // Ctrl+A selects all 1000 rows with one Change and no SelectionChanged. No veto handler is
    // asked, and LastRow stays at 5.
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.SelCount(), 1000);
    EXPECT_EQ(rec.take(), QStringList({"change"}));
    EXPECT_EQ(vetoCalls, 0);
    EXPECT_EQ(list.LastRow, 5);

    TestList single;
    single.AddRow("x");
    single.UpdateSelectAllItem(&item);
    EXPECT_FALSE(item.isEnabled());
}

TEST(MegaListboxKeys, TypeSelectFindsTheFirstRowSortingAtOrAfterTheTypedText)
{
    TestList list;
    list.SetColumnCount(2);
    list.EnableTypeSelection = true;
    list.TypeSelectColumn = 1;
    list.AddRow("0", "Apple");
    list.AddRow("1", "abacus");
    list.AddRow("2", "Banana");
    list.AddRow("3", "Dog");
    showList(list);
    list.setFocus();
    Recorder rec;
    rec.attach(list);

    QTest::keyClick(&list, Qt::Key_A);
    list.ticks += 10;
    QTest::keyClick(&list, Qt::Key_B);
    // "a" and "b" 10 ticks apart form "ab". The row sorting first at or after it is "abacus",
    // ahead of "Apple".
    EXPECT_EQ(list.ListIndex(), 1);  // abacus
    list.ticks += 30;
    QTest::keyClick(&list, Qt::Key_B);
    // After 30 ticks a new burst starts, so "b" alone selects Banana.
    EXPECT_EQ(list.ListIndex(), 2);  // Banana
    list.ticks += 40;
    QTest::keyClick(&list, Qt::Key_C);
    // No row starts with "c", so the next row in sort order, Dog, is selected.
    EXPECT_EQ(list.ListIndex(), 3);  // Dog
    list.ticks += 40;
    QTest::keyClick(&list, Qt::Key_Z);
    list.ticks += 1;
    QTest::keyClick(&list, Qt::Key_Z);
    // Nothing sorts at or after "zz", so the selection stays where it was.
    EXPECT_EQ(list.ListIndex(), 3);
    QStringList keys;
    for (const QString &e : rec.take())
        if (e.startsWith(u"key"))
            keys << e;
    // Each of the six keys reached the holder's KeyDown before being used for type selection.
    EXPECT_EQ(keys.size(), 6);  // the holder saw each key first

    // A chord does not type-select; it restarts the burst.
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.ListIndex(), 3);
    list.ticks += 30;
    QTest::keyClick(&list, Qt::Key_B);
    // After the chord and 30 ticks, "b" starts a new search and selects Banana again.
    EXPECT_EQ(list.ListIndex(), 2);
}

TEST(MegaListboxKeys, TabWalksTheEditableCells)
{
    TestList list;
    list.SetColumnCount(3);
    list.EnableTabColumns = true;
    list.SetColumnType(0, MegaListbox::TypeEditable);
    list.AddRow("a0", "a1", "a2");
    list.AddRow("b0", "b1", "b2");
    list.AddRow("c0", "c1", "c2");
    showList(list, 400, 200);
    list.setFocus();
    QList<QPair<int, int>> actions;
    QObject::connect(&list, &MegaListbox::CellAction, [&](int r, int c) { actions << qMakePair(r, c); });

    // Tab opens an editor on the next editable cell, with its text selected.
    QTest::keyClick(&list, Qt::Key_Tab);
    QLineEdit *editor = list.ActiveCell();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "b0");  // row 0, column 0 is passed over
    EXPECT_EQ(editor->selectedText(), "b0");

    editor->setText("B0");
    // Tab in the editor writes "B0" into the cell, raises CellAction once for that cell, and moves
    // on to c0.
    QTest::keyClick(editor, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(list.Cell(1, 0), "B0");
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0), qMakePair(1, 0));
    editor = list.ActiveCell();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "c0");

    QTest::keyClick(editor, Qt::Key_Tab);  // the last stop: the walk ends
    QApplication::processEvents();
    EXPECT_EQ(list.ActiveCell(), nullptr);
    // Ending the walk also clears the selection.
    EXPECT_EQ(list.ListIndex(), -1);

    list.setFocus();
    // Shift+Tab starts at the last editable cell.
    QTest::keyClick(&list, Qt::Key_Backtab, Qt::ShiftModifier);
    editor = list.ActiveCell();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "c0");

    // The holder's CellKeyDown sees editor keys first.
    bool take = true;
    // When the holder's CellKeyDown sets *result to true, it takes the Tab, and the editor stays
    // open.
    QObject::connect(&list, &MegaListbox::CellKeyDown, [&](int, int, const QString &, bool *result) { *result = take; });
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(list.ActiveCell(), editor);
}

TEST(MegaListboxButtons, PressAndReleaseOnARowButtonRaiseTheAction)
{
    TestList list;
    list.SetColumnCount(2);
    list.SetColumnWidths("200,80");
    list.SetDefaultRowHeight(30);
    fill(list, {"r0", "r1", "r2"});
    auto first = std::make_shared<cListButton>();
    first->Caption = "Preview";
    first->Tag = "p";
    auto second = std::make_shared<cListButton>();
    second->Tag = "e";
    list.AddButton(first);
    list.AddButton(second);
    // For row 1 the handler answers "*NoButton*", which leaves that row with one button place (see
    // below).
    QObject::connect(&list, &MegaListbox::GetButtonCaption, [](int row, QString *caption) {
        *caption = row == 1 ? QStringLiteral("*NoButton*") : QStringLiteral("Errors");
    });
    showList(list, 320, 200);
    Recorder rec;
    rec.attach(list);

    // Hit-testing uses the painted geometry: the second button sits left of the first.
    const QRect cell = list.CellRect(0, 0);
    auto places = list.ButtonPlaces(0, cell.width());
    ASSERT_EQ(places.size(), 2u);
    // The first button ends 6 pixels inside the cell's right edge, and the second is placed to its
    // left.
    EXPECT_EQ(places[0].rect.right(), cell.width() - 6);
    EXPECT_LT(places[1].rect.right(), places[0].rect.left());
    const QPoint onFirst = cell.topLeft() + places[0].rect.center();
    const QPoint onSecond = cell.topLeft() + places[1].rect.center();
    EXPECT_EQ(list.InButton(onFirst.x(), onFirst.y()), first.get());
    EXPECT_EQ(list.InButton(onSecond.x(), onSecond.y()), second.get());
    // Points outside both button rectangles hit nothing.
    EXPECT_EQ(list.InButton(cell.left() + 5, onFirst.y()), nullptr);

    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, onFirst);
    // A release 2 pixels from the press still triggers the button. The action comes before
    // MouseUp, and the row is not selected.
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, onFirst + QPoint(2, 0));
    EXPECT_EQ(rec.take(), QStringList({"button p 0", "up"}));
    EXPECT_EQ(list.ListIndex(), -1);  // a button press does not select

    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, onFirst);
    // A release 6 pixels away triggers no action, only MouseUp.
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, onFirst + QPoint(6, 0));
    EXPECT_EQ(rec.take(), QStringList({"up"}));

    // Row 1 has no second button: the first one is alone at the right end.
    const QRect cell1 = list.CellRect(1, 0);
    places = list.ButtonPlaces(1, cell1.width());
    ASSERT_EQ(places.size(), 1u);
    const QPoint whereSecondWas = cell1.topLeft() + QPoint(onSecond.x() - cell.left(), onSecond.y() - cell.top());
    EXPECT_EQ(list.InButton(whereSecondWas.x(), whereSecondWas.y()), nullptr);
    // getButtonWidthForRow(0) matches the width of the leftmost place.
    EXPECT_EQ(list.getButtonWidthForRow(0), list.ButtonPlaces(0, 200)[1].rect.width());
}

TEST(MegaListboxOptions, OptionCellsAskTheChooser)
{
    struct FixedChooser : MegaListPopup
    {
        int answer = 2;
        int asked = 0;
        // Returns the fixed answer as the chosen index without showing anything, and counts how
        // often it is asked.
        int Choose(const MegaListOptions &, const QPoint &, QWidget *) override
        {
            ++asked;
            return answer;
        }
    };
    TestList list;
    list.setObjectName("LSTKinds");
    list.SetColumnCount(2);
    list.SetColumnWidths("100,100");
    fill(list, {"r0", "r1"});
    list.ColumnOptions(1, std::make_shared<MegaListOptions>(QStringList{"one", "two", "three"}));
    // A column without options, or one that does not exist, gives nullptr.
    EXPECT_EQ(list.ColumnOptions(0), nullptr);
    EXPECT_EQ(list.ColumnOptions(9), nullptr);
    showList(list, 220, 200);
    QList<QVariantList> changes;
    QObject::connect(&list, &MegaListbox::CellOptionChange, [&](int r, int c, const QString &t, int i) {
        changes << QVariantList{r, c, t, i};
    });

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellCentre(list, 0, 1));
    // Without ActivePopupMenu the click only leaves a message that starts with the list's object
    // name.
    ASSERT_EQ(list.messages.size(), 1);
    EXPECT_TRUE(list.messages.at(0).startsWith("No popupmenu was set for LSTKinds|"));

    auto chooser = std::make_shared<FixedChooser>();
    list.ActivePopupMenu = chooser;
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellCentre(list, 1, 1));
    // Answer 2 picks "three": the cell takes that text and CellOptionChange reports row, column,
    // text and index.
    EXPECT_EQ(list.Cell(1, 1), "three");
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0), (QVariantList{1, 1, "three", 2}));

    chooser->answer = -1;
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellCentre(list, 0, 1));
    // An answer of -1 changes nothing, so the cell keeps its empty text and no event fires.
    EXPECT_EQ(list.Cell(0, 1), "");
    EXPECT_EQ(changes.size(), 1);

    // An editable cell opens the menu only in its rightmost 20 pixels.
    list.SetColumnType(1, MegaListbox::TypeEditable);
    chooser->answer = 0;
    const int asked = chooser->asked;
    const QRect cell = list.CellRect(0, 1);
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    // In this 100-pixel cell, a click at left + 80 does not ask the chooser, while left + 81 does.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 80, cell.center().y()));
    EXPECT_EQ(chooser->asked, asked);
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 81, cell.center().y()));
    EXPECT_EQ(chooser->asked, asked + 1);
}

TEST(MegaListboxSelection, HeadingClicksSortUnlessDisabled)
{
    TestList list;
    fill(list, {"b", "C", "a"});
    list.SetHasHeading(true);
    showList(list);
    QList<int> sortEvents;
    QObject::connect(&list, &MegaListbox::SortColumn, [&](int c, bool *) { sortEvents << c; });
    QHeaderView *header = list.header();
    const QPoint at(header->sectionViewportPosition(0) + 10, header->height() / 2);

    // The first click sorts column 0 ascending, ignoring case; the second sorts it descending.
    // SortColumn fires each time.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(list.GetColumnAsArray(0), QStringList({"a", "b", "C"}));
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(list.GetColumnAsArray(0), QStringList({"C", "b", "a"}));
    EXPECT_EQ(sortEvents, QList<int>({0, 0}));

    // With disableHeaders set, a heading click neither sorts nor raises SortColumn.
    list.disableHeaders = true;
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(list.GetColumnAsArray(0), QStringList({"C", "b", "a"}));
    EXPECT_EQ(sortEvents.size(), 2);
}

TEST(MegaListboxPointer, HoverEventsAndHelpTagsFollowThePointer)
{
    TestList list;
    list.SetColumnCount(2);
    list.SetColumnWidths("60,100");
    // The long text cannot fit in the 60-pixel column, so the help tag shows it in full.
    list.AddRow("a rather long text that cannot fit", "short");
    list.AddRow("b", "c");
    list.ShowHelpTag = true;
    showList(list, 220, 150);
    QStringList log;
    QObject::connect(&list, &MegaListbox::CellMouseEnter, [&](int r, int c) { log << QStringLiteral("enter %1,%2").arg(r).arg(c); });
    QObject::connect(&list, &MegaListbox::CellMouseExit, [&](int r, int c) { log << QStringLiteral("exit %1,%2").arg(r).arg(c); });
    QObject::connect(&list, &MegaListbox::CellMouseOut, [&] { log << QStringLiteral("out"); });
    int moves = 0;
    QObject::connect(&list, &MegaListbox::MouseMove, [&](int, int) { ++moves; });

    QTest::mouseMove(list.viewport(), cellCentre(list, 0, 0));
    QTest::mouseMove(list.viewport(), cellCentre(list, 0, 0) + QPoint(2, 0));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "a rather long text that cannot fit");
    QTest::mouseMove(list.viewport(), cellCentre(list, 1, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list.viewport(), &leave);
    // Each cell the pointer enters gets a matching exit before the next enter, and leaving the
    // viewport adds "out".
    EXPECT_EQ(log, QStringList({"enter 0,0", "exit 0,0", "enter 1,1", "exit 1,1", "out"}));
    EXPECT_GE(moves, 3);
    // Over the short text "c" near the cell's left edge the pointer is over text; near the right
    // edge it is past the text.
    EXPECT_TRUE(list.CursorOverText(list.CellRect(1, 1).left() + 5, list.CellRect(1, 1).center().y()));
    EXPECT_FALSE(list.CursorOverText(list.CellRect(1, 1).right() - 2, list.CellRect(1, 1).center().y()));
}

TEST(MegaListboxPointer, DragFeedbackHighlightsRowsAndReportsEachDroppedItem)
{
    TestList list;
    list.EnableDragFeedback = true;
    list.SetDefaultRowHeight(20);
    fill(list, {"r0", "r1", "r2"});
    showList(list, 200, 200);
    QList<int> over;
    QList<QPair<int, QUrl>> dropped;
    QObject::connect(&list, &MegaListbox::DraggingOverRow, [&](int row) { over << row; });
    QObject::connect(&list, &MegaListbox::DroppedOnRow, [&](int row, const QMimeData *, const QUrl &url) {
        dropped << qMakePair(row, url);
    });
    QObject::connect(&list, &MegaListbox::PreventHighlightOnDragOver, [](int row, const QMimeData *, bool *result) {
        *result = row == 1;
    });
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/a"), QUrl::fromLocalFile("/b"), QUrl::fromLocalFile("/c")});

    auto move = [&](int y) {
        QDragMoveEvent event(QPoint(30, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &event);
        return event.isAccepted();
    };
    QDragEnterEvent enter(QPoint(30, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());

    // With rows 20 pixels high, y 50 is row 2, y 30 is row 1, y 70 is below the last row and y 10
    // is row 0.
    EXPECT_TRUE(move(50));
    EXPECT_EQ(list.dragOverRow, 2);
    EXPECT_EQ(list.droppedOnRow, 2);
    // The handler prevents the highlight on row 1. The move is refused and the highlight and drop
    // row are both cleared.
    EXPECT_FALSE(move(30));  // prevented: no highlight and no drop here
    EXPECT_EQ(list.dragOverRow, -1);
    EXPECT_EQ(list.droppedOnRow, -1);
    EXPECT_TRUE(move(70));   // below the last row
    EXPECT_EQ(list.dragOverRow, -1);
    EXPECT_TRUE(move(10));
    // DraggingOverRow fires only when the highlighted row changes: rows 1 and "below the rows"
    // both give -1, which is reported once.
    EXPECT_EQ(over, QList<int>({2, -1, 0}));

    QDropEvent drop(QPointF(30, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
    // DroppedOnRow fires once for each of the three URLs, in order and on row 0. Afterwards the
    // drag state is cleared.
    ASSERT_EQ(dropped.size(), 3);
    EXPECT_EQ(dropped.at(0).first, 0);
    EXPECT_EQ(dropped.at(2).second, QUrl::fromLocalFile("/c"));
    EXPECT_EQ(list.dragOverRow, -1);
    EXPECT_EQ(list.droppedOnRow, -1);
}

TEST(MegaListboxPointer, DraggingInTheBottomBandScrollsByTheDepthInside)
{
    TestList list;
    list.EnableDragFeedback = true;
    list.SetDefaultRowHeight(18);
    for (int i = 0; i < 200; ++i)
        list.AddRow(QString::number(i));
    showList(list, 200, 200);
    QMimeData data;
    data.setText("x");
    const int bottom = list.viewport()->height();
    QDragEnterEvent enter(QPoint(30, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    QDragMoveEvent event(QPoint(30, bottom - 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &event);
    // One drag move 5 pixels above the bottom edge scrolls the list to position 13.
    EXPECT_EQ(list.ScrollPosition(), 13);

    // One notch down on the wheel, an angle delta of -120, reaches MouseWheel as a dy of 1.
    QWheelEvent wheel(QPointF(30, 30), list.viewport()->mapToGlobal(QPointF(30, 30)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QList<int> deltas;
    QObject::connect(&list, &MegaListbox::MouseWheel, [&](int, int, int, int dy, bool *result) {
        deltas << dy;
        *result = true;
    });
    QApplication::sendEvent(list.viewport(), &wheel);
    EXPECT_EQ(deltas, QList<int>({1}));
    // The handler set *result to true, so the list does not scroll.
    EXPECT_EQ(list.ScrollPosition(), 13);  // taken by the holder: no scrolling
}
