// The drawn scroller bound to a list: the thumb's figures (a table, with no
// rows and one row among them), hiding itself and widening the list, value
// and thumb, wheel and drag, the guarded divisions, and its paint (also at
// scale factor 2 in a child process, with the other heads-up picture tests).
#include "support/TestEnv.h"
#include "HeadsUpTestSupport.h"

#include "controls/FWListbox.h"
#include "controls/cScroller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace headsup;

namespace {

struct Bound
{
    QWidget window;
    FWListbox *list = nullptr;
    cScroller *scroller = nullptr;

    explicit Bound(int rows, int rowHeight = 22, int height = 266)
    {
        window.resize(400, std::max(300, height + 40));
        list = new FWListbox(&window);
        list->SetColumnCount(1);
        list->SetHasHeading(false);
        list->SetDefaultRowHeight(rowHeight);
        list->setFrameShape(QFrame::NoFrame);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setGeometry(20, 20, 265, height);
        scroller = new cScroller(&window);
        scroller->setGeometry(285, 20, 21, height);
        for (int i = 0; i < rows; ++i)
            list->AddRow(QStringLiteral("row %1").arg(i));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        scroller->RowHeight(rowHeight);
        scroller->BindListbox(list);
    }
};

}  // namespace

TEST(Scroller, ThumbFiguresHidingAndWideningFollowTheRows)
{
    struct Case
    {
        int rows, rowHeight, height;
        int widgetHeight;  // -1: hidden
    };
    // t = max(20, (H / row height) / (rows + 1) * H), whole pixels.
    const Case cases[] = {
        {0, 22, 266, -1},  {1, 22, 266, -1},   {10, 22, 266, -1}, {11, 22, 266, -1},
        {12, 22, 266, 247}, {30, 22, 266, 103}, {500, 22, 266, 20},
        {30, 0, 266, -1},   // no row height: nothing to measure, all fits
        {30, 22, 10, -1},   // a control shorter than the smallest thumb
    };
    for (const Case &c : cases) {
        Bound b(c.rows, c.rowHeight, c.height);
        EXPECT_EQ(b.scroller->Maximum(), c.rows + 1) << c.rows << " rows";
        EXPECT_EQ(b.scroller->WidgetHeight, c.widgetHeight) << c.rows << " rows, height " << c.height;
        EXPECT_EQ(b.scroller->isVisible(), c.widgetHeight >= 0) << c.rows;
        EXPECT_EQ(b.list->width(), c.widgetHeight >= 0 ? 265 : 265 + 21) << c.rows;
        // Right after binding: value 0, the list at its first row, thumb at the top.
        EXPECT_EQ(b.scroller->Value(), 0);
        EXPECT_EQ(b.list->ScrollPosition(), 0);
        EXPECT_EQ(b.scroller->WidgetTop, 4);
        // The value derived from the thumb never divides by zero.
        b.scroller->SetValue(4);
        EXPECT_EQ(b.scroller->Value(), 1);
    }
}

TEST(Scroller, WithoutAListOrRowsNothingDividesByZero)
{
    cScroller scroller;
    scroller.resize(21, 100);
    scroller.RowHeight(22);
    scroller.Maximum(0);
    EXPECT_EQ(scroller.WidgetHeight, -1);
    scroller.Maximum(-40);  // stored as its absolute value
    EXPECT_EQ(scroller.Maximum(), 40);
    EXPECT_GE(scroller.WidgetHeight, 20);
    scroller.resize(21, 5);
    EXPECT_TRUE(scroller.SetValue(4));
    EXPECT_EQ(scroller.Value(), 1);
    EXPECT_TRUE(scroller.DoMouseWheel(3));
}

TEST(Scroller, HidingAndShowingChangeTheListWidthOncePerChange)
{
    Bound b(5);
    QSignalSpy hides(b.scroller, &cScroller::HideScrollBar);
    QSignalSpy shows(b.scroller, &cScroller::ShowScrollBar);
    ASSERT_EQ(b.scroller->WidgetHeight, -1);
    b.scroller->ListRowsChanged();
    EXPECT_EQ(b.list->width(), 286);
    EXPECT_EQ(hides.count(), 0);

    for (int i = 0; i < 25; ++i)
        b.list->AddRow(QStringLiteral("more %1").arg(i));
    b.scroller->ListRowsChanged();
    b.scroller->ListRowsChanged();
    EXPECT_EQ(shows.count(), 1);
    EXPECT_EQ(b.list->width(), 265);
    EXPECT_TRUE(b.scroller->isVisible());
    EXPECT_EQ(b.scroller->WidgetHeight, 103);

    while (b.list->ListCount() > 3)
        b.list->RemoveRow(0);
    b.scroller->ListRowsChanged();
    EXPECT_EQ(hides.count(), 1);
    EXPECT_EQ(b.list->width(), 286);
    EXPECT_FALSE(b.scroller->isVisible());
}

TEST(Scroller, ValueAndThumbScrollTheList)
{
    Bound b(30);
    QSignalSpy changes(b.scroller, &cScroller::ValueChanged);
    const double step = (266.0 - 12) / 31;

    // SetValue moves the thumb and derives the value; the list follows.
    EXPECT_TRUE(b.scroller->SetValue(4 + int(10 * step)));
    EXPECT_EQ(b.scroller->Value(), 11);
    EXPECT_EQ(b.list->ScrollPosition(), 10);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.last().at(1).toInt(), 11);

    // Assigning the value scrolls the list but leaves the thumb.
    const int top = b.scroller->WidgetTop;
    b.scroller->Value(5);
    EXPECT_EQ(b.scroller->WidgetTop, top);
    EXPECT_EQ(b.list->ScrollPosition(), 4);
    EXPECT_EQ(changes.last().at(0).toInt(), 11);

    // The band: 4 at the top, height - 8 - thumb at the bottom.
    b.scroller->SetWidgetTop(-50);
    EXPECT_EQ(b.scroller->WidgetTop, 4);
    b.scroller->SetWidgetTop(1000);
    EXPECT_EQ(b.scroller->WidgetTop, 266 - 8 - 103);
    // The same top again changes nothing, even outside the band.
    b.scroller->WidgetTop = 500;
    b.scroller->SetWidgetTop(500);
    EXPECT_EQ(b.scroller->WidgetTop, 500);
}

