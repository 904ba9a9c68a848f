/*
 * Lays out, paints and hit-tests the bar, and drives its drag resize. Each painting places the
 * buttons and stores their Left values, and InTab and BelowButton read those stored places, so
 * hit-testing always follows the last painting. A press on a button flips its VALUE at once, and
 * the release either reports ButtonAction or undoes the press. A press in the resizer starts a
 * drag that keeps the width within Minimum..Maximum and carries along the controls gathered by
 * CollectNearbyControls and AddControl.
 */
#include "controls/ActionBar.h"

#include "controls/HelpTags.h"
#include "controls/NamedPictures.h"
#include "core/GeneralAppMethods.h"
#include "core/Resources.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QWindow>

#include <cstdlib>

namespace {

const QColor kBorderColor(202, 202, 202);
const QColor kGripColor(0x8A8A8A);
// The resizer zone at the bar's right end, in points.
constexpr int kResizerWidth = 16;
// A release this far (or farther) from its press, in either direction, cancels the click.
constexpr int kClickSlop = 6;

}  // namespace

ActionBar::ActionBar(QWidget *parent) : QWidget(parent)
{
    // Mouse tracking makes moves arrive with no button held, which the help tags and the splitter
    // cursor need.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

ActionBar::~ActionBar()
{
    // A visible bar may be the one whose help tag is on screen.
    if (isVisible())
        HelpTags::HideTag();
}

double ActionBar::WindowScaleFactor() const
{
    const QWidget *top = window();
    return GeneralAppMethods::ScalingFactor(top ? top->windowHandle() : nullptr);
}

void ActionBar::EnsureOpened()
{
    if (mOpened)
        return;
    // The flag is set before Open is emitted, so an EnsureOpened call made from an Open handler
    // returns at once.
    mOpened = true;
    // Above 1.0 the double-resolution strip is used, at 2 pixels per point. If no such picture
    // exists the background stays null, and DrawActionBar then paints nothing.
    if (WindowScaleFactor() > 1.0) {
        const NamedPictures::Picture strip = NamedPictures::Get(QStringLiteral("background-@2x.png"));
        ActionBarBackground = strip ? *strip : QImage();
        isRetina = true;
    } else {
        ActionBarBackground = Resources::GetPicture(QStringLiteral("ActionBar.tiff"));
        isRetina = false;
    }
    Q_EMIT Open();
    // A bar with a resizer but no grip picture draws a plain grip of its own
    // (see drawResizer): a missing picture is no reason to stop the program.
}

void ActionBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    EnsureOpened();
}

void ActionBar::hideEvent(QHideEvent *event)
{
    HelpTags::HideTag();
    QWidget::hideEvent(event);
}

void ActionBar::AddButton(std::shared_ptr<ActionButton> button)
{
    if (!button)
        return;
    // mButtonCount is kept in step with Buttons, and every indexed loop over the buttons is
    // bounded by it.
    Buttons.push_back(std::move(button));
    ++mButtonCount;
}

ActionButton *ActionBar::ButtonAt(int index) const
{
    if (index < 0 || index >= mButtonCount)
        return nullptr;
    return Buttons[static_cast<size_t>(index)].get();
}

int ActionBar::widthInBar(const ActionButton &button)
{
    return button.GetPictureNormal().isNull() ? 0 : button.GetWidth();
}

ActionButton *ActionBar::InTab(int x) const
{
    for (int i = 0; i < mButtonCount; ++i) {
        ActionButton *button = Buttons[static_cast<size_t>(i)].get();
        // Buttons without a normal picture are skipped because GetWidth throws NilObjectException
        // for them.
        if (button->GetPictureNormal().isNull())
            continue;
        // Both ends are included, and the first match wins. Example: button A at Left 0 with width
        // 30, next button at Left 29: x = 29 and x = 30 both go to A.
        if (button->Left() <= x && x <= button->Left() + button->GetWidth())
            return button;
    }
    return nullptr;
}

ActionButton *ActionBar::GetButtonByIdentifier(const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    for (const auto &button : Buttons) {
        if (button->Identifier.compare(identifier, Qt::CaseInsensitive) == 0)
            return button.get();
    }
    return nullptr;
}

QPoint ActionBar::BelowButton(const ActionButton &button) const
{
    return mapToGlobal(QPoint(button.Left(), height()));
}

void ActionBar::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    DrawActionBar(g);
}

