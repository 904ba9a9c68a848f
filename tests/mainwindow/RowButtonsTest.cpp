// The site list's row buttons and keys: the preview button opens the
// comparison of the pressed row, the errors badge the errors of the row under
// the release, Space and a double-click open the comparison.
#include "SiteFixture.h"

#include "core/GLOBALS.h"
#include "mainwindow/ReviewWindows.h"
#include "mainwindow/cFileListing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace sitefixture;

namespace {

struct Opened
{
    QStringList comparisons;  // "<source>|<output>"
    QStringList errors;
    int cleared = 0;
    Opened()
    {
        ReviewWindows::ShowComparison = [this](const std::optional<FolderItem> &s, const std::optional<FolderItem> &o) {
            comparisons << (s ? s->name() : QString()) + "|" + (o ? o->name() : QString());
        };
        ReviewWindows::ClearComparison = [this] { ++cleared; };
        ReviewWindows::ShowErrors = [this](const QString &text) { errors << text; };
    }
    ~Opened()
    {
        ReviewWindows::ShowComparison = nullptr;
        ReviewWindows::ClearComparison = nullptr;
        ReviewWindows::ShowErrors = nullptr;
    }
};

struct Shown
{
    cFileListing list;
    QString out;
    Shown()
    {
        list.SetColumnCount(4);
        list.SetColumnWidths("52%,20%,20%,8%");
        list.SetHierarchical(true);
        list.resize(700, 400);
        list.show();
        QApplication::processEvents();
        const QString root = testenv::makeDir("site");
        file(root, "a.html", 100);
        file(root, "b.html", 100);
        file(root, "c.html", 100);
        list.ShowFolder(FolderItem(root), 0);
        out = testenv::makeDir("out");
        qint64 change = 0;
        list.SetOptimizedSizeForFile(FolderItem(file(out, "a.html", 50)), 0, change, "1 - Error: a", false);
        list.SetOptimizedSizeForFile(FolderItem(file(out, "b.html", 50)), 1, change, "2 - Warning: b", false);
        QApplication::processEvents();
    }
    QPoint at(int x, int row) const { return QPoint(x, row * list.DefaultRowHeight() + 20); }
    int col0W() const { return list.ColumnWidthActual(0); }
};

}  // namespace

TEST(RowButtons, PreviewButtonOpensTheComparisonOfThePressedRow)
{
    Opened opened;
    Shown s;
    QWidget *vp = s.list.viewport();
    const QPoint button = s.at(s.col0W() - 10, 1);
    QTest::mouseMove(vp, button);
    EXPECT_EQ(s.list.mouseOverButtonRow(), 1);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, button);
    EXPECT_EQ(s.list.mouseDownButtonRow(), 1);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, button);
    EXPECT_EQ(opened.comparisons, QStringList({"b.html|b.html"}));
    EXPECT_EQ(s.list.ListIndex(), 1);
    EXPECT_EQ(s.list.mouseDownButtonRow(), -1);

    // A press outside both ranges clears the pressed marks and is the list's.
    QTest::mouseMove(vp, s.at(50, 0));
    EXPECT_EQ(s.list.mouseOverButtonRow(), -1);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, s.at(50, 0));
    EXPECT_EQ(s.list.ListIndex(), 0);
    EXPECT_EQ(opened.comparisons.size(), 1);

    // Space opens the selected row's comparison; a row without a result only
    // clears an open comparison window.
    QTest::keyClick(&s.list, Qt::Key_Space);
    EXPECT_EQ(opened.comparisons.last(), "a.html|a.html");
    s.list.SetListIndex(2);
    GLOBALS::PreviewWindowVisible = true;
    QTest::keyClick(&s.list, Qt::Key_Space);
    GLOBALS::PreviewWindowVisible = false;
    EXPECT_EQ(opened.comparisons.size(), 2);
    EXPECT_GE(opened.cleared, 1);
}

TEST(RowButtons, ErrorsBadgeOpensTheErrorsOfTheRowUnderTheRelease)
{
    Opened opened;
    Shown s;
    QWidget *vp = s.list.viewport();
    const int x = s.col0W() - 40;
    QTest::mouseMove(vp, s.at(x, 0));
    EXPECT_EQ(s.list.mouseOverErrorsButton(), 0);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, s.at(x, 0));
    EXPECT_EQ(s.list.mouseDownErrorsButton(), 0);
    // Released over the next row without a move in between: that row's errors.
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, s.at(x, 1));
    EXPECT_EQ(opened.errors, QStringList({"2 - Warning: b"}));
    EXPECT_EQ(s.list.ListIndex(), -1);  // the badge selects nothing
    EXPECT_EQ(s.list.mouseDownErrorsButton(), -1);

    // A row without errors opens nothing.
    QTest::mouseMove(vp, s.at(x, 2));
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, s.at(x, 2));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, s.at(x, 2));
    EXPECT_EQ(opened.errors.size(), 1);
}

TEST(RowButtons, ARowWithoutOutputWearsItsErrorsBadgeToo)
{
    Opened opened;
    Shown s;
    // c.html has no output: it could not be read, say.
    s.list.SetErrorsForFile(2, "Could not read c.html; Permission denied");
    QApplication::processEvents();
    const QPixmap pixmap = s.list.grab();
    const QImage image = pixmap.toImage();
    const qreal dpr = pixmap.devicePixelRatio();
    const QPoint origin = s.list.viewport()->mapTo(&s.list, QPoint(0, 0));
    auto colourAt = [&](const QPoint &p) {
        return QColor(image.pixel(int((origin.x() + p.x()) * dpr + dpr / 2), int((origin.y() + p.y()) * dpr + dpr / 2)));
    };
    // The left end of the badge's rounded box, beside its label.
    const int left = s.col0W() - 70 + 2;
    EXPECT_EQ(colourAt(s.at(left, 2)), QColor(0xC0C0C0)) << colourAt(s.at(left, 2)).name().toStdString();
    EXPECT_EQ(colourAt(s.at(left, 1)), QColor(0xC0C0C0)) << "a row with output and errors, as before";
    EXPECT_FALSE(s.list.GetOptimizedFile(2).has_value());

    QWidget *vp = s.list.viewport();
    const QPoint badge = s.at(s.col0W() - 40, 2);
    QTest::mouseMove(vp, s.at(50, 0));
    QTest::mouseMove(vp, badge);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, badge);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, badge);
    EXPECT_EQ(opened.errors, QStringList({"Could not read c.html; Permission denied"}));
}
