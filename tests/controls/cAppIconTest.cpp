/*
 * Tests the control that draws the application icon. Each test decides which icon and mask
 * pictures exist, then shows the control at 10,10 on a magenta window, grabs the window and reads
 * single pixels. Magenta at a point means nothing opaque was drawn there. The drawn square is 64 x
 * 64 at the control's top-left, so offsets 0 to 63 fall inside it and offsets of 64 or more fall
 * in the rest of the control.
 */
#include "controls/cAppIcon.h"

#include "NamedPicturesTestSupport.h"

#include <QTest>

namespace {

// An icon view on a magenta background, so that transparency shows.
struct IconWindow
{
    QWidget window;
    cAppIcon *icon = nullptr;
    IconWindow()
    {
        window.resize(120, 100);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::magenta);
        window.setPalette(palette);
        icon = new cAppIcon(&window);
        // The control is 90 x 80, larger than the 64 x 64 square, so points just past the square
        // still lie inside the control.
        icon->setGeometry(10, 10, 90, 80);
    }
    Grabbed show()
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return grabWidget(window);
    }
};

TEST(cAppIcon, DrawsTheShippedIconMaskedInto64Points)
{
    // Cleared first, so no picture loaded by an earlier test is reused and the shared picture
    // checked below is the one this test loads.
    NamedPictures::ClearForTesting();
    IconWindow w;
    const Grabbed g = w.show();
    // The shipped mask hides the corners and shows the middle.
    EXPECT_EQ(g.at(10, 10), 0xFF00FFu);
    EXPECT_EQ(g.at(10 + 63, 10 + 63), 0xFF00FFu);
    EXPECT_NE(g.at(10 + 32, 10 + 32), 0xFF00FFu);
    // The rest of the control's area is left alone.
    EXPECT_EQ(g.at(10 + 70, 10 + 32), 0xFF00FFu);
    EXPECT_EQ(g.at(10 + 32, 10 + 66), 0xFF00FFu);
    // The shared picture itself now carries the mask, for every user.
    const NamedPictures::Picture shared = NamedPictures::Get(QStringLiteral("AppIcon.jpg"));
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->hasAlphaChannel());
    EXPECT_EQ(qAlpha(shared->pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shared->pixel(64, 64)), 255);
}

TEST(cAppIcon, AnyIconSizeIsSqueezedInto64By64)
{
    PrivateResources resources(QStringLiteral("tall-icon"));
    QImage tall = solid(10, 40, Qt::red);
    // Rows 20 to 39 turn blue. Stretched from 40 rows to 64, each source row covers 1.6 rows, so
    // rows 0 to 31 are red and 32 to 63 are blue, as the points at 12, 50 and 63 check.
    for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 10; ++x)
            tall.setPixelColor(x, y, Qt::blue);
    resources.put(QStringLiteral("AppIcon.jpg"), tall);
    QImage mask = solid(10, 40, Qt::black);
    // The mask is black apart from one corner pixel, and every checked point still shows the icon.
    mask.setPixelColor(0, 0, Qt::white);
    resources.put(QStringLiteral("AppIconMask.jpg"), mask);
    IconWindow w;
    const Grabbed g = w.show();
    EXPECT_EQ(g.at(10 + 32, 10 + 12), 0xFF0000u);
    EXPECT_EQ(g.at(10 + 32, 10 + 50), 0x0000FFu);
    EXPECT_EQ(g.at(10 + 63, 10 + 63), 0x0000FFu);
    EXPECT_EQ(g.at(10 + 64, 10 + 64), 0xFF00FFu);
    EXPECT_TRUE(resources.messages.isEmpty());
}

TEST(cAppIcon, WithoutAnIconItStaysEmpty)
{
    PrivateResources resources(QStringLiteral("no-icon"));
    IconWindow w;
    // The icon is opened before showing, so the failed lookup happens first. No shared picture is
    // left behind for it.
    w.icon->EnsureOpened();
    const Grabbed g = w.show();
    EXPECT_EQ(g.at(10 + 32, 10 + 32), 0xFF00FFu);
    EXPECT_EQ(NamedPictures::Get(QStringLiteral("AppIcon.jpg")), nullptr);
}

TEST(cAppIcon, WithoutAMaskTheIconShowsWhole)
{
    PrivateResources resources(QStringLiteral("no-mask"));
    resources.put(QStringLiteral("AppIcon.jpg"), solid(8, 8, Qt::green));
    IconWindow w;
    const Grabbed g = w.show();
    EXPECT_EQ(g.at(10, 10), 0x00FF00u);
    EXPECT_EQ(g.at(10 + 63, 10 + 63), 0x00FF00u);
    // The missing mask file is reported once, like every missing resource.
    EXPECT_EQ(resources.messages.size(), 1);
}

}  // namespace
