#include "controls/FWButtonLook.h"

#include "controls/mGraphics.h"
#include "core/StringFunctions.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace FWButtonLook {

namespace {

struct Look
{
    QColor top, bottom, outline;
    int maskGrey;
    int limitInset;
};

Look lookOf(State state)
{
    switch (state) {
    case State::Normal:
        return {QColor(0x3D3D3D), QColor(0x1B1B1B), QColor(0xB8BBC1), 0x11, 8};
    case State::Pressed:
        return {QColor(0xA1A3A7), QColor(0x6C6E71), QColor(0xBBBCC5), 0x00, 0};
    case State::Disabled:
    default:
        return {QColor(0xA1A3A7), QColor(0x6C6E71), QColor(0xBBBCC5), 0x99, 0};
    }
}

}  // namespace

QString FontFamily(const QString &textFont)
{
    if (textFont.isEmpty() || textFont.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0
        || textFont.compare(QLatin1String("SmallSystem"), Qt::CaseInsensitive) == 0)
        return QGuiApplication::font().family();
    return textFont;
}

QImage Render(State state, Shape shape, const QSize &points, double scale, const QString &caption,
              const QString &textFont, bool defaultFont)
{
    const int W = static_cast<int>(std::max(points.width(), 1) * scale);
    const int H = static_cast<int>(std::max(points.height(), 1) * scale);
    if (W <= 0 || H <= 0)
        return QImage();
    QImage picture(W, H, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return picture;
    const Look look = lookOf(state);
    // The shape: a capsule, or a rectangle twice as high whose lower half
    // lies in the picture (flat top, rounded bottom corners).
    const QRectF shapeRect = shape == Shape::Capsule ? QRectF(0, 0, W, H) : QRectF(0, -H, W, 2.0 * H);
    const qreal radius = H / 2.0;

    QPainter g(&picture);
    mGraphics::gradient(g, 0, H, look.top, look.bottom);
    g.setRenderHint(QPainter::Antialiasing, true);
    // A two-pixel pen that lies inside the shape's edge.
    g.setPen(QPen(look.outline, 2));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(shapeRect.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1), std::max(0.0, radius - 1));

    QFont font(defaultFont ? QGuiApplication::font().family() : FontFamily(textFont));
    font.setPixelSize(std::max(1, static_cast<int>(11 * scale)));
    font.setBold(true);
    // Measured in the bold face it is drawn in, so a shortened caption fits.
    const QString text = StringFunctions::TruncString(caption, W - look.limitInset, true, font);
    g.setFont(font);
    g.setPen(Qt::white);
    const QFontMetrics fm(font, &picture);
    const int x = (W - fm.horizontalAdvance(text)) / 2;
    const int baseline = (H - fm.height()) / 2 + fm.ascent();
    g.drawText(QPoint(x, baseline), text);

    if (shape == Shape::HangingMenu) {
        const double mid = H / 2.0;
        const QPolygonF arrow({QPointF(W - 19, int(mid - 3)), QPointF(W - 13, int(mid - 3)),
                               QPointF(W - 16, int(mid + 4))});
        g.setPen(Qt::NoPen);
        g.setBrush(Qt::white);
        g.drawPolygon(arrow);
    }

    // The mask: transparent outside the shape, the state's opacity inside;
    // caption and arrow share the opacity of the shape under them.
    QImage mask(W, H, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing, true);
        m.setPen(Qt::NoPen);
        m.setBrush(QColor(0, 0, 0, 255 - look.maskGrey));
        m.drawRoundedRect(shapeRect, radius, radius);
    }
    g.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    g.drawImage(0, 0, mask);
    g.end();
    return picture;
}

}  // namespace FWButtonLook
