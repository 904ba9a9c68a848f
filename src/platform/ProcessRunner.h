#pragma once

// Runs an external program and waits for it: always an argument list, never a
// shell string, with a time-out after which the program is killed. Safe to use
// on worker threads (it needs no event loop).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

struct ProcessResult
{
    bool started = false;      // the program could be started at all
    bool timedOut = false;     // killed after the time-out
    bool crashed = false;      // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText;         // why it did not run to a normal end, for messages

    // Ran to its end by itself with exit status 0.
    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

struct ProcessOptions
{
    int timeoutMs = 30000;
    // When above 0: the processor time the program may use, in seconds;
    // past it the system ends the program (it counts as crashed, and leaves
    // no core dump).
    int cpuLimitSeconds = 0;
    QString workingDirectory;
    QByteArray standardInput;  // written and closed right after the start
};

ProcessResult runProcess(const QString &program, const QStringList &arguments,
                         const ProcessOptions &options = {});

}  // namespace platform
