/*
 * Tests two picture buttons through their public state and signals: canvasbutton, which picks
 * among five pictures by press, toggle value and enabled state, and AquaButton, a drawn drop-down
 * button. For canvasbutton every picture is a distinct solid colour, so the image cache key
 * identifies which one the button chose without painting anything. ScaledButton fixes the reported
 * display scale so the drawn size can be checked without a high resolution screen. AquaButton is
 * driven by pressing, moving and releasing, and its MouseDown handlers are used to change the
 * button or open a menu in the middle of a press.
 */
#include "controls/AquaButton.h"
#include "controls/canvasbutton.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Solid fills give each test picture its own cache key and make colour checks trivial.
QImage solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// A button whose display reports the given scale factor.
class ScaledButton : public canvasbutton
{
public:
    explicit ScaledButton(double factor, QWidget *parent = nullptr) : canvasbutton(parent), mFactor(factor) {}

protected:
    // Replaces the real display query so the test decides whether pictures are treated as double
    // resolution.
    double DisplayScaleFactor() const override { return mFactor; }

private:
    double mFactor;
};

struct CanvasButtonFixture : ::testing::Test
{
    QWidget window;
    ScaledButton *button = nullptr;
    QImage normal = solid(16, 16, Qt::red), pressed = solid(16, 16, Qt::green), vnormal = solid(16, 16, Qt::blue),
           vpressed = solid(16, 16, Qt::yellow), disabled = solid(16, 16, Qt::gray);

    void SetUp() override
    {
        window.resize(100, 100);
        button = new ScaledButton(1.0, &window);
        button->setGeometry(10, 10, 16, 16);
        button->StandbyPicture(normal);
        button->PressedPicture(pressed);
        button->VStandbyPicture(vnormal);
        button->VPressedPicture(vpressed);
        button->DisabledPicture(disabled);
        button->EnablePress(true);
        window.show();
        QApplication::processEvents();
    }

    // Returns 0 when no picture is chosen, which cannot match any picture's key.
    quint64 chosen() const
    {
        const QImage *p = button->ChosenPicture();
        return p ? p->cacheKey() : 0;
    }
    void click(QPoint at = QPoint(8, 8))
    {
        // Always presses at the centre; only the release point varies, which decides inside versus
        // outside.
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseRelease(button, Qt::LeftButton, {}, at);
    }
};

TEST_F(CanvasButtonFixture, PushToggleAndOnOnlyStateTable)
{
    QSignalSpy action(button, &canvasbutton::Action);
    QSignalSpy mouseUp(button, &canvasbutton::MouseUp);

    // Push: every release inside fires; Value never stays on.
    click();
    // For a 16 by 16 button, the release at (16,16) still counts as inside.
    click(QPoint(16, 16));  // the right and bottom edges count as inside
    EXPECT_EQ(action.count(), 2);
    button->Value(true);
    EXPECT_FALSE(button->Value());
    EXPECT_EQ(action.count(), 2);
    click(QPoint(-1, 8));  // released outside
    EXPECT_EQ(action.count(), 2);
    // MouseUp fires on every release, inside or out, while Action fires only on the two inside.
    EXPECT_EQ(mouseUp.count(), 3);

    // Toggle: two releases fire twice and leave Value as it was.
    button->Type(1);
    click();
    EXPECT_TRUE(button->Value());
    EXPECT_EQ(chosen(), vnormal.cacheKey());
    click();
    EXPECT_FALSE(button->Value());
    EXPECT_EQ(action.count(), 4);

    // On only: the first release sets Value and fires; the second does nothing;
    // setting Value off by code fires.
    button->Type(2);
    click();
    click();
    EXPECT_TRUE(button->Value());
    EXPECT_EQ(action.count(), 5);
    button->Value(false);
    EXPECT_EQ(action.count(), 6);
    button->Value(false);
    EXPECT_EQ(action.count(), 6);

    button->Type(5);
    // Out-of-range types fall back to push.
    EXPECT_EQ(button->Type(), 0);
}

TEST_F(CanvasButtonFixture, PictureFollowsPressDragAndEnabledState)
{
    EXPECT_EQ(chosen(), normal.cacheKey());
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(chosen(), pressed.cacheKey());
    QTest::mouseMove(button, QPoint(40, 40));
    // Dragging off the button shows the unpressed look; dragging back shows pressed again.
    EXPECT_EQ(chosen(), normal.cacheKey());  // dragged out: the up look
    QTest::mouseMove(button, QPoint(5, 5));
    EXPECT_EQ(chosen(), pressed.cacheKey());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(chosen(), normal.cacheKey());

    button->SetEnabled(false);
    EXPECT_EQ(chosen(), disabled.cacheKey());
    button->SetEnabled(true);
    button->EnablePress(false);
    // With presses turned off the disabled picture shows even though the button is enabled, and
    // clicks fire nothing.
    EXPECT_EQ(chosen(), disabled.cacheKey());  // the disabled picture even when enabled
    QSignalSpy action(button, &canvasbutton::Action);
    click();
    EXPECT_EQ(action.count(), 0);
}

