/*
 * A checkable Window-menu entry that follows one window through a guarded pointer. Choosing it
 * brings that window to the front. Each enable pass retitles it, closes it once the window is
 * gone, or checks it when its window is frontmost.
 */
#include "controls/WindowMenuItem.h"

#include "controls/MenuRouter.h"
#include "controls/WindowMenuManager.h"
#include "controls/WindowMenuWindow.h"

WindowMenuItem::WindowMenuItem(QWidget *window) : MenuItem(nullptr), mWindow(window)
{
    setCheckable(true);
    // Each ampersand is doubled so it shows as typed: "A&B" stays "A&B" and does not mark B as a
    // mnemonic.
    if (window)
        setText(QString(window->windowTitle()).replace(QLatin1Char('&'), QLatin1String("&&")));
    if (MenuItem *menu = MenuRouter::FindItem(QStringLiteral("WindowMenu")))
        menu->Append(this);
    else
        setParent(window);
}

void WindowMenuItem::ShowWindow()
{
    if (mWindow)
        WindowMenuManager::BringToFront(mWindow);
}

bool WindowMenuItem::Event_Action()
{
    ShowWindow();
    return false;
}

static bool windowGone(QWidget *w)
{
    if (!w)
        return true;
    if (auto *wmw = qobject_cast<WindowMenuWindow *>(w))
        return wmw->IsClosed();
    return !w->isVisible();
}

void WindowMenuItem::Event_EnableMenu()
{
    if (windowGone(mWindow)) {
        Close();
        return;
    }
    setText(QString(mWindow->windowTitle()).replace(QLatin1Char('&'), QLatin1String("&&")));
    Enable();
    setChecked(false);
    const QList<QWidget *> windows = WindowMenuManager::WindowsFrontToBack();
    for (QWidget *w : windows) {
        if (WindowMenuManager::IsPassedOver(w))
            continue;
        // Only the first window that is not passed over decides, so a palette in front leaves the
        // document behind it checked.
        setChecked(w == mWindow);
        break;
    }
}
