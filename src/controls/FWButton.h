#pragma once

// What the two heads-up buttons share: a canvasbutton whose three state
// pictures are rendered from its caption, its size and the scale factor (see
// FWButtonLook) when it opens and whenever its caption is assigned. Opening
// switches pressing on, so that a click raises Action.

#include "controls/FWButtonLook.h"
#include "controls/canvasbutton.h"

class FWButton : public canvasbutton
{
    Q_OBJECT
public:
    QString TextFont = QStringLiteral("System");
    // Kept for the layout; the caption is always 11 points.
    int TextSize = 10;

    QString Caption() const { return mCaption; }
    // Stores the caption (even the same text) and renders all three pictures.
    void Caption(const QString &caption);

protected:
    FWButton(FWButtonLook::Shape shape, bool pressedInDefaultFont, QWidget *parent);
    // Renders the pressed, normal and disabled pictures, hands them over
    // (normal as both standby pictures, pressed as both pressed pictures) and
    // asks for a repaint.
    void Render();

private:
    FWButtonLook::Shape mShape;
    bool mPressedInDefaultFont;
    QString mCaption;
};
