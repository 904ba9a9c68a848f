#pragma once

// A button drawn entirely from pictures: normal, pressed and disabled, once for
// Value off and once for Value on. It tracks the mouse itself and raises Action
// when a press is released inside it (bounds included). Pictures are drawn at
// their pixel size divided by the scale factor, so a picture of twice the
// control's size fills it on a double-resolution display.

#include <QImage>
#include <QWidget>

#include <functional>

class canvasbutton : public QWidget
{
    Q_OBJECT
public:
    explicit canvasbutton(QWidget *parent = nullptr);
    ~canvasbutton() override;

    // Assigning methods of the state pictures (each asks for a repaint).
    void StandbyPicture(const QImage &picture);
    void PressedPicture(const QImage &picture);
    void DisabledPicture(const QImage &picture);
    void VStandbyPicture(const QImage &picture);
    void VPressedPicture(const QImage &picture);
    void VDisabledPicture(const QImage &picture);

    bool EnablePress() const { return mEnablePress; }
    void EnablePress(bool on);
    int Type() const { return mType; }
    void Type(int type);  // 0 push, 1 toggle, 2 on only; anything else is 0
    bool Value() const { return mValue; }
    void Value(bool on);
    bool UseGraphics() const { return mUseGraphics; }
    void UseGraphics(bool on);
    void SetEnabled(bool on);
    bool HasDefaultPicture() const;
    void DEP_Press() {}
    void DEP_PressToClose() {}

    // Builds the whole picture set from one picture (and an optional grey mask:
    // black opaque, white transparent). False when there is no picture.
    bool Initialize(const QImage &picture, const QImage &mask = QImage(), bool pressedOnly = false);

    // Draws the current state picture; the form without a painter asks for a repaint.
    void RefreshState(QPainter &g, bool erase);
    void RefreshState(bool erase = true);

    // The canvas's backdrop picture: drawn under the state picture, and taken as
    // the normal picture by a button that opens without one.
    void SetBackdrop(const QImage &picture);
    QImage Backdrop() const { return mBackdrop; }
    // When set, controls look disabled while their window is in the background.
    bool AutoDeactivate = false;
    // Read once at the opening: true keeps the scale factor at 1.
    bool preventRetinaScaling = false;

    // Answer of the contextual-click event: true declines the press.
    std::function<bool()> CMMclickHandler;

    // Runs the opening now if it has not run (it runs by itself at the first show).
    void EnsureOpened();

    // The picture the next paint draws (nullptr: none), and where it goes.
    const QImage *ChosenPicture();
    QRect PictureRect(const QImage &picture) const;
    double ScaleFactor() const { return scaleFactor; }

    QImage StandbyPic() const { return standbypic; }
    QImage PressedPic() const { return PressedPic_; }
    QImage DisabledPic() const { return disabledpic; }
    QImage VStandbyPic() const { return vstandbypic; }
    QImage VPressedPic() const { return vpressedpic; }
    QImage VDisabledPic() const { return Vdisabledpic; }

    // Applies a colour map to the red, green and blue of every pixel.
    static void Transform(QImage &image, const int (&map)[256]);

Q_SIGNALS:
    void Open();
    void Action();
    void MouseUp();

protected:
    // The display's scale factor for this control (overridable for tests).
    virtual double DisplayScaleFactor() const;
    bool CMMclick() { return CMMclickHandler ? CMMclickHandler() : false; }

    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

    double scaleFactor = 1.0;

private:
    bool Inside(const QPoint &p) const;
    void RaiseAction();
    void SetPic(QPainter &g, const QImage *picture, bool erase);

    bool standby = false;
    QImage standbypic;
    bool mEnablePress = false;
    QImage PressedPic_;
    QImage disabledpic;
    int mType = 0;
    bool mValue = false;
    QImage vstandbypic;
    QImage vpressedpic;
    QImage Vdisabledpic;
    bool mousein = false;
    bool ImOpen = false;
    bool ActionEvent = false;
    bool mUseGraphics = false;
    bool mTracking = false;
    bool mOpening = false;
    QImage mBackdrop;
};
