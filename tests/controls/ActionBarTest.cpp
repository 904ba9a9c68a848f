/*
 * Exercises the action bar widget and its buttons: button widths at single and double resolution,
 * standard buttons built from strip resources, background drawing, layout of left- and
 * right-aligned buttons, hit testing, clicks and toggles, help tags, pop-up menus, and the resizer
 * that moves or widens nearby controls. Fixtures put a bar in its own window, give it buttons
 * whose pictures are solid colours, and read pixels back from grabbed images. The last test runs
 * the drawing tests again in a child process at scale factor two.
 */
#include "support/TestEnv.h"
#include "controls/ActionBar.h"
#include "controls/HelpTags.h"
#include "core/Resources.h"
#include "core/RuntimeExceptionPlus.h"

#include "NamedPicturesTestSupport.h"

#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

namespace {

// A bar in its own window; pictures made for the bar's resolution.
struct BarFixture : ::testing::Test
{
    QWidget window;
    // Created as a child of window, which owns and deletes it; the pointer is only a reference.
    ActionBar *bar = nullptr;

    void SetUp() override
    {
        // The bar is 200 by 22 points at y 50, so button and grip positions below are measured
        // from 0 to 199.
        window.resize(260, 80);
        bar = new ActionBar(&window);
        bar->setGeometry(0, 50, 200, 22);
    }
    // Waits until the window is exposed and then processes events, so the bar has opened and
    // painted before any checks.
    void show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }
    // A button whose pictures are solid colours, width points wide in the bar.
    std::shared_ptr<ActionButton> button(int width, QColor normal, QColor down, int align = 0)
    {
        // Pictures are made in device pixels, twice the size on a double-resolution bar, so each
        // button still takes width points.
        const int s = bar->isRetina ? 2 : 1;
        auto b = std::make_shared<ActionButton>();
        b->SetPicture(solid(width * s, 22 * s, normal), solid(width * s, 22 * s, down), QImage());
        // Align 0 keeps the button on the left; 1 moves it to the bar's right end.
        b->Align = align;
        return b;
    }
};

// pWidth keeps the picture's pixel width. A 44-high picture counts as double resolution and
// GetWidth halves it (80 gives 40), while a 40-high picture counts in full.
TEST(ActionButton, WidthCountsDoubleResolutionPicturesAtHalf)
{
    ActionButton b;
    b.SetPicture(solid(80, 44, Qt::red), QImage(), QImage());
    EXPECT_EQ(b.pWidth, 80);
    EXPECT_EQ(b.GetWidth(), 40);
    b.SetPicture(solid(80, 40, Qt::red), QImage(), QImage());
    EXPECT_EQ(b.GetWidth(), 80);
    // Odd widths of a double-resolution picture lose the half point.
    b.SetPicture(solid(81, 44, Qt::red), QImage(), QImage());
    // Integer halving: 81 / 2 gives 40.
    EXPECT_EQ(b.GetWidth(), 40);
}

TEST(ActionButton, NormalPictureIsRequiredButTheOthersAreStoredFirst)
{
    ActionButton b;
    // With no normal picture GetWidth throws. SetPicture with a null normal picture throws as
    // well, but only after storing the down and over pictures.
    EXPECT_THROW(b.GetWidth(), NilObjectException);
    const QImage down = solid(4, 4, Qt::green);
    EXPECT_THROW(b.SetPicture(QImage(), down, QImage()), NilObjectException);
    EXPECT_EQ(b.GetPictureDown().cacheKey(), down.cacheKey());
    EXPECT_TRUE(b.GetPictureOver().isNull());
}

TEST(ActionButton, ValueAlignIdentifierAndPlace)
{
    ActionButton b;
    EXPECT_FALSE(b.VALUE());
    EXPECT_EQ(b.Align, 0);
    EXPECT_EQ(b.Left(), 0);
    b.VALUE(true);
    b.Left(17);
    EXPECT_TRUE(b.VALUE());
    EXPECT_EQ(b.Left(), 17);
}

