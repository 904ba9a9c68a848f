#pragma once

// The small window that shows the unpacking of the downloaded update: the
// path of the entry being unpacked, a bar of the bytes done, and Cancel.
//
// It lives on the GUI thread and only there are its controls touched: the
// extraction thread's progress arrives through queued signals at Update,
// which keeps the values as pending and applies them at once when the
// controls were last brought up to date more than kApplyIntervalMs ago, and
// otherwise from the window's own 200 ms timer. While a bar pair is pending,
// later pairs are dropped, so a burst of reports costs no redraws.
//
// The user cannot close the window: every attempt (Cancel, the Escape key,
// closing it) becomes a cancel request, which CancelRequested passes on.
// Finish asks the window to close; it then shows the error text that was
// left for it, if any, and closes itself, raising Closed.

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

class QLabel;
class QPushButton;
class BetterProgressBar;

class ZipProgressWin : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kTimerPeriodMs = 200;
    // Ten ticks of a 60-per-second clock.
    static constexpr int kApplyIntervalMs = 166;

    explicit ZipProgressWin(QWidget *parent = nullptr);

    // Clears the label, the bar and any cancel request, and shows the window.
    void Setup();
    // Records a progress report: the entry's name (applied when it differs,
    // without regard to case, from the last one) and the bar's maximum and
    // value (recorded only when max > 0 and no pair is pending). Ignored once
    // a cancel was requested.
    void Update(const QString &name, qint64 max, qint64 value);
    // Closes the window at the next bring-up-to-date (within 200 ms).
    void Finish();

    // The error text to show before closing; the last one handed over counts.
    QString errorMsg;

    bool Cancelled() const { return cancelled; }
    // The Escape key: a cancel request, never a close.
    void reject() override;

    QLabel *nameTxt = nullptr;
    BetterProgressBar *progBar = nullptr;
    QPushButton *cancelBut = nullptr;

Q_SIGNALS:
    // A cancel was requested (once per window).
    void CancelRequested();
    // The window has closed itself after Finish.
    void Closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void requestCancel();
    void updateCtrls();

    QTimer CloseAndUpdateTimer;
    bool cancelled = false;
    bool closing = false;
    bool wantToClose = false;
    bool setBar = false;
    qint64 newMax = 0;
    qint64 newVal = 0;
    bool setName = false;
    QString newName;
    // Since the controls were last brought up to date; invalid before that.
    QElapsedTimer lastUpdate;
};
