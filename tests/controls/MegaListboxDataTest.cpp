// Rows, the tree, batches, exports and column operations of MegaListbox.
#include "MegaListboxTestSupport.h"

#include "controls/mGraphics.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

namespace {

// Returns the texts of column 0 in row order, which is what the tree and row tests compare
// against.
QStringList column0(const MegaListbox &list)
{
    return list.GetColumnAsArray(0);
}

// Sets up nested folders a/ > b/ > c/ and a separate d/, with "top" as a plain row between them.
// fillTop lists only the top level, so child rows appear only when a folder unfolds.
void makeTree(TestList &list)
{
    list.SetHierarchical(true);
    list.tree[QStringLiteral("a/")] = {QStringLiteral("a1"), QStringLiteral("b/"), QStringLiteral("a2")};
    list.tree[QStringLiteral("b/")] = {QStringLiteral("b1"), QStringLiteral("c/")};
    list.tree[QStringLiteral("c/")] = {QStringLiteral("c1")};
    list.tree[QStringLiteral("d/")] = {QStringLiteral("d1")};
    list.fillTop({QStringLiteral("a/"), QStringLiteral("top"), QStringLiteral("d/")});
}

}  // namespace

TEST(MegaListboxTree, ExpandAllListsEveryLevelInOrderWithOneReset)
{
    TestList list;
    makeTree(list);
    showList(list);
    QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(list.model(), &QAbstractItemModel::rowsInserted);

    list.ExpandAllRows();

    // The result is depth first: each folder's children come right after it, ahead of the folder's
    // next sibling.
    EXPECT_EQ(column0(list), QStringList({"a/", "a1", "b/", "b1", "c/", "c1", "a2", "top", "d/", "d1"}));
    const std::vector<int> depths{0, 1, 1, 2, 2, 3, 1, 0, 0, 1};
    for (int r = 0; r < list.ListCount(); ++r)
        EXPECT_EQ(list.RowDepth(r), depths[size_t(r)]) << r;
    // The whole expansion reaches the view as one model reset and no row insertions.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(list.model()->rowCount(), 10);
}

TEST(MegaListboxTree, FoldingDropsDescendantsAndUnfoldingListsThemAgain)
{
    TestList list;
    makeTree(list);
    list.ExpandAllRows();
    // The tag goes on a1, a child row, to see what happens to it after a refold.
    list.SetCellTag(1, 2, 42);  // a result in a child row

    // Folding a/ removes all six rows under it, including the rows of the nested b/ and c/.
    list.SetExpanded(0, false);
    EXPECT_EQ(column0(list), QStringList({"a/", "top", "d/", "d1"}));
    EXPECT_FALSE(list.Expanded(0));

    QSignalSpy inserts(list.model(), &QAbstractItemModel::rowsInserted);
    list.SetExpanded(0, true);
    // Unfolding lists only the direct children again. b/ comes back folded, so its earlier open
    // state is not kept.
    EXPECT_EQ(column0(list), QStringList({"a/", "a1", "b/", "a2", "top", "d/", "d1"}));
    // The child rows are rebuilt, so the tag set earlier on a1 is gone.
    EXPECT_FALSE(list.CellTag(1, 2).isValid());
    ASSERT_EQ(inserts.count(), 1);  // the three children in one insertion
    // The rowsInserted arguments are parent, first row and last row: rows 1 to 3 hold a1, b/ and
    // a2.
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserts.at(0).at(2).toInt(), 3);

    // Plain rows and rows already unfolded do not change.
    const int calls = list.expandCalls;
    list.SetExpanded(1, true);
    list.SetExpanded(0, true);
    EXPECT_EQ(list.expandCalls, calls);
}

