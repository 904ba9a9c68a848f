#pragma once

// One button of an ActionBar: its released and pressed pictures, its width,
// its place along the bar (assigned by the bar when it paints), the identifier
// by which its holder recognises it, its alignment, help tag and on/off value.
// A plain object: the bar draws it, hit-tests it and changes its value.

#include <QImage>
#include <QString>

class ActionButton
{
public:
    // Stores the three pictures, then takes the normal picture's width as
    // pWidth. The normal picture is required: without one the pictures are
    // stored and NilObjectException is raised.
    void SetPicture(const QImage &normal, const QImage &down, const QImage &over);
    QImage GetPictureNormal() const { return pPictureNormal; }
    QImage GetPictureDown() const { return pPictureDown; }
    QImage GetPictureOver() const { return pPictureOver; }

    // The width the button takes in the bar, in points: a normal picture more
    // than 40 pixels high is double resolution and counts half its width.
    // NilObjectException without a normal picture.
    int GetWidth() const;

    int Left() const { return pLeft; }
    void Left(int value) { pLeft = value; }

    // Builds the normal and the pressed picture around image: the bar's
    // standard strip ("ActionBar.tiff", pressed "actionbar-down.png") tiled
    // across, the image centred, and a grey line at both ends. A width below
    // 1 means the image's width plus a margin of 5 on each side.
    // NilObjectException when the image or a strip is missing.
    void CreateStandardButtonWithImage(const QImage &image, int width);

    bool VALUE() const { return mVALUE; }
    void VALUE(bool on) { mVALUE = on; }

    // 0: placed from the bar's left end; anything else: from its right end.
    int Align = 0;
    int pWidth = 0;
    QString Identifier;
    // An on/off button keeps its value after a click.
    bool Toggle = false;
    // Shown as a tooltip while the pointer rests over the button; empty: none.
    QString helptag;

protected:
    QImage pPictureOver;
    QImage pPictureNormal;

private:
    QImage pPictureDown;
    int pLeft = 0;
    bool mVALUE = false;
};
