/*
 * Reads Qt's device-pixel ratios, giving 1.0 when there is no GUI application or no primary
 * screen.
 */
#include "core/GeneralAppMethods.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace GeneralAppMethods {

float ScalingFactor()
{
    // qGuiApp is null until a QGuiApplication exists, so this is safe to call early.
    if (!qGuiApp)
        return 1.0f;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0f;
    return static_cast<float>(screen->devicePixelRatio());
}

float ScalingFactorWithin(double windowFactor)
{
    const float factor = static_cast<float>(windowFactor);
    // For example 0.5 or 6 falls back to the screen's factor; 2.0 is returned as it is.
    if (factor < 1.0f || factor > 5.0f)
        return ScalingFactor();
    return factor;
}

float ScalingFactor(const QWindow *window)
{
    if (!window)
        return ScalingFactor();
    return ScalingFactorWithin(window->devicePixelRatio());
}

}  // namespace GeneralAppMethods
