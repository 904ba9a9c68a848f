#pragma once

// The last stop of every exception that nothing else caught: the crash
// reporter, then the choice between quitting at once and keeping the program
// open. Exceptions from Qt's event handlers (QApplication::notify) and from
// the optimisation run's worker reach it on the main thread through a queued
// call, never std::terminate.
//
// Hook-up in the application object:
//     bool notify(QObject *r, QEvent *e) override
//     { return GlobalMethods::GuardedNotify([&] { return QApplication::notify(r, e); }); }
// and for the run: GlobalMethods::WatchRun(window->OptimizeThread).

#include "controls/WindowMenuWindow.h"

#include <QString>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class THoptimize;
class cAppIcon;
class wndCrashReporter;

class wndCrashQuit : public WindowMenuWindow
{
    Q_OBJECT
public:
    explicit wndCrashQuit(QWidget *parent = nullptr);

    // 1 Force Quit, 0 Keep Open.
    int iChoice = 0;

    cAppIcon *cvsAppIcon = nullptr;
    QLabel *lblBigBoldInfo = nullptr;
    QLabel *lblSmallInfo = nullptr;
    QPushButton *btnKeepOpen = nullptr;
    QPushButton *btnForceQuit = nullptr;

    void btnKeepOpen_Action();
    void btnForceQuit_Action();
};

namespace GlobalMethods {

// Main thread. Reports e in a new crash reporter, then asks whether to quit.
// False at once, showing nothing, while an earlier crash is being handled.
// An exception raised while handling never leaves the handler blocked.
bool HandleException(const std::exception &e);
// True while a crash is being handled.
bool IsHandlingException();

// Ends the process at once; nothing is saved. (With ForceQuitHook set, the
// hook runs instead.)
void ForceQuit();

// The report text of e (the crash reporter's report field).
QString ReportText(const std::exception &e);

// From any thread: hands the exception to HandleException on the main thread
// (queued, so the handler that threw has unwound first).
void ReportException(std::exception_ptr exception);
// Runs call; an exception leaving it is reported and the call answers false.
bool GuardedNotify(const std::function<bool()> &call);
// The run ended on an unexpected exception; trail is its breadcrumb text.
void ReportRunFailure(const QString &trail);
// Connects the run's failure signal to ReportRunFailure.
void WatchRun(THoptimize *thread);

// Replaceable steps (tests): showing the two windows modally, and the end of
// the process.
inline std::function<void(wndCrashReporter &window)> ShowReporter;
inline std::function<void(wndCrashQuit &window)> ShowQuitChoice;
inline std::function<void()> ForceQuitHook;

}  // namespace GlobalMethods
