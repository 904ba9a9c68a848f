#pragma once

// The menu button of the heads-up windows: flat at the top, rounded at the
// bottom, with a small white arrow at its right end; its holder opens a menu
// on Action. Its pictures are rendered again when it gets a width through
// SetWidth; any other change of size keeps the old pictures.

#include "controls/FWButton.h"

class FWMenuButton : public FWButton
{
    Q_OBJECT
public:
    explicit FWMenuButton(QWidget *parent = nullptr) : FWButton(FWButtonLook::Shape::HangingMenu, false, parent) {}

    // Sets the width and renders all three pictures at it.
    void SetWidth(int width);
};