TEST(MegaListboxTree, AFolderUnfoldedWhileItsParentUnfoldsNestsItsRows)
{
    struct Eager : TestList
    {
        void Event_ExpandRow(int row) override
        {
            TestList::Event_ExpandRow(row);
            // Unfold each child folder at once, from inside the parent's unfolding.
            for (int r = row + 1; r < ListCount() && RowDepth(r) > RowDepth(row); ++r)
                if (RowIsFolder(r) && !Expanded(r))
                    SetExpanded(r, true);
            // A row added by the handler lands right after the rows of the folder being unfolded,
            // one level deeper than that folder.
            AddRow(QStringLiteral("last of ") + Cell(row, 0));
        }
    } list;
    makeTree(list);
    showList(list);
    list.SetExpanded(0, true);
    // Trace: c/ opens inside b/, which opens inside a/. Each "last of" row follows its own
    // folder's block, so the nested unfolds finish innermost first.
    EXPECT_EQ(column0(list), QStringList({"a/", "a1", "b/", "b1", "c/", "c1", "last of c/", "last of b/", "a2",
                                          "last of a/", "top", "d/"}));
    EXPECT_EQ(list.RowDepth(9), 1);
    // The model's row count still matches the list after the nested insertions.
    EXPECT_EQ(list.model()->rowCount(), list.ListCount());

    // A handler that empties the list while a folder unfolds loses nothing it adds.
    struct Clearing : TestList
    {
        void Event_ExpandRow(int) override
        {
            DeleteAllRows();
            AddRow(QStringLiteral("fresh"));
        }
    } clearing;
    clearing.SetHierarchical(true);
    clearing.fillTop({"x/", "y"});
    clearing.SetExpanded(0, true);
    // The handler cleared the list and added one row; that row survives and no children of x/ are
    // inserted after it.
    EXPECT_EQ(column0(clearing), QStringList({"fresh"}));
}

TEST(MegaListboxTree, SelectionAndRowsSurviveABatch)
{
    TestList list;
    makeTree(list);
    // SelectionType 1 allows several rows to be selected.
    list.SetSelectionType(1);
    list.SetColumnCount(2);
    list.SetColumnWidths("120,60");
    showList(list);
    // Before the expansion, row 1 is "top" and row 2 is "d/".
    list.SetSelected(1, true);  // "top"
    list.SetSelected(2, true);  // "d/"
    QSignalSpy changes(&list, &MegaListbox::Change);

    list.ExpandAllRows();

    // After the expansion the two rows sit further down, but they stay selected and are found
    // again by text.
    EXPECT_EQ(list.SelCount(), 2);
    EXPECT_TRUE(list.Selected(list.IndexOf("top", 0, 0)));
    EXPECT_TRUE(list.Selected(list.IndexOf("d/", 0, 0)));
    EXPECT_EQ(changes.count(), 0);  // the same rows stay selected: no selection event
    // The column widths set before the expansion survive the model reset.
    EXPECT_EQ(list.ColumnWidthActual(0), 120);
    EXPECT_EQ(list.ColumnWidthActual(1), 60);

    // Removing a selected row inside a batch is a selection change.
    {
        // UpdateBatch holds back updates until it is destroyed at the closing brace, and the
        // changes are reported then.
        MegaListbox::UpdateBatch batch(list);
        list.RemoveRow(list.IndexOf("top", 0, 0));
    }
    EXPECT_EQ(list.SelCount(), 1);
    // Removing the selected row inside the batch gives exactly one Change once the batch ends.
    EXPECT_EQ(changes.count(), 1);
}

TEST(MegaListboxTree, TheScrollPlaceSurvivesABatch)
{
    MegaListbox list;
    for (int i = 0; i < 100; ++i)
        list.AddRow(QString::number(i));
    showList(list, 200, 150);
    // Row 40 is scrolled to the top before the batch.
    list.SetScrollPosition(40);
    ASSERT_EQ(list.ScrollPosition(), 40);
    {
        MegaListbox::UpdateBatch batch(list);
        for (int i = 0; i < 100; ++i)
            list.AddRow(QStringLiteral("more"));
    }
    EXPECT_EQ(list.ScrollPosition(), 40);
    // RowFromXY just inside the viewport's top finds row 40, so the top row did not move while
    // rows were appended.
    EXPECT_EQ(list.RowFromXY(5, 2), 40);
}

