#include "controls/ActionButton.h"

#include "controls/NamedPictures.h"
#include "core/RuntimeExceptionPlus.h"

#include <QPainter>

namespace {

// The line that closes a standard button at both ends.
const QColor kEdgeColor(202, 202, 202);

// A new picture of the given size: the strip tiled from x = 0 in steps of its
// own width while x <= width, the image centred, an edge line at both ends.
QImage standardPicture(const QImage &strip, const QImage &image, int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter g(&picture);
    for (int x = 0; x <= width; x += strip.width())
        g.drawImage(QRect(x, 0, strip.width(), strip.height()), strip);
    g.drawImage(QRect((width - image.width()) / 2, (height - image.height()) / 2, image.width(), image.height()), image);
    g.fillRect(width - 1, 0, 1, height, kEdgeColor);
    g.fillRect(0, 0, 1, height, kEdgeColor);
    return picture;
}

QImage requiredStrip(const QString &fileName)
{
    const NamedPictures::Picture strip = NamedPictures::Get(fileName);
    // A strip without width would never advance the tiling.
    if (!strip || strip->isNull() || strip->width() < 1)
        throw NilObjectException(QStringLiteral("The picture \"") + fileName + QStringLiteral("\" is missing."));
    return *strip;
}

}  // namespace

void ActionButton::SetPicture(const QImage &normal, const QImage &down, const QImage &over)
{
    pPictureNormal = normal;
    pPictureDown = down;
    pPictureOver = over;
    if (normal.isNull())
        throw NilObjectException(QStringLiteral("An action button needs a normal picture."));
    pWidth = normal.width();
}

int ActionButton::GetWidth() const
{
    if (pPictureNormal.isNull())
        throw NilObjectException(QStringLiteral("An action button needs a normal picture."));
    return pPictureNormal.height() > 40 ? pWidth / 2 : pWidth;
}

void ActionButton::CreateStandardButtonWithImage(const QImage &image, int width)
{
    if (image.isNull())
        throw NilObjectException(QStringLiteral("An action button needs an image."));
    const QImage normalStrip = requiredStrip(QStringLiteral("ActionBar.tiff"));
    const QImage downStrip = requiredStrip(QStringLiteral("actionbar-down.png"));
    pWidth = width >= 1 ? width : image.width() + 10;
    // Both pictures are as high as the normal strip.
    const int height = normalStrip.height();
    pPictureNormal = standardPicture(normalStrip, image, pWidth, height);
    pPictureDown = standardPicture(downStrip, image, pWidth, height);
}
