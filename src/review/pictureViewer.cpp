/*
 * Shows one picture at a chosen scale in a DoubleClickCanvas, with a scale menu button below it.
 * The picture is scrolled through two Axis values, mH and mV, measured in picture pixels.
 * updateMeasurements works out their maxima and steps from the picture, the scale and the canvas
 * size, and it runs again after a new picture, a new scale or a resize. Mouse drags, the wheel and
 * the scale menus (the button or the canvas's context menu) all end in
 * SetHorizontalValue/SetVerticalValue or ChooseScale. Paint then draws the visible part of the
 * picture, or the text supplied through nilStringInfo when there is no picture.
 */
#include "review/pictureViewer.h"

#include "controls/FWMenuButton.h"
#include "core/StringFunctions.h"
#include "review/DoubleClickCanvas.h"

#include <QApplication>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

const QColor kForeground(0xAAAAAA);
constexpr int kButtonHeight = 16;
// Indexed by the scale choice for the first five choices, in the same order as the first five
// captions.
constexpr float kFixedScales[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};

}  // namespace

const QStringList &pictureViewer::ScaleCaptions()
{
    // The position of each caption is the choice number: BuildScaleMenu stores that index in each
    // action, and ChooseScale looks the caption up by it. The "-" entry marks the separator slot.
    static const QStringList captions = {QStringLiteral("25%"),  QStringLiteral("50%"), QStringLiteral("100%"),
                                         QStringLiteral("200%"), QStringLiteral("400%"), QStringLiteral("-"),
                                         QStringLiteral("Fit Width"), QStringLiteral("Scale to fit")};
    return captions;
}

pictureViewer::pictureViewer(QWidget *parent) : QWidget(parent)
{
    pictureCanvas = new DoubleClickCanvas(this);
    pictureCanvas->setFocusPolicy(Qt::StrongFocus);
    // The widget forwards focus to the canvas, so a setFocus on the viewer lands on the canvas and
    // the canvas's frame shows it.
    setFocusProxy(pictureCanvas);

    FWMenuButton1 = new FWMenuButton(this);
    FWMenuButton1->TextFont = QStringLiteral("smallSystem");
    FWMenuButton1->TextSize = 0;
    // Every viewer starts at 100%.
    FWMenuButton1->Caption(ScaleCaptions().at(Scale100));

    connect(pictureCanvas, &DoubleBufferCanvas::Paint, this, [this](QPainter *g) { Paint(*g); });
    connect(pictureCanvas, &DoubleClickCanvas::MouseDown, this,
            [this](int x, int y, bool *result) { *result = CanvasMouseDown(x, y); });
    connect(pictureCanvas, &DoubleClickCanvas::MouseDrag, this, [this](int x, int y) { CanvasMouseDrag(x, y); });
    connect(pictureCanvas, &DoubleClickCanvas::MouseUp, this, [this] { CanvasMouseUp(); });
    connect(pictureCanvas, &DoubleClickCanvas::MouseMove, this, [this] { CanvasMouseMove(); });
    connect(pictureCanvas, &DoubleClickCanvas::MouseWheel, this,
            [this](double dx, double dy, bool *result) { *result = CanvasMouseWheel(dx, dy); });
    connect(pictureCanvas, &DoubleClickCanvas::ContextualMenu, this,
            [this](QMenu *menu, int, int, bool *result) { ContextualMenu(menu, result); });
    connect(pictureCanvas, &DoubleClickCanvas::ContextualMenuAction, this,
            [this](QAction *chosen) { ChosenEntry(chosen); });
    connect(pictureCanvas, &DoubleClickCanvas::doDoubleClick, this, &pictureViewer::DoubleClick);
    connect(pictureCanvas, &DoubleClickCanvas::GotFocus, this, &pictureViewer::GotFocus);
    connect(pictureCanvas, &DoubleClickCanvas::KeyDown, this, &pictureViewer::KeyDown);
    connect(FWMenuButton1, &canvasbutton::Action, this, [this] { ScaleButtonAction(); });

    resize(300, 300);
    Layout();
}

// ===================================================================== picture and measurements

QImage pictureViewer::ReadPicture(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, for example an EXIF rotation, before sizing.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A picture larger than kMaxPixels is decoded scaled down by the same factor on both sides.
    // For example, a picture with four times the limit gives f = 0.5, halving each side. When the
    // size cannot be read in advance, the picture is decoded at full size.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels) {
        const double f = std::sqrt(double(kMaxPixels) / (double(size.width()) * double(size.height())));
        reader.setScaledSize(QSize(std::max(1, int(size.width() * f)), std::max(1, int(size.height() * f))));
    }
    return reader.read();
}

void pictureViewer::setPicture(const QImage &picture)
{
    image = picture;
    updateMeasurements();
}

bool pictureViewer::visible() const
{
    return pictureCanvas->isVisible();
}

void pictureViewer::Redraw()
{
    RepaintCanvas();
}

void pictureViewer::RepaintCanvas()
{
    pictureCanvas->Redraw();
}

