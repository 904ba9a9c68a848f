/*
 * Builds the window that offers Keep Open or Force Quit, and the path every uncaught exception
 * takes to the crash reporter. GuardedNotify and the run's failure signal hand exceptions to
 * ReportException. ReportException queues them to the main thread, where handleOnMainThread
 * rethrows them into HandleException. HandleException shows the report, then the quit choice. A
 * file-scope flag, held set by a guard object for the whole of HandleException, makes a nested
 * exception return false without showing anything. Tests replace the modal showing and the process
 * end through the hooks.
 */
#include "app/CrashHandling.h"

#include "app/WNDCrashReporter.h"
#include "controls/TextAreaUndo.h"
#include "controls/cAppIcon.h"
#include "core/RuntimeExceptionPlus.h"
#include "run/THoptimize.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

// A fixed 475 by 140 window with no close button, so the answer comes from the two buttons.
// iChoice stays 0 (Keep Open) unless Force Quit is pressed.
wndCrashQuit::wndCrashQuit(QWidget *parent) : WindowMenuWindow(parent)
{
    SetTitle(QString());
    SetMinimizeButton(false);
    SetZoomIcon(false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setFixedSize(475, 140);
    auto *content = new QWidget(this);
    setCentralWidget(content);

    cvsAppIcon = new cAppIcon(content);
    cvsAppIcon->setGeometry(20, 14, 64, 64);
    lblBigBoldInfo = new QLabel(
        QStringLiteral("This program may have become unstable due to the recent malfunction. What would you like to do?"),
        content);
    lblBigBoldInfo->setGeometry(96, 14, 359, 32);
    lblBigBoldInfo->setWordWrap(true);
    QFont bold = lblBigBoldInfo->font();
    bold.setBold(true);
    lblBigBoldInfo->setFont(bold);
    lblSmallInfo = new QLabel(
        QStringLiteral("Choosing to leave the program running may result in data loss, or continued instability."),
        content);
    lblSmallInfo->setGeometry(96, 54, 359, 26);
    lblSmallInfo->setWordWrap(true);
    QFont small = lblSmallInfo->font();
    // Scales the default size by 0.85; for example, 13 points become 11.05 points.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblSmallInfo->setFont(small);

    btnKeepOpen = new QPushButton(QStringLiteral("Keep Open"), content);
    btnKeepOpen->setGeometry(241, 100, 101, 20);
    // With auto-default off, neither button becomes the default when it takes the focus.
    btnKeepOpen->setAutoDefault(false);
    btnForceQuit = new QPushButton(QStringLiteral("Force Quit"), content);
    btnForceQuit->setGeometry(354, 100, 101, 20);
    btnForceQuit->setAutoDefault(false);
    connect(btnKeepOpen, &QPushButton::clicked, this, [this] { btnKeepOpen_Action(); });
    connect(btnForceQuit, &QPushButton::clicked, this, [this] { btnForceQuit_Action(); });
}

void wndCrashQuit::btnKeepOpen_Action()
{
    iChoice = 0;
    close();
}

void wndCrashQuit::btnForceQuit_Action()
{
    iChoice = 1;
    close();
}

namespace GlobalMethods {

namespace {

bool appCrashed = false;

// Demangles the dynamic type's name. On a non-zero status or a null result it falls back to the
// raw name. The buffer is released with std::free because the demangler allocates it with malloc.
QString className(const std::exception &e)
{
    const char *mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

// A crash in progress ends in every case, also when one of its own steps
// throws, so that the next exception is reported again.
struct CrashInProgress
{
    CrashInProgress() { appCrashed = true; }
    ~CrashInProgress() { appCrashed = false; }
};

void handleOnMainThread(std::exception_ptr exception)
{
    try {
        // Rethrowing recovers the typed exception from the pointer. Anything not derived from
        // std::exception is reported as a RuntimeException with a generic message.
        std::rethrow_exception(exception);
    } catch (const std::exception &e) {
        HandleException(e);
    } catch (...) {
        HandleException(RuntimeException(QStringLiteral("An unknown exception occurred.")));
    }
}

}  // namespace

QString ReportText(const std::exception &e)
{
    // For a plain std::exception, the message is what() and the error number is 0.
    const auto *runtime = dynamic_cast<const RuntimeException *>(&e);
    QString message = runtime ? runtime->Message() : QString::fromUtf8(e.what());
    const int number = runtime ? runtime->ErrorNumber() : 0;
    // C++ exceptions carry no stack of their own: the trail is the record of
    // where the exception passed.
    QString text = QStringLiteral("Error Type: ") + className(e);
    // Layout: "Error Type: name", a newline, the trail, then "\n-\n". A non-empty message follows
    // after two more newlines, and "Error Number: n" comes last.
    text += QLatin1Char('\n') + RuntimeExceptionPlus::stackTrace(e) + QStringLiteral("\n-\n");
    if (!message.isEmpty())
        text += QStringLiteral("\n\n") + message;
    text += QStringLiteral("\nError Number: ") + QString::number(number);
    return text;
}

bool IsHandlingException()
{
    return appCrashed;
}

bool HandleException(const std::exception &e)
{
    // A second exception raised while the windows are open lands here and returns false without
    // showing anything.
    if (appCrashed)
        return false;
    // The guard resets the flag on every exit, including a throw from either window.
    CrashInProgress crash;
    {
        wndCrashReporter reporter;
        reporter.txtCrashReport->setPlainText(ReportText(e));
        if (ShowReporter)
            ShowReporter(reporter);
        else
            reporter.ShowModal();
    }
    wndCrashQuit quit;
    if (ShowQuitChoice)
        ShowQuitChoice(quit);
    else
        quit.ShowModal();
    // Only Force Quit ends the process. Keep Open returns true and the program goes on.
    if (quit.iChoice == 1)
        ForceQuit();
    return true;
}

void ForceQuit()
{
    if (ForceQuitHook) {
        ForceQuitHook();
        return;
    }
    // std::_Exit skips atexit handlers and destructors, so no settings or recent folders are
    // stored.
    std::_Exit(1);
}

void ReportException(std::exception_ptr exception)
{
    // A null pointer, or no application object yet, reports nothing.
    if (!exception)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued on the application object, so the handler runs on the main thread after the code that
    // threw has unwound.
    QMetaObject::invokeMethod(app, [exception] { handleOnMainThread(exception); }, Qt::QueuedConnection);
}

bool GuardedNotify(const std::function<bool()> &call)
{
    try {
        return call();
    } catch (...) {
        // Catches every kind of exception, including ones not derived from std::exception. The
        // notify call then answers false.
        ReportException(std::current_exception());
        return false;
    }
}

void ReportRunFailure(const QString &trail)
{
    RuntimeException e(QStringLiteral("The optimisation run ended on an unexpected error."));
    QStringList entries;
    // Empty lines are dropped; for example, "a\n\nb" gives the entries "a" and "b".
    for (const QString &line : trail.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        entries << line;
    RuntimeExceptionPlus::setStackTrace(e, entries);
    ReportException(std::make_exception_ptr(e));
}

void WatchRun(THoptimize *thread)
{
    if (!thread)
        return;
    // The application object is the context and the connection is queued, so ReportRunFailure runs
    // on the main thread whichever thread emits. A null thread is ignored.
    QObject::connect(thread, &THoptimize::runFailed, QCoreApplication::instance(),
                     [](const QString &trail) { ReportRunFailure(trail); }, Qt::QueuedConnection);
}

}  // namespace GlobalMethods