TEST_F(CanvasButtonFixture, DisabledDuringPressDoesNotFireAndContextualClickCanBeDeclined)
{
    QSignalSpy action(button, &canvasbutton::Action);
    QSignalSpy mouseUp(button, &canvasbutton::MouseUp);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(8, 8));
    // Toggling the enabled state mid-press cancels the press, so the release fires nothing and the
    // normal look returns.
    button->SetEnabled(false);
    button->SetEnabled(true);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(action.count(), 0);
    EXPECT_EQ(chosen(), normal.cacheKey());

    // A handler returning true takes the right-click: no pressed look, no Action and no MouseUp.
    button->CMMclickHandler = [] { return true; };
    QTest::mousePress(button, Qt::RightButton, {}, QPoint(8, 8));
    EXPECT_EQ(chosen(), normal.cacheKey());
    QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(8, 8));
    EXPECT_EQ(action.count(), 0);
    EXPECT_EQ(mouseUp.count(), 0);

    // When the handler returns false the right-click is handled like a left click and fires
    // Action.
    button->CMMclickHandler = [] { return false; };
    QTest::mousePress(button, Qt::RightButton, {}, QPoint(8, 8));
    QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(8, 8));
    EXPECT_EQ(action.count(), 1);
}

TEST(CanvasButton, ScaleFactorDecidesDrawnSizeAndBackdropBecomesNormalPicture)
{
    QWidget window;
    auto *retina = new ScaledButton(2.0, &window);
    retina->setGeometry(0, 0, 16, 16);
    auto *flat = new ScaledButton(2.0, &window);
    flat->preventRetinaScaling = true;
    flat->setGeometry(20, 0, 16, 16);
    const QImage backdrop = solid(32, 32, Qt::cyan);
    flat->SetBackdrop(backdrop);
    retina->StandbyPicture(solid(32, 32, Qt::red));
    window.show();
    QApplication::processEvents();

    EXPECT_EQ(retina->ScaleFactor(), 2.0);
    // At scale 2 the 32 by 32 picture is drawn into 16 by 16 logical pixels.
    EXPECT_EQ(retina->PictureRect(retina->StandbyPic()), QRect(0, 0, 16, 16));
    // preventRetinaScaling overrides the display's factor of 2, so the 32 by 32 backdrop keeps its
    // full size and the 16 by 16 control crops it.
    EXPECT_EQ(flat->ScaleFactor(), 1.0);
    EXPECT_EQ(flat->StandbyPic().cacheKey(), backdrop.cacheKey());
    EXPECT_EQ(flat->PictureRect(flat->StandbyPic()), QRect(0, 0, 32, 32));  // cropped by the control
}

TEST(CanvasButton, InitializeBuildsDerivedLooks)
{
    QWidget window;
    auto *b = new canvasbutton(&window);
    b->setGeometry(0, 0, 10, 10);
    // A null picture is refused.
    EXPECT_FALSE(b->Initialize(QImage()));

    // Left half black, right half white; no mask: white becomes see-through.
    QImage pic(10, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            pic.setPixel(x, y, x < 5 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    pic.setPixel(0, 0, qRgb(255, 0, 0));
    ASSERT_TRUE(b->Initialize(pic));
    EXPECT_EQ(qAlpha(b->StandbyPic().pixel(1, 1)), 255);
    EXPECT_EQ(qAlpha(b->StandbyPic().pixel(8, 8)), 0);
    // The pressed look divides each channel by 1.8: 255 / 1.8 = 141.7, truncated to 141; the V
    // look divides by 1.3, giving 196.
    EXPECT_EQ(qRed(b->PressedPic().pixel(0, 0)), 141);   // 255 / 1.8
    EXPECT_EQ(qRed(b->VStandbyPic().pixel(0, 0)), 196);  // 255 / 1.3
    EXPECT_EQ(b->VPressedPic().cacheKey(), b->PressedPic().cacheKey());
    // The disabled look keeps two thirds of the opacity: 255 * 2 / 3 = 170.
    EXPECT_EQ(qAlpha(b->DisabledPic().pixel(1, 1)), 170);  // two thirds of the opacity

    // A picture larger than the control is centred and cropped.
    QImage big(20, 20, QImage::Format_ARGB32);
    big.fill(qRgb(0, 0, 0));
    big.setPixel(5, 5, qRgb(200, 0, 0));
    // Centring the 20 by 20 picture in the 10 by 10 control offsets it by (20 - 10) / 2 = 5, so
    // control pixel (0,0) shows source pixel (5,5).
    ASSERT_TRUE(b->Initialize(big, QImage(), true));
    EXPECT_EQ(qRed(b->StandbyPic().pixel(0, 0)), 200);
}

struct AquaFixture : ::testing::Test
{
    QWidget window;
    AquaButton *button = nullptr;
    void SetUp() override
    {
        window.resize(200, 100);
        button = new AquaButton(&window);
        button->setGeometry(10, 10, 68, 21);
        button->SetCaption(QStringLiteral("Options"));
        // Drop-down mode adds the triangle mark and moves the caption left.
        button->isDropDownMenu = true;
        window.show();
        QApplication::processEvents();
    }
};

TEST_F(AquaFixture, PressRaisesMouseDownAtOnceAndActionOnReleaseInside)
{
    QSignalSpy down(button, &AquaButton::MouseDown);
    QSignalSpy action(button, &AquaButton::Action);
    int stateAtMouseDown = -1;
    QObject::connect(button, &AquaButton::MouseDown, [&] { stateAtMouseDown = button->State(); });

    // Column 0 lies outside the button: no MouseDown and no Action.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(0, 5));  // the leftmost column is outside
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(0, 5));
    EXPECT_EQ(down.count(), 0);
    EXPECT_EQ(action.count(), 0);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_EQ(down.count(), 1);
    EXPECT_EQ(down.at(0).at(0).toInt(), 30);
    // State is already 1 (pressed) when MouseDown is raised, so handlers see the pressed state.
    EXPECT_EQ(stateAtMouseDown, 1);
    QTest::mouseMove(button, QPoint(100, 10));
    EXPECT_EQ(button->State(), 0);
    QTest::mouseMove(button, QPoint(20, 10));
    EXPECT_EQ(button->State(), 1);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(action.count(), 1);
    EXPECT_EQ(button->State(), 0);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 10));
    // x 68 equals the width, so this release is outside and raises nothing.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(68, 10));  // x = Width is outside
    EXPECT_EQ(action.count(), 1);
    EXPECT_EQ(button->State(), 0);
}

