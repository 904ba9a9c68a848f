// The heads-up list: its dark rows read back from grab() (also at scale
// factor 2 in a child process), the window's say over the paint events, and
// Backspace removing the single selected row.
#include "support/TestEnv.h"
#include "HeadsUpTestSupport.h"

#include "controls/FWListbox.h"
#include "controls/mGraphics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

using namespace headsup;

namespace {

// The row height in logical pixels; row n starts n * kRow below the viewport origin, and every
// pixel position below is computed from it.
constexpr int kRow = 22;

// Builds the list used by the paint tests: two columns sized "*,100", no heading, gradient rows
// and no frame. It then shows the list and waits until it is exposed, so that grab() reads painted
// pixels.
void makeList(FWListbox &list, int rows)
{
    list.SetColumnCount(2);
    list.SetColumnWidths(QStringLiteral("*,100"));
    list.SetHasHeading(false);
    list.SetDefaultRowHeight(kRow);
    list.UseGradient = true;
    list.setFrameShape(QFrame::NoFrame);
    for (int i = 0; i < rows; ++i)
        list.AddRow(QStringLiteral("row %1").arg(i), QStringLiteral("Line %1").arg(i));
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
}

QPoint viewportOrigin(const FWListbox &list)
{
    // CellRect and the row positions are relative to the viewport, so the tests add this offset to
    // reach the list's own pixel coordinates.
    return list.viewport()->mapTo(&list, QPoint(0, 0));
}

// Whether some device pixel in the logical rectangle is within tolerance of colour.
bool hasColour(const Grab &g, QRect logical, QRgb colour, int tolerance = 0)
{
    // The loop bounds are inclusive. For example, at a ratio of 2 the rectangle (1, y, 60, h) has
    // right() = 60, so x runs from 2 to 120. Alpha is forced to opaque on both colours, so only
    // RGB is compared.
    for (int y = int(logical.top() * g.dpr); y <= int(logical.bottom() * g.dpr); ++y)
        for (int x = int(logical.left() * g.dpr); x <= int(logical.right() * g.dpr); ++x)
            if (near(g.image.pixel(x, y) | 0xFF000000u, colour | 0xFF000000u, tolerance))
                return true;
    // A rectangle with zero width or height never enters the loops and so never matches.
    return false;
}

}  // namespace

TEST(HeadsUpListPaint, DarkRowsBlueSelectionAndShadowedWhiteText)
{
    FWListbox list;
    makeList(list, 3);
    expectDisplayFactor(list);
    // Row 1 is selected so that the row between two unselected rows shows the selection look.
    list.SetListIndex(1);
    QApplication::processEvents();
    const Grab g = grab(list);
    const QPoint o = viewportOrigin(list);
    const int x = o.x() + 250;  // beyond the text

    // Unselected rows: the dark fill with a grey line along the bottom.
    EXPECT_EQ(g.rgb(x, o.y() + 10), 0x2B2B2Bu);
    // The grey line is the last pixel row of row 0, at offset kRow - 1 = 21.
    EXPECT_EQ(g.rgb(x, o.y() + kRow - 1), 0x535353u);
    // The selected row: blue lines at top and bottom, the gradient between.
    const int top = o.y() + kRow;
    EXPECT_EQ(g.rgb(x, top), 0x1C6DBAu);
    EXPECT_EQ(g.rgb(x, top + kRow - 1), 0x1C6DBAu);
    for (int i : {1, 10, 20})
        EXPECT_EQ(g.rgb(x, top + i), mGraphics::blend(QColor(0x1A527F), QColor(0x194673), i, kRow).rgb() & 0xFFFFFF)
            << "line " << i;
    // Rows below the last one look unselected.
    EXPECT_EQ(g.rgb(x, o.y() + 4 * kRow + 10), 0x2B2B2Bu);
    EXPECT_EQ(g.rgb(x, o.y() + 4 * kRow + kRow - 1), 0x535353u);

    // The text: white with black shadow on a row, none below the last row.
    const QRect firstText(o.x() + 1, o.y() + 2, 60, kRow - 4);
    EXPECT_TRUE(hasColour(g, firstText, 0xFFFFFF));
    // The shadow shows below the strokes, darker than the row.
    EXPECT_TRUE(hasColour(g, firstText, 0x000000, 0x12));
    // Row 3 lies past the three rows, so it has no text at all.
    EXPECT_FALSE(hasColour(g, QRect(o.x() + 1, o.y() + 3 * kRow + 2, 60, kRow - 4), 0xFFFFFF));
}

