/*
 * A picture button with an off set of pictures (standby, pressed, disabled) and an on set chosen
 * while its value is on. Pictures are drawn at the top-left over an optional backdrop, shrunk by
 * the scale factor fixed at opening. Nothing is drawn until the opening (first show or
 * EnsureOpened) has reset the state and raised Open. Type 0 fires at each click and never stays
 * on, type 1 toggles, and type 2 turns on and stays; each raises Action. Initialize builds the
 * pictures from one picture and a grey mask, centred in the widget's present size.
 */
#include "controls/canvasbutton.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

canvasbutton::canvasbutton(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover, false);
}

canvasbutton::~canvasbutton() = default;

// Each setter only stores the picture and schedules a repaint.
void canvasbutton::StandbyPicture(const QImage &picture) { standbypic = picture; RefreshState(true); }
void canvasbutton::PressedPicture(const QImage &picture) { PressedPic_ = picture; RefreshState(true); }
void canvasbutton::DisabledPicture(const QImage &picture) { disabledpic = picture; RefreshState(true); }
void canvasbutton::VStandbyPicture(const QImage &picture) { vstandbypic = picture; RefreshState(true); }
void canvasbutton::VPressedPicture(const QImage &picture) { vpressedpic = picture; RefreshState(true); }
void canvasbutton::VDisabledPicture(const QImage &picture) { Vdisabledpic = picture; RefreshState(true); }

void canvasbutton::EnablePress(bool on)
{
    mEnablePress = on;
    RefreshState(true);
}

void canvasbutton::UseGraphics(bool on)
{
    mUseGraphics = on;
    if (on)
        mBackdrop = QImage();
    RefreshState(true);
}

void canvasbutton::SetBackdrop(const QImage &picture)
{
    mBackdrop = picture;
    update();
}

void canvasbutton::SetEnabled(bool on)
{
    if (isEnabled() != on) {
        setEnabled(on);
        RefreshState(true);
    }
}

bool canvasbutton::HasDefaultPicture() const
{
    return mEnablePress ? !standbypic.isNull() : !vstandbypic.isNull();
}

void canvasbutton::RaiseAction()
{
    // While Action's handlers run, ChosenPicture treats the button as down.
    ActionEvent = true;
    Q_EMIT Action();
    ActionEvent = false;
}

void canvasbutton::Value(bool on)
{
    // Setting the same value does nothing, and a push button cannot be turned on; turning a button
    // off from code raises Action too.
    if (on == mValue || (on && mType == 0))
        return;
    mValue = on;
    RaiseAction();
    RefreshState(true);
}

void canvasbutton::Type(int type)
{
    // Out-of-range types become 0; a push button that was on repaints, and ChosenPicture turns its
    // value off at that paint.
    mType = (type < 0 || type > 2) ? 0 : type;
    if (mType == 0 && mValue)
        RefreshState(true);
}

double canvasbutton::DisplayScaleFactor() const
{
    const double f = devicePixelRatioF();
    return f >= 1.0 ? f : 1.0;
}

void canvasbutton::EnsureOpened()
{
    // mOpening stops Open's handlers from starting the opening again.
    if (ImOpen || mOpening)
        return;
    mOpening = true;
    if (standbypic.isNull() && !mBackdrop.isNull())
        standbypic = mBackdrop;
    scaleFactor = preventRetinaScaling ? 1.0 : DisplayScaleFactor();
    standby = true;
    mValue = false;
    mousein = false;
    // ImOpen stays false while Open's handlers run, so a repaint meanwhile draws no picture.
    ImOpen = false;
    ActionEvent = false;
    Q_EMIT Open();
    ImOpen = true;
    mOpening = false;
    RefreshState(true);
}

void canvasbutton::showEvent(QShowEvent *event)
{
    EnsureOpened();
    QWidget::showEvent(event);
}

void canvasbutton::RefreshState(bool)
{
    update();
}

