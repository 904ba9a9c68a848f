// Where windows open: the rule that brings a place onto the screens, and the
// windows that use it, here and again at scale factor 2 on a 1600 x 1000
// display with a second screen beside it.
#include "support/TestEnv.h"

#include "controls/WindowMenuWindow.h"
#include "controls/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each case is traced through FitOnScreens. For example, the place stored at scale 1, 475,316 at
// 650 x 387, runs past the 800 x 500 laptop screen at 1125 on the right and at 703 at the bottom.
// It is pushed back to 800 - 650 = 150 and 500 - 387 = 113, and its size is kept.
TEST(WindowPlacement, FitOnScreensBringsEveryPlaceWhollyOntoOneScreen)
{
    const QRect laptop(0, 0, 800, 500);           // 1600 x 1000 at scale factor 2
    const QRect beside(800, 0, 1280, 1024);
    const QRect left(-1280, 0, 1280, 1024);
    const QRect panel(0, 32, 1600, 968);           // a top panel takes 32
    const QSize minimum(650, 350);
    const QMargins none;
    // The frame lies around the client rectangle that is placed. With it, the client area must sit
    // 1 in from the sides, 30 below the screen's top and 1 above its bottom, so in "the frame
    // counts" the place 0,0 becomes 1,30.
    const QMargins titled(1, 30, 1, 1);
    struct Case
    {
        const char *what;
        QRect wanted;
        QList<QRect> screens;
        QMargins frame;
        QRect placed;
    };
    // In the straddling case the window overlaps the laptop 300 wide (500 to 800) and the second
    // screen 350 wide (800 to 1150), so it moves onto the second screen at x 800. Left of the
    // primary, it overlaps the left screen by 400 and the laptop by 250, so its right edge is
    // pulled to 0 and x becomes -650. In "too large", the panel's 1600 x 968 less the frame leaves
    // 1598 x 937 at 1,62. The 400 x 300 screen cannot hold 650 x 350, so there the minimum wins
    // over the screen.
    const Case cases[] = {
        {"on the screen: kept", {10, 20, 660, 360}, {laptop}, none, {10, 20, 660, 360}},
        {"stored at scale 1, opened at 2", {475, 316, 650, 387}, {laptop}, none, {150, 113, 650, 387}},
        {"hanging over the left and top", {-100, -50, 650, 387}, {laptop}, none, {0, 0, 650, 387}},
        {"the frame counts", {0, 0, 650, 387}, {laptop}, titled, {1, 30, 650, 387}},
        {"a display that is gone: centred on the first", {-5000, 9000, 700, 400}, {laptop, beside}, none,
         {50, 50, 700, 400}},
        {"mostly on the second screen", {1900, 700, 700, 400}, {laptop, beside}, none, {1380, 624, 700, 400}},
        {"straddling: onto the larger share", {500, 10, 650, 387}, {laptop, beside}, none, {800, 10, 650, 387}},
        {"a screen left of the primary", {-400, 100, 650, 387}, {laptop, left}, none, {-650, 100, 650, 387}},
        {"below a panel", {200, 0, 650, 387}, {panel}, none, {200, 32, 650, 387}},
        {"too large: shrunk to the screen", {-20, -20, 2000, 1200}, {panel}, titled, {1, 62, 1598, 937}},
        {"too small: the minimum", {5, 5, 10, 10}, {laptop}, none, {5, 5, 650, 350}},
        {"larger than the screen at its minimum: top-left kept on it", {300, 300, 650, 387}, {QRect(0, 0, 400, 300)},
         titled, {1, 30, 650, 350}},
        {"no screens: only the minimum", {5, 5, 10, 10}, {}, none, {5, 5, 650, 350}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowPlacement::FitOnScreens(c.wanted, minimum, c.screens, c.frame), c.placed) << c.what;
}

// The size is fixed, so each check compares positions against a size the test knows.
std::unique_ptr<WindowMenuWindow> window(const QSize &size, QWidget *parent = nullptr)
{
    auto w = std::make_unique<WindowMenuWindow>(parent);
    w->IgnoreFromWindowMenu = true;
    w->setFixedSize(size);
    return w;
}

struct PlacementFixture : ::testing::Test
{
    // This is read when each test's fixture is built. In the child process it is therefore that
    // process's primary screen, in its scaled units.
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    void TearDown() override { QApplication::closeAllWindows(); }

    static void show(QWidget *w)
    {
        w->show();
        // Events are handled after show, so the placement has been applied before any geometry is
        // read.
        QApplication::processEvents();
    }
};

TEST_F(PlacementFixture, AWindowWithoutAPlaceOpensCentredOnTheScreen)
{
    auto w = window(QSize(300, 200));
    show(w.get());
    EXPECT_TRUE(testenv::liesOnOneScreen(w->frameGeometry()));
    // A summed distance of up to 2 leaves a pixel of rounding on each axis when an odd difference
    // is halved.
    EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 2);

    // A place given by the program is kept while it is on the screen...
    auto placed = window(QSize(300, 200));
    placed->move(screen.left() + 7, screen.top() + 9);
    show(placed.get());
    EXPECT_EQ(placed->pos(), QPoint(screen.left() + 7, screen.top() + 9));

    // ...and brought back onto it when it is not.
    auto away = window(QSize(300, 200));
    // Only 51 x 21 of the 300 x 200 window would lie on the screen here, because right() and
    // bottom() are the last pixels inside it.
    away->move(screen.right() - 50, screen.bottom() - 20);
    show(away.get());
    EXPECT_TRUE(testenv::liesOnOneScreen(away->frameGeometry()));
}

