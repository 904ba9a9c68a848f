/*
 * Renders the capsule button's pictures when it opens, after switching pressing on, and again each
 * time a caption is assigned.
 */
#include "controls/FWPushbutton.h"

#include "controls/FWButtonLook.h"

FWPushbutton::FWPushbutton(QWidget *parent) : canvasbutton(parent)
{
    connect(this, &canvasbutton::Open, this, [this] {
        EnablePress(true);
        Render();
    });
}

void FWPushbutton::Caption(const QString &caption)
{
    mCaption = caption;
    Render();
}

void FWPushbutton::Render()
{
    FWButtonLook::Apply(*this, FWButtonLook::Shape::Capsule, scaleFactor, mCaption, TextFont, true);
}
