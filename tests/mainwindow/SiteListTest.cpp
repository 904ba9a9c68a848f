// The site list's rows: the whole tree listed and expanded, counts, sizes,
// indents, the hidden-file and link rules, and the recording of results.
#include "SiteFixture.h"

#include "core/RuntimeExceptionPlus.h"
#include "mainwindow/cFileListing.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace sitefixture;

namespace {

// One listed row reduced to what the tests compare: the name in column 0, the "indent" tag,
// whether the row is a folder, and the size kept as column 1's tag rather than its shown text.
struct Row
{
    QString name;
    int indent;
    bool folder;
    qint64 size;
    // All four fields must match, so a vector comparison fails on any difference in name, depth,
    // kind or size.
    bool operator==(const Row &o) const
    {
        return name == o.name && indent == o.indent && folder == o.folder && size == o.size;
    }
};

// Lets gtest print a Row when a comparison fails, for example "css indent 1 folder 80".
std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << r.name.toStdString() << " indent " << r.indent << (r.folder ? " folder " : " file ") << r.size;
}

// Reads every row from 0 to ListCount() - 1, in the order the list shows them, so the result also
// checks ordering and nesting.
std::vector<Row> rowsOf(const cFileListing &list)
{
    std::vector<Row> rows;
    for (int r = 0; r < list.ListCount(); ++r)
        rows.push_back({list.Cell(r, 0), list.GetVariantForCellTagFromKey(r, QStringLiteral("indent")).toInt(),
                        list.RowIsFolder(r), list.CellTag(r, 1).toLongLong()});
    return rows;
}

// Gives the first row whose column 0 equals the name, or -1 when there is none. The tests use -1
// to show that a row has gone.
int rowNamed(const cFileListing &list, const QString &name)
{
    for (int r = 0; r < list.ListCount(); ++r)
        if (list.Cell(r, 0) == name)
            return r;
    return -1;
}

// A list set up the way every test here needs it: four columns, hierarchical, and opened before
// any ShowFolder call.
struct Listed
{
    cFileListing list;
    Listed()
    {
        // The tests read column 1 (listed size), column 2 (output size) and column 3 (saving
        // text), so four columns are needed.
        list.SetColumnCount(4);
        list.SetHierarchical(true);
        list.EnsureOpened();
    }
};

}  // namespace

// Names at each level are sorted, with folders and files mixed, and each folder's children come
// right after it. A folder's size is the sum of the files below it: css is 80, from deep's 30 plus
// style.css's 50. The folder "empty" is 0.
TEST(SiteList, ListsTheWholeTreeExpandedWithCountsSizesAndIndents)
{
    const QString root = makeSite();
    Listed l;
    l.list.ShowFolder(FolderItem(root), 0);

    const std::vector<Row> expected = {
        {"about.html", 1, false, 120},
        {"css", 1, true, 80},
        {"deep", 2, true, 30},
        {"x", 3, true, 30},
        {"y.js", 4, false, 30},
        {"style.css", 2, false, 50},
        {"empty", 1, true, 0},
        {"img", 1, true, 60},
        {"a.jpg", 2, false, 40},
        {"b.png", 2, false, 20},
        {"index.html", 1, false, 300},
    };
    EXPECT_EQ(rowsOf(l.list), expected);
    // Six files at all depths: about.html, y.js, style.css, a.jpg, b.png and index.html. Folders
    // are not counted.
    EXPECT_EQ(l.list.TotalNumberOfFiles, 6);
    ASSERT_TRUE(l.list.MyFolder.has_value());
    EXPECT_EQ(l.list.MyFolder->path(), root);
    // ShowFolder leaves every folder row expanded.
    for (int r = 0; r < l.list.ListCount(); ++r)
        if (l.list.RowIsFolder(r))
            EXPECT_TRUE(l.list.Expanded(r)) << l.list.Cell(r, 0).toStdString();
    // Each row resolves to its own item.
    EXPECT_EQ(l.list.GetFolder(rowNamed(l.list, "y.js"))->path(), root + "/css/deep/x/y.js");
    // RowDepth is one less than the indent tag: y.js has indent 4 but depth 3.
    EXPECT_EQ(l.list.RowDepth(rowNamed(l.list, "y.js")), 3);
}

// Names that start with a dot are left out, whether they are files or folders, and so is
// everything listed in the root's .hidden file. Of those lines, "not-here" names nothing and is
// ignored.
TEST(SiteList, LeavesOutDotNamesAndWholeLinesOfDotHidden)
{
    const QString root = testenv::makeDir("hidden");
    file(root, "a.css", 10);
    file(root, "data.css", 11);
    file(root, "keep.html", 12);
    file(root, "secret.html", 13);
    file(root, ".DS_Store", 14);
    file(root, ".git/config", 15);
    file(root, "sub/.hidden", 0);
    // The first line ends in "\r\n" and still hides data.css, so a trailing carriage return is not
    // taken as part of the name.
    testenv::writeFile(root + "/.hidden", "data.css\r\nsecret.html\nnot-here\n");
    file(root, "sub/ok.txt", 5);
    Listed l;
    l.list.ShowFolder(FolderItem(root), 0);

    QStringList names;
    for (const Row &r : rowsOf(l.list))
        names << r.name;
    // "a.css" is part of the listed "data.css" but not a whole line: it stays.
    EXPECT_EQ(names, QStringList({"a.css", "keep.html", "sub", "ok.txt"}));
    // Only the three shown files count: a.css, keep.html and ok.txt.
    EXPECT_EQ(l.list.TotalNumberOfFiles, 3);
    // The size of sub is the 5 bytes of ok.txt.
    EXPECT_EQ(l.list.CellTag(rowNamed(l.list, "sub"), 1).toLongLong(), 5);
}