const QImage *canvasbutton::ChosenPicture()
{
    if (!ImOpen)
        return nullptr;
    if (mType == 0)
        mValue = false;  // a push button never stays on
    const QImage *pic = nullptr;
    // With pressing off the disabled picture shows, whatever the value; if it is empty nothing is
    // drawn.
    if (!mEnablePress) {
        pic = &disabledpic;
    } else if (!disabledpic.isNull()
               && (!isEnabled() || (AutoDeactivate && !(window() && window()->isActiveWindow())))) {
        pic = &disabledpic;
    } else {
        // Down only while a press is tracked with the pointer inside, or while Action is raised.
        const bool up = (standby || !mousein) && !ActionEvent;
        if (!mValue)
            pic = up ? &standbypic : &PressedPic_;
        else
            pic = up ? &vstandbypic : &vpressedpic;
    }
    // An empty choice draws nothing, leaving the backdrop showing.
    return (pic && !pic->isNull()) ? pic : nullptr;
}

QRect canvasbutton::PictureRect(const QImage &picture) const
{
    const double f = scaleFactor > 0 ? scaleFactor : 1.0;
    // A 128 by 128 picture at scale 2 fills the 64 by 64 points at the top-left.
    return QRect(0, 0, static_cast<int>(picture.width() / f), static_cast<int>(picture.height() / f));
}

void canvasbutton::SetPic(QPainter &g, const QImage *picture, bool erase)
{
    if (!picture)
        return;
    // Erasing clears the whole widget; paintEvent passes false, so its backdrop stays.
    if (erase) {
        const auto mode = g.compositionMode();
        g.setCompositionMode(QPainter::CompositionMode_Clear);
        g.fillRect(QRect(0, 0, width(), height()), Qt::transparent);
        g.setCompositionMode(mode);
    }
    g.setRenderHint(QPainter::SmoothPixmapTransform, true);
    g.drawImage(PictureRect(*picture), *picture);
}

void canvasbutton::RefreshState(QPainter &g, bool erase)
{
    SetPic(g, ChosenPicture(), erase);
}

void canvasbutton::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    if (!mBackdrop.isNull())
        g.drawImage(PictureRect(mBackdrop), mBackdrop);
    RefreshState(g, false);
}

bool canvasbutton::Inside(const QPoint &p) const
{
    return p.x() >= 0 && p.x() <= width() && p.y() >= 0 && p.y() <= height();
}

void canvasbutton::mousePressEvent(QMouseEvent *event)
{
    if (!mEnablePress || !isEnabled()) {
        event->ignore();
        return;
    }
    const bool contextual = event->button() == Qt::RightButton;
    // A right press is passed on when CMMclick() returns true; otherwise it presses the button
    // like any other.
    if (contextual && CMMclick()) {
        event->ignore();
        return;
    }
    mTracking = true;
    standby = false;
    mousein = true;
    RefreshState(true);
    event->accept();
}

void canvasbutton::mouseMoveEvent(QMouseEvent *event)
{
    if (!mTracking)
        return;
    const bool inside = Inside(event->position().toPoint());
    if (inside != mousein) {
        mousein = inside;
        RefreshState(true);
    }
}

void canvasbutton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!mTracking)
        return;
    mTracking = false;
    mousein = false;
    standby = true;
    // A button that was disabled during the press does not fire.
    if (Inside(event->position().toPoint()) && isEnabled() && mEnablePress) {
        // Type 2 ignores clicks once on; only Value(false) turns it off.
        switch (mType) {
        case 1:
            mValue = !mValue;
            RaiseAction();
            break;
        case 2:
            if (!mValue) {
                mValue = true;
                RaiseAction();
            }
            break;
        default:
            mValue = false;
            RaiseAction();
            break;
        }
    }
    RefreshState(true);
    // MouseUp follows every tracked release, inside or not, fired or not; a press ended by
    // disabling raises none.
    Q_EMIT MouseUp();
}

void canvasbutton::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void canvasbutton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled() && mTracking) {
        // Disabled in the middle of a press: the press ends without an Action.
        mTracking = false;
        mousein = false;
        standby = true;
        RefreshState(true);
    }
    QWidget::changeEvent(event);
}

