/*
 * Implements the window base. Construction registers the Minimize, Zoom and Next Window handlers
 * and the menu-enable callback. The opening runs once, from the first show or from a zero-delay
 * timer that fires after all constructors have finished, so the virtual Open reaches the subclass.
 * It lists the window, then runs Open, then emits Opened. showEvent attaches a pending menu bar,
 * relists a window shown after a close and places shows the program asks for; hideEvent ends modal
 * loops and closeEvent sets the flag the menu entry reads. Frame and button setters rewrite window
 * flags.
 */
#include "controls/WindowMenuWindow.h"

#include "controls/WindowMenuItem.h"
#include "controls/WindowMenuManager.h"
#include "controls/WindowPlacement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimer>

WindowMenuWindow::WindowMenuWindow(QWidget *parent) : QMainWindow(parent)
{
    WindowMenuManager::StartTracking();
    AddMenuHandler(QStringLiteral("WindowMinimize"), [this] { return _WindowMinimize_Action(); });
    AddMenuHandler(QStringLiteral("WindowZoom"), [this] { return _WindowZoom_Action(); });
    AddMenuHandler(QStringLiteral("WindowNextWindow"), [this] { return _WindowNextWindow_Action(); });
    MenuRouter::SetEnableMenuItems(this, [this] { Event_EnableMenuItems(); });
    MenuRouter::AttachShortcuts(this);
    // The opening runs once the subclass is fully built: at the first show, or
    // on the first turn of the event loop for a window that is not shown yet.
    QTimer::singleShot(0, this, [this] { EnsureOpened(); });
}

WindowMenuWindow::~WindowMenuWindow()
{
    // The guarded pointer is null if the entry was already deleted, and deleting null does
    // nothing.
    delete mItem.data();
}

void WindowMenuWindow::AddMenuHandler(const QString &name, MenuRouter::Handler handler)
{
    MenuRouter::AddMenuHandler(this, name, std::move(handler));
}

static bool passedOverFrame(int frame)
{
    return frame == WindowMenuWindow::FloatingFrame || frame == WindowMenuWindow::GlobalFloatingFrame
           || frame == WindowMenuWindow::SheetFrame || frame == WindowMenuWindow::DrawerFrame;
}

void WindowMenuWindow::SetFrame(int frame)
{
    mFrame = frame;
    // Only the window type and the stays-on-top hint are replaced; other flags such as button
    // hints are kept.
    Qt::WindowFlags flags = windowFlags() & ~(Qt::WindowType_Mask | Qt::WindowStaysOnTopHint);
    switch (frame) {
    case FloatingFrame:
        flags |= Qt::Tool;
        break;
    case GlobalFloatingFrame:
        flags |= Qt::Tool | Qt::WindowStaysOnTopHint;
        break;
    case SheetFrame:
        flags |= Qt::Sheet;
        break;
    case DrawerFrame:
        flags |= Qt::Drawer;
        break;
    default:
        flags |= Qt::Window;
        break;
    }
    setWindowFlags(flags);
}

