/*
 * Computes the colour of each gradient line and fills vertical gradients as stacks of
 * one-unit-high rectangles, one for each line from top to top + height. The short form of the fill
 * spans the device's logical width, which logicalWidth takes straight from a widget, or from a
 * picture's pixel width divided by its device pixel ratio.
 */
#include "controls/mGraphics.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace mGraphics {

QColor blend(const QColor &startColor, const QColor &endColor, int i, int height)
{
    // An i at or below 0, or a height of 0 or less, gives the start colour; building it from rgb()
    // drops the alpha, so every result is opaque.
    if (height <= 0 || i <= 0)
        return QColor(startColor.rgb());
    if (i >= height)
        return QColor(endColor.rgb());
    // Example: with height 4 and i 1 the weights are 0.75 for the start and 0.25 for the end, so a
    // red going from 200 to 0 becomes lround(150) = 150.
    const double endWeight = double(i) / double(height);
    const double startWeight = double(height - i) / double(height);
    auto channel = [&](int s, int e) {
        return int(std::lround(s * startWeight + e * endWeight));
    };
    return QColor(channel(startColor.red(), endColor.red()),
                  channel(startColor.green(), endColor.green()),
                  channel(startColor.blue(), endColor.blue()));
}

void gradient(QPainter &g, int x1, int x2, int top, int height,
              const QColor &startColor, const QColor &endColor)
{
    if (height < 0)
        return;
    if (x2 < x1)
        std::swap(x1, x2);
    const int width = x2 - x1 + 1;
    QColor last;
    // The loop runs up to height inclusive, so height + 1 lines are filled and the last one gets
    // exactly endColor.
    for (int i = 0; i <= height; ++i) {
        last = blend(startColor, endColor, i, height);
        g.fillRect(QRect(x1, top + i, width, 1), last);
    }
    g.setPen(last);
}

void gradient(QPainter &g, int top, int height,
              const QColor &startColor, const QColor &endColor)
{
    // The fill reaches one unit past the left edge and five units past the logical width.
    gradient(g, -1, logicalWidth(g.device()) + 5, top, height, startColor, endColor);
}

int logicalWidth(const QPaintDevice *device)
{
    if (!device)
        return 0;
    if (device->devType() == QInternal::Widget)
        return static_cast<const QWidget *>(device)->width();
    const qreal ratio = device->devicePixelRatioF();
    return ratio > 0 ? int(std::lround(device->width() / ratio)) : device->width();
}

}  // namespace mGraphics