TEST(MegaListboxRows, ARowUpdateTellsTheViewAboutThatRowOnly)
{
    MegaListbox list;
    list.SetColumnCount(4);
    for (int i = 0; i < 50; ++i)
        list.AddRow(QString::number(i), "x", "y", "z");
    showList(list);
    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    list.SetCellTag(7, 2, qint64(1234));
    list.SetCell(7, 3, "12%");
    // Each of the two updates raises one dataChanged whose first and last indices are both on row
    // 7, not a wider range.
    ASSERT_EQ(changed.count(), 2);
    for (const auto &args : changed) {
        EXPECT_EQ(args.at(0).toModelIndex().row(), 7);
        EXPECT_EQ(args.at(1).toModelIndex().row(), 7);
    }
    // The tag keeps its qint64 value.
    EXPECT_EQ(list.CellTag(7, 2).toLongLong(), 1234);
}

TEST(MegaListboxRows, RemovalKeepsASingleSelectionInPlace)
{
    MegaListbox list;
    for (const char *t : {"r0", "r1", "r2", "r3", "r4"})
        list.AddRow(QString::fromLatin1(t));

    list.SetListIndex(4);
    list.RemoveSingleRow(4);  // the last row: the new last row is selected
    EXPECT_EQ(list.ListIndex(), 3);

    list.SetListIndex(1);
    list.RemoveSingleRow(1);  // the row that takes its place is selected
    EXPECT_EQ(list.ListIndex(), 1);
    EXPECT_EQ(list.Cell(1, 0), "r2");

    MegaListbox one;
    one.AddRow("only");
    one.SetListIndex(0);
    one.RemoveSingleRow(0);
    // Removing the only row leaves no selection.
    EXPECT_EQ(one.ListIndex(), -1);

    MegaListbox multi;
    multi.SetSelectionType(1);
    for (const char *t : {"r0", "r1", "r2", "r3", "r4"})
        multi.AddRow(QString::fromLatin1(t));
    multi.SetSelected(1, true);
    multi.SetSelected(3, true);
    QStringList texts{"before"};
    // GetSelectedRows appends to the list it is given rather than replacing it, and adds the
    // selected rows from the highest index down: r3, then r1.
    multi.GetSelectedRows(0, texts);
    EXPECT_EQ(texts, QStringList({"before", "r3", "r1"}));
    multi.RemoveSelectedRows();
    EXPECT_EQ(column0(multi), QStringList({"r0", "r2", "r4"}));
}

TEST(MegaListboxRows, SearchesIgnoreCaseAndChecksCountColumnZero)
{
    MegaListbox list;
    list.SetColumnCount(3);
    list.AddRow("Apple", "x", "first");
    list.AddRow("banana", "y", "second");
    list.AddRow("Cherry", "z", "third");
    // The search ignores case. A negative start index is accepted and still finds row 1.
    EXPECT_EQ(list.IndexOf("BANANA", 0, -5), 1);
    // Searching from row 1 skips row 0, so "apple" is not found.
    EXPECT_EQ(list.IndexOf("apple", 0, 1), -1);
    EXPECT_EQ(list.getRowByText("cherry", 0), 2);
    EXPECT_EQ(list.getRowByText("none", 0), -1);
    EXPECT_EQ(MegaListbox().IndexOf("x", 0, 0), -1);

    list.SetCellState(0, 0, MegaListbox::Checked);
    list.SetCellState(1, 0, MegaListbox::Indeterminate);
    list.SetCellState(2, 0, MegaListbox::Checked);
    // Column 2 text is returned for rows whose column-0 box is Checked. Row 1, which is
    // Indeterminate, does not count.
    EXPECT_EQ(list.GetCheckedRowsAsText(2), QStringList({"first", "third"}));
    EXPECT_EQ(list.GetNumberOfCheckedRows(0), 2);
    EXPECT_TRUE(list.HasACheckedRow(0));
    list.DeselectAllCheckedItems(0);
    EXPECT_FALSE(list.HasACheckedRow(0));
    // SelectAll(1, true) ticks column 1 in all three rows.
    list.SelectAll(1, true);
    EXPECT_EQ(list.GetNumberOfCheckedRows(1), 3);

    // With true as the second argument, AddArray skips texts already in column 0 regardless of
    // case. "apple" and the second "date" are dropped, and "Date" is added once.
    list.AddArray({"apple", "Date", "date"}, true);
    EXPECT_EQ(column0(list), QStringList({"Apple", "banana", "Cherry", "Date"}));
}

