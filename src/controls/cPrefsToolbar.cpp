/*
 * Holds the items in parallel lists (title, picture, left edge, width, title width), appended
 * together by AddItem and read by index for hit-testing and painting. The opening runs at the
 * first show or the first AddItem. It makes the strip 70 pixels high across its parent, starts the
 * layout at x = 4, follows the parent's resizes and raises Open. A press records the item and
 * builds a silhouette of its picture. Moves switch the pressed look off and on, and a release on
 * the same item selects it. SelectItem selects from code, with byUser false.
 */
#include "controls/cPrefsToolbar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The light wash: white at about half opacity; the selected well: black at about 12 %.
const QColor kLightWash(255, 255, 255, 255 - 0x7F);
const QColor kDarkWell(0, 0, 0, 255 - 0xE0);
const QColor kLineGrey(0x9D, 0x9D, 0x9D);
}  // namespace

cPrefsToolbar::cPrefsToolbar(QWidget *parent) : QWidget(parent) {}

QFont cPrefsToolbar::TitleFont()
{
    QFont f = QApplication::font();
    f.setPixelSize(11);
    return f;
}

double cPrefsToolbar::WindowScaleFactor() const
{
    const QWidget *w = window();
    return w ? w->devicePixelRatioF() : 1.0;
}

QSize cPrefsToolbar::ShownSize(const QImage &picture) const
{
    if (picture.isNull())
        return QSize();
    return IsRetina() ? QSize(picture.width() / 2, picture.height() / 2) : picture.size();
}

void cPrefsToolbar::EnsureOpened()
{
    if (mOpened)
        return;
    mOpened = true;
    QWidget *w = parentWidget();
    setGeometry(0, 0, w ? w->width() : width(), 70);
    // The strip keeps the window's width.
    if (w)
        w->installEventFilter(this);
    iLastX = 4;
    Q_EMIT Open();
}

bool cPrefsToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        resize(parentWidget()->width(), height());
    return QWidget::eventFilter(watched, event);
}

void cPrefsToolbar::showEvent(QShowEvent *event)
{
    EnsureOpened();
    QWidget::showEvent(event);
}

void cPrefsToolbar::AddItem(const QString &title, const QImage &picture)
{
    // Opening first matters: it resets the next left edge to 4, and an item placed before it would
    // sit at 0 with the next one overlapping it at 4.
    if (!mOpened)
        EnsureOpened();
    const QFontMetrics fm(TitleFont());
    iTextHeight = fm.height();
    iTextBottom = fm.height() - fm.ascent();
    const int sw = fm.horizontalAdvance(title);
    iItemSW.append(sw);
    // The item is as wide as its title or its shown picture, whichever is wider, plus 10, and the
    // next starts 2 pixels after it: a title of 40 and a picture shown at 32 give width 50 at x =
    // 4, and the next item at 56.
    int c = sw;
    if (!picture.isNull()) {
        const int shown = ShownSize(picture).width();
        if (sw < shown)
            c = shown;
    }
    pItemImage.append(picture);
    sItemTitle.append(title);
    iItemX.append(iLastX);
    iItemW.append(c + 10);
    iLastX += c + 12;
}

