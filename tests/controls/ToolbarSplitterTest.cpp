/*
 * Tests the preferences toolbar's layout, hit testing and selection, and the Splitter's dragging,
 * bounds and painting, on live Qt widgets under GoogleTest. ScaledToolbar overrides the window
 * scale factor so the toolbar suite runs at 1.0 and at 2.0, with 64-pixel pictures instead of 32
 * at the larger scale. The fixture adds its two items in response to the toolbar's Open signal,
 * and the tests find them present once the window has been shown. SplitterFixture surrounds a
 * horizontal bar with controls above, below and across it, a busy progress bar and one control
 * named in AvoidControls, to see which ones a drag moves or resizes.
 */
#include "controls/Splitter.h"
#include "controls/cPrefsToolbar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Toolbar whose scale factor is fixed by the test parameter instead of read from the window.
class ScaledToolbar : public cPrefsToolbar
{
public:
    ScaledToolbar(double factor, QWidget *parent) : cPrefsToolbar(parent), mFactor(factor) {}

protected:
    double WindowScaleFactor() const override { return mFactor; }

private:
    double mFactor;
};

// Solid square image with the given side, used as an item picture.
QImage picture(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::darkBlue);
    return img;
}

struct ToolbarFixture : ::testing::TestWithParam<double>
{
    QWidget window;
    ScaledToolbar *bar = nullptr;
    const QString publish = QStringLiteral("Publish to Server");
    const QString reveal = QStringLiteral("Open Enclosing Folder");

    void SetUp() override
    {
        window.resize(400, 200);
        bar = new ScaledToolbar(GetParam(), &window);
        QObject::connect(bar, &cPrefsToolbar::Open, [this] {
            // 64-pixel pictures at scale 2.0, 32 otherwise.
            const int size = GetParam() > 1 ? 64 : 32;
            bar->AddItem(publish, picture(size));
            bar->AddItem(reveal, picture(size));
        });
        window.show();
        QApplication::processEvents();
    }
};

TEST_P(ToolbarFixture, LaysOutItemsAndSelectsTheFirst)
{
    // At both scales the toolbar spans the window's full 400-pixel width and is 70 high.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 400, 70));
    ASSERT_EQ(bar->Count(), 2);
    const QFontMetrics fm(cPrefsToolbar::TitleFont());
    // An item's width is the wider of its title's text width and 32, plus 10; a 120-pixel title
    // gives 130. The 32 stays the same even at scale 2.0 with 64-pixel pictures. Items start at x
    // 4 with 2 pixels between them.
    const int w0 = std::max(fm.horizontalAdvance(publish), 32) + 10;
    EXPECT_EQ(bar->ItemLeft(0), 4);
    EXPECT_EQ(bar->ItemWidth(0), w0);
    EXPECT_EQ(bar->ItemLeft(1), 4 + w0 + 2);
    EXPECT_EQ(bar->SelectedIndex(), 0);

    // Hit test: the column x + w is inside, x + w + 1 in no item; y = Height inside.
    EXPECT_EQ(bar->ItemAtXY(4 + w0, 10), 0);
    EXPECT_EQ(bar->ItemAtXY(4 + w0 + 1, 10), -1);
    EXPECT_EQ(bar->ItemAtXY(10, 70), 0);
    EXPECT_EQ(bar->ItemAtXY(10, 71), -1);
    // A negative y lies in no item.
    EXPECT_EQ(bar->ItemAtXY(10, -1), -1);

    // The toolbar follows the window's width when the window is resized.
    window.resize(500, 200);
    EXPECT_EQ(bar->width(), 500);
}

TEST_P(ToolbarFixture, SelectItemByTitleAndIndex)
{
    QSignalSpy selected(bar, &cPrefsToolbar::ItemSelected);
    bar->SelectItem(QStringLiteral("64"));  // no title: item 0, already selected
    EXPECT_EQ(selected.count(), 0);
    // A partial title in a different case selects item 1. The signal carries index, title, and
    // false for a selection not made by the mouse.
    bar->SelectItem(QStringLiteral("open"));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 1);
    EXPECT_EQ(selected.at(0).at(1).toString(), reveal);
    EXPECT_FALSE(selected.at(0).at(2).toBool());
    // Re-selecting the current index, or an index out of range on either side, emits nothing.
    bar->SelectItem(1);
    bar->SelectItem(-1);
    bar->SelectItem(2);
    bar->SelectItem(-7);
    EXPECT_EQ(selected.count(), 1);
    // The full title in lower case selects item 0.
    bar->SelectItem(publish.toLower());
    EXPECT_EQ(bar->SelectedIndex(), 0);
}