TEST(MegaListboxExports, CsvFollowsRfc4180)
{
    MegaListbox list;
    list.SetColumnCount(3);
    list.SetHeading(0, "Name");
    list.SetHeading(1, "Size, bytes");
    list.SetHeading(2, "Note");
    list.AddRow("\"quoted\"", "1,024", "two\nlines");
    list.AddRow("plain", "", "a\"b");
    // Heading fields are quoted only when they contain a comma, and data fields are always quoted.
    // Inner quotes are doubled, a newline stays inside the quotes, and each record ends in CRLF.
    EXPECT_EQ(list.AsCSV(),
              "Name,\"Size, bytes\",Note\r\n"
              "\"\"\"quoted\"\"\",\"1,024\",\"two\nlines\"\r\n"
              "\"plain\",\"\",\"a\"\"b\"\r\n");
}

TEST(MegaListboxExports, TabDelimitedAndXml)
{
    MegaListbox list;
    // An empty list gives only the newline that ends the heading line.
    EXPECT_EQ(list.AsTabDelimited(), "\n");
    list.SetHeading(0, "Only");
    list.AddRow("x");
    EXPECT_TRUE(list.AsTabDelimited().startsWith("Only\n"));

    list.SetColumnCount(4);
    list.SetHeading(0, "File Name");
    list.SetHeading(1, "%");
    list.SetHeading(2, "2nd col");
    list.SetHeading(3, "a<b>");
    list.SetCell(0, 1, "5 & 6");
    list.AddRow("y", "z", "w", "v");
    // Rows are joined by "\n" with no newline after the last one. Cells never set come out empty,
    // so row 0 ends in two tabs.
    EXPECT_EQ(list.AsTabDelimited(), "File Name\t%\t2nd col\ta<b>\nx\t5 & 6\t\t\ny\tz\tw\tv");

    // The XML is written out as UTF-8 and parsed back, so the checks below see what a reader of
    // the file would get.
    const platform::XmlNode doc = list.AsXML();
    QByteArray bytes;
    ASSERT_TRUE(doc.toUtf8(&bytes));
    QString error;
    const platform::XmlNode parsed = platform::XmlNode::parse(bytes, &error);
    ASSERT_FALSE(parsed.isNull()) << error.toStdString();
    const platform::XmlNode &root = parsed.firstChild();
    EXPECT_EQ(root.name(), "results");
    // The six children are the four heading entries followed by the two result rows.
    ASSERT_EQ(root.childCount(), 6);
    // The heading text is stored with its space removed.
    EXPECT_EQ(root.child(0).firstChildText(), "FileName");
    EXPECT_EQ(root.child(3).firstChildText(), "a<b>");
    const platform::XmlNode &first = root.child(4);
    EXPECT_EQ(first.name(), "result");
    ASSERT_EQ(first.childCount(), 4);
    // Element names are built from the headings. They are lower-cased, spaces are dropped, "%"
    // becomes "_", a name starting with a digit gets a leading "_", and "<" and ">" become "_".
    EXPECT_EQ(first.child(0).name(), "filename");
    EXPECT_EQ(first.child(1).name(), "_");
    EXPECT_EQ(first.child(2).name(), "_2ndcol");
    EXPECT_EQ(first.child(3).name(), "a_b_");
    // Cell text, ampersand included, comes back unchanged after the round trip.
    EXPECT_EQ(first.child(1).firstChildText(), "5 & 6");
}

