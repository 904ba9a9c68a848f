/*
 * Shows a modal progress dialog during a run, built over the main window by Instance and kept in a
 * guarded pointer. It holds an icon, a message, a 0 to 100 bar, the current file name and the
 * bytes saved. It closes only through Stop (also Escape and Ctrl+.), which sets the main window's
 * StopThread flag, or through CloseWindow; closeEvent ignores every other close. The dialog is
 * deleted on close, and the next Instance call makes a new one.
 */
#include "mainwindow/WNDProgress.h"

#include "controls/cAppIcon.h"
#include "mainwindow/WNDMain.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace {

QPointer<WNDProgress> gProgress;

// Builds an 11-pixel plain-text label in black.
QLabel *smallLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    label->setTextFormat(Qt::PlainText);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    return label;
}

}  // namespace

WNDProgress *WNDProgress::Instance()
{
    if (!gProgress) {
        // The main window, when it exists, is the parent, so the dialog is placed over it.
        gProgress = new WNDProgress(WNDMain::Existing());
        gProgress->show();
        gProgress->EnsureOpened();
    }
    return gProgress;
}

WNDProgress *WNDProgress::Existing()
{
    return gProgress;
}

WNDProgress::WNDProgress(QWidget *parent) : WindowMenuWindow(parent)
{
    // The dialog is deleted when it closes, which is why the guarded pointer is cleared.
    setAttribute(Qt::WA_DeleteOnClose);
    SetTitle(QStringLiteral("In Progress..."));
    SetMinimizeButton(false);
    SetZoomIcon(false);
    // A movable modal dialog: a title bar and nothing to close it with.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(376, 134);

    auto *content = new QWidget(this);
    setCentralWidget(content);

    cAppIcon1 = new cAppIcon(content);
    cAppIcon1->setGeometry(20, 14, 64, 64);
    cAppIcon1->setFocusPolicy(Qt::NoFocus);

    StaticText1 = smallLabel(QStringLiteral("Your website is being optimized..."), content);
    StaticText1->setWordWrap(true);
    StaticText1->setGeometry(96, 14, 260, 20);

    ProgressBar1 = new QProgressBar(content);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(96, 46, 260, 20);

    txtFileName = smallLabel(QString(), content);
    txtFileName->setGeometry(96, 70, 260, 20);

    txtBytesSaved = smallLabel(QString(), content);
    txtBytesSaved->setGeometry(96, 94, 168, 20);

    PushButton1 = new QPushButton(QStringLiteral("Stop"), content);
    PushButton1->setGeometry(276, 94, 80, 20);
    // Stop is never the default button, so Return does not stop the run.
    PushButton1->setAutoDefault(false);
    PushButton1->setDefault(false);
    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Action(); });

    setTabOrder(ProgressBar1, PushButton1);
    // Placed when shown: centred over the main window, its parent.
}

void WNDProgress::PushButton1_Action()
{
    // Only raises the flag; the worker must notice it. The dialog then closes at once.
    if (WNDMain *main = WNDMain::Existing())
        main->StopThread = true;
    CloseWindow();
}

void WNDProgress::CloseWindow()
{
    // The flag is the only way past closeEvent's refusal.
    mClosing = true;
    close();
}

void WNDProgress::keyPressEvent(QKeyEvent *event)
{
    // Stop is the cancel button: Escape and Ctrl+. press it.
    if (event->key() == Qt::Key_Escape
        || (event->key() == Qt::Key_Period && (event->modifiers() & Qt::ControlModifier))) {
        PushButton1->click();
        return;
    }
    WindowMenuWindow::keyPressEvent(event);
}

void WNDProgress::closeEvent(QCloseEvent *event)
{
    // Only Stop and the end of the run close the window.
    if (!mClosing) {
        event->ignore();
        return;
    }
    WindowMenuWindow::closeEvent(event);
    // A closed window is gone (it is deleted later): the next reference makes
    // a fresh one.
    if (event->isAccepted() && gProgress == this)
        gProgress = nullptr;
}
