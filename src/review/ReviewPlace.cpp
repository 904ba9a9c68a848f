/*
 * Saves a window's geometry as four integer preferences whose names are built from a prefix, and
 * reads them back. Restore keeps the size no smaller than the window's minimum. It hands the place
 * to WindowPlacement only when both left and top were stored.
 */
#include "review/ReviewPlace.h"

#include "controls/WindowPlacement.h"
#include "core/Preferences.h"

#include <QWidget>

#include <algorithm>
#include <climits>

namespace ReviewPlace {

namespace {

QString key(const QString &prefix, const char *part)
{
    // With prefix "WNDListErrors" and part "Height" this gives "WNDListErrors_Height".
    return prefix + QLatin1Char('_') + QLatin1String(part);
}

}  // namespace

void Restore(QWidget *window, const QString &prefix)
{
    if (!window)
        return;
    const QRect current = window->geometry();
    const QSize minimum = window->minimumSize();
    const int height = std::max(minimum.height(), Preferences::IntegerValue(key(prefix, "Height"), current.height()));
    const int width = std::max(minimum.width(), Preferences::IntegerValue(key(prefix, "Width"), current.width()));
    // INT_MIN marks a value that was never stored, so a stored INT_MIN would also count as none.
    const int left = Preferences::IntegerValue(key(prefix, "Left"), INT_MIN);
    const int top = Preferences::IntegerValue(key(prefix, "Top"), INT_MIN);
    if (left == INT_MIN || top == INT_MIN) {
        window->resize(width, height);
        return;
    }
    WindowPlacement::PlaceAt(window, QRect(left, top, width, height));
}

void Store(const QWidget *window, const QString &prefix)
{
    if (!window)
        return;
    const QRect g = window->geometry();
    Preferences::SetIntegerValue(key(prefix, "Height"), g.height());
    Preferences::SetIntegerValue(key(prefix, "Width"), g.width());
    Preferences::SetIntegerValue(key(prefix, "Left"), g.left());
    Preferences::SetIntegerValue(key(prefix, "Top"), g.top());
}

}  // namespace ReviewPlace
