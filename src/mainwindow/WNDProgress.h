#pragma once

// The small modal window that stands in front of the main window while a run
// writes the optimised copy of the site: the application icon, a fixed line,
// a progress bar, the file processed last, the bytes saved so far, and Stop.
// The run fills it from the main loop and closes it when the run has ended;
// Stop is the only way for the user to close it.

#include "controls/WindowMenuWindow.h"

class QLabel;
class QProgressBar;
class QPushButton;
class cAppIcon;

class WNDProgress : public WindowMenuWindow
{
    Q_OBJECT
public:
    // The open progress window; a fresh one (on screen at once) when none is
    // open.
    static WNDProgress *Instance();
    // The open progress window, or nullptr: for updates that must never bring
    // a stopped run's window back.
    static WNDProgress *Existing();

    cAppIcon *cAppIcon1 = nullptr;
    QLabel *StaticText1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *txtFileName = nullptr;
    QLabel *txtBytesSaved = nullptr;
    QPushButton *PushButton1 = nullptr;  // "Stop"

    // Closes the window from code (the end of a run).
    void CloseWindow();

    // Stop: sets the main window's stop flag and closes the window. It does
    // not wait for the run: the files under way are finished and recorded.
    void PushButton1_Action();

protected:
    explicit WNDProgress(QWidget *parent = nullptr);

    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool mClosing = false;
};