void pictureViewer::SetAxisValue(Axis &axis, int value)
{
    // Keeps the value between 0 and the maximum, with a negative maximum treated as 0.
    axis.value = std::clamp(value, 0, std::max(0, axis.maximum));
}

void pictureViewer::SetHorizontalValue(int value)
{
    const int before = mH.value;
    SetAxisValue(mH, value);
    // Repaints only when the clamp actually changed the value, so scrolling against an edge costs
    // nothing.
    if (mH.value != before)
        RepaintCanvas();
}

void pictureViewer::SetVerticalValue(int value)
{
    const int before = mV.value;
    SetAxisValue(mV, value);
    if (mV.value != before)
        RepaintCanvas();
}

void pictureViewer::updateMeasurements()
{
    // Without a picture both axes are reset to 0, and the calls below clamp the values to 0.
    if (image.isNull()) {
        mH.maximum = mV.maximum = 0;
    } else {
        const double W = pictureCanvas->width();
        const double H = pictureCanvas->height();
        const double w = image.width();
        const double h = image.height();
        // A view without room keeps the scale it had (no scale of 0).
        if (mChoice == FitWidth && W > 0)
            scale = float(W / w);
        else if (mChoice == ScaleToFit && W > 0 && H > 0)
            scale = float(std::min(W / w, H / h));
        const double s = scale > 0 ? scale : 1.0;
        // The maximum is the number of picture pixels that do not fit. For example, w = 1000, W =
        // 400 and s = 0.5 show 800 pixels, so the maximum is 200 and the page step is min(200,
        // 800) = 200. With Fit Width, s = 0.4 shows all 1000 pixels, and the maximum is 0.
        mH.maximum = int(std::max(w - W / s, 0.0));
        mV.maximum = int(std::max(h - H / s, 0.0));
        mH.pageStep = int(std::min<double>(mH.maximum, W / s));
        mV.pageStep = int(std::min<double>(mV.maximum, H / s));
        // One step is a hundredth of a page, but never less than 10 pixels.
        mH.lineStep = std::max(mH.pageStep / 100, 10);
        mV.lineStep = std::max(mV.pageStep / 100, 10);
    }
    // Values are clamped again because the maxima may just have shrunk.
    SetAxisValue(mH, mH.value);
    SetAxisValue(mV, mV.value);
    RepaintCanvas();
}

void pictureViewer::ChooseScale(int choice)
{
    // Out-of-range numbers and the separator slot are ignored, leaving the current scale as it
    // was.
    if (choice < Scale25 || choice > ScaleToFit || choice == ScaleSeparator)
        return;
    mChoice = choice;
    FWMenuButton1->Caption(ScaleCaptions().at(choice));
    // A fitting scale is worked out by updateMeasurements.
    if (choice <= Scale400)
        scale = kFixedScales[choice];
    updateMeasurements();
}

QPoint pictureViewer::PictureOffset() const
{
    if (image.isNull())
        return {};
    const double W = pictureCanvas->width();
    const double H = pictureCanvas->height();
    const double sw = image.width() * double(scale);
    const double sh = image.height() * double(scale);
    // A scaled picture narrower or shorter than the view is centred on that axis. For example, W =
    // 400 and sw = 300 give an x offset of 50.
    return QPoint(sw < W ? int((W - sw) / 2) : 0, sh < H ? int((H - sh) / 2) : 0);
}

// ===================================================================== painting

void pictureViewer::Paint(QPainter &g)
{
    if (!visible())
        return;
    const int W = pictureCanvas->width();
    const int H = pictureCanvas->height();
    if (!image.isNull()) {
        const double s = scale > 0 ? scale : 1.0;
        const QPoint offset = PictureOffset();
        // Only the part of the picture inside the view is scaled and drawn.
        const QRectF wanted(mH.value, mV.value, W / s, H / s);
        // The scroll values give the picture rectangle that fits in the view. Clipping it to the
        // picture keeps an offset picture, or one smaller than the view, from drawing outside its
        // own pixels.
        const QRectF source = wanted.intersected(QRectF(image.rect()));
        if (!source.isEmpty()) {
            const QRectF target(offset.x() + (source.x() - wanted.x()) * s, offset.y() + (source.y() - wanted.y()) * s,
                                source.width() * s, source.height() * s);
            // Reduced pictures are smoothed; enlarged ones show their pixels.
            g.setRenderHint(QPainter::SmoothPixmapTransform, s < 1.0);
            g.drawImage(target, image, source);
        }
    } else {
        QString text;
        Q_EMIT nilStringInfo(&text);
        // Blank text falls back to the viewer's own EmptyText, including when nothing answers the
        // signal.
        if (StringFunctions::TrimWhiteSpaces(text).isEmpty())
            text = EmptyText();
        QFont font = QApplication::font();
        font.setPixelSize(11);
        g.setFont(font);
        g.setPen(kForeground);
        const QFontMetrics fm(font);
        const int tw = fm.horizontalAdvance(text);
        // The text is centred horizontally, with its baseline half an ascent below the middle of
        // the canvas.
        g.drawText(QPoint(W / 2 - tw / 2, H / 2 + fm.ascent() / 2), text);
    }
    // The frame; with the keyboard focus it is drawn in the focus colour.
    g.setPen(pictureCanvas->hasFocus() ? palette().color(QPalette::Highlight) : kForeground);
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRect(0, 0, W - 1, H - 1));
}

