#pragma once

// The capsule push button of the heads-up windows. Its pressed picture draws
// the caption in a new picture's default font. canvasbutton's Action reports
// a click.

#include "controls/FWButton.h"

class FWPushbutton : public FWButton
{
    Q_OBJECT
public:
    explicit FWPushbutton(QWidget *parent = nullptr) : FWButton(FWButtonLook::Shape::Capsule, true, parent) {}
};