// Standard buttons built from strips of our own: the normal strip is 8 wide
// and 22 high with a marker colour in its first column.
struct StandardButton : ::testing::Test
{
    // Pictures put here are the ones the standard-button code finds by name during each test of
    // this fixture.
    PrivateResources resources{QStringLiteral("standard-button")};
    const QColor mark = QColor(0x112233), body = QColor(0xDDDDDD);
    const QColor downMark = QColor(0x445566), downBody = QColor(0x999999);

    void SetUp() override
    {
        // The normal strip is 8 pixels wide with the mark in column 0, and the pressed strip is 6
        // wide with its own mark, so the tiling step of each can be seen in the result.
        QImage strip = solid(8, 22, body);
        for (int y = 0; y < 22; ++y)
            strip.setPixelColor(0, y, mark);
        resources.put(QStringLiteral("ActionBar.tiff"), strip);
        QImage down = solid(6, 22, downBody);
        for (int y = 0; y < 22; ++y)
            down.setPixelColor(0, y, downMark);
        resources.put(QStringLiteral("actionbar-down.png"), down);
    }
};

TEST_F(StandardButton, TilesTheStripsCentresTheImageAndDrawsBothEdges)
{
    ActionButton b;
    // Width 30: the strip is tiled at x 0, 8, 16 and 24, the 20 by 20 image is centred at ((30 -
    // 20) / 2, (22 - 20) / 2) = (5, 1), and both edge columns, 0 and 29, are drawn in 0xCACACA
    // over everything.
    b.CreateStandardButtonWithImage(solid(20, 20, Qt::blue), 30);
    EXPECT_EQ(b.pWidth, 30);
    const QImage normal = b.GetPictureNormal();
    ASSERT_EQ(normal.size(), QSize(30, 22));
    EXPECT_EQ(normal.depth(), 32);
    // Strip at 0, 8, 16, 24 (the edge line covers 0); the image at (5, 1).
    EXPECT_EQ(rgb(normal, 24, 0), mark.rgb() & 0xFFFFFFu);
    EXPECT_EQ(rgb(normal, 25, 0), body.rgb() & 0xFFFFFFu);
    EXPECT_EQ(rgb(normal, 4, 0), body.rgb() & 0xFFFFFFu);
    EXPECT_EQ(rgb(normal, 5, 1), 0x0000FFu);
    EXPECT_EQ(rgb(normal, 24, 20), 0x0000FFu);
    EXPECT_EQ(rgb(normal, 25, 1), body.rgb() & 0xFFFFFFu);
    EXPECT_EQ(rgb(normal, 5, 0), body.rgb() & 0xFFFFFFu);
    EXPECT_EQ(rgb(normal, 0, 10), 0xCACACAu);
    EXPECT_EQ(rgb(normal, 29, 10), 0xCACACAu);
    // The pressed picture: same size and image, tiled with the pressed strip by its own width.
    const QImage down = b.GetPictureDown();
    ASSERT_EQ(down.size(), QSize(30, 22));
    EXPECT_EQ(rgb(down, 6, 0), downMark.rgb() & 0xFFFFFFu);
    EXPECT_EQ(rgb(down, 8, 0), downBody.rgb() & 0xFFFFFFu);
    EXPECT_EQ(rgb(down, 24, 0), downMark.rgb() & 0xFFFFFFu);
    EXPECT_EQ(rgb(down, 10, 10), 0x0000FFu);
    EXPECT_EQ(rgb(down, 29, 10), 0xCACACAu);
}

