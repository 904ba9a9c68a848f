// The heads-up push button and menu button: the state pictures rendered from
// caption, size and scale factor, read pixel by pixel, and the painted button
// (also at scale factor 2 in a child process).
#include "support/TestEnv.h"
#include "HeadsUpTestSupport.h"

#include "controls/FWButtonLook.h"
#include "controls/FWMenuButton.h"
#include "controls/FWPushbutton.h"
#include "controls/mGraphics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace headsup;
using FWButtonLook::Shape;
using FWButtonLook::State;

namespace {

// The columns holding white caption or arrow pixels in the middle rows.
struct Ink
{
    int left = -1, right = -1;
};
Ink whiteColumns(const QImage &picture)
{
    Ink ink;
    const QImage p = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const QRgb c = p.pixel(x, y);
            if (qAlpha(c) > 0x40 && qRed(c) > 0xE0 && qGreen(c) > 0xE0 && qBlue(c) > 0xE0) {
                if (ink.left < 0 || x < ink.left)
                    ink.left = x;
                ink.right = std::max(ink.right, x);
            }
        }
    return ink;
}

double factor()
{
    return qApp->devicePixelRatio();
}

}  // namespace

TEST(HeadsUpButtonPictures, EachStateHasItsGradientOpacityAndShape)
{
    struct Case
    {
        State state;
        QColor top, bottom;
        int alpha;
    };
    const Case cases[] = {{State::Normal, QColor(0x3D3D3D), QColor(0x1B1B1B), 238},
                          {State::Pressed, QColor(0xA1A3A7), QColor(0x6C6E71), 255},
                          {State::Disabled, QColor(0xA1A3A7), QColor(0x6C6E71), 102}};
    const double s = factor();
    for (const Case &c : cases) {
        for (const Shape shape : {Shape::Capsule, Shape::HangingMenu}) {
            const QImage p = FWButtonLook::Render(c.state, shape, QSize(100, 20), s, QString(), QStringLiteral("System"))
                                 .convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(p.size(), QSize(int(100 * s), int(20 * s)));
            const int W = p.width(), H = p.height();
            // Inside, left of any caption: the row's gradient colour at the state's opacity.
            const int row = H / 2;
            const QRgb mid = p.pixel(W / 4, row);
            EXPECT_NEAR(qAlpha(mid), c.alpha, 1);
            const QColor want = mGraphics::blend(c.top, c.bottom, row, H);
            EXPECT_NEAR(qRed(mid), want.red(), 2) << int(c.state) << " " << std::hex << mid;
            EXPECT_NEAR(qBlue(mid), want.blue(), 2);
            // A capsule is transparent in all four corners; the hanging shape
            // is flat on top (its top corners belong to it).
            EXPECT_EQ(qAlpha(p.pixel(0, H - 1)), 0);
            EXPECT_EQ(qAlpha(p.pixel(W - 1, H - 1)), 0);
            if (shape == Shape::Capsule)
                EXPECT_EQ(qAlpha(p.pixel(0, 0)), 0);
            else
                EXPECT_GT(qAlpha(p.pixel(0, 0)), 0);
        }
    }
}

TEST(HeadsUpButtonPictures, CaptionIsCentredAndShortenedToFit)
{
    const double s = factor();
    const QSize size(100, 20);
    // A short caption is centred.
    const QImage shortOne = FWButtonLook::Render(State::Normal, Shape::Capsule, size, s, QStringLiteral("Use Original"),
                                                 QStringLiteral("smallSystem"));
    const Ink ink = whiteColumns(shortOne);
    ASSERT_GE(ink.left, 0);
    EXPECT_NEAR(ink.left + ink.right, shortOne.width() - 1, 3 * s);

    // A caption far too wide is shortened in the middle: it stays inside the
    // picture with room to spare instead of running off both ends.
    const QString longCaption(60, u'W');
    for (const State state : {State::Normal, State::Pressed, State::Disabled}) {
        const QImage p = FWButtonLook::Render(state, Shape::Capsule, size, s, longCaption, QStringLiteral("System"));
        const Ink wide = whiteColumns(p);
        ASSERT_GE(wide.left, 0) << int(state);
        EXPECT_GT(wide.left, 0) << int(state);
        EXPECT_LT(wide.right, p.width() - 1) << int(state);
    }

    // An empty caption draws no text in any state.
    for (const State state : {State::Normal, State::Pressed, State::Disabled})
        EXPECT_EQ(whiteColumns(FWButtonLook::Render(state, Shape::Capsule, size, s, QString(), QStringLiteral("System")))
                      .left,
                  -1);
}