TEST_F(AquaFixture, DisabledButtonsIgnorePressesAndADisableDuringThePressHolds)
{
    QSignalSpy action(button, &AquaButton::Action);
    button->SetIsEnabled(false);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(action.count(), 0);
    // State 2 is the disabled state, and presses leave it unchanged.
    EXPECT_EQ(button->State(), 2);

    button->SetIsEnabled(true);
    // Disabling the button from its own MouseDown handler must cancel the press, so the later
    // release raises no Action.
    auto c = QObject::connect(button, &AquaButton::MouseDown, [this] { button->SetIsEnabled(false); });
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 10));
    QTest::mouseMove(button, QPoint(31, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(31, 10));
    EXPECT_EQ(action.count(), 0);
    EXPECT_FALSE(button->IsEnabled());
    QObject::disconnect(c);
}

TEST_F(AquaFixture, MenuOpenedAtThePressTakesTheReleaseAndLeavesTheButtonUp)
{
    QSignalSpy action(button, &AquaButton::Action);
    QString chosen;
    QObject::connect(button, &AquaButton::MouseDown, [&](int x, int) {
        QMenu menu;
        QAction *prefs = menu.addAction(QStringLiteral("Preferences..."));
        menu.addAction(QStringLiteral("Other"));
        // The user picks the first entry: press and release happen on the menu.
        QTimer::singleShot(0, &menu, [&menu, prefs] {
            QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(prefs).center());
        });
        QAction *picked = menu.exec(button->mapToGlobal(QPoint(x, button->height() + 2)));
        chosen = picked ? picked->text() : QString();
    });
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(chosen, QStringLiteral("Preferences..."));
    // When the handler returns, the button is already back to up, so a menu opened at the press
    // does not leave it looking pressed.
    EXPECT_EQ(button->State(), 0);  // not left looking pressed
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(action.count(), 0);
}

TEST_F(AquaFixture, GeometryOfCaptionTriangleAndFrame)
{
    const QPolygon t = button->TrianglePoints();
    // For a 68 pixel wide button the triangle is 8 pixels wide and 5 tall, with its point at x 58.
    EXPECT_EQ(t.at(0), QPoint(54, 10));
    EXPECT_EQ(t.at(1), QPoint(62, 10));
    EXPECT_EQ(t.at(2), QPoint(58, 15));
    EXPECT_EQ(button->FrameColor(), QColor(0x87, 0x87, 0x87));
    button->SetBackgroundColor(QColor(0x40, 0xC0, 0x10));
    // Each channel drops by 100: 0xC0 (192) - 100 = 92 = 0x5C, while 0x40 and 0x10 stop at 0.
    EXPECT_EQ(button->FrameColor(), QColor(0, 0x5C, 0));  // channels below 100 stop at 0

    // The drop-down mark shifts the caption 6 pixels left.
    const int dropLeft = button->CaptionLeft();
    button->isDropDownMenu = false;
    EXPECT_EQ(button->CaptionLeft() - dropLeft, 6);

    button->SetCaption(QStringLiteral("OPTIONS"));
    // The caption is not stored as given: "OPTIONS" reads back as "Options".
    EXPECT_EQ(button->Caption(), QStringLiteral("Options"));

    const QImage g = AquaButton::CreateGradient(4, 2, QColor(0x50, 0x50, 0x50), QColor(0x32, 0x32, 0x32));
    EXPECT_EQ(qRed(g.pixel(0, 0)), 0x50);
    // Row 0 is the top colour, and row 1 of a two-row gradient is the midpoint, (0x50 + 0x32) / 2
    // = 0x41.
    EXPECT_EQ(qRed(g.pixel(0, 1)), (0x50 + 0x32) / 2);
}

}  // namespace