// alias.html is listed with its target's 70 bytes. The links to folders, loop and shortcut, become
// file rows of size 0. That is also why real sums to only 70.
TEST(SiteList, LinksAreListedAsPlainRowsAndNeverEntered)
{
    const QString root = testenv::makeDir("links");
    file(root, "real/page.html", 70);
    file(root, "outside.txt", 1);
    // A link back to the site root: following it would list the site inside itself again and
    // again.
    ASSERT_TRUE(QFile::link(root, root + "/real/loop"));           // back to the site: a loop
    ASSERT_TRUE(QFile::link(root + "/real", root + "/shortcut"));  // a link to a folder
    ASSERT_TRUE(QFile::link(root + "/real/page.html", root + "/alias.html"));
    Listed l;
    l.list.ShowFolder(FolderItem(root), 0);

    const std::vector<Row> expected = {
        {"alias.html", 1, false, 70},
        {"outside.txt", 1, false, 1},
        {"real", 1, true, 70},
        {"loop", 2, false, 0},
        {"page.html", 2, false, 70},
        {"shortcut", 1, false, 0},
    };
    EXPECT_EQ(rowsOf(l.list), expected);
    // Five files, because each of the three link rows counts as a file, along with outside.txt and
    // page.html.
    EXPECT_EQ(l.list.TotalNumberOfFiles, 5);
    // Expanding a link row by hand does nothing either.
    const int loop = rowNamed(l.list, "loop");
    // The row count stays at 6, so the link gained no child rows.
    l.list.SetExpanded(loop, true);
    EXPECT_EQ(l.list.ListCount(), 6);
}

// The package is one file row whose size, 100, is the 40 + 60 bytes inside it. index.html sorts
// ahead of Tool.app, so the order is not by byte value, where 'T' would come first.
TEST(SiteList, APackageIsOnePlainRowCountedAsAFile)
{
    const QString root = testenv::makeDir("packages");
    file(root, "Tool.app/Contents/Info.plist", 40);
    file(root, "Tool.app/Contents/bin/tool", 60);
    file(root, "index.html", 5);
    Listed l;
    l.list.ShowFolder(FolderItem(root), 0);
    const std::vector<Row> expected = {{"index.html", 1, false, 5}, {"Tool.app", 1, false, 100}};
    EXPECT_EQ(rowsOf(l.list), expected);
    EXPECT_EQ(l.list.TotalNumberOfFiles, 2);
}

TEST(SiteList, AFolderThatCannotBeListedChangesNothing)
{
    const QString root = makeSite();
    Listed l;
    l.list.ShowFolder(FolderItem(root), 0);
    const int rows = l.list.ListCount();
    // Neither a missing folder nor nullopt replaces the earlier listing: the rows, MyFolder and
    // the file count stay as they were.
    l.list.ShowFolder(FolderItem(root + "/missing"), 0);
    l.list.ShowFolder(std::nullopt, 0);
    EXPECT_EQ(l.list.ListCount(), rows);
    EXPECT_EQ(l.list.MyFolder->path(), root);
    EXPECT_EQ(l.list.TotalNumberOfFiles, 6);

    const QString empty = testenv::makeDir("nothing");
    // An empty folder does replace it: zero rows, zero files, and MyFolder points to the new
    // folder.
    l.list.ShowFolder(FolderItem(empty), 0);
    EXPECT_EQ(l.list.ListCount(), 0);
    EXPECT_EQ(l.list.TotalNumberOfFiles, 0);
    EXPECT_EQ(l.list.MyFolder->path(), empty);
}

