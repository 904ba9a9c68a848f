// What a painted MegaListbox shows, read back pixel by pixel from grab(), at
// the display's scale factor and, in a child process, at scale factor 2.
#include "support/TestEnv.h"
#include "MegaListboxTestSupport.h"

#include "controls/mGraphics.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

constexpr int kRowHeight = 20;

struct Painted
{
    QImage image;
    qreal dpr = 1;
    QPoint origin;  // the viewport's top-left corner in list coordinates

    // The colour of the device pixels covering the logical point (x, y) of
    // the viewport; both device rows/columns must agree for a crisp paint.
    QRgb at(int x, int y) const
    {
        const int dx = int((origin.x() + x) * dpr);
        const int dy = int((origin.y() + y) * dpr);
        const QRgb first = image.pixel(dx, dy);
        const QRgb last = image.pixel(int(dx + dpr - 1), int(dy + dpr - 1));
        EXPECT_EQ(first, last) << "blurred at " << x << "," << y;
        return first & 0xFFFFFF;
    }
};

Painted grabList(MegaListbox &list)
{
    Painted p;
    const QPixmap pixmap = list.grab();
    p.dpr = pixmap.devicePixelRatio();
    p.image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    p.origin = list.viewport()->mapTo(&list, QPoint(0, 0));
    return p;
}

void makeList(TestList &list)
{
    list.SetColumnCount(2);
    list.SetColumnWidths("150,100");
    list.SetDefaultRowHeight(kRowHeight);
    list.UseAlternateRows = true;
    list.UseGradient = true;
    for (int i = 0; i < 5; ++i)
        list.AddRow(QStringLiteral("r%1").arg(i), QString());
    showList(list, 270, 200);
}

}  // namespace

TEST(MegaListboxPaint, GrabShowsAlternatingRowsAndTheSelectionBar)
{
    TestList list;
    makeList(list);
    const QByteArray expected = qgetenv("TREVALON_EXPECT_DPR");
    if (!expected.isEmpty()) {
        ASSERT_DOUBLE_EQ(list.devicePixelRatioF(), expected.toDouble());
    }
    list.EnsureOpened();
    EXPECT_EQ(list.isRetina(), list.devicePixelRatioF() > 1.0);

    list.SetListIndex(1);
    list.clearFocus();
    QApplication::processEvents();
    ASSERT_FALSE(list.HasFocus);
    Painted p = grabList(list);
    const int x = 100;
    EXPECT_EQ(p.at(x, 0 * kRowHeight + 10), list.EvenColor.rgb() & 0xFFFFFF);
    EXPECT_EQ(p.at(x, 2 * kRowHeight + 10), list.EvenColor.rgb() & 0xFFFFFF);
    EXPECT_EQ(p.at(x, 3 * kRowHeight + 10), 0xFFFFFFu);
    // Rows below the last one keep alternating.
    EXPECT_EQ(p.at(x, 5 * kRowHeight + 10), 0xFFFFFFu);
    EXPECT_EQ(p.at(200, 6 * kRowHeight + 10), list.EvenColor.rgb() & 0xFFFFFF);
    // The inactive bar: its top line, then the gradient line by line.
    const int top = kRowHeight;
    EXPECT_EQ(p.at(x, top), 0x91A0C0u);
    for (int i : {1, 5, 10, 19})
        EXPECT_EQ(p.at(x, top + i), mGraphics::blend(QColor(0xA1B0CF), QColor(0x7185AB), i, kRowHeight).rgb() & 0xFFFFFF)
            << "line " << i;
    EXPECT_EQ(p.at(200, top + 10), mGraphics::blend(QColor(0xA1B0CF), QColor(0x7185AB), 10, kRowHeight).rgb() & 0xFFFFFF);

    // With the focus in an active window the list's own colours apply.
    list.activateWindow();
    list.setFocus();
    if (!QTest::qWaitForWindowActive(&list) || !list.HasFocus)
        GTEST_SKIP() << "the platform does not activate windows";
    list.SelectionGradientStart = QColor(0x102030);
    list.SelectionGradientEnd = QColor(0x506070);
    p = grabList(list);
    EXPECT_EQ(p.at(x, top), list.SelectionGradientTop.rgb() & 0xFFFFFF);
    EXPECT_EQ(p.at(x, top + 1), mGraphics::blend(QColor(0x102030), QColor(0x506070), 1, kRowHeight).rgb() & 0xFFFFFF);
    EXPECT_EQ(p.at(x, top + 19), mGraphics::blend(QColor(0x102030), QColor(0x506070), 19, kRowHeight).rgb() & 0xFFFFFF);
}

TEST(MegaListboxPaint, DraggedColumnAndRowButtonsPaintWhereTheyAreHit)
{
    TestList list;
    makeList(list);
    auto button = std::make_shared<cListButton>();
    button->Caption = QStringLiteral("Go");
    list.AddButton(button);
    QApplication::processEvents();
    Painted p = grabList(list);
    const QRect cell = list.CellRect(3, 0);
    const auto places = list.ButtonPlaces(3, cell.width());
    ASSERT_EQ(places.size(), 1u);
    // The button's fill shows at the left of its caption, inside its rounded shape.
    const QPoint inside = cell.topLeft() + QPoint(places[0].rect.left() + 4, places[0].rect.center().y());
    EXPECT_EQ(p.at(inside.x(), inside.y()), 0x8899BCu);
    EXPECT_EQ(list.InButton(inside.x(), inside.y()), button.get());

    list.SetDraggingColumn(1);
    p = grabList(list);
    EXPECT_EQ(p.at(list.CellRect(0, 1).center().x(), 10), 0xB0B0B0u);
}

TEST(MegaListboxPaint, GrabAtScaleFactorTwo)
{
    if (testenv::isScaleFactorChild())
        GTEST_SKIP() << "already the child";
    const testenv::ChildRun child = testenv::runAtScaleFactorTwo(
        QStringLiteral("MegaListboxPaint.GrabShows*:MegaListboxPaint.DraggedColumn*"), 120000);
    ASSERT_TRUE(child.finished);
    const QByteArray &output = child.output;
    EXPECT_EQ(child.exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
}