TEST_P(ToolbarFixture, PressDragAndReleaseSelectByUser)
{
    QSignalSpy selected(bar, &cPrefsToolbar::ItemSelected);
    const QPoint on1(bar->ItemLeft(1) + 5, 30);
    QTest::mousePress(bar, Qt::LeftButton, {}, on1);
    // ItemDown follows whether the pointer is still over the pressed item: false at x 399, outside
    // every item, and true again on return.
    EXPECT_TRUE(bar->ItemDown());
    QTest::mouseMove(bar, QPoint(399, 30));
    EXPECT_FALSE(bar->ItemDown());
    QTest::mouseMove(bar, on1);
    EXPECT_TRUE(bar->ItemDown());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, on1);
    ASSERT_EQ(selected.count(), 1);
    // The third signal argument is true for a selection made with the mouse.
    EXPECT_TRUE(selected.at(0).at(2).toBool());
    // After the release, the item tracked under the mouse resets to -1.
    EXPECT_EQ(bar->MouseAtItem(), -1);

    // Pressing and releasing on the selected item raises nothing; releasing off does nothing.
    QTest::mousePress(bar, Qt::LeftButton, {}, on1);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, on1);
    const QPoint on0(10, 30);
    QTest::mousePress(bar, Qt::LeftButton, {}, on0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(399, 30));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(bar->SelectedIndex(), 1);
    EXPECT_EQ(bar->MouseAtItem(), -1);
}

// Runs every ToolbarFixture test at scale 1.0 and again at 2.0.
INSTANTIATE_TEST_SUITE_P(Scales, ToolbarFixture, ::testing::Values(1.0, 2.0));