// change is the listed size minus the output size: 1000 - 667 = 333. The saving text is that
// change as a percentage of the listed size, rounded to two decimals with trailing zeros dropped:
// 33.30 becomes "33.3%", and 1000/3000 gives "33.33%". A grown file shows "0%". An empty output
// shows no text, even though its change, 10 - 0, is positive.
TEST(SiteList, RecordsResultsAndTheirSavings)
{
    const QString root = testenv::makeDir("results");
    file(root, "a.html", 1000);
    file(root, "b.html", 3000);
    file(root, "c.html", 10);
    file(root, "d.html", 10);
    const QString out = testenv::makeDir("out");
    struct Case { const char *name; int outputBytes; qint64 change; const char *text; };
    const Case cases[] = {
        {"a.html", 667, 333, "33.3%"},
        {"b.html", 2000, 1000, "33.33%"},
        {"c.html", 12, -2, "0%"},  // grew
        {"d.html", 0, 10, ""},     // an empty output shows no saving
    };
    Listed l;
    l.list.ShowFolder(FolderItem(root), 0);
    for (const Case &c : cases) {
        const int row = rowNamed(l.list, c.name);
        const QString output = file(out, c.name, c.outputBytes);
        // Set to a value no case expects, so the check proves the call wrote to change.
        qint64 change = 12345;
        l.list.SetOptimizedSizeForFile(FolderItem(output), row, change, QString(), false);
        EXPECT_EQ(change, c.change) << c.name;
        EXPECT_EQ(l.list.CellTag(row, 2).toLongLong(), c.outputBytes) << c.name;
        EXPECT_EQ(l.list.Cell(row, 3), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(l.list.GetOptimizedFile(row)->path(), output);
        EXPECT_EQ(l.list.GetVariantForCellTagFromKey(row, "change").toLongLong(), c.change);
    }
    // Recording again replaces the result; the listed size stays.
    const int a = rowNamed(l.list, "a.html");
    qint64 change = 0;
    // A second result for a.html gives 1000 - 500 = 500 and "50%" against the unchanged listed
    // size, and stores the error text under the "errors" tag.
    l.list.SetOptimizedSizeForFile(FolderItem(file(out, "a.html", 500)), a, change, "line 1 - Error: x", false);
    EXPECT_EQ(change, 500);
    EXPECT_EQ(l.list.CellTag(a, 1).toLongLong(), 1000);
    EXPECT_EQ(l.list.Cell(a, 3), "50%");
    EXPECT_EQ(l.list.GetVariantForCellTagFromKey(a, "errors").toString(), "line 1 - Error: x");

    // No row, or no file.
    change = 7;
    // Row -1, and row 99 past the four rows, record nothing and throw nothing; change keeps its 7.
    l.list.SetOptimizedSizeForFile(FolderItem(out + "/a.html"), -1, change, QString(), false);
    l.list.SetOptimizedSizeForFile(FolderItem(out + "/a.html"), 99, change, QString(), false);
    EXPECT_EQ(change, 7);
    try {
        // A missing output file throws NilObjectException, whose Trail names the method, and
        // change is left at 7.
        l.list.SetOptimizedSizeForFile(std::nullopt, a, change, QString(), false);
        FAIL() << "no exception";
    } catch (const NilObjectException &e) {
        EXPECT_TRUE(e.Trail.contains("cFileListing.SetOptimizedSizeForFile"));
    }
    EXPECT_EQ(change, 7);
    // Asking for a tag key that was never set gives an empty value.
    EXPECT_EQ(l.list.GetVariantForCellTagFromKey(0, "nothing-here").toString(), QString());
}

TEST(SiteList, CollapsingDropsResultsAndExpandingListsAnewWithoutRecounting)
{
    const QString root = makeSite();
    Listed l;
    l.list.ShowFolder(FolderItem(root), 0);
    const int img = rowNamed(l.list, "img");
    const int png = rowNamed(l.list, "b.png");
    qint64 change = 0;
    l.list.SetOptimizedSizeForFile(FolderItem(file(testenv::makeDir("o"), "b.png", 5)), png, change, QString(), false);
    ASSERT_TRUE(l.list.GetOptimizedFile(png).has_value());

    l.list.SetExpanded(img, false);
    // Collapsing img removes its child rows from the list.
    EXPECT_EQ(rowNamed(l.list, "b.png"), -1);
    l.list.SetExpanded(img, true);
    const int again = rowNamed(l.list, "b.png");
    ASSERT_GE(again, 0);
    // The b.png row listed again carries no result: results are dropped with the collapsed rows.
    EXPECT_FALSE(l.list.GetOptimizedFile(again).has_value());
    // The file count is not recounted when rows are listed again, so it stays at 6.
    EXPECT_EQ(l.list.TotalNumberOfFiles, 6);

    // A folder listed by a later expansion still shows the sum of its files.
    const int css = rowNamed(l.list, "css");
    l.list.SetExpanded(css, false);
    l.list.SetExpanded(css, true);
    EXPECT_EQ(l.list.CellTag(rowNamed(l.list, "deep"), 1).toLongLong(), 30);
    // Later expansion lists one level only: deep comes back collapsed, but still sized at the 30
    // bytes below it.
    EXPECT_FALSE(l.list.Expanded(rowNamed(l.list, "deep")));
}

TEST(SiteList, SavingTextTable)
{
    struct Case { qint64 listed, change; const char *text; };
    // 1/1000 gives "0.1%" and 1/3 gives "33.33%". A change of zero or less, or a listed size of 0,
    // gives "0%".
    const Case cases[] = {{1000, 333, "33.3%"}, {3000, 1000, "33.33%"}, {100, 50, "50%"}, {3, 1, "33.33%"},
                          {100, 0, "0%"},       {100, -5, "0%"},        {0, 5, "0%"},   {1000, 1, "0.1%"}};
    for (const Case &c : cases)
        EXPECT_EQ(cFileListing::SavingText(c.listed, c.change), QString::fromUtf8(c.text)) << c.listed << " " << c.change;
}