TEST(HeadsUpListPaint, TheWindowMayPaintOverACellAndDrawItsText)
{
    FWListbox list;
    // Paints cell (0, 1) solid green and sets result to take over that cell's background.
    QObject::connect(&list, &MegaListbox::CellBackgroundPaint,
                     [](QPainter *g, int row, int column, QSize cell, bool *result) {
                         if (row == 0 && column == 1) {
                             g->fillRect(QRect(QPoint(0, 0), cell), QColor(0x00FF00));
                             *result = true;
                         }
                     });
    // Takes over the text of cell (1, 0) without drawing anything, so no white appears there,
    // while row 0 keeps its text.
    QObject::connect(&list, &MegaListbox::CellTextPaint,
                     [](QPainter *, int row, int column, int, int, QSize, bool *result) {
                         if (row == 1 && column == 0)
                             *result = true;  // drawn by the window: nothing here
                     });
    makeList(list, 2);
    const Grab g = grab(list);
    const QPoint o = viewportOrigin(list);
    // CellRect is in viewport coordinates, so the origin is added before the grab is read.
    const QRect c01 = list.CellRect(0, 1);
    EXPECT_EQ(g.rgb(o.x() + c01.center().x(), o.y() + c01.center().y()), 0x00FF00u);
    EXPECT_FALSE(hasColour(g, QRect(o.x() + 1, o.y() + kRow + 2, 60, kRow - 4), 0xFFFFFF));
    EXPECT_TRUE(hasColour(g, QRect(o.x() + 1, o.y() + 2, 60, kRow - 4), 0xFFFFFF));
}

TEST(HeadsUpList, BackspaceRemovesTheSingleSelectedRow)
{
    struct Case
    {
        const char *what;
        QList<int> selected;
        bool multiple;
        QStringList left;
        int selectedAfter;
    };
    // selectedAfter is ListIndex after the key. Removing middle row 1 leaves index 1 on "c",
    // removing the last row moves the index to the new last row 1, and with two rows selected
    // nothing is removed and the index stays 0.
    const Case cases[] = {
        {"nothing selected", {}, false, {"a", "b", "c"}, -1},
        {"a middle row", {1}, false, {"a", "c"}, 1},
        {"the last row", {2}, false, {"a", "b"}, 1},
        {"two rows", {0, 1}, true, {"a", "b", "c"}, 0},
    };
    for (const Case &c : cases) {
        FWListbox list;
        // Selection type 1 is used for the multiple-selection case and 0 for the others.
        list.SetSelectionType(c.multiple ? 1 : 0);
        for (const char *name : {"a", "b", "c"})
            list.AddRow(QString::fromLatin1(name));
        list.resize(200, 120);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        for (int row : c.selected)
            list.SetSelected(row, true);
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_Backspace);
        QStringList left;
        for (int r = 0; r < list.ListCount(); ++r)
            left << list.Cell(r, 0);
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(list.ListIndex(), c.selectedAfter) << c.what;
    }
}

TEST(HeadsUpList, ADeleteKeyHandlerThatTakesTheKeyKeepsTheRow)
{
    FWListbox list;
    // The handler sets result to true, which takes the key, so the list must not remove the row.
    QObject::connect(&list, &MegaListbox::DeleteKey, [](bool *result) { *result = true; });
    list.AddRow(QStringLiteral("kept"));
    list.resize(200, 100);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.SetListIndex(0);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_EQ(list.ListCount(), 1);
}

TEST(HeadsUpList, AnEditedCellHasTheDarkColoursAndItsTextSelected)
{
    FWListbox list;
    // The column must be editable for EditCell to open an editor in it.
    list.SetColumnType(0, MegaListbox::TypeEditable);
    list.AddRow(QStringLiteral("edit me"));
    list.resize(200, 100);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.EditCell(0, 0);
    // The line edit that is editing the cell; the checks below need it to be non-null.
    QLineEdit *editor = list.ActiveCell();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("edit me"));
    // The editor gets the dark field colours, with its whole text selected so that typing replaces
    // it.
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(0x2B2B2B));
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(0xEFEFEF));
}