TEST_F(StandardButton, WidthBelowOneMeansImagePlusMargins)
{
    struct Case { int width; int imageWidth; int pWidth; int imageLeft; };
    // A width of 0 or less gives image width plus 10 (16 + 10 = 26), with the image at 5. A width
    // of 25 is kept and the image goes to (25 - 16) / 2 = 4. A 4-high image sits at (22 - 4) / 2 =
    // 9.
    for (const Case c : {Case{0, 16, 26, 5}, Case{-4, 16, 26, 5}, Case{25, 16, 25, 4}}) {
        ActionButton b;
        b.CreateStandardButtonWithImage(solid(c.imageWidth, 4, Qt::blue), c.width);
        EXPECT_EQ(b.pWidth, c.pWidth) << c.width;
        EXPECT_EQ(rgb(b.GetPictureNormal(), c.imageLeft, 9), 0x0000FFu) << c.width;
        EXPECT_NE(rgb(b.GetPictureNormal(), c.imageLeft - 1, 9), 0x0000FFu) << c.width;
        // A standard button is as high as the strip and counts at its full width.
        EXPECT_EQ(b.GetWidth(), c.pWidth);
    }
}

TEST(ActionButtonStandard, MissingImageOrStripRaises)
{
    ActionButton b;
    EXPECT_THROW(b.CreateStandardButtonWithImage(QImage(), 10), NilObjectException);
    PrivateResources empty(QStringLiteral("no-strips"));
    // With a resource set that has no strips, building the button throws even though the image is
    // valid.
    EXPECT_THROW(b.CreateStandardButtonWithImage(solid(4, 4, Qt::red), 10), NilObjectException);
}

TEST(ActionButtonStandard, BuildsFromTheShippedStrips)
{
    ActionButton b;
    b.CreateStandardButtonWithImage(solid(16, 16, Qt::blue), 0);
    const QImage strip = Resources::GetPicture(QStringLiteral("ActionBar.tiff"));
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(b.GetPictureNormal().height(), strip.height());
    EXPECT_EQ(b.GetPictureDown().height(), strip.height());
    // A 16-wide image with width 0 gives 16 + 10 = 26 with the shipped strips too.
    EXPECT_EQ(b.GetWidth(), 26);
}

TEST_F(BarFixture, OpensWithTheBackgroundOfItsResolutionThenRaisesOpen)
{
    bool backgroundAtOpen = false;
    // The handler records whether the background was already loaded when Open fired.
    QObject::connect(bar, &ActionBar::Open, [&] { backgroundAtOpen = !bar->ActionBarBackground.isNull(); });
    show();
    EXPECT_TRUE(backgroundAtOpen);
    EXPECT_EQ(bar->isRetina, processScale() > 1.0);
    EXPECT_EQ(bar->isRetina, bar->devicePixelRatioF() > 1.0);
}

TEST_F(BarFixture, LaysOutLeftAndRightAlignedButtons)
{
    bar->EnsureOpened();
    auto a = button(40, Qt::red, Qt::darkRed);
    auto b = button(30, Qt::green, Qt::darkGreen);
    auto r = button(30, Qt::blue, Qt::darkBlue, 1);
    bar->AddButton(a);
    bar->AddButton(b);
    bar->AddButton(r);
    bar->IncludeResizer = true;
    bar->SetResizerPic(solid(bar->isRetina ? 32 : 16, bar->isRetina ? 44 : 22, Qt::yellow));
    show();
    Grabbed g = grabWidget(*bar);
    EXPECT_EQ(a->Left(), 0);
    // Each button starts on the last column of the one before it, 0 + 40 - 1 = 39, and the later
    // button is drawn over that column. The right-aligned button sits at 200 - 16 - 30 = 154 with
    // the resizer and at 200 - 30 = 170 without it.
    EXPECT_EQ(b->Left(), 39);  // neighbours share a column
    EXPECT_EQ(r->Left(), 154);
    EXPECT_EQ(g.at(38, 10), 0xFF0000u);
    EXPECT_EQ(g.at(39, 10), 0x00FF00u);
    EXPECT_EQ(g.at(68, 10), 0x00FF00u);
    EXPECT_EQ(g.at(154, 10), 0x0000FFu);
    EXPECT_EQ(g.at(183, 10), 0x0000FFu);
    // The grip starts at width - 16 = 184; 185 is checked so the border and button columns are
    // avoided.
    EXPECT_EQ(g.at(185, 10), 0xFFFF00u);  // the grip from width - 16
    EXPECT_EQ(g.at(199, 10), 0xCACACAu);  // the right border over it

    bar->IncludeResizer = false;
    bar->DontDrawRightBorder = true;
    g = grabWidget(*bar);
    EXPECT_EQ(r->Left(), 170);
    // With the right border switched off, column 199 shows the right-aligned button's own colour.
    EXPECT_EQ(g.at(199, 10), 0x0000FFu);
}