TEST(MegaListboxExports, AHandlerMayTakeEveryRow)
{
    MegaListbox list;
    list.SetHeading(0, "Name");
    list.AddRow("a");
    list.AddRow("b");
    QList<int> rows;
    // The handler adds its own element and sets *result to true, so the list writes nothing for
    // that row.
    QObject::connect(&list, &MegaListbox::AddRowToXML, [&](int row, platform::XmlNode *parent, bool *result) {
        rows << row;
        parent->appendChild(platform::XmlNode::element(QStringLiteral("mine")));
        *result = true;
    });
    const platform::XmlNode root = list.AsXML().firstChild();
    EXPECT_EQ(rows, QList<int>({0, 1}));
    // The root holds one header element and one "mine" element for each of the two rows.
    ASSERT_EQ(root.childCount(), 3);
    EXPECT_EQ(root.child(0).name(), "header");
    EXPECT_EQ(root.child(1).name(), "mine");
}

TEST(MegaListboxExports, ClipboardCopyAndPaste)
{
    MegaListbox list;
    list.SetColumnCount(2);
    list.AddRow("one");
    list.AddRow("two");
    list.CopyColumnToClipboard(0);
    // The lines are joined by "\n" with no trailing newline.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "one\ntwo");

    QGuiApplication::clipboard()->setText("x\ny\n");
    // Pasting appends one new row per clipboard line, including the empty line after the final
    // newline. Only column 1 is filled; column 0 stays empty.
    list.PastClipboardtoColumn(1);
    ASSERT_EQ(list.ListCount(), 5);
    EXPECT_EQ(list.Cell(2, 1), "x");
    EXPECT_EQ(list.Cell(3, 1), "y");
    EXPECT_EQ(list.Cell(4, 1), "");
    EXPECT_EQ(list.Cell(2, 0), "");

    // Column 2 does not exist in a two-column list, and an empty clipboard has nothing to paste.
    // Neither call adds rows.
    list.PastClipboardtoColumn(2);  // no such column
    QGuiApplication::clipboard()->setText(QString());
    list.PastClipboardtoColumn(0);
    EXPECT_EQ(list.ListCount(), 5);
}

TEST(MegaListboxColumns, WidthsAreKeptByHeadingAndSwapsFollowTheirColumns)
{
    MegaListbox list;
    list.SetColumnCount(3);
    list.SetHeading(0, "Name");
    list.SetHeading(1, "Size");
    list.SetHeading(2, "Kind");
    list.SetColumnWidths("120,60,40");
    showList(list, 400, 200);
    EXPECT_EQ(list.ColumnWidthActual(0), 120);
    // Column 2 starts at 120 + 60 = 180.
    EXPECT_EQ(list.ColumnLeft(2), 180);
    list.SetColumnWidths("52%,20%,28%");  // the parts fill the row area exactly
    EXPECT_EQ(list.GetActualColumnWidths(), list.viewport()->width());
    list.SetColumnWidths("120,60,40");
    // A column past the last one reports a left edge of 0.
    EXPECT_EQ(list.ColumnLeft(3), 0);
    // The total is 120 + 60 + 40 = 220.
    EXPECT_EQ(list.GetActualColumnWidths(), 220);

    list.ColumnWidthsApply(80);  // nothing saved yet: unchanged
    EXPECT_EQ(list.ColumnWidthActual(1), 60);
    // The widths are saved by heading text, as the next lines show.
    list.ColumnWidthsSave();
    list.SetColumnWidthActual(0, 10);
    list.SetHeading(2, "New");
    // Name and Size get their saved widths back. The column renamed to "New" has no saved entry
    // and takes the fallback width of 80.
    list.ColumnWidthsApply(80);
    EXPECT_EQ(list.ColumnWidthActual(0), 120);
    EXPECT_EQ(list.ColumnWidthActual(1), 60);
    EXPECT_EQ(list.ColumnWidthActual(2), 80);
    EXPECT_EQ(list.ColumnWidths(), "120,60,80");
    list.resize(500, 200);  // a resize keeps pixel widths
    QApplication::processEvents();
    EXPECT_EQ(list.ColumnWidthActual(0), 120);
    // A fallback of 0 sizes the unmatched column to the width of its heading text.
    list.ColumnWidthsApply(0);
    EXPECT_EQ(list.ColumnWidthActual(2), list.fontMetrics().horizontalAdvance("New"));

    list.AddRow("a", "1", "k");
    list.SetCellTag(0, 2, "tag");
    list.SetSortedColumn(2);
    list.SetColumnSortDirection(2, -1);
    list.SetDraggingColumn(0);
    // The swap moves heading, cells, tag and width together. It also updates the sorted column,
    // its sort direction and the dragging column so they follow the columns.
    list.SwapColumn(0, 2);
    EXPECT_EQ(list.Heading(0), "New");
    EXPECT_EQ(list.Heading(2), "Name");
    EXPECT_EQ(list.Cell(0, 0), "k");
    EXPECT_EQ(list.CellTag(0, 0).toString(), "tag");
    EXPECT_EQ(list.ColumnWidthActual(2), 120);
    EXPECT_EQ(list.SortedColumn(), 0);
    EXPECT_EQ(list.ColumnSortDirection(0), -1);
    EXPECT_EQ(list.DraggingColumn(), 2);
    // Heading lookup ignores case, and an unknown heading gives -1.
    EXPECT_EQ(list.GetColumnFromHeader("name"), 2);
    EXPECT_EQ(list.GetColumnFromHeader("none"), -1);
}