void WindowMenuWindow::ApplyButtonFlags()
{
    const bool wasVisible = isVisible();
    Qt::WindowFlags flags = windowFlags();
    // With both buttons wanted, the customize hints are dropped and the system's default title bar
    // returns; otherwise the title bar is customized with title and close button kept and each
    // button as set.
    if (mMinimizeButton && mZoomIcon) {
        flags &= ~(Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        flags.setFlag(Qt::WindowMinimizeButtonHint, mMinimizeButton);
        flags.setFlag(Qt::WindowMaximizeButtonHint, mZoomIcon);
    }
    // setWindowFlags hides a visible window, so it is shown again, and only when the flags
    // actually change.
    if (flags != windowFlags()) {
        setWindowFlags(flags);
        if (wasVisible)
            show();
    }
}

void WindowMenuWindow::SetMinimizeButton(bool on)
{
    mMinimizeButton = on;
    ApplyButtonFlags();
}

void WindowMenuWindow::SetZoomIcon(bool on)
{
    mZoomIcon = on;
    ApplyButtonFlags();
}

void WindowMenuWindow::SetLeft(int v)
{
    QRect g = geometry();
    g.moveLeft(v);
    setGeometry(g);
}

void WindowMenuWindow::SetTop(int v)
{
    QRect g = geometry();
    g.moveTop(v);
    setGeometry(g);
}

void WindowMenuWindow::SetWidth(int v) { resize(std::max(0, v), height()); }
void WindowMenuWindow::SetHeight(int v) { resize(width(), std::max(0, v)); }

void WindowMenuWindow::Show()
{
    EnsureOpened();
    WindowMenuManager::BringToFront(this);
}

void WindowMenuWindow::ShowModal()
{
    ShowModalWithin(nullptr);
}

void WindowMenuWindow::ShowModalWithin(QWidget *parent)
{
    // Reparenting passes the current flags so the window keeps its frame kind.
    if (parent && parentWidget() != parent)
        setParent(parent, windowFlags());
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The guard tells whether the window still exists after the loop, since it may be destroyed
    // while the loop runs.
    QPointer<WindowMenuWindow> self(this);
    QEventLoop loop;
    connect(this, &WindowMenuWindow::Hidden, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    Show();
    // If showing left the window hidden, no Hidden signal would end the loop, so it is not
    // entered.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (self)
        setWindowModality(Qt::NonModal);
}

void WindowMenuWindow::ShowApplicationMenuBar()
{
    // Asked before the application has its menu bar: it comes at the first show.
    mWantsMenuBar = true;
    if (MenuBar *bar = MenuRouter::ApplicationMenuBar()) {
        setMenuBar(bar->CreateMenuBarWidget(this));
        mWantsMenuBar = false;
    }
}

void WindowMenuWindow::EnsureOpened()
{
    // mOpened is set before Event_Open so that a show triggered from inside Open does not open the
    // window a second time.
    if (mOpened)
        return;
    mOpened = true;
    Event_Open();
}

void WindowMenuWindow::Event_Open()
{
    if (!IgnoreFromWindowMenu && !passedOverFrame(mFrame))
        mItem = WindowMenuManager::Add(this);
    Open();
    Q_EMIT Opened();
}

void WindowMenuWindow::Event_EnableMenuItems()
{
    if (MenuItem *item = MenuRouter::FindItem(QStringLiteral("WindowMinimize")))
        item->SetEnabled(MinimizeButton());
    if (MenuItem *item = MenuRouter::FindItem(QStringLiteral("WindowZoom")))
        item->SetEnabled(ZoomIcon());
    // The base sets Minimize and Zoom first, so a subclass can override them in EnableMenuItems.
    EnableMenuItems();
}

void WindowMenuWindow::showEvent(QShowEvent *event)
{
    if (mWantsMenuBar)
        ShowApplicationMenuBar();
    EnsureOpened();
    if (mClosed) {
        // Shown again after a close: it opens anew in the Window menu.
        mClosed = false;
        // A new entry is made only when the old one no longer exists, so a close and reshow
        // between enable passes keeps a single entry.
        if (!mItem && !IgnoreFromWindowMenu && !passedOverFrame(mFrame))
            mItem = WindowMenuManager::Add(this);
    }
    // Only shows the program asks for are placed; spontaneous ones coming from the window system
    // keep their position.
    if (!event->spontaneous())
        PlaceOnScreen();
    QMainWindow::showEvent(event);
    // Menu state is recomputed, since Minimize, Zoom and the Window menu's checks depend on which
    // windows are shown.
    MenuRouter::RequestEnableMenuItems();
}

void WindowMenuWindow::PlaceOnScreen()
{
    // At the first showing, a window that was given no place of its own opens
    // over its parent window, or centred on the screen of the front window.
    if (!mPlaced) {
        mPlaced = true;
        // WA_Moved is set once the window was given a position, so such a window keeps it.
        if (!testAttribute(Qt::WA_Moved)) {
            if (mFrame == SheetFrame)
                WindowPlacement::SheetOver(this, parentWidget());
            else
                WindowPlacement::CentreOver(this, parentWidget());
        }
    }
    // Wherever it was put, it opens wholly on a screen.
    WindowPlacement::KeepOnScreens(this);
}

void WindowMenuWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Hidden ends a running ShowModal loop, and the menus are refreshed because a hidden window
    // drops out of the front-to-back order.
    Q_EMIT Hidden();
    MenuRouter::RequestEnableMenuItems();
}

void WindowMenuWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // Only an accepted close counts; the Window-menu entry sees IsClosed on its next enable pass
    // and closes itself.
    if (event->isAccepted())
        mClosed = true;
}

