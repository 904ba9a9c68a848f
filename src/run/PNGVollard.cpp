/*
 * Runs the optipng program on one PNG file. The program's path is fixed when the object is made,
 * by Locate or by the caller, and IsAvailable checks it again at each use. Optimize has optipng
 * write into a scratch file in the destination's folder, reads that file back to check it is a
 * complete PNG, renames it over the destination, and then dates and stamps it with FinishOutput.
 * DoCommand runs any other argument list under the same time limit.
 */
#include "run/PNGVollard.h"

#include "core/Resources.h"
#include "core/FileCommands.h"
#include "platform/AtomicFile.h"
#include "platform/ProcessRunner.h"
#include "run/ImageOptimizers.h"
#include "run/OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

// optipng at -o2 on a large picture takes seconds; far beyond this it hangs.
constexpr int kOptimizerTimeoutMs = 300000;

QString scratchPathBeside(const FolderItem &destination)
{
    // Keeping the scratch file in the destination's folder lets the later rename replace the
    // destination in one step; std::filesystem::rename cannot move a file across file systems.
    return platform::AtomicFile::TemporaryPathBeside(destination.path(), QStringLiteral(".optipng.png"));
}

}  // namespace

PNGVollard::PNGVollard() : PNGPath(Locate(false)) {}

PNGVollard::PNGVollard(QString programPath) : PNGPath(std::move(programPath)) {}

QString PNGVollard::Locate(bool showMessage)
{
    const FolderItem item = Resources::GetFile(QStringLiteral("optipng"), showMessage);
    const QFileInfo info(item.path());
    // A path that is missing, is a folder or cannot be run gives the empty string, which
    // IsAvailable and DoCommand then treat as no program.
    if (!info.exists() || !info.isFile() || !info.isExecutable())
        return QString();
    return item.path();
}

bool PNGVollard::IsAvailable() const
{
    const QFileInfo info(PNGPath);
    // Checked again on each call because the file may have gone or lost its execute bit since the
    // path was found.
    return !PNGPath.isEmpty() && info.isFile() && info.isExecutable();
}

QString PNGVollard::DoCommand(const QStringList &arguments) const
{
    // An empty answer means no program, a failed run or a run that printed nothing; callers cannot
    // tell these apart.
    if (PNGPath.isEmpty())
        return QString();
    platform::ProcessOptions options;
    options.timeoutMs = kOptimizerTimeoutMs;
    const platform::ProcessResult result = platform::runProcess(PNGPath, arguments, options);
    if (!result.succeeded())
        return QString();
    return QString::fromLocal8Bit(result.standardOutput);
}

QString PNGVollard::Manual() const
{
    return DoCommand({QStringLiteral("-h")});
}

bool PNGVollard::Optimize(const FolderItem &source, const FolderItem &destination, QString *error) const
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!IsAvailable())
        return fail(QStringLiteral("The PNG optimiser optipng could not be found."));

    const QString scratch = scratchPathBeside(destination);
    // A scratch file left by an earlier run is removed first, so its bytes cannot be read back as
    // this run's result.
    QFile::remove(scratch);
    platform::ProcessOptions options;
    options.timeoutMs = kOptimizerTimeoutMs;
    const platform::ProcessResult result = platform::runProcess(
        PNGPath,
        {QStringLiteral("-o2"), QStringLiteral("-out"), scratch, QStringLiteral("--"), source.path()},
        options);

    // Stays empty when the run failed or the scratch file could not be read, and is then passed to
    // the completeness check as is.
    QByteArray produced;
    if (result.succeeded()) {
        QFile out(scratch);
        if (out.open(QIODevice::ReadOnly))
            produced = out.readAll();
    }
    if (!result.succeeded() || !ImageOptimizers::LooksCompletePNG(produced)) {
        QFile::remove(scratch);
        // The reasons are tried from first to last: the program never started, then it ended
        // badly, then it ended well but left no complete PNG.
        if (!result.started)
            return fail(QStringLiteral("optipng could not be started: %1").arg(result.errorText));
        if (!result.succeeded())
            return fail(QStringLiteral("optipng failed: %1").arg(result.errorText));
        return fail(QStringLiteral("optipng left no complete PNG file."));
    }

    OutputFile::RemoveLinkAt(destination.path());
    std::error_code ec;
    // The rename replaces the destination only at the end, so a failure up to here leaves the old
    // destination as it was.
    std::filesystem::rename(QFile::encodeName(scratch).toStdString(),
                            QFile::encodeName(destination.path()).toStdString(), ec);
    if (ec) {
        QFile::remove(scratch);
        return fail(QStringLiteral("Could not write %1: %2")
                        .arg(destination.path(), QString::fromStdString(ec.message())));
    }
    // Gives the new file the source's date and permission bits and its size record, which the next
    // run's IsUpToDate test reads.
    OutputFile::FinishOutput(source.path(), destination.path());
    return true;
}
