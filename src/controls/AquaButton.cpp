/*
 * Paints and drives a self-drawn button whose look follows pState (0 normal, 1 pressed, 2
 * disabled). Each setter stores a value and calls update only on a real change, and paintEvent
 * draws the face, gloss, caption, frame, triangle and pressed shade from the current state. The
 * mouse handlers keep mTracking true from an accepted press until its release. They raise
 * MouseDown at the press and Action only on a release inside the button. Disabling through
 * SetIsEnabled or through QWidget's enabled flag ends tracking, so no Action follows.
 */
#include "controls/AquaButton.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

AquaButton::AquaButton(QWidget *parent) : QWidget(parent) {}

void AquaButton::SetCaption(const QString &caption)
{
    // A caption that differs only in letter case counts as unchanged and is not stored.
    if (caption.compare(pCaption, Qt::CaseInsensitive) == 0)
        return;
    pCaption = caption;
    update();
}

void AquaButton::SetBackgroundColor(const QColor &color)
{
    if (color == pBGColor)
        return;
    pBGColor = color;
    update();
}

void AquaButton::SetState(int state)
{
    if (state == pState)
        return;
    pState = state;
    update();
}

void AquaButton::SetIsEnabled(bool on)
{
    // Enabling always sets state 0, so it also clears a pressed look.
    SetState(on ? 0 : 2);
    if (!on)
        mTracking = false;  // a press under way ends without an Action
}

QColor AquaButton::FrameColor() const
{
    // Example: the default face of 235 per channel gives a frame of 135 per channel; any channel
    // below 100 becomes 0.
    return QColor(std::max(0, pBGColor.red() - 100), std::max(0, pBGColor.green() - 100),
                  std::max(0, pBGColor.blue() - 100));
}

bool AquaButton::Inside(const QPoint &p) const
{
    // The strict bounds leave the edge pixels out: at width 80, only x from 1 to 79 counts as
    // inside.
    return p.x() > 0 && p.x() < width() && p.y() > 0 && p.y() < height();
}

QFont AquaButton::CaptionFont() const
{
    QFont f = font();
    f.setBold(true);
    return f;
}

int AquaButton::CaptionLeft() const
{
    const QFontMetrics fm(CaptionFont());
    int w = fm.horizontalAdvance(pCaption);
    // Room for the drop-down triangle is counted so that caption and triangle centre together.
    // Example: a 40-pixel caption plus 12 in a 100-pixel button gives a left edge of (100 - 52) /
    // 2 = 24.
    if (isDropDownMenu)
        w += 12;
    return static_cast<int>((width() - w) / 2.0);
}

QPolygon AquaButton::TrianglePoints() const
{
    const int W = width(), H = height();
    const int h2 = static_cast<int>(H / 2.0);
    // Example: a 100 by 22 button gives corners (86, 11), (94, 11) and (90, 16), a downward
    // triangle near the right edge.
    return QPolygon({QPoint(W - 14, h2), QPoint(W - 6, h2), QPoint(W - 10, static_cast<int>(H / 2.0 + 5))});
}

QImage AquaButton::CreateGradient(int width, int height, const QColor &first, const QColor &second)
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage pic(width, height, QImage::Format_ARGB32);
    pic.fill(Qt::transparent);
    QPainter g(&pic);
    for (int i = 0; i < height; ++i) {
        // t runs from 0 to (height - 1) / height, so the last row comes close to second without
        // reaching it.
        const double t = static_cast<double>(i) / height;
        const QColor c(static_cast<int>((1 - t) * first.red() + t * second.red()),
                       static_cast<int>((1 - t) * first.green() + t * second.green()),
                       static_cast<int>((1 - t) * first.blue() + t * second.blue()));
        g.setPen(c);
        // Each row is one colour, and the line runs a pixel past both sides so that the full width
        // is covered.
        g.drawLine(-1, i, width + 1, i);
    }
    return pic;
}

void AquaButton::paintEvent(QPaintEvent *)
{
    const int W = width(), H = height();
    if (W <= 0 || H <= 0)
        return;
    const int h2 = static_cast<int>(H / 2.0);
    QPainter g(this);
    g.fillRect(0, 0, W, H, pBGColor);

    // Gloss: white whose opacity is (255 - grey of the gradient) / 255.
    if (h2 > 0) {
        const QImage grad = CreateGradient(W, h2, QColor(0x50, 0x50, 0x50), QColor(0x32, 0x32, 0x32));
        QImage gloss(W, h2, QImage::Format_ARGB32);
        for (int y = 0; y < h2; ++y) {
            // Every row is one grey, so column 0 is enough to read it. Alpha grows from 175 (0x50)
            // at the top toward 205 (near 0x32) at the middle.
            const int alpha = 255 - qRed(grad.pixel(0, y));
            auto *line = reinterpret_cast<QRgb *>(gloss.scanLine(y));
            for (int x = 0; x < W; ++x)
                line[x] = qRgba(255, 255, 255, alpha);
        }
        g.drawImage(0, 0, gloss);
    }

    g.setFont(CaptionFont());
    const QFontMetrics fm(g.font());
    const int h = fm.height();
    const int x = CaptionLeft();
    const int baseline = static_cast<int>((H - h) / 2.0 + fm.ascent());
    g.setPen(Qt::white);
    // The white copy is drawn first and one pixel lower, so the black caption on top leaves it
    // showing only as a lower edge.
    g.drawText(x, baseline + 1, pCaption);
    g.setPen(Qt::black);
    g.drawText(x, baseline, pCaption);

    g.setPen(FrameColor());
    g.setBrush(Qt::NoBrush);
    g.drawRect(0, 0, W - 1, H - 1);

    if (isDropDownMenu) {
        g.setPen(Qt::NoPen);
        g.setBrush(Qt::black);
        g.drawPolygon(TrianglePoints());
    }
    // The pressed look is a half-transparent black layer over everything drawn before it.
    if (pState == 1)
        g.fillRect(0, 0, W, H, QColor(0, 0, 0, 127));
}

void AquaButton::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // Checks both the button's own disabled state and QWidget's enabled flag.
    if (!Inside(p) || pState == 2 || !isEnabled()) {
        event->ignore();
        return;
    }
    mTracking = true;
    SetState(1);
    Q_EMIT MouseDown(p.x(), p.y());
    // A menu opened by the handler takes the release for itself: once the
    // button is up again, the press is over.
    if (mTracking && QGuiApplication::mouseButtons() == Qt::NoButton) {
        mTracking = false;
        // The handler may have changed the state, for instance disabled the button; only a look
        // that is still pressed is reset.
        if (pState == 1)
            SetState(0);
    }
    event->accept();
}

void AquaButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!mTracking || pState == 2)
        return;
    // While tracking, dragging out shows the normal look and dragging back in shows it pressed
    // again.
    SetState(Inside(event->position().toPoint()) ? 1 : 0);
}

void AquaButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!mTracking)
        return;
    mTracking = false;
    // A button disabled during the press (by the MouseDown handler, say) stays
    // disabled and does not fire.
    if (pState == 2 || !isEnabled())
        return;
    SetState(0);
    // A release outside, after dragging out, resets the look without raising Action.
    if (Inside(event->position().toPoint()))
        Q_EMIT Action();
}

void AquaButton::changeEvent(QEvent *event)
{
    // Covers QWidget::setEnabled(false) during a press, which does not go through SetIsEnabled.
    // The state is left as it is unless it shows pressed.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && mTracking) {
        mTracking = false;
        if (pState == 1)
            SetState(0);
    }
    QWidget::changeEvent(event);
}
