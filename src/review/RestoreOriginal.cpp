#include "review/RestoreOriginal.h"

#include "core/FileCommands.h"
#include "platform/FileSystemErrors.h"
#include "run/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>

#include <sys/stat.h>

namespace RestoreOriginal {

namespace {

bool failing(Step step)
{
    return FailStep && FailStep(step);
}

Outcome failure(const QString &headline, const QString &explanation)
{
    return Outcome{false, headline, explanation};
}

QString reasonOf(const QFileDevice &file)
{
    return file.errorString().isEmpty() ? QStringLiteral("Unknown error.") : file.errorString();
}

}  // namespace

Outcome Run(const QString &source, const QString &target)
{
    const QFileInfo targetInfo(target);
    const QString name = targetInfo.fileName();

    // 1. The copy, under a hidden temporary name in the target's folder.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("The original file could not be read."), reasonOf(in));
    // The date of what is read, taken before reading it: the copy is stamped
    // as the run stamps its outputs, so the next run takes it as up to date
    // until the source changes (a change made while it is copied included).
    struct stat sourceStat {};
    if (::fstat(in.handle(), &sourceStat) != 0)
        return failure(QStringLiteral("The original file could not be read."), platform::systemErrorText(errno));
    // (A name too long to take the dot and the suffix as well gives a plain one.)
    const QString hidden = QFile::encodeName(name).size() <= 240 ? name : QStringLiteral("restored");
    QTemporaryFile temp(targetInfo.dir().filePath(QLatin1Char('.') + hidden + QStringLiteral(".XXXXXX")));
    if (!temp.open())
        return failure(QStringLiteral("The original file could not be copied to the optimized folder."),
                       reasonOf(temp));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool copied = true;
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return failure(QStringLiteral("The original file could not be read."), reasonOf(in));
        if (n == 0)
            break;
        if (temp.write(buffer.constData(), n) != n) {
            copied = false;
            break;
        }
    }
    copied = copied && temp.flush() && OutputFile::StampOutput(temp.fileName(), sourceStat.st_mtim)
             && temp.setPermissions(QFileInfo(source).permissions());
    if (!copied || failing(Step::Copy))
        return failure(QStringLiteral("The original file could not be copied to the optimized folder."),
                       reasonOf(temp));
    temp.close();

    // 2. The optimised copy to the Trash (the temporary file goes with temp).
    const auto notTrashed = [&name](const QString &reason) {
        return failure(QStringLiteral("Unable to rename file and move to trash"),
                       QStringLiteral("The optimized file \"%1\" could not be moved to the Trash: %2").arg(name, reason));
    };
    if (failing(Step::Trash))
        return notTrashed(QStringLiteral("Unknown error."));
    QString inTrash;
    QString whyNot;
    if (!FileCommands::MoveToTrash(FolderItem(target), &inTrash, &whyNot))
        return notTrashed(whyNot);

    // 3. The copy takes the optimised copy's name.
    const QString tempPath = temp.fileName();
    temp.setAutoRemove(false);
    if (failing(Step::Rename) || !QFile::rename(tempPath, target)) {
        QFile::remove(tempPath);
        if (!FileCommands::TakeBackFromTrash(inTrash, FolderItem(target)))
            return failure(QStringLiteral("The original file could not be put in place."),
                           QStringLiteral("The optimized file \"%1\" is in the Trash, where you can restore it.")
                               .arg(name));
        return failure(QStringLiteral("The original file could not be put in place."),
                       QStringLiteral("The optimized file \"%1\" has been left as it was.").arg(name));
    }
    return Outcome{true, {}, {}};
}

}  // namespace RestoreOriginal
