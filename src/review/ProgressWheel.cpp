/*
 * Draws a twelve-spoke busy indicator. A timer runs only while the widget is shown; it moves the
 * lit spoke on every 80 ms and asks for a repaint. Painting then fades each spoke by how far it
 * lies behind the lit one.
 */
#include "review/ProgressWheel.h"

#include <QPainter>
#include <QTimer>

namespace {

constexpr int kSpokes = 12;

}  // namespace

ProgressWheel::ProgressWheel(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    // Clicks pass through the wheel to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    mTimer = new QTimer(this);
    mTimer->setInterval(80);
    connect(mTimer, &QTimer::timeout, this, [this] {
        // Step 11 wraps back to 0, so one full turn takes 12 ticks, about 960 ms.
        mStep = (mStep + 1) % kSpokes;
        update();
    });
}

bool ProgressWheel::Turning() const
{
    return isVisible() && mTimer->isActive();
}

void ProgressWheel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    mTimer->start();
}

void ProgressWheel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    mTimer->stop();
}

void ProgressWheel::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.translate(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0;
    QPen pen;
    pen.setWidthF(radius / 4.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The lit spoke is white; the ones behind it fade out.
        const int age = (mStep - i + kSpokes) % kSpokes;
        // Alpha drops by 200/12 per step of age in integer math: age 0 gives 255, age 6 gives 155,
        // age 11 gives 255 - 183 = 72, so no spoke ever fully disappears.
        pen.setColor(QColor(255, 255, 255, 255 - age * 200 / kSpokes));
        g.setPen(pen);
        g.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        g.rotate(360.0 / kSpokes);
    }
}