TEST_F(BarFixture, PressedAndOnButtonsShowTheirDownPicture)
{
    bar->EnsureOpened();
    auto a = button(40, Qt::red, Qt::darkRed);
    auto b = button(30, Qt::green, Qt::darkGreen);
    bar->AddButton(a);
    bar->AddButton(b);
    show();
    // A button whose VALUE is on shows its down picture, and so does the button held in
    // ButtonPressed.
    b->VALUE(true);
    Grabbed g = grabWidget(*bar);
    EXPECT_EQ(g.at(10, 10), 0xFF0000u);
    EXPECT_EQ(g.at(50, 10), QColor(Qt::darkGreen).rgb() & 0xFFFFFFu);
    bar->ButtonPressed = a.get();
    g = grabWidget(*bar);
    EXPECT_EQ(g.at(10, 10), QColor(Qt::darkRed).rgb() & 0xFFFFFFu);
}

TEST_F(BarFixture, TilesTheFirstColumnOfItsStripAcrossTheBar)
{
    show();
    const Grabbed g = grabWidget(*bar);
    const QImage strip = bar->ActionBarBackground;
    ASSERT_FALSE(strip.isNull());
    // On a double-resolution bar, point column x shows strip pixel columns 0 and 1 in device
    // columns 2x and 2x + 1. At single resolution every column shows strip column 0.
    if (bar->isRetina) {
        // Each point column shows the strip's first 2 by 44 pixels.
        ASSERT_EQ(g.dpr, 2.0);
        for (int x : {0, 57, 198})
            for (int y = 0; y < 44; ++y)
                for (int dx = 0; dx < 2; ++dx)
                    ASSERT_EQ(g.device(2 * x + dx, y), rgb(strip, dx, y)) << x << "," << y;
    } else {
        for (int x : {0, 31, 32, 57, 198})
            for (int y = 0; y < std::min(22, strip.height()); ++y)
                ASSERT_EQ(g.at(x, y), rgb(strip, 0, y)) << x << "," << y;
    }
    // Column 199 is the right border, drawn over the background.
    EXPECT_EQ(g.at(199, 5), 0xCACACAu);
}

TEST_F(BarFixture, DoubleResolutionColumnsComeFromAnyStripSize)
{
    // A strip larger than 2 by 44 still gives its first two columns only.
    bar->EnsureOpened();
    QImage strip = solid(10, 50, Qt::white);
    for (int y = 0; y < 50; ++y) {
        strip.setPixelColor(0, y, QColor(0x101010));
        strip.setPixelColor(1, y, QColor(0x202020));
    }
    bar->ActionBarBackground = strip;
    bar->isRetina = true;
    show();
    const Grabbed g = grabWidget(*bar);
    // When the grab is not at device ratio 2, the test can only check that the strip was drawn at
    // all.
    if (g.dpr == 2.0) {
        EXPECT_EQ(g.device(20, 3), 0x101010u);
        EXPECT_EQ(g.device(21, 3), 0x202020u);
    } else {
        EXPECT_NE(g.at(10, 3), 0xFFFFFFu);
    }
}

TEST_F(BarFixture, WithoutBackgroundDrawsNothing)
{
    bar->EnsureOpened();
    bar->ActionBarBackground = QImage();
    bar->AddButton(button(40, Qt::red, Qt::darkRed));
    QImage canvas = solid(200, 22, Qt::magenta);
    QPainter p(&canvas);
    // With a null background, DrawActionBar leaves the canvas as it was, buttons included.
    bar->DrawActionBar(p);
    p.end();
    EXPECT_EQ(canvas, solid(200, 22, Qt::magenta));
}