TEST(MegaListboxColumns, ColumnPictureIsTheListsOwnPixels)
{
    MegaListbox list;
    list.SetColumnCount(2);
    list.SetColumnWidths("100,100");
    list.UseAlternateRows = true;
    list.EvenColor = QColor(0x102030);
    list.OddColor = QColor(0x405060);
    showList(list, 220, 120);
    // The picture is 100 logical pixels wide and as tall as the whole list, so pixel positions
    // must be scaled by the device pixel ratio.
    const QPixmap picture = list.GetColumnAsPicture(1, 0);
    ASSERT_FALSE(picture.isNull());
    const qreal dpr = picture.devicePixelRatio();
    EXPECT_EQ(qRound(picture.width() / dpr), 100);
    EXPECT_EQ(qRound(picture.height() / dpr), list.height());
    const QImage image = picture.toImage();
    // The middle of row 0 is mapped from viewport coordinates to list coordinates, because the
    // picture covers the whole widget.
    const int y = list.viewport()->mapTo(&list, QPoint(0, list.GetRowHeight() / 2)).y();
    // Row 0 is painted in EvenColor.
    EXPECT_EQ(image.pixelColor(int(50 * dpr), int(y * dpr)), QColor(0x102030));
}

TEST(MegaListboxGradient, LinesBlendFromStartToEndAndHeightZeroIsSafe)
{
    QImage image(100, 30, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        mGraphics::gradient(p, 0, 10, QColor(0, 0, 0), QColor(200, 100, 50));
        // A height of 0 draws a single line in the start colour and leaves the pen set to that
        // colour.
        mGraphics::gradient(p, 20, 0, QColor(10, 20, 30), QColor(200, 100, 50));
        EXPECT_EQ(p.pen().color(), QColor(10, 20, 30));
    }
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(99, 5), QColor(100, 50, 25));
    EXPECT_EQ(image.pixelColor(50, 10), QColor(200, 100, 50));
    EXPECT_EQ(image.pixelColor(50, 20), QColor(10, 20, 30));  // height 0: one line, start colour
    EXPECT_EQ(image.pixelColor(50, 21), QColor(Qt::black));
    EXPECT_EQ(mGraphics::logicalWidth(&image), 100);
    // A blend over a total of 0 returns the start colour.
    EXPECT_EQ(mGraphics::blend(Qt::black, Qt::white, 3, 0), QColor(Qt::black));

    QImage twice(200, 60, QImage::Format_RGB32);
    // At a device pixel ratio of 2 the gradient still works in logical lines, while the logical
    // width is half the 200 device pixels.
    twice.setDevicePixelRatio(2);
    twice.fill(Qt::black);
    {
        QPainter p(&twice);
        mGraphics::gradient(p, 0, 10, QColor(0, 0, 0), QColor(200, 100, 50));
    }
    EXPECT_EQ(mGraphics::logicalWidth(&twice), 100);
    EXPECT_EQ(twice.pixelColor(199, 11), QColor(100, 50, 25));  // line 5 covers device rows 10 and 11
}
