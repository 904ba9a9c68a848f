#pragma once

// Base class of the program's ordinary windows. At its opening a window is
// listed in the Window menu (unless it is floating, a sheet or a drawer, or asks
// to be left out); it answers Minimize, Zoom and Next Window; it enables
// Minimize and Zoom by its title-bar buttons. Subclasses implement Open() and
// EnableMenuItems() instead of reacting to the show event, and bind their own
// menu commands with AddMenuHandler. Each window opens wholly on a screen:
// over its parent window, centred on the front window's screen, or at the
// place it was given (see WindowPlacement).

#include "controls/MenuRouter.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

class WindowMenuWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Window kinds, numbered as the window frames of the program's layouts.
    enum FrameKind { DocumentFrame = 0, FloatingFrame = 3, GlobalFloatingFrame = 7, SheetFrame = 8,
                     DrawerFrame = 10 };

    explicit WindowMenuWindow(QWidget *parent = nullptr);
    ~WindowMenuWindow() override;

    bool IsZoomed = false;
    int OldWidth = 0, OldHeight = 0, OldLeft = 0, OldTop = 0;
    // When true at the window's opening, the window is not listed.
    bool IgnoreFromWindowMenu = false;

    int Frame() const { return mFrame; }
    void SetFrame(int frame);  // before the window is shown
    bool MinimizeButton() const { return mMinimizeButton; }
    void SetMinimizeButton(bool on);
    bool ZoomIcon() const { return mZoomIcon; }
    void SetZoomIcon(bool on);

    QString Title() const { return windowTitle(); }
    void SetTitle(const QString &title) { setWindowTitle(title); }
    int Left() const { return geometry().left(); }
    int Top() const { return geometry().top(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);

    // Brings the window to the front (showing it).
    void Show();
    // Shows the window modally (within parent as a sheet, or application-modal)
    // and returns when it is hidden or closed; the event loop keeps running.
    void ShowModal();
    void ShowModalWithin(QWidget *parent);

    // True from an accepted close until the window is shown again.
    bool IsClosed() const { return mClosed; }
    bool IsOpened() const { return mOpened; }

    // Gives the window the application's menu bar.
    void ShowApplicationMenuBar();

    // Resize by a change of width and height, keeping the top-left corner; the
    // third value is not used. At once, not animated.
    virtual void SmoothResize(int widthChange, int heightChange, int unused);
    void SmoothMovementZRT(int top, int left, int width, int height);
    // Top edge of the content area in screen coordinates.
    int TopZRT() const;

    // Layout fix-up of one control by its kind (heights, tops, small fonts).
    static void ProcessControl(QWidget *control);

    // Runs the opening now if it has not run yet (it runs by itself at the first
    // show, or on the first event-loop turn after construction).
    void EnsureOpened();

    bool _WindowMinimize_Action();
    bool _WindowZoom_Action();
    bool _WindowNextWindow_Action();

Q_SIGNALS:
    void Opened();
    void Hidden();

protected:
    // The window's own events, raised after the base's handling.
    virtual void Open() {}
    virtual void EnableMenuItems() {}

    void AddMenuHandler(const QString &name, MenuRouter::Handler handler);

    void Event_Open();
    void Event_EnableMenuItems();

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void ApplyButtonFlags();
    // Puts the window on a screen as it is shown (see WindowPlacement).
    void PlaceOnScreen();

    int mFrame = DocumentFrame;
    bool mMinimizeButton = true;
    bool mZoomIcon = true;
    bool mOpened = false;
    bool mClosed = false;
    bool mWantsMenuBar = false;
    bool mPlaced = false;  // the first showing has placed the window
    QPointer<QObject> mItem;  // its Window-menu entry while listed
};