TEST_F(BarFixture, HitTestIncludesBothEndsAndTheEarlierButtonWins)
{
    bar->EnsureOpened();
    auto a = button(40, Qt::red, Qt::darkRed);
    auto b = button(30, Qt::green, Qt::darkGreen);
    EXPECT_EQ(bar->InTab(0), nullptr);
    bar->AddButton(a);
    bar->AddButton(b);
    show();
    // The grab makes the bar paint, and the hit tests below rely on the button positions that
    // painting gives.
    grabWidget(*bar);
    EXPECT_EQ(bar->InTab(0), a.get());
    // Hit ranges include both ends, Left through Left + width, so a covers 0 to 40 and b covers 39
    // to 69. Where they overlap, the earlier button is found first.
    EXPECT_EQ(bar->InTab(40), a.get());  // also b's first column
    EXPECT_EQ(bar->InTab(41), b.get());
    EXPECT_EQ(bar->InTab(69), b.get());
    EXPECT_EQ(bar->InTab(70), nullptr);
    // Moving b onto a makes it overlap a, and column 10 still goes to a, the earlier button.
    b->Left(10);
    EXPECT_EQ(bar->InTab(10), a.get());
}

TEST_F(BarFixture, ButtonsWithoutPicturesAreSkipped)
{
    bar->EnsureOpened();
    auto empty = std::make_shared<ActionButton>();
    auto a = button(40, Qt::red, Qt::darkRed);
    // A button with no picture takes no space and cannot be hit, so a starts at 0.
    bar->AddButton(empty);
    bar->AddButton(a);
    show();
    const Grabbed g = grabWidget(*bar);
    EXPECT_EQ(a->Left(), 0);
    EXPECT_EQ(g.at(5, 5), 0xFF0000u);
    EXPECT_EQ(bar->InTab(5), a.get());
}

TEST_F(BarFixture, FindsButtonsByIdentifierIgnoringCase)
{
    auto blank = std::make_shared<ActionButton>();
    auto action = std::make_shared<ActionButton>();
    action->Identifier = QStringLiteral("Action");
    bar->AddButton(blank);
    bar->AddButton(action);
    // An empty identifier matches nothing, not even the blank button. AddButton(nullptr) is
    // ignored and leaves the count at 2.
    EXPECT_EQ(bar->GetButtonByIdentifier(QString()), nullptr);
    EXPECT_EQ(bar->GetButtonByIdentifier(QStringLiteral("action")), action.get());
    EXPECT_EQ(bar->GetButtonByIdentifier(QStringLiteral("other")), nullptr);
    EXPECT_EQ(bar->ButtonCount(), 2);
    bar->AddButton(nullptr);
    EXPECT_EQ(bar->ButtonCount(), 2);
}

// a is a plain button covering 0 to 39 and t a toggle from 39 to 68; every ButtonAction is
// recorded in clicked.
struct ClickFixture : BarFixture
{
    std::shared_ptr<ActionButton> a, t;
    QList<ActionButton *> clicked;
    void SetUp() override
    {
        BarFixture::SetUp();
        bar->EnsureOpened();
        a = button(40, Qt::red, Qt::darkRed);
        t = button(30, Qt::green, Qt::darkGreen);
        t->Toggle = true;
        bar->AddButton(a);
        bar->AddButton(t);
        QObject::connect(bar, &ActionBar::ButtonAction, [this](ActionButton *b) { clicked << b; });
        show();
        grabWidget(*bar);
    }
};