TEST_F(PlacementFixture, AStoredPlaceMadeAtAnotherScaleOpensWhollyOnTheScreen)
{
    // The main window's place as a session at scale factor 1 on a 1600 x 1000
    // display stored it, in the coordinates Qt gives windows.
    auto w = window(QSize(200, 100));
    // setFixedSize set both bounds to 200 x 100. Widening them lets the placement give the stored
    // size or shrink the window to the screen, but never below 300 x 200.
    w->setMinimumSize(300, 200);
    w->setMaximumSize(32000, 32000);
    // At scale factor 2 the 1600 x 1000 display gives 800 x 500 units, so this place runs past it
    // to the right and bottom.
    WindowPlacement::PlaceAt(w.get(), QRect(475, 316, 650, 387));
    show(w.get());
    EXPECT_TRUE(testenv::liesOnOneScreen(w->frameGeometry()))
        << w->frameGeometry().x() << "," << w->frameGeometry().y();
    EXPECT_LE(w->width(), screen.width());
    EXPECT_LE(w->height(), screen.height());
    EXPECT_GE(w->width(), 300);
}

TEST_F(PlacementFixture, AWindowWithAParentOpensOverIt)
{
    // The owner stays at least 20 smaller than the screen each way, so it fits whole at 8,8.
    auto owner = window(QSize(std::min(650, screen.width() - 20), std::min(380, screen.height() - 20)));
    owner->move(screen.left() + 8, screen.top() + 8);
    show(owner.get());

    auto dialog = window(QSize(200, 100), owner.get());
    show(dialog.get());
    EXPECT_TRUE(testenv::liesOnOneScreen(dialog->frameGeometry()));
    EXPECT_LE((dialog->frameGeometry().center() - owner->frameGeometry().center()).manhattanLength(), 2);

    auto sheet = window(QSize(200, 100), owner.get());
    sheet->SetFrame(WindowMenuWindow::SheetFrame);
    show(sheet.get());
    // The sheet's frame starts at the top of the owner's client area, since geometry() excludes
    // the frame, and it is centred on the owner within 1.
    EXPECT_EQ(sheet->frameGeometry().top(), owner->geometry().top());
    EXPECT_LE(std::abs(sheet->frameGeometry().center().x() - owner->frameGeometry().center().x()), 1);

    // A parent at the screen's edge: its dialog still opens wholly on the screen.
    dialog->close();
    // The owner now hangs mostly off the bottom-right corner, so a dialog centred over it would
    // partly leave the screen.
    owner->move(screen.right() - 100, screen.bottom() - 60);
    auto edge = window(QSize(200, 100), owner.get());
    show(edge.get());
    EXPECT_TRUE(testenv::liesOnOneScreen(edge->frameGeometry()));
}

TEST_F(PlacementFixture, AWindowWithoutAParentOpensOnTheScreenOfTheFrontWindow)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen (the child at scale factor 2 has two)";
    const QRect second = screens.at(1)->availableGeometry();
    auto front = window(QSize(300, 200));
    front->move(second.left() + 10, second.top() + 10);
    show(front.get());
    // The front window is made active and events are run, so it is the active window when the
    // parentless w is shown.
    front->activateWindow();
    QApplication::processEvents();

    auto w = window(QSize(300, 200));
    show(w.get());
    EXPECT_TRUE(second.contains(w->frameGeometry()));
    EXPECT_LE((w->frameGeometry().center() - second.center()).manhattanLength(), 2);
}

TEST(WindowPlacementScaled, AtScaleFactorTwoOnTwoScreensInAChildProcess)
{
    if (testenv::isScaleFactorChild())
        GTEST_SKIP() << "already the child";
    const testenv::ChildRun child =
        testenv::runAtScaleFactorTwo(QStringLiteral("PlacementFixture.*"), 180000, testenv::laptopWithMonitor());
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    // Google Test counts skipped tests apart from passed ones. Requiring 4 passed therefore also
    // fails the run when the two-screen test skips in the child.
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 4 tests")) << child.output.toStdString();
}

}  // namespace
