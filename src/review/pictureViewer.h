#pragma once

// A viewer that shows one picture at a chosen scale: 25 % to 400 %, "Fit
// Width" or "Scale to fit", from the scale button under the picture or from
// the picture's contextual menu. The user pans by dragging the picture or
// turning the wheel; a picture smaller than the view is centred; without a
// picture the view shows a grey line of text that it asks of its holder
// (nilStringInfo), or "Nothing to display.".
//
// The pan position is counted in picture pixels: the picture column (row)
// at the view's left (top) edge, from 0 to a maximum that updateMeasurements
// derives from the sizes. Zooming keeps the picture pixel at the top-left
// corner where it is, as far as the new ranges allow. The scale choice
// outlives pictures; a fitting choice is recomputed for each picture and
// each size.
//
// Holders call setPicture, updateMeasurements after they resized the viewer
// (the viewer also does so itself) and Redraw; they receive DoubleClick,
// nilStringInfo, GotFocus and KeyDown (keys the holder does not take go on
// to the viewer's parents).

#include <QImage>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>

class DoubleClickCanvas;
class FWMenuButton;
class QAction;
class QMenu;

class pictureViewer : public QWidget
{
    Q_OBJECT
public:
    explicit pictureViewer(QWidget *parent = nullptr);

    // The scale menu's entries; the index is the entry's tag.
    enum ScaleChoice {
        Scale25 = 0, Scale50 = 1, Scale100 = 2, Scale200 = 3, Scale400 = 4,
        ScaleSeparator = 5, FitWidth = 6, ScaleToFit = 7
    };
    static const QStringList &ScaleCaptions();
    static QString EmptyText() { return QStringLiteral("Nothing to display."); }

    // Replaces the picture (a null image: none); scale choice and pan stay.
    void setPicture(const QImage &picture);
    const QImage &Picture() const { return image; }
    // Recomputes a fitting scale and the pan ranges, then repaints.
    void updateMeasurements();
    void Redraw();
    // True while the drawing surface is visible.
    bool visible() const;

    // Reads a picture file for the viewer. A picture of more than kMaxPixels
    // is read scaled down to that many (its proportions kept), so that memory
    // stays bounded whatever the file claims; a file that cannot be read
    // gives a null image (the viewer then shows its empty text).
    static constexpr qint64 kMaxPixels = 4096LL * 4096LL;
    static QImage ReadPicture(const QString &path);

    // What choosing an entry of the scale menu does: records the choice and
    // applies it. The separator and unknown indexes are ignored.
    void ChooseScale(int choice);
    int CurrentScaleChoice() const { return mChoice; }
    float Scale() const { return scale; }

    int HorizontalValue() const { return mH.value; }
    int VerticalValue() const { return mV.value; }
    // Pan values are held within 0 and their maximum; a change repaints.
    void SetHorizontalValue(int value);
    void SetVerticalValue(int value);
    int HorizontalMaximum() const { return mH.maximum; }
    int VerticalMaximum() const { return mV.maximum; }
    int HorizontalPageStep() const { return mH.pageStep; }
    int VerticalPageStep() const { return mV.pageStep; }
    int HorizontalLineStep() const { return mH.lineStep; }
    int VerticalLineStep() const { return mV.lineStep; }
    // Where the picture's top-left corner is drawn in the drawing surface
    // (negative parts of a picture panned off the view not included).
    QPoint PictureOffset() const;

    DoubleClickCanvas *pictureCanvas = nullptr;
    FWMenuButton *FWMenuButton1 = nullptr;

Q_SIGNALS:
    void nilStringInfo(QString *text);
    void DoubleClick();
    void GotFocus();
    void KeyDown(QKeyEvent *event, bool *result);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Axis
    {
        int value = 0;
        int maximum = 0;
        int pageStep = 20;
        int lineStep = 1;
    };
    static void SetAxisValue(Axis &axis, int value);

    void RepaintCanvas();
    void Layout();
    void Paint(QPainter &g);
    QMenu *BuildScaleMenu(QMenu &menu);
    void ScaleButtonAction();
    void ContextualMenu(QMenu *menu, bool *result);
    void ChosenEntry(QAction *chosen);
    bool CanvasMouseDown(int x, int y);
    void CanvasMouseDrag(int x, int y);
    void CanvasMouseUp();
    void CanvasMouseMove();
    bool CanvasMouseWheel(double dx, double dy);
    bool Pannable() const { return mH.maximum > 0 || mV.maximum > 0; }

    QImage image;
    float scale = 1.0f;
    int mChoice = Scale100;
    Axis mH;
    Axis mV;
    // The drag origin in surface coordinates; the part of a step that did
    // not make a whole picture pixel stays in it, so slow drags add up.
    double lastX = 0;
    double lastY = 0;
    QPointF mWheelRest;
};
