/*
 * Tests the Window menu and window geometry helpers. This covers how WindowMenuWindow instances
 * are listed and check-marked, which windows are left out, zoom and minimize with their enabled
 * states, Bring All To Front and Next Window, and SmoothWindow resizing, rectangle packing, screen
 * choice and control height adjustment. WindowMenuFixture registers a bar whose Window menu holds
 * Minimize, Zoom, Bring All To Front and two separators. Its TearDown closes all windows before
 * unregistering the bar. The list, check marks and item states are refreshed by
 * MenuRouter::EnableMenuItems, which the tests call before reading them.
 */
#include "controls/MenuRouter.h"
#include "controls/SmoothWindow.h"
#include "controls/WindowMenuItem.h"
#include "controls/WindowMenuManager.h"
#include "controls/WindowMenuWindow.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A menu bar holding the Window menu as the application builds it.
struct WindowMenuFixture : ::testing::Test
{
    std::unique_ptr<MenuBar> bar;
    MenuItem *windowMenu = nullptr;

    void SetUp() override
    {
        bar = std::make_unique<MenuBar>();
        // Items titled "-" stand for separators; window items are expected after the last one, at
        // index 5.
        windowMenu = new MenuItem(QStringLiteral("WindowMenu"), QStringLiteral("Window"));
        bar->Append(windowMenu);
        windowMenu->Append(new MenuItem(QStringLiteral("WindowMinimize"), QStringLiteral("Minimize"),
                                        QStringLiteral("Cmd+M")));
        windowMenu->Append(new MenuItem(QStringLiteral("WindowZoom"), QStringLiteral("Zoom")));
        windowMenu->Append(new MenuItem(QStringLiteral("UntitledItem11"), QStringLiteral("-")));
        windowMenu->Append(new MenuItem(QStringLiteral("WindowBringAllToFront"), QStringLiteral("Bring All To Front")));
        windowMenu->Append(new MenuItem(QStringLiteral("UntitledSeparator1"), QStringLiteral("-")));
        MenuRouter::SetApplicationMenuBar(bar.get());
    }

    void TearDown() override
    {
        QApplication::closeAllWindows();
        MenuRouter::SetApplicationMenuBar(nullptr);
    }

    // Keeps only entries that cast to WindowMenuItem, in menu order, skipping the fixed commands
    // and separators.
    QList<WindowMenuItem *> windowItems() const
    {
        QList<WindowMenuItem *> out;
        for (int i = 0; i < windowMenu->Count(); ++i)
            if (auto *w = qobject_cast<WindowMenuItem *>(windowMenu->Item(i)))
                out.append(w);
        return out;
    }

    // Every window gets the same 300×200 frame at (100, 100); the Zoom test checks OldWidth
    // against that width.
    static std::unique_ptr<WindowMenuWindow> makeWindow(const QString &title)
    {
        auto w = std::make_unique<WindowMenuWindow>();
        w->setWindowTitle(title);
        w->setGeometry(100, 100, 300, 200);
        return w;
    }

    // Processes events after raising so that later front-to-back queries and check marks see the
    // new order.
    static void front(QWidget *w)
    {
        WindowMenuManager::BringToFront(w);
        QApplication::processEvents();
    }
};