bool WindowMenuWindow::_WindowMinimize_Action()
{
    WindowMenuManager::Minimize(this);
    return false;
}

bool WindowMenuWindow::_WindowZoom_Action()
{
    WindowMenuManager::Zoom(this);
    return false;
}

bool WindowMenuWindow::_WindowNextWindow_Action()
{
    WindowMenuManager::NextWindow();
    return true;
}

void WindowMenuWindow::SmoothResize(int widthChange, int heightChange, int)
{
    const QPoint topLeft = geometry().topLeft();
    resize(std::max(0, width() + widthChange), std::max(0, height() + heightChange));
    if (geometry().topLeft() != topLeft)
        move(topLeft);
    update();
}

void WindowMenuWindow::SmoothMovementZRT(int top, int left, int width, int height)
{
    // The arguments come as top then left, while setGeometry takes left then top.
    setGeometry(left, top, std::max(0, width), std::max(0, height));
}

int WindowMenuWindow::TopZRT() const
{
    return geometry().top();
}

static bool smallSystemFont(const QWidget *w)
{
    // The font choice is read from the widget's TextFont dynamic property, compared without regard
    // to case.
    return w->property("TextFont").toString().compare(QLatin1String("SmallSystem"), Qt::CaseInsensitive) == 0;
}

static void setTextSize(QWidget *w, int size)
{
    QFont f = w->font();
    f.setPixelSize(size);
    w->setFont(f);
}

void WindowMenuWindow::ProcessControl(QWidget *control)
{
    if (!control || control->isWindow())
        return;
    QRect g = control->geometry();
    auto apply = [&] { control->setGeometry(g); };
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        if (combo->isEditable()) {
            g.translate(0, 1);
        } else if (smallSystemFont(combo)) {
            g.translate(0, -2);
            setTextSize(combo, 11);
        } else {
            g.translate(0, -1);
        }
    } else if (qobject_cast<QPushButton *>(control)) {
        // A button 17 high keeps its top, and any other moves up 2; both grow by 3, so 17 becomes
        // 20, and 22 at top 50 becomes 25 at top 48.
        if (g.height() != 17)
            g.translate(0, -2);
        g.setHeight(g.height() + 3);
    } else if (qobject_cast<QLineEdit *>(control) || qobject_cast<QTextEdit *>(control)
               || qobject_cast<QPlainTextEdit *>(control)) {
        // A height of 19 becomes 20 in place; any other loses 2 and moves down 1, so 24 at top 10
        // becomes 22 at top 11.
        if (g.height() == 19) {
            g.setHeight(20);
        } else {
            g.setHeight(std::max(0, g.height() - 2));
            g.translate(0, 1);
        }
    } else if (auto *box = qobject_cast<QGroupBox *>(control)) {
        if (box->title().isEmpty()) {
            g.translate(0, -7);
            g.setHeight(g.height() + 3);
        }
    } else if (qobject_cast<QLabel *>(control)) {
        if (smallSystemFont(control))
            setTextSize(control, 11);
    }
    // Children of an untitled group box shift down 5 on top of their own adjustment, so an edit
    // field there that moved down 1 ends 6 lower.
    if (auto *parentBox = qobject_cast<QGroupBox *>(control->parentWidget()))
        if (parentBox->title().isEmpty())
            g.translate(0, 5);
    apply();
}
