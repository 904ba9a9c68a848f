/*
 * Builds the extraction progress dialog from fixed-position controls and drives it from a timer
 * that runs from construction until the window closes. Update and each timer tick both end in
 * updateCtrls, which applies the pending name and bar values. Once Finish has set wantToClose,
 * updateCtrls shows any error, sets closing and closes the window. closing then stops further
 * updates and is the only state in which closeEvent accepts.
 */
#include "update/ZipProgressWin.h"

#include "update/BetterProgressBar.h"

#include "platform/MessagePrompt.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

ZipProgressWin::ZipProgressWin(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Extracting..."));
    // A document window that can be minimised but has no close or zoom box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    // The controls below are placed at absolute positions, so the size cannot change.
    setFixedSize(346, 79);
    setModal(false);

    nameTxt = new QLabel(QStringLiteral("Extracting Update"), this);
    nameTxt->setObjectName(QStringLiteral("nameTxt"));
    nameTxt->setGeometry(13, 14, 320, 20);
    QFont bold = nameTxt->font();
    bold.setBold(true);
    nameTxt->setFont(bold);
    // Plain text, so any markup in an archive's entry name shows literally.
    nameTxt->setTextFormat(Qt::PlainText);  // entry names come from the archive
    nameTxt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    progBar = new BetterProgressBar(this);
    progBar->setObjectName(QStringLiteral("progBar"));
    progBar->setGeometry(13, 41, 230, 27);
    progBar->setMaximum(100);
    progBar->setValue(0);
    progBar->setTextVisible(false);

    cancelBut = new QPushButton(QStringLiteral("Cancel"), this);
    cancelBut->setObjectName(QStringLiteral("cancelBut"));
    cancelBut->setGeometry(264, 41, 69, 20);
    // Not a default button, so the Return key does not cancel.
    cancelBut->setAutoDefault(false);
    cancelBut->setDefault(false);
    QFont small = cancelBut->font();
    small.setPixelSize(12);
    cancelBut->setFont(small);
    connect(cancelBut, &QPushButton::clicked, this, &ZipProgressWin::requestCancel);

    CloseAndUpdateTimer.setInterval(kTimerPeriodMs);
    connect(&CloseAndUpdateTimer, &QTimer::timeout, this, &ZipProgressWin::updateCtrls);
    CloseAndUpdateTimer.start();
}

void ZipProgressWin::Setup()
{
    cancelled = false;
    nameTxt->clear();
    progBar->setValue(0);
    // A maximum of 0 until the first report with max > 0 sets one.
    progBar->setMaximum(0);
    show();
}

void ZipProgressWin::Update(const QString &name, qint64 max, qint64 value)
{
    if (cancelled || closing)
        return;
    bool changed = false;
    // Only the first pair after an apply is kept; e.g. reports of (100, 10) and (100, 20) between
    // two ticks leave the bar at 10.
    if (!setBar && max > 0) {
        newMax = max;
        newVal = value;
        setBar = true;
        changed = true;
    }
    if (name.compare(newName, Qt::CaseInsensitive) != 0) {
        newName = name;
        setName = true;
        changed = true;
    }
    // Each timer tick restarts lastUpdate, so with a 200 ms period an immediate apply happens only
    // in the last 34 ms before the next tick; the tick applies the rest.
    if (changed && (!lastUpdate.isValid() || lastUpdate.elapsed() > kApplyIntervalMs))
        updateCtrls();
}

void ZipProgressWin::Finish()
{
    wantToClose = true;
}

void ZipProgressWin::requestCancel()
{
    // The flag makes CancelRequested fire once, however often the user tries.
    if (cancelled)
        return;
    cancelled = true;
    Q_EMIT CancelRequested();
}

void ZipProgressWin::reject()
{
    // The Escape key: a cancel request, never a close.
    requestCancel();
}

void ZipProgressWin::closeEvent(QCloseEvent *event)
{
    if (closing) {
        event->accept();
        return;
    }
    // Refused unless updateCtrls itself is closing the window.
    event->ignore();
    requestCancel();
}

void ZipProgressWin::updateCtrls()
{
    if (closing)
        return;
    if (wantToClose) {
        // Set before close() so closeEvent accepts, and so later ticks and Update calls do
        // nothing.
        closing = true;
        CloseAndUpdateTimer.stop();
        if (!errorMsg.isEmpty())
            platform::showMessage(QStringLiteral("An error occurred while installing the update."), errorMsg);
        close();
        Q_EMIT Closed();
        return;
    }
    if (setBar) {
        setBar = false;
        progBar->SetMaximum(newMax);
        progBar->SetValue(newVal);
        // repaint draws at once rather than waiting for the event loop.
        progBar->repaint();
    }
    if (setName) {
        setName = false;
        nameTxt->setText(newName);
        nameTxt->repaint();
    }
    lastUpdate.start();
}
