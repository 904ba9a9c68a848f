#pragma once

// Pixels of a painted widget read back from grab(), at the display's scale
// factor (the picture tests run again at scale factor 2 in a child process).

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace headsup {

struct Grab
{
    QImage image;  // ARGB32, not premultiplied
    qreal dpr = 1;

    // The colour (with alpha) of the device pixels covering the logical point
    // (x, y); every device pixel of the point must agree for a crisp paint.
    QRgb argb(int x, int y) const
    {
        const int dx = int(x * dpr);
        const int dy = int(y * dpr);
        const QRgb first = image.pixel(dx, dy);
        const QRgb last = image.pixel(int(dx + dpr - 1), int(dy + dpr - 1));
        EXPECT_EQ(first, last) << "blurred at " << x << "," << y;
        return first;
    }
    QRgb rgb(int x, int y) const { return argb(x, y) & 0xFFFFFF; }
};

inline Grab grab(QWidget &widget)
{
    Grab g;
    const QPixmap pixmap = widget.grab();
    g.dpr = pixmap.devicePixelRatio();
    g.image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    return g;
}

// In the child process of the scale-factor-2 run, the display must really
// have that factor.
inline void expectDisplayFactor(const QWidget &widget)
{
    const QByteArray expected = qgetenv("TREVALON_EXPECT_DPR");
    if (!expected.isEmpty()) {
        ASSERT_DOUBLE_EQ(widget.devicePixelRatioF(), expected.toDouble());
    }
}

// Whether two colours differ by at most tolerance in each channel.
inline bool near(QRgb a, QRgb b, int tolerance = 1)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

}  // namespace headsup