TEST_F(ClickFixture, AReleaseWithinFivePointsIsAClick)
{
    // A press sets ButtonPressed and turns the button on. A release no more than 5 points away on
    // each axis, here (15, 15), counts as a click and turns it off again.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(bar->ButtonPressed, a.get());
    EXPECT_TRUE(a->VALUE());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(15, 15));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0], a.get());
    EXPECT_FALSE(a->VALUE());
    EXPECT_EQ(bar->ButtonPressed, nullptr);

    // Each of these releases is 6 points off on one axis, so no click is raised and the button is
    // turned off.
    for (const QPoint release : {QPoint(16, 10), QPoint(10, 16), QPoint(4, 10)}) {
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, release);
        EXPECT_EQ(clicked.size(), 1) << release.x() << "," << release.y();
        EXPECT_FALSE(a->VALUE());
    }
}

TEST_F(ClickFixture, ToggleButtonsKeepTheirValueUntilClickedAgainOrCancelled)
{
    // Each click flips the toggle and raises ButtonAction. While it is on, the bar shows its down
    // picture.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_TRUE(t->VALUE());
    EXPECT_EQ(grabWidget(*bar).at(50, 10), QColor(Qt::darkGreen).rgb() & 0xFFFFFFu);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_FALSE(t->VALUE());
    EXPECT_EQ(clicked.size(), 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(50, 10));
    ASSERT_TRUE(t->VALUE());
    // A cancelled press turns an on button off.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(50, 10));
    // Releasing 12 points below the press cancels it; the on button goes off and no ButtonAction
    // is raised, so the count stays at 3.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(50, 2 + 20));
    EXPECT_FALSE(t->VALUE());
    EXPECT_EQ(clicked.size(), 3);
}

TEST_F(ClickFixture, PressesOffTheButtonsAreNotTaken)
{
    // A press between the buttons sets no pressed button.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(bar->ButtonPressed, nullptr);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(150, 10));
    // Without a resizer the right-most 16 points are plain bar.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(195, 10));
    EXPECT_TRUE(clicked.isEmpty());
    EXPECT_EQ(bar->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ClickFixture, HelpTagsFollowThePointer)
{
    // The tag appears when the pointer is over a. BelowButton gives the global point at the
    // button's left edge and the bar's bottom, 22.
    a->helptag = QStringLiteral("Settings and actions");
    QTest::mouseMove(bar, QPoint(20, 10));
    QApplication::processEvents();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), a->helptag);
    EXPECT_EQ(bar->BelowButton(*a), bar->mapToGlobal(QPoint(0, 22)));
    EXPECT_EQ(bar->BelowButton(*t), bar->mapToGlobal(QPoint(39, 22)));
    // A button without a tag hides it.
    QTest::mouseMove(bar, QPoint(55, 10));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
    QTest::mouseMove(bar, QPoint(20, 10));
    QApplication::processEvents();
    ASSERT_TRUE(QToolTip::isVisible());
    bar->hide();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
}

// The menu runs its own loop inside the handler; the zero timer fires within that loop, takes the
// menu's position and the bar's pixel, and closes it.
TEST_F(ClickFixture, APopUpMenuOpensBelowTheButtonWhileItShowsPressed)
{
    QPoint menuAt;
    QRgb shownWhileOpen = 0;
    QObject::connect(bar, &ActionBar::ButtonAction, [&](ActionButton *b) {
        QMenu menu;
        menu.addAction(QStringLiteral("Preferences..."));
        QTimer::singleShot(0, &menu, [&] {
            menuAt = menu.pos();
            shownWhileOpen = grabWidget(*bar).at(10, 10);
            menu.close();
        });
        menu.exec(bar->BelowButton(*b));
    });
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, 10));
    // While the menu is open, a shows its down picture; after exec returns, it is back to normal.
    EXPECT_EQ(shownWhileOpen, QColor(Qt::darkRed).rgb() & 0xFFFFFFu);
    EXPECT_EQ(menuAt, bar->mapToGlobal(QPoint(0, 22)));
    EXPECT_EQ(grabWidget(*bar).at(10, 10), 0xFF0000u);
}

TEST_F(ClickFixture, AHolderMayDeleteTheBarFromItsClick)
{
    // With a direct connection the bar is deleted while its own mouse handling is still running;
    // the test passes only if the bar does nothing with itself after raising ButtonAction.
    QObject::connect(bar, &ActionBar::ButtonAction, bar, [this](ActionButton *) { delete bar; bar = nullptr; },
                     Qt::DirectConnection);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(bar, nullptr);
}

