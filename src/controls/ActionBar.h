#pragma once

// A drawn strip along a window's edge holding a row of ActionButtons on a
// tiled background. It reports the clicked button (ButtonAction), shows a
// button's help tag while the pointer rests over it, and can carry a resizer
// grip in its right-most 16 points with which the user drags the bar's width,
// moving or widening chosen sibling controls with it.
//
// Coordinates are the bar's own, in points. The bar opens at its first show
// (or EnsureOpened): it picks its background by the window's scale factor and
// then emits Open, where the holder adds its buttons.

#include "controls/ActionButton.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class ActionBar : public QWidget
{
    Q_OBJECT
public:
    explicit ActionBar(QWidget *parent = nullptr);
    ~ActionBar() override;

    // Runs the opening now if it has not run yet.
    void EnsureOpened();

    // Appends a button (never null); asks for no repaint.
    void AddButton(std::shared_ptr<ActionButton> button);
    // The first button whose span Left..Left + width (both included) holds x,
    // by the places of the last painting; nullptr when none.
    ActionButton *InTab(int x) const;
    // Paints the whole bar and assigns each button's Left.
    void DrawActionBar(QPainter &g);
    // Refills the controls that follow a resize with the sibling controls
    // (other than page panels and action bars) lying between top and bottom
    // and starting within the bar's span or up to 5 points right of it; the
    // coordinates are those of the bar's parent.
    void CollectNearbyControls(int top, int bottom);
    void SetResizerPic(const QImage &picture) { ResizerImage = picture; }
    // Adds one control that follows a resize: adjustWidth keeps its right edge
    // where it is, keepCenter moves it by half the width change.
    void AddControl(QWidget *control, bool adjustWidth, bool keepCenter);
    // The first button whose Identifier equals identifier, ignoring case;
    // nullptr for an empty identifier or when none does.
    ActionButton *GetButtonByIdentifier(const QString &identifier) const;

    // Where a button's help tag shows, and where a pop-up menu for the button
    // belongs: the button's left edge just below the bar, in screen coordinates.
    QPoint BelowButton(const ActionButton &button) const;

    int ButtonCount() const { return mButtonCount; }
    ActionButton *ButtonAt(int index) const;

    ActionButton *ButtonPressed = nullptr;
    bool IncludeResizer = false;
    int Minimum = 0;
    int Maximum = 0;
    int AnchorOffset = 0;
    bool DontDrawRightBorder = false;
    QImage ActionBarBackground;
    bool isRetina = false;

Q_SIGNALS:
    void Open();
    void ButtonAction(ActionButton *button);
    void ControlsResized(int change);

protected:
    // The scale factor of the bar's window (tests replace it).
    virtual double WindowScaleFactor() const;

    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

    int mLastX = 0;
    int mLastY = 0;
    QImage ResizerImage;

private:
    void ResizeControls(int change);
    void MouseDrag(int x);
    void MouseMove(int x);
    void drawBackground(QPainter &g);
    void drawResizer(QPainter &g);
    void drawPicture(QPainter &g, const QImage &picture, int left);
    // A button's width in the bar; 0 for a button that has no picture yet.
    static int widthInBar(const ActionButton &button);

    std::vector<std::shared_ptr<ActionButton>> Buttons;
    int mButtonCount = 0;
    std::vector<QPointer<QWidget>> mResizeControls;
    bool DoResize = false;
    std::vector<bool> AdjustControlWidth;
    std::vector<bool> KeepControlCenter;
    bool mOpened = false;
    bool mSplitterCursor = false;
    // The background column repeated across the bar, made from the strip.
    qint64 mColumnKey = -1;
    bool mColumnRetina = false;
    QPixmap mColumn;
};