TEST_F(WindowMenuFixture, ListsOpenedWindowsInOrderWithCheckOnFrontmost)
{
    auto a = makeWindow(QStringLiteral("Alpha"));
    auto b = makeWindow(QStringLiteral("Beta"));
    a->Show();
    b->Show();
    front(b.get());
    MenuRouter::EnableMenuItems();

    auto items = windowItems();
    ASSERT_EQ(items.size(), 2);
    // Appended after the last separator, in opening order.
    EXPECT_EQ(windowMenu->IndexOf(items[0]), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Beta"));
    // Of the two listed windows, only Beta, the frontmost, carries the check mark.
    EXPECT_FALSE(items[0]->Checked());
    EXPECT_TRUE(items[1]->Checked());

    // Choosing an item brings its window to the front.
    items[0]->trigger();
    // Triggering Alpha's item raises Alpha; after a refresh the check mark has moved to it.
    QApplication::processEvents();
    MenuRouter::EnableMenuItems();
    EXPECT_TRUE(items[0]->Checked());
    EXPECT_FALSE(items[1]->Checked());
}

// Ignored, floating and sheet windows are all shown, yet only Ordinary is listed.
TEST_F(WindowMenuFixture, FloatingSheetAndIgnoredWindowsAreNotListedAndPassedOver)
{
    auto a = makeWindow(QStringLiteral("Ordinary"));
    auto ignored = makeWindow(QStringLiteral("Ignored"));
    ignored->IgnoreFromWindowMenu = true;
    auto floating = makeWindow(QStringLiteral("Floating"));
    floating->SetFrame(WindowMenuWindow::FloatingFrame);
    auto sheet = makeWindow(QStringLiteral("Sheet"));
    sheet->SetFrame(WindowMenuWindow::SheetFrame);
    a->Show();
    ignored->Show();
    sheet->Show();
    floating->Show();
    front(a.get());
    front(floating.get());
    MenuRouter::EnableMenuItems();

    auto items = windowItems();
    // One item: the other three windows are left out.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Ordinary"));
    // The floating window in front is passed over: the ordinary one behind it is checked.
    EXPECT_TRUE(items[0]->Checked());

    // A plain window in front that is not built on the base: no check mark at all.
    QWidget plain;
    plain.setWindowTitle(QStringLiteral("Plain"));
    plain.show();
    front(&plain);
    MenuRouter::EnableMenuItems();
    EXPECT_FALSE(items[0]->Checked());
}

TEST_F(WindowMenuFixture, ClosedWindowLeavesAtNextPassAndRetitlingShows)
{
    auto a = makeWindow(QStringLiteral("First"));
    auto b = makeWindow(QStringLiteral("Second"));
    a->Show();
    b->Show();
    QApplication::processEvents();
    ASSERT_EQ(windowItems().size(), 2);

    // Retitling and closing happen between passes. The list still holds two items right after the
    // close, and shows one renamed item only after EnableMenuItems.
    b->setWindowTitle(QStringLiteral("Second, renamed"));
    a->close();
    EXPECT_EQ(windowItems().size(), 2);  // not at the moment of closing
    MenuRouter::EnableMenuItems();
    auto items = windowItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Second, renamed"));
}

TEST_F(WindowMenuFixture, MinimizeZoomAndTheirEnabledStates)
{
    auto w = makeWindow(QStringLiteral("Zoomable"));
    w->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const QRect before = w->geometry();

    MenuRouter::EnableMenuItems();
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("WindowMinimize"))->isEnabled());
    EXPECT_TRUE(MenuRouter::FindItem(QStringLiteral("WindowZoom"))->isEnabled());

    // Zoom maximises, the user moves the window, a second Zoom puts it back.
    EXPECT_FALSE(MenuRouter::Dispatch(QStringLiteral("WindowZoom")));  // reported as not handled
    // Zoom maximises the window and records its state in IsZoomed.
    EXPECT_TRUE(w->IsZoomed);
    EXPECT_TRUE(w->isMaximized());
    // OldWidth keeps the pre-zoom width, 300 from makeWindow.
    EXPECT_EQ(w->OldWidth, 300);
    MenuRouter::Dispatch(QStringLiteral("WindowZoom"));
    EXPECT_FALSE(w->IsZoomed);
    // The second Zoom restores the earlier geometry exactly.
    EXPECT_EQ(w->geometry(), before);

    MenuRouter::Dispatch(QStringLiteral("WindowMinimize"));
    EXPECT_TRUE(w->isMinimized());

    // A window without a minimize button or zoom icon disables both items, and calling its
    // minimize handler directly leaves it unminimized.
    auto fixed = makeWindow(QStringLiteral("Fixed"));
    fixed->SetMinimizeButton(false);
    fixed->SetZoomIcon(false);
    fixed->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fixed.get()));
    MenuRouter::EnableMenuItems();
    EXPECT_FALSE(MenuRouter::FindItem(QStringLiteral("WindowMinimize"))->isEnabled());
    EXPECT_FALSE(MenuRouter::FindItem(QStringLiteral("WindowZoom"))->isEnabled());
    fixed->_WindowMinimize_Action();
    EXPECT_FALSE(fixed->isMinimized());
}

TEST_F(WindowMenuFixture, BringAllToFrontKeepsStackingOrderAndNextWindowWraps)
{
    auto a = makeWindow(QStringLiteral("A"));
    auto b = makeWindow(QStringLiteral("B"));
    auto c = makeWindow(QStringLiteral("C"));
    a->Show();
    b->Show();
    c->Show();
    front(b.get());
    // B is first after being raised; Bring All To Front must leave the order of all three windows
    // unchanged.
    const QList<QWidget *> before = WindowMenuManager::WindowsFrontToBack();
    ASSERT_EQ(before.size(), 3);
    EXPECT_EQ(before.first(), b.get());

    WindowMenuManager::BringAllToFront();
    EXPECT_EQ(WindowMenuManager::WindowsFrontToBack(), before);

    // Next Window from the last window item goes to the first one.
    front(c.get());
    // With C, the last opened, in front, Next Window returns true and brings A, the first listed.
    // A second call moves on to B.
    MenuRouter::EnableMenuItems();
    EXPECT_TRUE(c->_WindowNextWindow_Action());
    EXPECT_EQ(WindowMenuManager::WindowsFrontToBack().first(), a.get());
    MenuRouter::EnableMenuItems();
    WindowMenuManager::NextWindow();
    EXPECT_EQ(WindowMenuManager::WindowsFrontToBack().first(), b.get());
}