// A bar with a resizer in a row of controls.
struct ResizeFixture : BarFixture
{
    // Controls placed around the bar's right edge at x 200 (the bar spans y 50 to 71), each to
    // land on a different side of the collection rules.
    QWidget *inside = nullptr, *beside = nullptr, *center = nullptr, *keepRight = nullptr, *far = nullptr,
            *above = nullptr;
    QList<int> changes;

    void SetUp() override
    {
        window.resize(500, 120);
        BarFixture::SetUp();
        bar->setGeometry(0, 50, 200, 22);
        auto make = [this](QRect r) {
            auto *w = new QWidget(&window);
            w->setGeometry(r);
            return w;
        };
        inside = make(QRect(20, 55, 50, 10));
        beside = make(QRect(203, 52, 40, 10));
        center = make(QRect(210, 60, 40, 10));
        keepRight = make(QRect(260, 52, 40, 10));
        far = make(QRect(206, 52, 40, 10));
        above = make(QRect(210, 10, 40, 10));
        bar->IncludeResizer = true;
        // Limits for the bar's width while dragging.
        bar->Minimum = 150;
        bar->Maximum = 300;
        QObject::connect(bar, &ActionBar::ControlsResized, [this](int c) { changes << c; });
        show();
    }
    // Presses at from, sends move events with the left button held for each step, and releases at
    // the last step.
    void drag(int from, std::initializer_list<int> steps)
    {
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(from, 10));
        for (int x : steps) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), bar->mapToGlobal(QPointF(x, 10)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(bar, &move);
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(*(steps.end() - 1), 10));
    }
};

TEST_F(ResizeFixture, CollectsTheControlsInTheBandAtTheBarsRight)
{
    // Collects controls in the band from y 45 to 80. Each move reports its change from the
    // previous position: 195 to 200 gives 5 and 200 to 210 gives 10, so the bar ends 215 wide.
    bar->CollectNearbyControls(45, 80);
    drag(195, {200, 210});
    ASSERT_EQ(changes, QList<int>({5, 10}));
    EXPECT_EQ(bar->width(), 215);
    EXPECT_EQ(inside->geometry(), QRect(20, 55, 65, 10));  // left of the bar's right edge: widened
    EXPECT_EQ(beside->geometry(), QRect(218, 52, 40, 10));  // right of the bar's edge: moved
    EXPECT_EQ(above->geometry(), QRect(210, 10, 40, 10));   // outside the band
    EXPECT_EQ(center->geometry(), QRect(210, 60, 40, 10));  // more than 5 points right of the bar
    EXPECT_EQ(keepRight->geometry(), QRect(260, 52, 40, 10));  // beyond width + 5
}

TEST_F(ResizeFixture, MovesWidensOrKeepsControlsByTheirFlags)
{
    // The results follow the two flags. center moves by half the change (5 / 2 = 2). keepRight
    // moves by 5 and narrows by 5, keeping its right edge. far and inside both get the full 5, far
    // moved and inside widened.
    bar->AddControl(center, false, true);
    bar->AddControl(keepRight, true, false);
    bar->AddControl(far, false, false);
    bar->AddControl(inside, false, false);
    drag(195, {200});
    ASSERT_EQ(changes, QList<int>({5}));
    EXPECT_EQ(center->geometry(), QRect(212, 60, 40, 10));
    EXPECT_EQ(keepRight->geometry(), QRect(265, 52, 35, 10));
    EXPECT_EQ(far->geometry(), QRect(211, 52, 40, 10));
    EXPECT_EQ(inside->geometry(), QRect(20, 55, 55, 10));
    changes.clear();
    // Dragging back by -5 takes 2 off center (integer halving), which returns it to 210.
    drag(200, {195});
    ASSERT_EQ(changes, QList<int>({-5}));
    EXPECT_EQ(center->geometry(), QRect(210, 60, 40, 10));
    EXPECT_EQ(bar->width(), 200);
}

