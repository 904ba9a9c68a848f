/*
 * Decides once, at the first show or an explicit EnsureOpened, whether painting goes through an
 * off-screen buffer. On each paint it then checks the size, raising the buffer-size events, and
 * hands a painter to Event_Paint. With the default SystemVersionCode the comparison against
 * kModernSystem fails, so painting goes straight to the widget.
 */
#include "controls/DoubleBufferCanvas.h"

#include <QPainter>

namespace {

// The first version code of the systems that draw without flicker themselves.
constexpr int kModernSystem = 0x1000;

}  // namespace

DoubleBufferCanvas::DoubleBufferCanvas(QWidget *parent) : QWidget(parent) {}

DoubleBufferCanvas::~DoubleBufferCanvas() = default;

int DoubleBufferCanvas::SystemVersionCode(bool *ok) const
{
    *ok = true;
    // Reports the code as readable and equal to kModernSystem, which selects direct painting.
    return kModernSystem;
}

void DoubleBufferCanvas::EnsureOpened()
{
    if (mOpened)
        return;
    mOpened = true;
    bool ok = false;
    const int code = SystemVersionCode(&ok);
    // An unreadable code keeps the current mode, which starts as direct.
    if (ok)
        mDoubleBuffer = code < kModernSystem;
    if (mDoubleBuffer)
        setAttribute(Qt::WA_OpaquePaintEvent, true);
    Event_Open();
}

void DoubleBufferCanvas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    EnsureOpened();
}

void DoubleBufferCanvas::Redraw()
{
    update();
}

void DoubleBufferCanvas::CheckBackBuffer()
{
    if (mDoubleBuffer) {
        // The buffer holds device pixels so that it is as sharp as the screen.
        const qreal ratio = devicePixelRatioF();
        // Example: 200 by 100 points at ratio 2 gives a 400 by 200 pixel image. A change in either
        // the size or the ratio rebuilds the buffer.
        if (mBackBuffer.isNull() || mBackBuffer.deviceIndependentSize().toSize() != size()
            || mBackBuffer.devicePixelRatio() != ratio) {
            Event_AboutToUpdateBufferSize();
            mBackBuffer = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            mBackBuffer.setDevicePixelRatio(ratio);
            mBackBuffer.fill(Qt::transparent);
            Event_BufferSizeChanged();
        }
        return;
    }
    // The stored sizes start at 0, so the first paint of a non-empty control raises
    // BufferSizeChanged.
    if (width() != lastWidth || height() != lastHeight) {
        lastWidth = width();
        lastHeight = height();
        Event_BufferSizeChanged();
    }
}

void DoubleBufferCanvas::paintEvent(QPaintEvent *)
{
    if (CV_NoUpdate)
        return;
    CheckBackBuffer();
    if (!mDoubleBuffer) {
        QPainter g(this);
        Event_Paint(g);
        return;
    }
    if (mBackBuffer.isNull())
        return;  // an empty control has nothing to show
    {
        QPainter buffer(&mBackBuffer);
        if (eraseBuffer)
            buffer.fillRect(QRect(QPoint(0, 0), size()), palette().window());
        buffer.setPen(Qt::black);
        Event_Paint(buffer);
    }
    QPainter g(this);
    // Drawing into the logical rectangle lets the painter map the buffer's device pixels back one
    // to one.
    g.drawImage(QRect(QPoint(0, 0), size()), mBackBuffer);
}

void DoubleBufferCanvas::Event_Paint(QPainter &g) { Q_EMIT Paint(&g); }
void DoubleBufferCanvas::Event_Open() { Q_EMIT Open(); }
void DoubleBufferCanvas::Event_AboutToUpdateBufferSize() { Q_EMIT AboutToUpdateBufferSize(); }
void DoubleBufferCanvas::Event_BufferSizeChanged() { Q_EMIT BufferSizeChanged(); }