TEST_F(WindowMenuFixture, OpenRunsOnceAfterListingAndShortcutReachesTheWindow)
{
    // Counts Open calls and records how many entries the Window menu held when Open ran.
    struct Counting : WindowMenuWindow
    {
        int opens = 0;
        int listedAtOpen = -1;
        MenuItem *menu = nullptr;
        void Open() override
        {
            ++opens;
            listedAtOpen = menu ? menu->Count() : -1;
        }
    } w;
    w.menu = windowMenu;
    int closes = 0;
    // Registers a handler on this window for WindowMinimize that counts calls and reports them
    // handled; Ctrl+M on the window is expected to reach it.
    MenuRouter::AddMenuHandler(&w, QStringLiteral("WindowMinimize"), [&closes] {
        ++closes;
        return true;
    });
    w.Show();
    w.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Showing twice runs Open once. At that point the menu holds the five fixed entries plus this
    // window's own item, six in all.
    EXPECT_EQ(w.opens, 1);
    EXPECT_EQ(w.listedAtOpen, 6);  // its own item was already there

    QTest::keyClick(&w, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(closes, 1);
}

TEST(WindowGeometry, SmoothResizeKeepsTopLeftAndMakeRectLaysOutFields)
{
    SmoothWindow w;
    w.setGeometry(100, 50, 300, 200);
    w.show();
    QApplication::processEvents();
    // With these arguments the height grows by 139, from 200 to 339, while the top-left stays at
    // (100, 50).
    w.SmoothResize(0, 139, 1);
    EXPECT_EQ(w.geometry(), QRect(100, 50, 300, 339));

    // MakeRect packs four 16-bit values. For arguments 10, 20, 30, 40 they read 20, 10, 60, 40:
    // the second argument, the first, the second plus the fourth, and the first plus the third.
    const QByteArray r = SmoothWindow::MakeRect(10, 20, 30, 40);
    ASSERT_EQ(r.size(), 8);
    const auto *f = reinterpret_cast<const qint16 *>(r.constData());
    EXPECT_EQ(f[0], 20);
    EXPECT_EQ(f[1], 10);
    EXPECT_EQ(f[2], 60);
    EXPECT_EQ(f[3], 40);
}

TEST(WindowGeometry, FindBestScreen)
{
    const QRect s0(0, 0, 1000, 800), s1(1000, 0, 1000, 800);
    // Returns a screen index. With one screen it gives 0 even for a window outside it. (900, 10,
    // 200, 100) overlaps each screen by 100 and gets 1. (600, 10, 500, 100) overlaps s0 by 400 and
    // s1 by 100 and gets 0.
    EXPECT_EQ(WindowMenuManager::FindBestScreen(QRect(1500, 100, 10, 10), {s0}), 0);
    EXPECT_EQ(WindowMenuManager::FindBestScreen(QRect(1500, 100, 100, 100), {s0, s1}), 1);
    EXPECT_EQ(WindowMenuManager::FindBestScreen(QRect(100, 900, 100, 100), {s0, s1}), 0);  // top on no screen
    EXPECT_EQ(WindowMenuManager::FindBestScreen(QRect(900, 10, 200, 100), {s0, s1}), 1);   // equal overlap
    EXPECT_EQ(WindowMenuManager::FindBestScreen(QRect(600, 10, 500, 100), {s0, s1}), 0);
}

TEST(WindowGeometry, ProcessControlFixesHeightsAndTops)
{
    QWidget window;
    struct Case
    {
        QWidget *control;
        QRect before, after;
    };
    auto *field19 = new QLineEdit(&window);
    auto *field22 = new QLineEdit(&window);
    auto *button17 = new QPushButton(&window);
    auto *button20 = new QPushButton(&window);
    auto *box = new QGroupBox(&window);
    auto *boxed = new QLineEdit(box);
    // Expected results: a 19-high field becomes 20 high at the same top. A 22-high field becomes
    // 20 and moves down 1. A 17-high button becomes 20. A 20-high button becomes 23 and moves up
    // 2. A group box grows 3 and moves up 7. A field inside the box becomes 20 and moves down 5.
    const Case cases[] = {
        {field19, QRect(10, 10, 100, 19), QRect(10, 10, 100, 20)},
        {field22, QRect(10, 40, 100, 22), QRect(10, 41, 100, 20)},
        {button17, QRect(10, 70, 80, 17), QRect(10, 70, 80, 20)},
        {button20, QRect(10, 100, 80, 20), QRect(10, 98, 80, 23)},
        {box, QRect(0, 150, 200, 100), QRect(0, 143, 200, 103)},
        {boxed, QRect(10, 10, 100, 19), QRect(10, 15, 100, 20)},
    };
    for (const Case &c : cases) {
        c.control->setGeometry(c.before);
        WindowMenuWindow::ProcessControl(c.control);
        EXPECT_EQ(c.control->geometry(), c.after) << c.control->metaObject()->className();
    }
}

}  // namespace
