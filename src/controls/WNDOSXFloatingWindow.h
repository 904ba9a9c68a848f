#pragma once

// The base of the dark heads-up review windows: a floating utility window
// with a translucent near-black background, white labels and dark text
// controls, moved by dragging its background, closed with a short fade.
//
// Opening (once, at the first show or on the first turn of the event loop):
// the heads-up window style, the restyle of the labels and text controls,
// then Event_Open (whose default emits Open) for the subclass. Because the
// restyle runs first, colours or fonts the subclass sets there win.
//
// Closing: unless the application is quitting, a close starts a fade of
// kFadeMilliseconds driven by the event loop (nothing blocks: sockets and
// timers keep running); the window really closes when the fade ends, and only
// then runs Event_Close. Showing the window again during the fade cancels it.
// While quitting, the window closes at once.
//
// A window given a place prefix (KeepPlaceUnder) opens at its stored size and
// place, checked against the screens, and keeps them in the settings: on every
// move or resize while it is shown (a quit by any road finds them stored) and
// when it closes.
//
// The window is not listed in the Window menu.

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;

class WNDOSXFloatingWindow : public QWidget
{
    Q_OBJECT
public:
    explicit WNDOSXFloatingWindow(QWidget *parent = nullptr);
    ~WNDOSXFloatingWindow() override;

    static constexpr int kFadeMilliseconds = 400;
    // The heads-up panel background (translucent), the frame drawn around
    // text-entry controls, and the colours the restyle gives.
    static QColor BackgroundColor() { return QColor(0x1E, 0x1E, 0x1E, 0xE6); }
    static QColor FrameColor() { return QColor(0xDDDDDD); }
    static QColor LabelTextColor() { return QColor(0xFFFFFF); }
    static QColor FieldTextColor() { return QColor(0xEFEFEF); }
    static QColor FieldBackColor() { return QColor(0x2B2B2B); }

    // Whether the user may resize the window; read when it opens.
    bool Resizeable = true;

    // Gives window the heads-up window style: a titled floating utility
    // window, resizable and closable as asked. The first flag has no effect.
    static void setNSHUDWindowMask(QWidget *window, bool unused, bool resizable, bool closable);

    // Runs the opening now if it has not run yet.
    void EnsureOpened();
    // Opens if need be, cancels a running fade, shows and raises (without
    // taking the keyboard from the active window).
    void Show();
    // True while the closing fade runs.
    bool Fading() const;
    // True while the application is quitting (windows then close at once).
    static bool ApplicationQuitting();

    // The menu handler a subclass may bind to a close command: closes the
    // window and answers true (handled).
    bool _FileClose_Action();

Q_SIGNALS:
    void Open();
    // A press on the window's background (window coordinates).
    void MouseDown(int x, int y);

protected:
    // Keeps the window's size and place under prefix (see above); called
    // before the window opens.
    void KeepPlaceUnder(const QString &prefix) { mPlacePrefix = prefix; }

    // Raised last in the opening, after the stored place has been applied;
    // the default emits Open.
    virtual void Event_Open();
    // A press on the background, after the drag has been armed; the default
    // emits MouseDown.
    virtual void Event_MouseDown(int x, int y);
    // The window really closes (after the fade, or at once when quitting),
    // after its place has been stored.
    virtual void Event_Close() {}

    void setVisible(bool visible) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Restyle();
    void KeepPlace();
    void StartFade();
    void CancelFade();

    bool mOpened = false;
    QString mPlacePrefix;
    bool mFadeDone = false;
    bool mQuitting = false;
    QPointer<QVariantAnimation> mFade;
    // Drag of the background: the press's offset from the window's position.
    bool mDragging = false;
    bool mTriedSystemMove = false;
    QPoint mGrabOffset;
};