TEST(HeadsUpButtonPictures, TheNormalPictureShortensEightPixelsEarlier)
{
    // A caption whose width lies between W - 8 and W: whole in the pressed
    // and disabled pictures, shortened in the normal one.
    QFont font(FWButtonLook::FontFamily(QStringLiteral("System")));
    font.setPixelSize(11);
    font.setBold(true);
    const QFontMetricsF fm(font);
    QString caption;
    int width = 0;
    for (int n = 1; n < 200 && width == 0; ++n) {
        caption = QString(n, u'm');
        const double w = fm.horizontalAdvance(caption);
        if (w > 40)
            width = int(std::ceil(w)) + 2;  // W - 8 < w <= W
    }
    ASSERT_GT(width, 0);
    const QSize size(width, 20);
    const Ink normal = whiteColumns(FWButtonLook::Render(State::Normal, Shape::Capsule, size, 1.0, caption, "System"));
    const Ink disabled = whiteColumns(FWButtonLook::Render(State::Disabled, Shape::Capsule, size, 1.0, caption, "System"));
    ASSERT_GE(normal.left, 0);
    ASSERT_GE(disabled.left, 0);
    EXPECT_LT(normal.right - normal.left, disabled.right - disabled.left);
}

TEST(HeadsUpButtonPictures, AButtonWithoutSizeStillGetsAPictureAndTheMenuArrowSitsAtTheRight)
{
    const double s = factor();
    const QImage empty = FWButtonLook::Render(State::Normal, Shape::Capsule, QSize(0, 0), s, QString(), "System");
    EXPECT_EQ(empty.size(), QSize(int(s), int(s)));

    // The arrow's offsets are picture pixels: its middle column is W - 16.
    const QImage menu =
        FWButtonLook::Render(State::Normal, Shape::HangingMenu, QSize(300, 16), s, QString(), "System")
            .convertToFormat(QImage::Format_ARGB32);
    const int W = menu.width(), H = menu.height();
    EXPECT_EQ(menu.pixel(W - 16, int(H / 2.0)) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(menu.pixel(W - 25, int(H / 2.0)) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(menu.pixel(W - 8, int(H / 2.0)) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(HeadsUpButtonPaint, ButtonsRenderAtTheScreenFactorAndReRenderOnCaptionAndWidth)
{
    QWidget window;
    window.resize(400, 120);
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, Qt::black);
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    auto *push = new FWPushbutton(&window);
    push->TextFont = QStringLiteral("smallSystem");
    push->setGeometry(10, 10, 100, 20);
    push->Caption(QStringLiteral("Use Original"));
    auto *menu = new FWMenuButton(&window);
    menu->setGeometry(10, 60, 300, 16);
    menu->Caption(QStringLiteral("100%"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    expectDisplayFactor(window);
    const double s = window.devicePixelRatioF();

    // Opened: pressing is on and the pictures are at the screen's factor.
    EXPECT_TRUE(push->EnablePress());
    EXPECT_TRUE(menu->EnablePress());
    EXPECT_EQ(push->StandbyPic().size(), QSize(int(100 * s), int(20 * s)));
    EXPECT_EQ(push->PressedPic().size(), push->StandbyPic().size());
    EXPECT_EQ(push->VStandbyPic().cacheKey(), push->StandbyPic().cacheKey());
    EXPECT_EQ(menu->StandbyPic().size(), QSize(int(300 * s), int(16 * s)));

    // Painted crisp: device pixels are the picture's own pixels, composited
    // on black (a point left of the caption, on two neighbouring rows).
    const Grab g = grab(window);
    const QImage normal = push->StandbyPic().convertToFormat(QImage::Format_ARGB32);
    for (const QPoint p : {QPoint(int(15 * s), int(10 * s)), QPoint(int(15 * s), int(10 * s) + 1)}) {
        const QRgb pic = normal.pixel(p);
        const int a = qAlpha(pic);
        const QRgb expected = qRgb(qRed(pic) * a / 255, qGreen(pic) * a / 255, qBlue(pic) * a / 255);
        const QRgb shown = g.image.pixel(int(10 * s) + p.x(), int(10 * s) + p.y());
        EXPECT_TRUE(near(shown | 0xFF000000u, expected, 2)) << std::hex << shown << " " << expected;
    }

    // A disabled button shows its disabled picture.
    push->SetEnabled(false);
    ASSERT_NE(push->ChosenPicture(), nullptr);
    EXPECT_EQ(push->ChosenPicture()->cacheKey(), push->DisabledPic().cacheKey());
    push->SetEnabled(true);

    // The same caption again still renders anew; a plain resize keeps the old
    // pictures, SetWidth renders at the new width.
    const qint64 before = push->StandbyPic().cacheKey();
    push->Caption(push->Caption());
    EXPECT_NE(push->StandbyPic().cacheKey(), before);
    menu->resize(200, 16);
    EXPECT_EQ(menu->StandbyPic().width(), int(300 * s));
    menu->SetWidth(200);
    EXPECT_EQ(menu->width(), 200);
    EXPECT_EQ(menu->StandbyPic().width(), int(200 * s));

    // A click raises Action.
    QSignalSpy clicked(push, &canvasbutton::Action);
    QTest::mouseClick(push, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(clicked.count(), 1);
}