void ActionBar::drawBackground(QPainter &g)
{
    // Drawing the strip with its left edge at every x leaves each column
    // showing the strip's first column (at double resolution, its first two
    // pixel columns squeezed into one point), so that column is tiled instead.
    if (mColumnKey != ActionBarBackground.cacheKey() || mColumnRetina != isRetina) {
        QImage column = isRetina ? ActionBarBackground.copy(0, 0, 2, 44)
                                 : ActionBarBackground.copy(0, 0, 1, ActionBarBackground.height());
        column.setDevicePixelRatio(isRetina ? 2.0 : 1.0);
        mColumn = QPixmap::fromImage(column);
        mColumnKey = ActionBarBackground.cacheKey();
        mColumnRetina = isRetina;
    }
    // At double resolution the copied 2 by 44 pixel column measures 1 by 22 points at ratio 2, so
    // the band is 22 points high.
    const int columnHeight = isRetina ? 22 : ActionBarBackground.height();
    g.drawTiledPixmap(QRect(0, 0, width() + 1, columnHeight), mColumn);
}

void ActionBar::drawPicture(QPainter &g, const QImage &picture, int left)
{
    if (picture.isNull())
        return;
    // A double-resolution picture is drawn at half its pixel size, so 60 by 44 pixels fill 30 by
    // 22 points.
    const QSize size = isRetina ? QSize(picture.width() / 2, picture.height() / 2) : picture.size();
    g.drawImage(QRect(QPoint(left, 0), size), picture);
}

void ActionBar::drawResizer(QPainter &g)
{
    const int left = width() - kResizerWidth;
    if (!ResizerImage.isNull()) {
        drawPicture(g, ResizerImage, left);
        return;
    }
    // The plain grip is three 1-point lines at left + 4, + 7 and + 10. The std::max keeps a bar
    // lower than 12 points from getting a negative height.
    for (int x = left + 4; x <= left + 10; x += 3)
        g.fillRect(QRect(x, 6, 1, std::max(0, height() - 12)), kGripColor);
}

void ActionBar::DrawActionBar(QPainter &g)
{
    // Without a background nothing is painted and no Left is updated, so InTab keeps the previous
    // places.
    if (ActionBarBackground.isNull())
        return;
    drawBackground(g);
    int rightPos = width();
    if (IncludeResizer) {
        drawResizer(g);
        // Right-aligned buttons then start left of the 16-point resizer zone.
        rightPos = width() - kResizerWidth;
    }
    int leftPos = 0;
    for (int i = 0; i < mButtonCount; ++i) {
        ActionButton &button = *Buttons[static_cast<size_t>(i)];
        if (button.GetPictureNormal().isNull())
            continue;
        // A button looks pressed while it is held or while its VALUE is on.
        const QImage picture = (&button == ButtonPressed || button.VALUE()) ? button.GetPictureDown()
                                                                           : button.GetPictureNormal();
        if (button.Align == 0) {
            drawPicture(g, picture, leftPos);
            button.Left(leftPos);
            // Left-aligned buttons advance by width - 1, so neighbours share their edge column.
            // Example: widths 30 and 40 give Left 0 and 29, and the next button goes at 68.
            leftPos += button.GetWidth() - 1;
        } else {
            // Each right-aligned button goes directly left of the one before it, so the first
            // right-aligned button is the right-most.
            rightPos -= button.GetWidth();
            button.Left(rightPos);
            drawPicture(g, picture, rightPos);
        }
    }
    if (!DontDrawRightBorder)
        g.fillRect(QRect(width() - 1, 0, 1, height()), kBorderColor);
}

void ActionBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The press point is kept in mLastX and mLastY for the click-slop test. A resize drag also
    // starts from it.
    const QPoint p = event->position().toPoint();
    mLastX = p.x();
    mLastY = p.y();
    DoResize = false;
    if (ActionButton *button = InTab(p.x())) {
        ButtonPressed = button;
        // The flip shows at once: a toggle appears in its new state while it is held, and the
        // release decides whether the flip stays.
        button->VALUE(!button->VALUE());
        update();
        event->accept();
        return;
    }
    if (IncludeResizer && p.x() > width() - kResizerWidth) {
        DoResize = true;
        AnchorOffset = width() - p.x();
        event->accept();
        return;
    }
    ButtonPressed = nullptr;
    // A press on neither a button nor the resizer is ignored, so it passes on to the parent.
    event->ignore();
}

void ActionBar::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    // With any button held a move counts only as a drag. Only a drag that began in the resizer
    // resizes; other drags do nothing until release.
    if (event->buttons() != Qt::NoButton) {
        if (DoResize)
            MouseDrag(x);
        return;
    }
    MouseMove(x);
}

