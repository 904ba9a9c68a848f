/*
 * Sets up the application object and runs the program's life around the event loop. The
 * constructor records the program's identity, the command-line arguments and a message handler.
 * Run offers the scripting interface and starts AppShell, ties its close to aboutToQuit, and opens
 * the command-line folders that exist before entering the loop.
 */
#include "app/TrevalonApplication.h"

#include "app/AppShell.h"
#include "app/CrashHandling.h"
#include "app/ModalPrompts.h"
#include "app/AppCommands.h"
#include "mainwindow/WNDMain.h"
#include "core/App.h"
#include "core/FolderItem.h"
#include "platform/MessagePrompt.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

TrevalonApplication::TrevalonApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Trevalon"));
    setOrganizationDomain(QStringLiteral("osmundsoft.com"));
    setApplicationVersion(QStringLiteral(TREVALON_VERSION));
    // The process keeps running after its last window is closed.
    setQuitOnLastWindowClosed(false);
    const QStringList args = arguments();
    // Index 0 is the program path, so only the arguments after it are kept as documents.
    for (int i = 1; i < args.size(); ++i)
        mDocuments << args.at(i);

    // Messages from code without widgets become message boxes on this thread.
    platform::setMessageHandler([](const platform::UserMessage &message) {
        // On the GUI thread the box is shown at once. From any other thread, the message is copied
        // into a lambda that is queued to qApp, because widgets may only be built on the GUI
        // thread.
        if (QThread::currentThread() == qApp->thread())
            ShowMessage(message);
        else
            QMetaObject::invokeMethod(qApp, [message] { ShowMessage(message); }, Qt::QueuedConnection);
    });
}

void TrevalonApplication::ShowMessage(const platform::UserMessage &message)
{
    ModalPrompts::Tell(nullptr, message.headline, message.explanation, ModalPrompts::TextFormat::Plain);
}

bool TrevalonApplication::notify(QObject *receiver, QEvent *event)
{
    return GlobalMethods::GuardedNotify([&] { return QApplication::notify(receiver, event); });
}

int TrevalonApplication::Run()
{
    AppShell &shell = AppShell::instance();
    // A second copy hands its folders to the running one and ends.
    if (!AppCommands::StartScripting(mDocuments))
        return 0;

    shell.Startup();
    // shell refers to the singleton, so the lambda can capture it by reference.
    connect(this, &QCoreApplication::aboutToQuit, this, [&shell] { shell.Event_Close(); });
    shell.Event_Open();
    if (WNDMain *window = WNDMain::Existing())
        GlobalMethods::WatchRun(window->OptimizeThread);
    // Folders named on the command line are opened as documents once the
    // main window stands.
    for (const QString &arg : mDocuments) {
        const QFileInfo info(arg);
        // Names that do not exist are skipped without a message.
        if (info.exists())
            shell.Event_OpenDocument(FolderItem(info.absoluteFilePath()));
    }
    return exec();
}
