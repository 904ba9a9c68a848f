/*
 * Builds a heads-up button's three state pictures with FWButtonLook from the current size, scale
 * factor, caption and TextFont. The Open handler switches pressing on and renders, and each
 * caption assignment renders again.
 */
#include "controls/FWButton.h"

FWButton::FWButton(FWButtonLook::Shape shape, bool pressedInDefaultFont, QWidget *parent)
    : canvasbutton(parent), mShape(shape), mPressedInDefaultFont(pressedInDefaultFont)
{
    connect(this, &canvasbutton::Open, this, [this] {
        EnablePress(true);
        Render();
    });
}

void FWButton::Caption(const QString &caption)
{
    mCaption = caption;
    Render();
}

void FWButton::Render()
{
    using FWButtonLook::State;
    const QSize points = size();
    // Only the pressed picture passes mPressedInDefaultFont; the other two use TextFont.
    const QImage pressed = FWButtonLook::Render(State::Pressed, mShape, points, scaleFactor, mCaption, TextFont,
                                                mPressedInDefaultFont);
    // A null picture keeps the picture handed over earlier.
    if (!pressed.isNull()) {
        PressedPicture(pressed);
        VPressedPicture(pressed);
    }
    const QImage normal = FWButtonLook::Render(State::Normal, mShape, points, scaleFactor, mCaption, TextFont);
    if (!normal.isNull()) {
        StandbyPicture(normal);
        VStandbyPicture(normal);
    }
    const QImage disabled = FWButtonLook::Render(State::Disabled, mShape, points, scaleFactor, mCaption, TextFont);
    if (!disabled.isNull())
        DisabledPicture(disabled);
    RefreshState(false);
}