// With no items, selections by index or title and clicks emit nothing.
TEST(Toolbar, EmptyToolbarRefusesClicksAndSelections)
{
    QWidget window;
    auto *bar = new cPrefsToolbar(&window);
    window.show();
    QApplication::processEvents();
    QSignalSpy selected(bar, &cPrefsToolbar::ItemSelected);
    bar->SelectItem(0);
    bar->SelectItem(QStringLiteral("x"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(bar->grab().size().height(), 70);  // paints without items
}

struct SplitterFixture : ::testing::Test
{
    QWidget window;
    Splitter *bar = nullptr;
    QWidget *above = nullptr, *below = nullptr, *wide = nullptr, *avoided = nullptr;
    QProgressBar *wheel = nullptr;

    // The bar is wider than it is tall, so it is horizontal, and sits at y 200, 13 high. above
    // ends at 190 and below starts at 220. avoided lies inside below's area.
    void SetUp() override
    {
        window.resize(600, 400);
        above = new QWidget(&window);
        above->setGeometry(10, 10, 500, 180);
        bar = new Splitter(&window);
        bar->setGeometry(10, 200, 567, 13);
        below = new QWidget(&window);
        below->setGeometry(10, 220, 500, 150);
        wide = new QWidget(&window);  // one pixel beyond the bar's extent
        wide->setGeometry(10, 220, 568, 100);
        avoided = new QWidget(&window);
        avoided->setGeometry(20, 230, 100, 20);
        wheel = new QProgressBar(&window);
        // A range of 0 to 0 makes the progress bar an indeterminate busy indicator; the drag test
        // expects it to be moved but not resized.
        wheel->setRange(0, 0);
        wheel->setGeometry(200, 300, 16, 16);
        // The drag test shows these as the least distances in pixels from the window's top and
        // bottom that the bar keeps.
        bar->Minimum = 125;
        bar->Maximum = 125;
        // avoided is added to AvoidControls only when Open fires.
        QObject::connect(bar, &Splitter::Open, [this] { bar->AvoidControls.append(avoided); });
        window.show();
        QApplication::processEvents();
    }
};

TEST_F(SplitterFixture, DragMovesNeighboursWithinBounds)
{
    QSignalSpy split(bar, &Splitter::Split);
    EXPECT_FALSE(bar->IsVertical());
    EXPECT_EQ(bar->cursor().shape(), Qt::SplitVCursor);

    // PressAt and DragTo take coordinates inside the bar: from y 5 to 25 moves it down 20, to y
    // 220.
    bar->PressAt(5, 5);
    bar->DragTo(5, 25);  // down by 20
    EXPECT_EQ(bar->y(), 220);
    // above grows from 180 to 200. below moves down 20 and shrinks from 150 to 130, so its bottom
    // stays at 370.
    EXPECT_EQ(above->geometry(), QRect(10, 10, 500, 200));
    EXPECT_EQ(below->geometry(), QRect(10, 240, 500, 130));
    EXPECT_EQ(wide->geometry(), QRect(10, 220, 568, 100));
    // wide, which reaches past the bar's right edge, and avoided both keep their geometry.
    EXPECT_EQ(avoided->geometry(), QRect(20, 230, 100, 20));
    EXPECT_EQ(wheel->geometry(), QRect(200, 320, 16, 16));  // moves, keeps its height

    // Up past Minimum stops with the top at Minimum.
    bar->DragTo(5, -500);
    EXPECT_EQ(bar->y(), 125);
    // Down past Maximum stops with the bottom edge at height - Maximum.
    bar->DragTo(5, 1000);
    // The bottom edge stops at 400 - 125 = 275, putting the 13-high bar's top at 262.
    EXPECT_EQ(bar->y() + bar->height(), 400 - 125);
    // A step that moves nothing still raises Split.
    bar->DragTo(5, 1000);
    // Four Split signals: three drags that moved the bar, plus this one that did not.
    EXPECT_EQ(split.count(), 4);
}

// With Minimum and Maximum both 300 in a 400-high window, the bottom edge goes to 400 - 300 = 100
// and the top to 87, below the Minimum of 300.
TEST_F(SplitterFixture, SizesNeverGoNegativeAndFarEdgeBoundWins)
{
    // A window too small for both bounds: the far-edge bound decides.
    bar->Minimum = 300;
    bar->Maximum = 300;
    bar->PressAt(5, 5);
    bar->DragTo(5, 5);
    EXPECT_EQ(bar->y() + bar->height(), 100);
    EXPECT_LT(bar->y(), 300);
    EXPECT_GE(above->height(), 0);
    EXPECT_GE(below->height(), 0);

    // Bounds of 0 let the bar go far past below's bottom edge, yet below's height must not turn
    // negative.
    bar->Minimum = 0;
    bar->Maximum = 0;
    bar->DragTo(5, 400);  // far beyond the height of the control below
    EXPECT_GE(below->height(), 0);
}

// A bar taller than it is wide is vertical and shows the horizontal split cursor.
TEST(SplitterVertical, ScrollBarsMoveAndKeepTheirWidth)
{
    QWidget window;
    window.resize(600, 400);
    auto *bar = new Splitter(&window);
    bar->setGeometry(200, 0, 6, 400);
    auto *left = new QWidget(&window);
    left->setGeometry(0, 0, 200, 400);
    auto *right = new QWidget(&window);
    right->setGeometry(206, 0, 300, 400);
    auto *vscroll = new QScrollBar(Qt::Vertical, &window);
    vscroll->setGeometry(150, 0, 15, 400);
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(bar->IsVertical());
    EXPECT_EQ(bar->cursor().shape(), Qt::SplitHCursor);
    bar->PressAt(3, 10);
    // Dragging from x 3 to 13 moves the bar right by 10 to x 210. left widens from 200 to 210,
    // right moves to 216 and narrows from 300 to 290, and the scroll bar moves from 150 to 160
    // keeping its width of 15.
    bar->DragTo(13, 10);
    EXPECT_EQ(bar->x(), 210);
    EXPECT_EQ(left->width(), 210);
    EXPECT_EQ(right->geometry(), QRect(216, 0, 290, 400));
    EXPECT_EQ(vscroll->geometry(), QRect(160, 0, 15, 400));
}

TEST(SplitterPaint, BarColours)
{
    QWidget window;
    auto *bar = new Splitter(&window);
    bar->setGeometry(0, 0, 100, 13);
    window.show();
    QApplication::processEvents();
    // The expected pixels put one colour in the top and bottom rows and another in the row just
    // below the top.
    const QImage img = bar->grab().toImage();
    EXPECT_EQ(img.pixelColor(50, 0), QColor(0xA5, 0xA5, 0xA5));
    EXPECT_EQ(img.pixelColor(50, 12), QColor(0xA5, 0xA5, 0xA5));
    EXPECT_EQ(img.pixelColor(10, 1), QColor(0xFA, 0xFA, 0xFA));
}

}  // namespace
