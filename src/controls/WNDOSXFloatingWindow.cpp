#include "controls/WNDOSXFloatingWindow.h"

#include "controls/CloseOnEscape.h"
#include "controls/MenuItem.h"
#include "controls/MenuRouter.h"
#include "controls/WindowPlacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

namespace {

bool isTextEntry(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QPlainTextEdit *>(w);
}

}  // namespace

WNDOSXFloatingWindow::WNDOSXFloatingWindow(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    // The style is set before the first show: changing a shown window's flags
    // would hide it again.
    setNSHUDWindowMask(this, true, true, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // A panel comes up beside the window the user works in without taking the
    // keyboard from it (the site list keeps its arrow keys); a click activates it.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    CloseOnEscape::Attach(this);
    // Quitting closes the window at once, so that its closing steps still run.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        mQuitting = true;
        if (isVisible())
            close();
    });
    // The opening runs once the subclass is fully built.
    QTimer::singleShot(0, this, [this] { EnsureOpened(); });
}

WNDOSXFloatingWindow::~WNDOSXFloatingWindow() = default;

void WNDOSXFloatingWindow::setNSHUDWindowMask(QWidget *window, bool, bool resizable, bool closable)
{
    if (!window)
        return;
    Qt::WindowFlags flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    flags.setFlag(Qt::WindowCloseButtonHint, closable);
    if (window->windowFlags() != flags)
        window->setWindowFlags(flags);
    if (!resizable)
        window->setFixedSize(window->size());
}

void WNDOSXFloatingWindow::EnsureOpened()
{
    if (mOpened)
        return;
    mOpened = true;
    setNSHUDWindowMask(this, true, Resizeable, true);
    Restyle();
    if (!mPlacePrefix.isEmpty())
        WindowPlacement::RestorePlace(this, mPlacePrefix);
    Event_Open();
}

void WNDOSXFloatingWindow::KeepPlace()
{
    if (!mPlacePrefix.isEmpty() && mOpened && isVisible() && !Fading())
        WindowPlacement::StorePlace(this, mPlacePrefix);
}

void WNDOSXFloatingWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    KeepPlace();
}

void WNDOSXFloatingWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    KeepPlace();
}

void WNDOSXFloatingWindow::Restyle()
{
    const QList<QWidget *> controls = findChildren<QWidget *>();
    for (QWidget *control : controls) {
        if (control->isWindow())
            continue;
        if (auto *label = qobject_cast<QLabel *>(control)) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, LabelTextColor());
            label->setPalette(p);
            QFont f = label->font();
            f.setBold(false);
            label->setFont(f);
        } else if (isTextEntry(control)) {
            QPalette p = control->palette();
            p.setColor(QPalette::Text, FieldTextColor());
            p.setColor(QPalette::Base, FieldBackColor());
            control->setPalette(p);
            control->setAttribute(Qt::WA_MacShowFocusRect, false);
            if (auto *line = qobject_cast<QLineEdit *>(control))
                line->setFrame(false);
            else if (auto *frame = qobject_cast<QFrame *>(control))
                frame->setFrameShape(QFrame::NoFrame);
        }
    }
}

void WNDOSXFloatingWindow::Event_Open()
{
    Q_EMIT Open();
}

void WNDOSXFloatingWindow::Event_MouseDown(int x, int y)
{
    Q_EMIT MouseDown(x, y);
}

void WNDOSXFloatingWindow::Show()
{
    EnsureOpened();
    CancelFade();
    show();
    raise();
}

bool WNDOSXFloatingWindow::Fading() const
{
    return mFade && mFade->state() == QAbstractAnimation::Running;
}

bool WNDOSXFloatingWindow::ApplicationQuitting()
{
    return QuitMenuItem::Quitting() || QCoreApplication::closingDown();
}

bool WNDOSXFloatingWindow::_FileClose_Action()
{
    close();
    return true;
}

void WNDOSXFloatingWindow::setVisible(bool visible)
{
    if (visible)
        CancelFade();
    QWidget::setVisible(visible);
}

void WNDOSXFloatingWindow::showEvent(QShowEvent *event)
{
    EnsureOpened();
    QWidget::showEvent(event);
    MenuRouter::RequestEnableMenuItems();
}

void WNDOSXFloatingWindow::StartFade()
{
    if (Fading())
        return;
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(kFadeMilliseconds);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setWindowOpacity(value.toDouble()); });
    connect(fade, &QVariantAnimation::finished, this, [this] {
        mFadeDone = true;
        close();
    });
    mFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void WNDOSXFloatingWindow::CancelFade()
{
    if (mFade) {
        disconnect(mFade, nullptr, this, nullptr);
        mFade->stop();  // deletes it (DeleteWhenStopped)
    }
    mFadeDone = false;
    if (windowOpacity() < 1.0)
        setWindowOpacity(1.0);
}

void WNDOSXFloatingWindow::closeEvent(QCloseEvent *event)
{
    const bool quitting = mQuitting || ApplicationQuitting();
    if (!quitting && !mFadeDone && isVisible()) {
        event->ignore();
        StartFade();
        return;
    }
    if (mFade)
        mFade->stop();
    mFadeDone = false;
    mDragging = false;
    if (!mPlacePrefix.isEmpty())
        WindowPlacement::StorePlace(this, mPlacePrefix);
    Event_Close();
    event->accept();
    // Shown again later (a window that is kept), it is fully opaque.
    setWindowOpacity(1.0);
    MenuRouter::RequestEnableMenuItems();
}

void WNDOSXFloatingWindow::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    g.setCompositionMode(QPainter::CompositionMode_Source);
    g.fillRect(rect(), BackgroundColor());
    g.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // A one-pixel frame just outside every visible text-entry control (a
    // control on a page that is not shown is hidden, so it gets none). Filled
    // lines stay crisp at any scale factor.
    const QList<QWidget *> controls = findChildren<QWidget *>();
    for (const QWidget *control : controls) {
        if (!isTextEntry(control) || control->isWindow() || !control->isVisibleTo(this))
            continue;
        const QRect r(control->mapTo(this, QPoint(0, 0)), control->size());
        // Left, top and right one pixel outside; the bottom on row T + H.
        const int L = r.left(), T = r.top(), W = r.width(), H = r.height();
        g.fillRect(QRect(L - 1, T - 1, W + 2, 1), FrameColor());
        g.fillRect(QRect(L - 1, T + H, W + 2, 1), FrameColor());
        g.fillRect(QRect(L - 1, T - 1, 1, H + 2), FrameColor());
        g.fillRect(QRect(L + W, T - 1, 1, H + 2), FrameColor());
    }
}

void WNDOSXFloatingWindow::mousePressEvent(QMouseEvent *event)
{
    // A press that a control let through (a label) does not move the window.
    if (event->button() != Qt::LeftButton || childAt(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    mGrabOffset = event->globalPosition().toPoint() - pos();
    mDragging = true;
    mTriedSystemMove = false;
    event->accept();
    Event_MouseDown(event->position().toPoint().x(), event->position().toPoint().y());
}

void WNDOSXFloatingWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!mDragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // Where the window system moves windows itself (Wayland needs it), it
    // takes over the drag; elsewhere the window follows the mouse here.
    if (!mTriedSystemMove) {
        mTriedSystemMove = true;
        if (QWindow *handle = windowHandle(); handle && handle->startSystemMove()) {
            mDragging = false;
            return;
        }
    }
    move(event->globalPosition().toPoint() - mGrabOffset);
}

void WNDOSXFloatingWindow::mouseReleaseEvent(QMouseEvent *event)
{
    mDragging = false;
    QWidget::mouseReleaseEvent(event);
}