TEST(Scroller, WheelMovesTheThumbAPixelPerUnitAndStopsAtTheEnds)
{
    Bound b(30);
    QSignalSpy changes(b.scroller, &cScroller::ValueChanged);
    EXPECT_TRUE(b.scroller->DoMouseWheel(3));
    EXPECT_EQ(b.scroller->WidgetTop, 7);
    EXPECT_TRUE(b.scroller->DoMouseWheel(-100));
    EXPECT_EQ(b.scroller->WidgetTop, 4);
    const int before = changes.count();
    EXPECT_TRUE(b.scroller->DoMouseWheel(-1));
    EXPECT_EQ(b.scroller->WidgetTop, 4);
    EXPECT_EQ(changes.count(), before + 1);

    // A turn of the wheel over the scroller moves three rows' travel per notch.
    const double step = (266.0 - 12) / 31;
    QWheelEvent notch(QPointF(10, 100), b.scroller->mapToGlobal(QPointF(10, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(b.scroller, &notch);
    EXPECT_EQ(b.scroller->Value(), 1 + int(std::lround(int(3 * step) / step)));
    EXPECT_EQ(b.scroller->WheelTravel(1), int(std::lround(3 * step)));
}

TEST(Scroller, DraggingTheThumbScrollsAndAPressBesideItDoesNothing)
{
    Bound b(30);
    // Beside the thumb: no paging, no drag.
    QTest::mousePress(b.scroller, Qt::LeftButton, {}, QPoint(10, 200));
    QTest::mouseMove(b.scroller, QPoint(10, 230));
    QTest::mouseRelease(b.scroller, Qt::LeftButton, {}, QPoint(10, 230));
    EXPECT_EQ(b.scroller->WidgetTop, 4);
    EXPECT_EQ(b.scroller->OriginalY, 200);

    // On the thumb at its top: nothing moves until the mouse is at
    // WidgetTop + OriginalY (four pixels below the press); then it follows.
    QSignalSpy changes(b.scroller, &cScroller::ValueChanged);
    QTest::mousePress(b.scroller, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(b.scroller->isWithinOriginalY(15));
    EXPECT_FALSE(b.scroller->isWithinOriginalY(16));
    EXPECT_TRUE(b.scroller->isWithinOriginalY(5));
    EXPECT_FALSE(b.scroller->isWithinOriginalY(4));
    QTest::mouseMove(b.scroller, QPoint(10, 13));
    EXPECT_EQ(b.scroller->WidgetTop, 4);
    QTest::mouseMove(b.scroller, QPoint(10, 14));
    EXPECT_EQ(b.scroller->WidgetTop, 5);
    QTest::mouseMove(b.scroller, QPoint(10, 94));
    EXPECT_EQ(b.scroller->WidgetTop, 85);
    QTest::mouseRelease(b.scroller, Qt::LeftButton, {}, QPoint(10, 94));
    ASSERT_GE(changes.count(), 3);
    EXPECT_EQ(changes.last().at(0).toInt(), 0);
    EXPECT_EQ(b.scroller->Value(), int(std::lround(81 / ((266.0 - 12) / 31))) + 1);
    EXPECT_EQ(b.list->ScrollPosition(), b.scroller->Value() - 1);
}

TEST(Scroller, TheThumbFollowsAListThatScrollsByItself)
{
    Bound b(30);
    b.list->SetScrollPosition(6);
    EXPECT_EQ(b.scroller->WidgetTop, 4 + int(std::lround(6 * (266.0 - 12) / 31)));
    EXPECT_EQ(b.scroller->Value(), 7);
}

TEST(ScrollerPaint, TrackThumbAndBorders)
{
    Bound b(30);
    expectDisplayFactor(b.window);
    b.scroller->SetValue(60);
    QApplication::processEvents();
    const Grab g = grab(*b.scroller);
    const int H = 266;
    EXPECT_EQ(g.rgb(10, 0), 0xC3C3C3u);
    EXPECT_EQ(g.rgb(10, H - 1), 0xC3C3C3u);
    EXPECT_EQ(g.rgb(20, H / 2), 0xC3C3C3u);
    EXPECT_EQ(g.rgb(10, 2), 0x2B2B2Bu);
    EXPECT_EQ(g.rgb(10, 30), 0x252525u);
    EXPECT_EQ(g.rgb(9, 60 + 50), 0xDDDDDDu);
    EXPECT_EQ(g.rgb(10, 250), 0x252525u);
}

// Runs the heads-up picture tests again where the screens have a scale factor of 2.
TEST(HeadsUpScale, PicturesAtScaleFactorTwo)
{
    if (testenv::isScaleFactorChild())
        GTEST_SKIP() << "already the child";
    const testenv::ChildRun child = testenv::runAtScaleFactorTwo(
        QStringLiteral("HeadsUpPaint.*:HeadsUpButtonPictures.*:HeadsUpButtonPaint.*:HeadsUpListPaint.*:ScrollerPaint.*"));
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 10 tests")) << child.output.toStdString();
    EXPECT_FALSE(child.output.contains("[  FAILED  ]")) << child.output.toStdString();
}