TEST_F(ResizeFixture, KeepsWithinTheLimitsAndFollowsOnlyPastTheEdgeZone)
{
    bar->AddControl(far, false, false);
    // A move changes nothing while the pointer stays on its own side of width - 8 = 192: left of
    // it going right, or right of it going left.
    drag(185, {190});  // rightwards, still left of width - 8
    drag(199, {195});  // leftwards, still right of width - 8
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(bar->width(), 200);
    // The first step changes the width by 1, then the limit holds it at 300, so the last change is
    // 300 - 201 = 99.
    drag(195, {196, 400});
    EXPECT_EQ(bar->width(), 300);
    EXPECT_EQ(changes.last(), 99);
    drag(295, {290, 10});
    EXPECT_EQ(bar->width(), 150);
    changes.clear();
    drag(145, {140});  // already at the minimum: a change of 0 raises nothing
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(bar->width(), 150);
    bar->Minimum = 0;
    bar->Maximum = 0;
    // With both limits set to 0, the same drag takes the width to 0.
    drag(145, {140});
    EXPECT_EQ(bar->width(), 0);
}

TEST_F(ResizeFixture, PressInTheGripZoneAnchorsAndChangesTheCursor)
{
    // Over the grip zone the cursor becomes a split cursor, and it goes back to an arrow
    // elsewhere.
    QTest::mouseMove(bar, QPoint(190, 10));
    QApplication::processEvents();
    EXPECT_EQ(bar->cursor().shape(), Qt::SplitHCursor);
    QTest::mouseMove(bar, QPoint(100, 10));
    QApplication::processEvents();
    EXPECT_EQ(bar->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(190, 10));
    // A press in the grip zone records its distance from the right edge: 200 - 190 = 10.
    EXPECT_EQ(bar->AnchorOffset, 10);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(190, 10));
}

TEST_F(BarFixture, AMissingGripPictureDrawsAPlainGripAndGoesOn)
{
    // A resource set with no grip picture, whose messages list records what the bar reports.
    PrivateResources messages(QStringLiteral("grip"));
    bar->IncludeResizer = true;
    QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
    bar->EnsureOpened();
    bar->ActionBarBackground = solid(1, 22, Qt::white);
    show();
    QApplication::processEvents();
    EXPECT_EQ(quit.count(), 0);
    const Grabbed g = grabWidget(*bar);
    // The plain grip is drawn in 0x8A8A8A from x 188, while x 187 still shows the white
    // background.
    EXPECT_EQ(g.at(188, 10), 0x8A8A8Au);
    EXPECT_EQ(g.at(187, 10), 0xFFFFFFu);
    // Only the missing background strip was reported, nothing about the grip.
    for (const QString &m : messages.messages)
        EXPECT_FALSE(m.contains(QStringLiteral("required resources"))) << m.toStdString();
}

// Runs the picture tests again in a process whose screens have a scale factor of 2.
TEST(DrawnControlsScale, PicturesAtScaleFactorTwo)
{
    // The child run itself skips this test, so it does not start another child.
    if (testenv::isScaleFactorChild())
        GTEST_SKIP() << "already the child";
    // Runs the listed test groups, some from other files, in a child at scale factor two for up to
    // 180000 ms. The child's exit code and the gtest pass and fail markers in its output decide
    // the result.
    const testenv::ChildRun child = testenv::runAtScaleFactorTwo(
        QStringLiteral("BarFixture.*:ClickFixture.*:AddRemoveButtonsFixture.*:DoubleBufferCanvas*:cAppIcon*"), 180000);
    ASSERT_TRUE(child.finished);
    const QByteArray &output = child.output;
    EXPECT_EQ(child.exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ]")) << output.toStdString();
    EXPECT_FALSE(output.contains("[  FAILED  ]")) << output.toStdString();
}

}  // namespace