void canvasbutton::Transform(QImage &image, const int (&map)[256])
{
    // The map replaces red, green and blue; opacity is kept.
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(map[qRed(p)], map[qGreen(p)], map[qBlue(p)], qAlpha(p));
        }
    }
}

namespace {

// Opacity from a grey mask value: black opaque, white transparent.
inline int alphaFromGrey(int grey) { return 255 - grey; }

// Lessens every pixel's opacity to at most two thirds, as a mask mapped by
// v + (255 - v) / 3 would.
QImage fadedCopy(const QImage &source)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Opacity 255 becomes 170 and 0 stays 0: grey 0 fades to 85, whose opacity is 170.
            const int grey = 255 - qAlpha(line[x]);
            const int faded = grey + (255 - grey) / 3;
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alphaFromGrey(faded));
        }
    }
    return out;
}

}  // namespace

bool canvasbutton::Initialize(const QImage &pictureIn, const QImage &maskIn, bool pressedOnly)
{
    if (pictureIn.isNull())
        return false;
    const QImage picture = pictureIn.convertToFormat(QImage::Format_ARGB32);
    QImage mask;
    if (maskIn.isNull()) {
        // Only near-white areas of the picture become see-through.
        int map[256];
        // v to the tenth power: 128 maps to 0 (opaque), 230 to 90 (opacity 165), and white to 255
        // (clear).
        for (int v = 0; v < 255; ++v)
            map[v] = static_cast<int>(std::pow(v / 255.0, 10.0) * 255.0);
        map[255] = 255;
        mask = picture;
        Transform(mask, map);
    } else {
        mask = maskIn.convertToFormat(QImage::Format_ARGB32);
    }
    const int W = width(), H = height();
    // The widget needs its size before Initialize; without one nothing changes and false is
    // returned.
    if (W <= 0 || H <= 0)
        return false;
    // Centred in the widget; a picture larger than it gets negative offsets, and the parts outside
    // are skipped below.
    const int ox = static_cast<int>((W - picture.width()) / 2.0);
    const int oy = static_cast<int>((H - picture.height()) / 2.0);

    QImage normal(W, H, QImage::Format_ARGB32);
    normal.fill(Qt::transparent);
    for (int y = 0; y < picture.height(); ++y) {
        const int ty = y + oy;
        if (ty < 0 || ty >= H)
            continue;
        const auto *src = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        const auto *msk = y < mask.height() ? reinterpret_cast<const QRgb *>(mask.constScanLine(y)) : nullptr;
        auto *dst = reinterpret_cast<QRgb *>(normal.scanLine(ty));
        for (int x = 0; x < picture.width(); ++x) {
            const int tx = x + ox;
            if (tx < 0 || tx >= W)
                continue;
            // The mask lines up with the picture's top-left; picture pixels beyond the mask's size
            // get opacity 0.
            const int maskAlpha = (msk && x < mask.width()) ? alphaFromGrey(qGray(msk[x])) : 0;
            // The lesser of mask and picture opacity, so the mask never makes a see-through pixel
            // opaque.
            const int alpha = std::min(maskAlpha, qAlpha(src[x]));
            dst[tx] = qRgba(qRed(src[x]), qGreen(src[x]), qBlue(src[x]), alpha);
        }
    }
    standbypic = normal;

    QImage pressed = normal;
    // The pressed picture: each colour divided by 1.8, 200 becoming 111.
    int darker[256];
    for (int v = 0; v < 256; ++v)
        darker[v] = static_cast<int>(v / 1.8);
    Transform(pressed, darker);
    PressedPic_ = pressed;

    // With pressedOnly the on and disabled pictures keep what they held.
    if (!pressedOnly) {
        QImage on = normal;
        // The on picture: colours divided by 1.3, 200 becoming 153; its pressed picture is the off
        // set's.
        int lighter[256];
        for (int v = 0; v < 256; ++v)
            lighter[v] = static_cast<int>(v / 1.3);
        Transform(on, lighter);
        vstandbypic = on;
        vpressedpic = PressedPic_;
        disabledpic = fadedCopy(normal);
        Vdisabledpic = fadedCopy(on);
    }
    RefreshState(true);
    return true;
}
