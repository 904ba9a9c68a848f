#include "controls/cAppIcon.h"

#include "controls/NamedPictures.h"
#include "core/Resources.h"

#include <QPainter>

namespace {

const QString kIconFile = QStringLiteral("AppIcon.jpg");
const QString kMaskFile = QStringLiteral("AppIconMask.jpg");

}  // namespace

cAppIcon::cAppIcon(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

cAppIcon::~cAppIcon() = default;

void cAppIcon::EnsureOpened()
{
    if (mOpened)
        return;
    mOpened = true;
    const NamedPictures::Picture icon = NamedPictures::Get(kIconFile);
    if (!icon)
        return;
    // The icon read with its mask laid over it from the top-left corner, at the
    // mask's own size (black shows, white hides). It replaces the shared
    // picture's contents, so the mask holds for every user of the icon.
    const QImage masked = Resources::GetPicture(kIconFile, kMaskFile);
    if (!masked.isNull())
        *icon = masked;
}

void cAppIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    EnsureOpened();
}

void cAppIcon::paintEvent(QPaintEvent *)
{
    const NamedPictures::Picture icon = NamedPictures::Get(kIconFile);
    if (!icon || icon->isNull())
        return;
    QPainter g(this);
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    g.drawImage(QRect(0, 0, 64, 64), *icon);
}
