#include "platform/ProcessRunner.h"

#include <QProcess>

#include <sys/resource.h>

namespace platform {

ProcessResult runProcess(const QString &program, const QStringList &arguments,
                         const ProcessOptions &options)
{
    ProcessResult result;
    QProcess process;
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    process.setProgram(program);
    process.setArguments(arguments);
    if (options.cpuLimitSeconds > 0) {
        // Set in the child before it runs the program; the hard limit a
        // little above, so that a program that ignores the first signal is
        // still ended. That signal dumps core by default: an end the caller
        // asked for leaves none (a Java runtime's is hundreds of megabytes).
        const rlim_t seconds = rlim_t(options.cpuLimitSeconds);
        process.setChildProcessModifier([seconds] {
            const rlimit limit{seconds, seconds + 2};
            ::setrlimit(RLIMIT_CPU, &limit);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
        });
    }
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(options.timeoutMs)) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    process.closeWriteChannel();

    if (!process.waitForFinished(options.timeoutMs)) {
        if (process.state() != QProcess::NotRunning) {
            result.timedOut = true;
            result.errorText = QStringLiteral("%1 did not answer within %2 seconds")
                                   .arg(program)
                                   .arg(options.timeoutMs / 1000.0);
            process.kill();
            process.waitForFinished(5000);
        }
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (!result.timedOut) {
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = result.crashed ? -1 : process.exitCode();
        if (result.crashed)
            result.errorText = QStringLiteral("%1 ended abnormally").arg(program);
        else if (result.exitCode != 0)
            result.errorText = QStringLiteral("%1 ended with status %2").arg(program).arg(result.exitCode);
    }
    return result;
}

}  // namespace platform
