/*
 * Thin desktop helpers over Qt's window functions. The feature tests always return true, and
 * BringAllWindowsToFront raises each visible top-level window, then activates the focused window
 * or, when none has focus, the last one raised.
 */
#include "core/CarbonDeclares.h"

#include <QGuiApplication>
#include <QWindow>

namespace CarbonDeclares {

bool IsTiger() { return true; }
bool IsLeopard() { return true; }
bool IsLion() { return true; }

void BringAllWindowsToFront()
{
    if (!qGuiApp)
        return;
    QWindow *last = nullptr;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        window->raise();
        last = window;
    }
    if (QWindow *focus = QGuiApplication::focusWindow())
        last = focus;
    if (last)
        last->requestActivate();
}

void SmoothResize(QWindow *window, int width, int height, int)
{
    if (!window)
        return;
    window->resize(width, height);
    // requestUpdate schedules an update event instead of painting at once.
    window->requestUpdate();
}

void SetWindowCollapseWidget(QWindow *, bool) {}

}  // namespace CarbonDeclares
