#include "controls/FWMenuButton.h"

#include "controls/FWButtonLook.h"

#include <algorithm>

FWMenuButton::FWMenuButton(QWidget *parent) : canvasbutton(parent)
{
    connect(this, &canvasbutton::Open, this, [this] {
        EnablePress(true);
        Render();
    });
}

void FWMenuButton::Caption(const QString &caption)
{
    mCaption = caption;
    Render();
}

void FWMenuButton::SetWidth(int width)
{
    resize(std::max(0, width), height());
    Render();
}

void FWMenuButton::Render()
{
    FWButtonLook::Apply(*this, FWButtonLook::Shape::HangingMenu, scaleFactor, mCaption, TextFont, false);
}
