/*
 * Carries an update from a private download folder, through a staging folder beside the
 * installation, to a swap at quit. DownloadFolder and NewStagingFolder supply those places.
 * Prepare checks the unpacked copy and records it in the one Pending slot. FinishAtQuit takes that
 * slot once: it swaps the folders with SwapFolders, moves the old copy to the Trash and starts the
 * new program. The checks use lstat, so a symbolic link is judged as a link and not as its target;
 * test hooks can replace the program name and key, and inject an errno at any swap step through
 * runStep.
 */
#include "update/UpdateInstaller.h"

#include "update/UpdateSignature.h"

#include "core/FileCommands.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateInstaller {

namespace {

// The update waiting for quit; Prepare sets all four items together and FinishAtQuit reads them.
struct Pending
{
    FolderItem unpacked;    // the new copy, inside its staging folder
    FolderItem staging;
    FolderItem installed;   // the folder it replaces
    FolderItem program;     // the program in the installed folder
};

std::optional<Pending> &pending()
{
    // Empty means no update is pending; each Prepare that succeeds overwrites the one before.
    static std::optional<Pending> p;
    return p;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool lstatPath(const QString &path, struct stat &st)
{
    // lstat, not stat: a symbolic link is reported as itself, so the checks below never follow one
    // to a folder or file elsewhere.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRealFolder(const QString &path)
{
    struct stat st;
    return lstatPath(path, st) && S_ISDIR(st.st_mode);
}

bool isProgramFile(const QString &path)
{
    struct stat st;
    // Only a regular file that its owner may execute passes; a link to a program fails.
    return lstatPath(path, st) && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

bool writable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The start of a staging folder's name, beside the installation.
QString stagingPrefix(const FolderItem &installed)
{
    // For an installation folder named "App" this gives ".App-update-", a hidden name in the same
    // parent folder.
    return u'.' + installed.name() + QStringLiteral("-update-");
}

bool isStagingFolder(const FolderItem &folder)
{
    const FolderItem installed = InstallationFolder();
    // Matches only a folder that NewStagingFolder could have made: beside the installation, named
    // with its prefix, and a real folder rather than a link. A null folder or an unknown
    // installation never matches.
    return !folder.isNull() && !installed.isNull() && folder.parent() == installed.parent()
           && folder.name().startsWith(stagingPrefix(installed)) && isRealFolder(folder.path());
}

// Runs one step of a swap unless a test fails it; answers 0 or the errno.
int runStep(SwapStep step, const std::function<int()> &operation)
{
    // A hook that answers nonzero stands in for the errno of a failed call, and the operation then
    // never runs.
    if (Hooks().failStep)
        if (const int injected = Hooks().failStep(step))
            return injected;
    // errno is read right after the failing call, before anything else can change it.
    return operation() == 0 ? 0 : errno;
}

}  // namespace

TestHooks &Hooks()
{
    static TestHooks hooks;
    return hooks;
}

FolderItem InstallationFolder()
{
    return FileCommands::getAppFile();
}

QString ProgramName()
{
    if (!Hooks().programName.isEmpty())
        return Hooks().programName;
    // Without a hook, the running executable's own file name is used.
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QByteArray TrustedKey()
{
    return Hooks().publicKey.isEmpty() ? UpdateSignature::BuiltInPublicKey() : Hooks().publicKey;
}

bool IsSystemManaged(const QString &path)
{
    // Appending '/' lets "/usr" itself match "/usr/" and keeps "/usrx" from matching. /usr/local
    // is tested first because it lies under /usr/ but is not the package manager's:
    // "/usr/local/app" gives false, "/usr/bin" gives true.
    const QString clean = QDir::cleanPath(path) + u'/';
    if (clean.startsWith(QLatin1String("/usr/local/")))
        return false;
    static const char *const kSystemRoots[] = {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/",
                                               "/snap/", "/var/lib/flatpak/", "/nix/store/"};
    for (const char *root : kSystemRoots)
        if (clean.startsWith(QLatin1String(root)))
            return true;
    return false;
}

QString WhyNotReplaceable()
{
    const FolderItem folder = InstallationFolder();
    // A folder that is its own parent is the root, which has no place beside it for a staging
    // folder.
    if (folder.isNull() || !isRealFolder(folder.path()) || folder.parent() == folder)
        return QStringLiteral("The program's folder could not be found.");
    const QString real = QFileInfo(folder.path()).canonicalFilePath();
    // Both the path as given and its canonical form are tested, so a link from elsewhere into a
    // system root is caught.
    if (IsSystemManaged(folder.path()) || IsSystemManaged(real))
        return QStringLiteral("The program was installed by the system's package manager; it is updated there.");
    if (!isProgramFile(folder.child(ProgramName()).path()))
        return QStringLiteral("The program's folder does not hold the program.");
    // The parent must be writable too, because the staging folder is made there and the swap
    // renames entries within it.
    if (!writable(folder.path()) || !writable(folder.parent().path()))
        return QStringLiteral("The program's folder cannot be changed by this user.");
    return QString();
}

std::optional<FolderItem> DownloadFolder(QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<FolderItem> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return refuse(QStringLiteral("The cache folder cannot be made."));
    const QString path = cache + QStringLiteral("/Updates");
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is tolerated here; the lstat checks below decide whether the existing entry can be
    // used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QStringLiteral("The download folder cannot be made: %1").arg(systemError(errno)));
    // Only this user's own folder is used, and nobody else may look in.
    struct stat st;
    // An entry named Updates that is a link, a file, or a folder owned by another user is refused.
    if (!lstatPath(path, st) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return refuse(QStringLiteral("\"%1\" is not a private folder of this user, so it is not used.").arg(path));
    // A folder of this user that is open to its group or to others is narrowed to 0700 rather than
    // refused.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return refuse(QStringLiteral("The download folder cannot be closed to other users: %1").arg(systemError(errno)));
    return FolderItem(path);
}

bool TrashUsable()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return false;
    const QString trash = data + QStringLiteral("/Trash");
    // Both subfolders of the Trash under the user's data folder are made when missing, and both
    // must be writable.
    return QDir().mkpath(trash + QStringLiteral("/files")) && QDir().mkpath(trash + QStringLiteral("/info"))
           && writable(trash + QStringLiteral("/files")) && writable(trash + QStringLiteral("/info"));
}

std::optional<FolderItem> NewStagingFolder(QString *why)
{
    const FolderItem installed = InstallationFolder();
    QByteArray pattern = QFile::encodeName(installed.parent().child(stagingPrefix(installed)).path()
                                           + QStringLiteral("XXXXXX"));
    // mkdtemp replaces the trailing six X's in place and creates the folder with mode 0700, so
    // pattern then holds the new path. A null installation gives ENOENT without calling it.
    const int error = installed.isNull() ? ENOENT : (::mkdtemp(pattern.data()) ? 0 : errno);
    if (error != 0) {
        if (why)
            *why = QStringLiteral("No folder for the new copy can be made beside the program: %1").arg(systemError(error));
        return std::nullopt;
    }
    return FolderItem(QFile::decodeName(pattern));
}

void DiscardStagingFolder(const FolderItem &folder)
{
    // Only a folder of ours is emptied; a link in it is removed, never followed.
    if (isStagingFolder(folder))
        QDir(folder.path()).removeRecursively();
}

std::optional<FolderItem> Prepare(const FolderItem &unpacked, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<FolderItem> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // The unpacked copy must sit directly inside a staging folder, so its parent is that folder.
    const FolderItem staging = unpacked.parent();
    if (unpacked.isNull() || !isStagingFolder(staging) || !isRealFolder(unpacked.path()))
        return refuse(QStringLiteral("The unpacked update is not where it was unpacked to."));
    if (!isProgramFile(unpacked.child(ProgramName()).path()))
        return refuse(QStringLiteral("The update does not hold the program \"%1\".").arg(ProgramName()));
    const QString reason = WhyNotReplaceable();
    if (!reason.isEmpty())
        return refuse(reason);
    const FolderItem installed = InstallationFolder();
    struct stat a, b;
    // Equal st_dev values keep the later exchange or renames within one file system, where rename
    // can work.
    if (!lstatPath(staging.path(), a) || !lstatPath(installed.path(), b) || a.st_dev != b.st_dev)
        return refuse(QStringLiteral("The new copy does not lie on the program's disk."));

    // Replaces any earlier pending update; Ready hears of it before the program is returned.
    pending() = Pending{unpacked, staging, installed, installed.child(ProgramName())};
    if (Ready())
        Ready()(pending()->program);
    return pending()->program;
}

bool HasPendingUpdate()
{
    return pending().has_value();
}

std::function<void(const FolderItem &)> &Ready()
{
    static std::function<void(const FolderItem &)> ready;
    return ready;
}

std::optional<QString> SwapFolders(const QString &staged, const QString &installed, QString *error)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(installed);
    const auto failed = [error](const QString &reason) -> std::optional<QString> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const int exchange = runStep(SwapStep::Exchange, [&] {
        // RENAME_EXCHANGE swaps both names in one step; on success the old copy sits at the staged
        // path.
        return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
    });
    if (exchange == 0)
        return staged;
    // EINVAL or ENOSYS mean the exchange is not supported here; any other error returns with
    // nothing moved.
    if (exchange != EINVAL && exchange != ENOSYS)
        return failed(QStringLiteral("The folders could not be swapped: %1").arg(systemError(exchange)));

    // A file system without the exchange: two renames, with a way back.
    const QString aside = QFileInfo(staged).path() + QStringLiteral("/previous-copy");
    const QByteArray asideNative = QFile::encodeName(aside);
    // exists() is false for a dangling link, so isSymLink is tested as well; nothing already at
    // that name is replaced.
    if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
        return failed(QStringLiteral("\"%1\" is in the way.").arg(aside));
    if (const int e = runStep(SwapStep::MoveAside, [&] { return ::rename(to.constData(), asideNative.constData()); }))
        return failed(QStringLiteral("The installed copy could not be moved aside: %1").arg(systemError(e)));
    // When moving the new copy in fails, the installed copy is moved back. Only when that too
    // fails does it stay aside, and the message says where.
    if (const int e = runStep(SwapStep::MoveIn, [&] { return ::rename(from.constData(), to.constData()); })) {
        if (const int back = runStep(SwapStep::MoveBack,
                                     [&] { return ::rename(asideNative.constData(), to.constData()); }))
            return failed(QStringLiteral("The new copy could not be moved in (%1), and the installed copy could not be "
                                         "moved back (%2); it is at \"%3\".")
                              .arg(systemError(e), systemError(back), aside));
        return failed(QStringLiteral("The new copy could not be moved in: %1").arg(systemError(e)));
    }
    // The old copy is now aside, inside the staging folder.
    return aside;
}

bool FinishAtQuit(const FolderItem &program)
{
    // Only the program that Prepare answered starts the swap.
    if (!pending() || pending()->program != program)
        return false;
    const Pending p = *pending();
    // The slot is cleared before the swap, so a second call does nothing whatever the outcome.
    pending().reset();

    QString error;
    const std::optional<QString> old = SwapFolders(p.unpacked.path(), p.installed.path(), &error);
    if (!old) {
        qWarning("The update was not installed: %s", qPrintable(error));
        DiscardStagingFolder(p.staging);
        return false;
    }
    // After either kind of swap the old copy lies inside the staging folder. The staging folder is
    // removed only once that copy has gone to the Trash; otherwise it stays, holding the old copy.
    if (FileCommands::MoveToTrash(FolderItem(*old), nullptr, &error))
        DiscardStagingFolder(p.staging);
    else
        qWarning("The previous copy could not be moved to the Trash (%s); it stays at \"%s\".", qPrintable(error),
                 qPrintable(*old));

    // Only the installed program is started, and only a real executable file.
    if (!isProgramFile(p.program.path()))
        return false;
    // Starts the new program detached, with no arguments and the installation folder as its
    // working directory.
    return QProcess::startDetached(p.program.path(), {}, p.installed.path());
}

}  // namespace UpdateInstaller
