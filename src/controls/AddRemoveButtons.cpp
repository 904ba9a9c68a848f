/*
 * Paints the "+"/"-" pair from named pictures chosen by half, look and resolution, and falls back
 * to plain drawn boxes when a picture is missing. A press marks the half under the pointer and
 * emits MouseDown. Drags update the marked half, and the release emits Add or Remove.
 */
#include "controls/AddRemoveButtons.h"

#include "controls/NamedPictures.h"
#include "core/GeneralAppMethods.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace {

// The half codes match PressedHalf, and half - 1 indexes the first level of kPictureFiles. Look
// indexes the second level.
constexpr int kAdd = 1;
constexpr int kRemove = 2;
enum Look { Enabled = 0, Disabled = 1, Pressed = 2 };

// The x where the "-" half begins.
constexpr int kSplit = 23;

// File names by half (0 "+", 1 "-"), look and resolution (0 single, 1 double).
const char *const kPictureFiles[2][3][2] = {
    {{"PicAdd.pct", "PicAdd-@2X.png"},
     {"PicAddDisabled.pct", "PicAdd-disabled-@2X.png"},
     {"PicAddPressed.pct", "PicAdd-down-@2X.png"}},
    {{"PicRemove.pct", "PicRemove-@2x.png"},
     {"PicRemoveDisabled.pct", "PicRemove-Disabled-@2x.png"},
     {"PicRemovePressed.pct", "PicRemove-down-@2X.png"}},
};

}  // namespace

AddRemoveButtons::AddRemoveButtons(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

AddRemoveButtons::~AddRemoveButtons() = default;

double AddRemoveButtons::WindowScaleFactor() const
{
    const QWidget *top = window();
    return GeneralAppMethods::ScalingFactor(top ? top->windowHandle() : nullptr);
}

void AddRemoveButtons::EnsureOpened()
{
    if (mOpened)
        return;
    mOpened = true;
    mAddEnabled = true;
    mRemoveEnabled = true;
    // With the fixed width of 45, "-" answers from x 23 to 44.
    setFixedSize(45, 22);
    Q_EMIT Open();
}

void AddRemoveButtons::showEvent(QShowEvent *event)
{
    EnsureOpened();
    QWidget::showEvent(event);
}

void AddRemoveButtons::AddEnabled(bool on)
{
    mAddEnabled = on;
    // The repaint lets the half's look follow its switch.
    update();
}

void AddRemoveButtons::RemoveEnabled(bool on)
{
    mRemoveEnabled = on;
    update();
}

void AddRemoveButtons::PushAdd()
{
    Q_EMIT Add();
}

void AddRemoveButtons::PushRemove()
{
    Q_EMIT Remove();
}

int AddRemoveButtons::HitTest(int x) const
{
    // x = 0 answers to neither half. A switched-off half gives 0, exactly as a miss does.
    if (0 < x && x < kSplit && mAddEnabled)
        return kAdd;
    if (kSplit <= x && x < width() && mRemoveEnabled)
        return kRemove;
    return 0;
}

void AddRemoveButtons::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // Any mouse button presses. MouseDown is emitted even with half 0, for a miss or a
    // switched-off half.
    mButton = HitTest(p.x());
    update();
    Q_EMIT MouseDown(p.x(), p.y(), mButton);
    event->accept();
}

void AddRemoveButtons::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        return;
    const QPoint p = event->position().toPoint();
    const int before = mButton;
    // Leaving the control vertically clears the pressed look, and coming back restores it.
    mButton = (1 <= p.y() && p.y() < height()) ? HitTest(p.x()) : 0;
    if (mButton != before)
        update();
}

void AddRemoveButtons::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const QPointer<AddRemoveButtons> self(this);
    if (1 <= p.y() && p.y() < height()) {
        // The release position alone decides; where the press began does not matter.
        if (0 < p.x() && p.x() < kSplit && mAddEnabled)
            Q_EMIT Add();
        else if (kSplit <= p.x() && p.x() < width() && mRemoveEnabled)
            Q_EMIT Remove();
    }
    // An Add or Remove handler may delete the control, so nothing is touched afterwards if it is
    // gone.
    if (!self)
        return;
    mButton = 0;
    update();
}

void AddRemoveButtons::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    Update(g);
}

void AddRemoveButtons::Update(QPainter &g)
{
    const bool doubleResolution = WindowScaleFactor() > 1.0;
    // Unpressed halves are drawn first and the pressed half last, so the pressed half lies on top
    // where the halves meet. A half looks disabled when its switch is off or the whole control is
    // disabled.
    if (mButton != kAdd)
        drawHalf(g, kAdd, mAddEnabled && isEnabled() ? Enabled : Disabled, doubleResolution);
    if (mButton != kRemove)
        drawHalf(g, kRemove, mRemoveEnabled && isEnabled() ? Enabled : Disabled, doubleResolution);
    if (mButton == kAdd)
        drawHalf(g, kAdd, Pressed, doubleResolution);
    if (mButton == kRemove)
        drawHalf(g, kRemove, Pressed, doubleResolution);
}

void AddRemoveButtons::drawHalf(QPainter &g, int half, int look, bool doubleResolution)
{
    const QString file = QString::fromLatin1(kPictureFiles[half - 1][look][doubleResolution ? 1 : 0]);
    const NamedPictures::Picture picture = NamedPictures::Get(file);
    if (picture && !picture->isNull()) {
        // At double resolution a 46 by 44 pixel area fills 23 by 22 points. The "-" half starts at
        // 22 here, one point earlier than at single resolution.
        if (doubleResolution)
            g.drawImage(QRectF(half == kAdd ? 0 : 22, 0, 23, 22), *picture, QRectF(0, 0, 46, 44));
        else
            g.drawImage(QRect(QPoint(half == kAdd ? 0 : kSplit, 0), picture->size()), *picture);
        return;
    }
    // Without its picture a half is drawn plainly, so the pair stays usable.
    const QRect box = half == kAdd ? QRect(0, 0, kSplit, 22) : QRect(kSplit - 1, 0, 45 - kSplit + 1, 22);
    g.fillRect(box, look == Pressed ? QColor(0xBEBEBE) : QColor(0xF4F4F4));
    g.setPen(QColor(0xA8A8A8));
    g.drawRect(box.adjusted(0, 0, -1, -1));
    const QColor sign = look == Disabled ? QColor(0xB9B9B9) : QColor(0x505050);
    const QPoint c = box.center();
    // The minus is a 9-point bar through the box centre, and "+" adds a 9-point upright bar
    // through the same point.
    g.fillRect(QRect(c.x() - 4, c.y(), 9, 1), sign);
    if (half == kAdd)
        g.fillRect(QRect(c.x(), c.y() - 4, 1, 9), sign);
}