// ===================================================================== mouse

bool pictureViewer::CanvasMouseDown(int x, int y)
{
    // A click gives this viewer the keyboard focus, which moves the focus frame and, through
    // GotFocus, the owner's record of the last focused viewer.
    pictureCanvas->setFocus(Qt::MouseFocusReason);
    lastX = x;
    lastY = y;
    if (Pannable())
        pictureCanvas->setCursor(Qt::ClosedHandCursor);
    return true;
}

void pictureViewer::CanvasMouseDrag(int x, int y)
{
    const double s = scale > 0 ? scale : 1.0;
    // Screen movement is turned into whole picture pixels. lastX and lastY advance only by what
    // was used, so the rest carries over: at s = 2 a 5-pixel move scrolls 2 picture pixels and
    // keeps 1 pixel for the next event.
    const int dx = int((x - lastX) / s);
    const int dy = int((y - lastY) / s);
    lastX += dx * s;
    lastY += dy * s;
    // The values are subtracted so that the picture moves with the hand.
    SetHorizontalValue(mH.value - dx);
    SetVerticalValue(mV.value - dy);
}

void pictureViewer::CanvasMouseUp()
{
    if (pictureCanvas->cursor().shape() == Qt::ClosedHandCursor)
        pictureCanvas->setCursor(Qt::OpenHandCursor);
}

void pictureViewer::CanvasMouseMove()
{
    pictureCanvas->setCursor(Pannable() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

bool pictureViewer::CanvasMouseWheel(double dx, double dy)
{
    // Five picture pixels per step; a notch is the system's lines per notch
    // in steps, and the parts of a notch that a touchpad reports add up.
    const int lines = QApplication::wheelScrollLines();
    // For example, with 3 lines per notch a step is 15 pixels, so a touchpad delta of 0.1 gives
    // 1.5 pixels: 1 is scrolled now and 0.5 is kept in mWheelRest.
    const QPointF pixels = mWheelRest + QPointF(dx, dy) * (5.0 * lines);
    const QPoint whole(int(pixels.x()), int(pixels.y()));
    mWheelRest = pixels - QPointF(whole);
    SetVerticalValue(mV.value + whole.y());
    SetHorizontalValue(mH.value + whole.x());
    return true;
}

// ===================================================================== scale menus

QMenu *pictureViewer::BuildScaleMenu(QMenu &menu)
{
    const QStringList &captions = ScaleCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        // The separator slot gets no action. Every other entry carries its index as data.
        if (i == ScaleSeparator) {
            menu.addSeparator();
            continue;
        }
        QAction *entry = menu.addAction(captions.at(i));
        entry->setData(i);
    }
    return &menu;
}

void pictureViewer::ScaleButtonAction()
{
    // Without a picture, the button offers no menu.
    if (image.isNull())
        return;
    QMenu menu(this);
    BuildScaleMenu(menu);
    // Level with the button's left edge, 5 pixels below its bottom edge.
    const QPoint at = FWMenuButton1->mapToGlobal(QPoint(0, FWMenuButton1->height() + 5));
    // ShowMenu runs its own event loop while the menu is open, and the viewer may be deleted
    // during it. The choice is applied only if the viewer still exists.
    QPointer<pictureViewer> self(this);
    QAction *chosen = DoubleClickCanvas::ShowMenu(menu, at);
    if (self)
        ChosenEntry(chosen);
}

void pictureViewer::ContextualMenu(QMenu *menu, bool *result)
{
    // No picture means no scale entries to add, and the handler answers false.
    if (image.isNull()) {
        *result = false;
        return;
    }
    BuildScaleMenu(*menu);
    *result = true;
}

void pictureViewer::ChosenEntry(QAction *chosen)
{
    // A dismissed menu gives a null action, and an action without data never reaches ChooseScale.
    if (!chosen || !chosen->data().isValid())
        return;
    ChooseScale(chosen->data().toInt());
}

// ===================================================================== layout

void pictureViewer::Layout()
{
    const int W = width();
    const int H = height();
    // The canvas starts one pixel down and ends just above the 16-pixel button row, which spans
    // the full width at the bottom.
    pictureCanvas->setGeometry(0, 1, W, std::max(0, H - kButtonHeight - 1));
    FWMenuButton1->setGeometry(0, H - kButtonHeight, W, kButtonHeight);
    FWMenuButton1->SetWidth(W);
}

void pictureViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Layout();
    // Fitting scales, maxima and steps all depend on the canvas size, so they are worked out again
    // after each layout.
    updateMeasurements();
}