void ActionBar::MouseDrag(int x)
{
    if (x == mLastX)
        return;
    int change = x - mLastX;
    mLastX = x;
    // The width follows the pointer only once the pointer has crossed the point
    // 8 points left of the right edge in the direction it moves.
    if ((change < 0 && x > width() - 8) || (change > 0 && x < width() - 8))
        return;
    // Example: width 200 with Maximum 220 and change +30 gives change 20. At width 220 any further
    // growth becomes 0 and returns.
    if (width() + change >= Maximum)
        change = Maximum - width();
    else if (width() + change <= Minimum)
        change = Minimum - width();
    if (change == 0)
        return;
    // The controls move before the bar resizes because ResizeControls tests them against the bar's
    // old right edge.
    ResizeControls(change);
    resize(width() + change, height());
}

void ActionBar::MouseMove(int x)
{
    // mSplitterCursor records that the bar set the cursor itself, so unsetCursor only undoes the
    // bar's own cursor.
    if (IncludeResizer && x > width() - kResizerWidth) {
        setCursor(Qt::SplitHCursor);
        mSplitterCursor = true;
    } else if (mSplitterCursor) {
        unsetCursor();
        mSplitterCursor = false;
    }
    ActionButton *button = InTab(x);
    if (button && !button->helptag.isEmpty()) {
        const QPoint at = BelowButton(*button);
        HelpTags::ShowTag(at.x(), at.y(), button->helptag);
    } else {
        HelpTags::HideTag();
    }
}

void ActionBar::leaveEvent(QEvent *event)
{
    if (mSplitterCursor) {
        unsetCursor();
        mSplitterCursor = false;
    }
    HelpTags::HideTag();
    QWidget::leaveEvent(event);
}

void ActionBar::mouseReleaseEvent(QMouseEvent *event)
{
    // A release after a resizer press ends here, and DoResize is cleared only by the next press.
    if (!ButtonPressed)
        return;
    const QPoint p = event->position().toPoint();
    ActionButton *button = ButtonPressed;
    // mLastX is not moved by drags that began on a button, so this compares against the press
    // point. Example: a press at (10, 5) released at (15, 5) is a click; released at (16, 5) it is
    // not.
    if (std::abs(p.x() - mLastX) < kClickSlop && std::abs(p.y() - mLastY) < kClickSlop) {
        // ButtonPressed still names the button while the holder handles the
        // click, so a repaint meanwhile (a pop-up menu) shows it pressed.
        const QPointer<ActionBar> self(this);
        Q_EMIT ButtonAction(button);
        if (!self)
            return;
        // A plain button drops back to off after its click; a Toggle keeps the flipped value.
        if (!button->Toggle)
            button->VALUE(false);
    } else {
        button->VALUE(false);
    }
    ButtonPressed = nullptr;
    update();
}

void ActionBar::CollectNearbyControls(int top, int bottom)
{
    // The three lists are parallel by index, so they are always cleared and filled together.
    mResizeControls.clear();
    AdjustControlWidth.clear();
    KeepControlCenter.clear();
    QWidget *holder = parentWidget();
    if (!holder)
        return;
    const QList<QWidget *> controls = holder->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *control : controls) {
        // Separate windows, page panels and other action bars never follow the resize.
        if (control->isWindow() || qobject_cast<QStackedWidget *>(control) || qobject_cast<ActionBar *>(control))
            continue;
        const QRect r = control->geometry();
        // Example: for a bar at x 0 with width 200, controls whose left edge is from 0 to 205
        // qualify. Each is added with neither flag set.
        if (top <= r.top() && r.top() + r.height() <= bottom && x() <= r.left() && r.left() <= x() + width() + 5)
            AddControl(control, false, false);
    }
}

void ActionBar::AddControl(QWidget *control, bool adjustWidth, bool keepCenter)
{
    // The QPointer turns null when the control is deleted, and ResizeControls then skips it.
    mResizeControls.emplace_back(control);
    AdjustControlWidth.push_back(adjustWidth);
    KeepControlCenter.push_back(keepCenter);
}

void ActionBar::ResizeControls(int change)
{
    const int barRight = x() + width();
    for (size_t i = 0; i < mResizeControls.size(); ++i) {
        QWidget *control = mResizeControls[i];
        if (!control)
            continue;
        const QRect r = control->geometry();
        // A control starting left of the bar's right edge straddles the bar and changes width with
        // it. The others move, and keepCenter is tested before adjustWidth, so it wins when both
        // flags are set.
        if (r.left() < barRight)
            control->resize(r.width() + change, r.height());
        else if (KeepControlCenter[i])
            control->move(r.left() + change / 2, r.top());
        else if (AdjustControlWidth[i])
            control->setGeometry(r.left() + change, r.top(), r.width() - change, r.height());
        else
            control->move(r.left() + change, r.top());
    }
    // The signal carries the clamped change and comes before the bar's own resize.
    Q_EMIT ControlsResized(change);
}
