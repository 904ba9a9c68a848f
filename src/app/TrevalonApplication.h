#pragma once

// The program's application object: sets up the process, plays the start-up
// and quit sequences of AppShell around the event loop, and opens the folders
// named on the command line as documents.

#include "platform/MessagePrompt.h"

#include <QApplication>

class TrevalonApplication : public QApplication
{
    Q_OBJECT
public:
    TrevalonApplication(int &argc, char **argv);

    // Start-up, the event loop, quit; returns the exit status. A second copy
    // hands its folders to the running one and ends at once.
    int Run();

    // An exception leaving an event handler reaches the crash reporter.
    bool notify(QObject *receiver, QEvent *event) override;

    // Shows a message from code without widgets as a box on this thread. Its
    // texts often carry file names and system reasons, so they are shown as
    // plain text, never read as markup.
    static void ShowMessage(const platform::UserMessage &message);

private:
    QStringList mDocuments;
};
