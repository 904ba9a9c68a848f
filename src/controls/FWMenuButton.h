#pragma once

// The menu button of the heads-up windows: flat at the top, rounded at the
// bottom, with a small white arrow at its right end; its holder opens a menu
// on Action. Its pictures are rendered from the caption, the size and the
// scale factor (see FWButtonLook) when it opens, gets a caption or a width
// through SetWidth; any other change of size keeps the old pictures.

#include "controls/canvasbutton.h"

class FWMenuButton : public canvasbutton
{
    Q_OBJECT
public:
    explicit FWMenuButton(QWidget *parent = nullptr);

    QString TextFont = QStringLiteral("System");
    // Kept for the layout; the caption is always 11 points.
    int TextSize = 10;

    QString Caption() const { return mCaption; }
    // Stores the caption (even the same text) and renders all three pictures.
    void Caption(const QString &caption);
    // Sets the width and renders all three pictures at it.
    void SetWidth(int width);

private:
    void Render();
    QString mCaption;
};
