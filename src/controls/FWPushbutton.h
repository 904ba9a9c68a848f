#pragma once

// The capsule push button of the heads-up windows: a canvasbutton whose three
// state pictures are rendered from its caption, size and scale factor (see
// FWButtonLook). Its pressed picture draws the caption in a new picture's
// default font. canvasbutton's Action reports a click.

#include "controls/canvasbutton.h"

class FWPushbutton : public canvasbutton
{
    Q_OBJECT
public:
    explicit FWPushbutton(QWidget *parent = nullptr);

    QString TextFont = QStringLiteral("System");
    // Kept for the layout; the caption is always 11 points.
    int TextSize = 10;

    QString Caption() const { return mCaption; }
    // Stores the caption (even the same text) and renders all three pictures.
    void Caption(const QString &caption);

private:
    void Render();
    QString mCaption;
};