void cPrefsToolbar::SelectItem(const QString &title)
{
    // An exact title first, then the first item whose title begins with the given one, ignoring
    // case; an empty title matches the first item this way.
    int index = static_cast<int>(sItemTitle.indexOf(title));
    if (index < 0) {
        for (int i = 0; i < Count(); ++i) {
            if (sItemTitle.at(i).left(title.size()).compare(title, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
    }
    // Without a match the first item is selected, which does nothing when it already is.
    SelectItem(index < 0 ? 0 : index);
}

void cPrefsToolbar::SelectItem(int index)
{
    // Any index that names no item is ignored, below -1 as well.
    if (index < 0 || index >= Count() || index == iSelectedIndex)
        return;
    const int old = iSelectedIndex;
    iSelectedIndex = index;
    RefreshItem(old);
    RefreshItem(index);
    Q_EMIT ItemSelected(index, sItemTitle.at(index), false);
}

int cPrefsToolbar::ItemAtXY(int px, int py) const
{
    // Edges count as inside on both axes; the one-pixel gap at x + w + 1 between neighbours hits
    // no item.
    if (py < 0 || py > height())
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (iItemX[i] <= px && px <= iItemX[i] + iItemW[i])
            return i;
    return -1;
}

void cPrefsToolbar::RefreshItem(int index)
{
    if (index < 0 || index >= Count())
        return;
    // One pixel wider than the item to take in the line drawn at x + w, and stopping above the
    // bottom line.
    update(iItemX[index], 0, iItemW[index] + 1, height() - 1);
}

void cPrefsToolbar::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int i = ItemAtXY(p.x(), p.y());
    if (i < 0) {
        event->ignore();
        return;
    }
    pItemDown = QImage();
    const QImage &pic = pItemImage.at(i);
    if (!pic.isNull()) {
        // A black silhouette of the picture, its opacity lessened by the light wash.
        const QSize size = ShownSize(pic);
        if (!size.isEmpty()) {
            const QImage scaled = pic.convertToFormat(QImage::Format_ARGB32)
                                      .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Each pixel is black with the picture's opacity scaled by the wash's 128 of 255: a
            // fully opaque pixel becomes 128.
            pItemDown = QImage(size, QImage::Format_ARGB32);
            for (int y = 0; y < size.height(); ++y) {
                const auto *src = reinterpret_cast<const QRgb *>(scaled.constScanLine(y));
                auto *dst = reinterpret_cast<QRgb *>(pItemDown.scanLine(y));
                for (int x = 0; x < size.width(); ++x)
                    dst[x] = qRgba(0, 0, 0, qAlpha(src[x]) * kLightWash.alpha() / 255);
            }
        }
    }
    iMouseAtItem = i;
    bItemDown = true;
    RefreshItem(i);
    event->accept();
}

void cPrefsToolbar::mouseMoveEvent(QMouseEvent *event)
{
    if (iMouseAtItem < 0)
        return;
    const QPoint p = event->position().toPoint();
    const int i = ItemAtXY(p.x(), p.y());
    // Only the pressed look follows the pointer; iMouseAtItem stays, so returning to the item
    // before release shows it pressed again.
    if (i == iMouseAtItem && !bItemDown) {
        bItemDown = true;
        RefreshItem(iMouseAtItem);
    } else if (i != iMouseAtItem && bItemDown) {
        bItemDown = false;
        RefreshItem(iMouseAtItem);
    }
}

void cPrefsToolbar::mouseReleaseEvent(QMouseEvent *event)
{
    if (iMouseAtItem < 0)
        return;
    const QPoint p = event->position().toPoint();
    const int i = ItemAtXY(p.x(), p.y());
    // Releasing over the selected item or off the pressed one selects nothing; the press is
    // cleared before ItemSelected is raised, so handlers see the final state.
    if (i >= 0 && i == iMouseAtItem && i != iSelectedIndex) {
        bItemDown = false;
        const int old = iSelectedIndex;
        iSelectedIndex = i;
        RefreshItem(i);
        RefreshItem(old);
        iMouseAtItem = -1;
        pItemDown = QImage();
        Q_EMIT ItemSelected(i, sItemTitle.at(i), true);
    } else if (bItemDown) {
        bItemDown = false;
        RefreshItem(iMouseAtItem);
    }
    iMouseAtItem = -1;
    bItemDown = false;
    pItemDown = QImage();
}

void cPrefsToolbar::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void cPrefsToolbar::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    const int W = width(), H = height();
    // All but the bottom row get the wash; the bottom row is the grey line.
    g.fillRect(0, 0, W, H - 1, kLightWash);
    g.setPen(kLineGrey);
    g.drawLine(0, H - 1, W, H - 1);
    g.setFont(TitleFont());
    const bool retina = IsRetina();
    for (int i = 0; i < Count(); ++i) {
        const int x = iItemX[i], w = iItemW[i];
        if (i == iSelectedIndex) {
            g.fillRect(x + 1, 0, w - 1, H - 1, kDarkWell);
            g.setPen(kLineGrey);
            g.drawLine(x, 0, x, H - 1);
            g.drawLine(x + w, 0, x + w, H - 1);
        }
        const QImage &pic = pItemImage.at(i);
        QRect picRect;
        if (!pic.isNull()) {
            const int pw = pic.width(), ph = pic.height();
            // Centred across the item and in the height above the title: on a strip 70 high with a
            // title 13 high, a 64-pixel double-resolution picture is drawn 32 high at y = 12,
            // scaled smoothly.
            if (retina)
                picRect = QRect(x + (w - pw / 2) / 2, (H - iTextHeight - ph / 2) / 2, pw / 2, ph / 2);
            else
                picRect = QRect(x + (w - pw) / 2, (H - iTextHeight - ph) / 2, pw, ph);
            g.setRenderHint(QPainter::SmoothPixmapTransform, retina);
            g.drawImage(picRect, pic);
        }
        const int titleLeft = x + (w - iItemSW[i]) / 2;
        const int baseline = H - iTextBottom - 3;
        // While pressed, the silhouette covers the picture, and a grey copy of the title one pixel
        // lower shadows the title drawn next.
        if (bItemDown && i == iMouseAtItem) {
            if (!pItemDown.isNull() && picRect.isValid())
                g.drawImage(picRect.topLeft(), pItemDown);
            g.setPen(kLineGrey);
            g.drawText(titleLeft, baseline + 1, sItemTitle.at(i));
        }
        g.setPen(palette().color(QPalette::WindowText));
        g.drawText(titleLeft, baseline, sItemTitle.at(i));
    }
}
