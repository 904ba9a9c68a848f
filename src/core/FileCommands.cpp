#include "core/FileCommands.h"

#include "core/App.h"
#include "core/RuntimeExceptionPlus.h"
#include "core/mLocalization.h"
#include "platform/FileSystemErrors.h"
#include "platform/MessagePrompt.h"

#include <QDateTime>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileCommands {

namespace {

bool isSomething(const std::optional<FolderItem> &item)
{
    return item.has_value() && !item->isNull();
}

const FolderItem &required(const FolderItem &item)
{
    if (item.isNull())
        throw NilObjectException(QStringLiteral("No file or folder was given."));
    return item;
}

QString pathText(const FolderItem &item)
{
    const QString &path = required(item).path();
    if (path != QLatin1String("/") && item.isDirectory())
        return path + QLatin1Char('/');
    return path;
}

// The plain text of a number: whole values without a point, others with "."
// and their decimals, no group separators.
QString numberText(double value)
{
    return QString::number(value, 'g', 15);
}

}  // namespace

bool FileIsOK(const std::optional<FolderItem> &item)
{
    return isSomething(item) && item->exists();
}

// This system's paths use "/" and allow ":" in names, so the colon form of the
// older system would be ambiguous: all three forms are the absolute path.
QString GetLongAbsolutePath(const FolderItem &item)
{
    return pathText(item);
}

QString GetDisplayPath(const FolderItem &item)
{
    return pathText(item);
}

QString GetLongAbsolutePathWithSlash(const FolderItem &item)
{
    return pathText(item);
}

QString ExtractExtension(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return name.mid(dot + 1);
}

QString ExtractExtension(const std::optional<FolderItem> &item)
{
    if (!FileIsOK(item))
        return QString();
    QString ext = ExtractExtension(item->name());
    if (ext.size() >= 10)
        return QString();
    return ext;
}

QString Extension(const std::optional<FolderItem> &item)
{
    return ExtractExtension(item);
}

QString Trunc(double number, int decimals)
{
    const QString text = numberText(number);
    const int point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return text;
    if (decimals <= 0)
        return text.left(point);
    return text.left(point + 1 + decimals);
}

QString FormatFileSize(double bytes)
{
    if (bytes < 1024.0)
        return numberText(bytes) + QStringLiteral(" b");
    if (bytes < 1048576.0)
        return Trunc(bytes / 1024.0, 0) + QStringLiteral(" K");
    if (bytes < 1073741824.0)
        return Trunc(bytes / 1048576.0, 2) + QStringLiteral(" MB");
    return Trunc(bytes / 1073741824.0, 2) + QStringLiteral(" GB");
}

QString GetFileSystemError(int code)
{
    switch (code) {
    case platform::kFileDestDoesNotExist:
        return kFileError_DestDoesNotExist();
    case platform::kFileNotFound:
    case platform::kFileVolumeNotFound:
        return kFileError_FileNotFound();
    case platform::kFileAccessDenied:
        return kFileError_AccessDenied();
    case platform::kFileNotEnoughMemory:
    case platform::kFileMemoryFull:
        return kFileError_NotEnoughMemory();
    case platform::kFileInUse:
        return kFileError_FileInUse();
    case platform::kFileInvalidName:
    case platform::kFileBadName:
        return kFileError_InvalidName();
    default:
        return platform::fileSystemErrorText(code);
    }
}

void DisplayError(int code, const QString &context)
{
    const QString text = GetFileSystemError(code);
    if (text.isEmpty())
        return;
    if (context.isEmpty())
        platform::showMessage(text);
    else
        platform::showMessage(context, text);
}

QString GetInvisibleFileNames(const FolderItem &folder)
{
    const FolderItem hidden = required(folder).child(QStringLiteral(".hidden"));
    if (!hidden.exists())
        return QStringLiteral(" ");
    QFile file(hidden.path());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(9999));
}

bool IsInvisibleFile(const std::optional<FolderItem> &item, const QString &hiddenNames)
{
    if (!isSomething(item))
        return false;
    const QString name = item->name();
    if (name.startsWith(QLatin1Char('.')))
        return true;
    if (hiddenNames.isEmpty())
        return false;
    // The hidden-names file lists one name per line; only a whole line names
    // an item (a name that is merely part of a listed one stays visible).
    for (QStringView line : QStringView(hiddenNames).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line == name)
            return true;
    }
    return false;
}

bool hasBundleExtensions(const std::optional<FolderItem> &item)
{
    static const QStringList kPackageExtensions = {
        QStringLiteral("app"),  QStringLiteral("bundle"), QStringLiteral("framework"), QStringLiteral("rtfd"),
        QStringLiteral("help"), QStringLiteral("pkg"),    QStringLiteral("mpkg"),      QStringLiteral("component")};
    const QString ext = ExtractExtension(item);
    return !ext.isEmpty() && kPackageExtensions.contains(ext, Qt::CaseInsensitive);
}

bool HasBundleBitSet(const std::optional<FolderItem> &)
{
    return false;
}

bool IsPackage(const std::optional<FolderItem> &item)
{
    return hasBundleExtensions(item) || HasBundleBitSet(item);
}

bool IsRealDirectory(const std::optional<FolderItem> &item)
{
    if (!isSomething(item))
        return false;
    if (item->path() == QLatin1String("/"))
        return true;
    return item->isDirectory() && !IsPackage(item);
}

bool Equal(const std::optional<FolderItem> &item, const std::optional<FolderItem> &other)
{
    if (!FileIsOK(item) || !FileIsOK(other))
        return false;
    return QFileInfo(item->path()).canonicalFilePath() == QFileInfo(other->path()).canonicalFilePath();
}

bool MoveToTrash(const std::optional<FolderItem> &item, QString *inTrash, QString *error)
{
    if (inTrash)
        inTrash->clear();
    const auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!FileIsOK(item))
        return failed(QStringLiteral("The item could not be found."));
    QFile moved(item->path());
    if (!moved.moveToTrash())
        return failed(moved.errorString().isEmpty() ? QStringLiteral("Unknown error.") : moved.errorString());
    const QFileInfo where(moved.fileName());
    if (where.isRelative()) {
        // When no Trash folder can be made, the toolkit reports success after
        // moving the item into "files" below the working folder: take it back.
        const QString stray = where.absoluteFilePath();
        const bool back = TakeBackFromTrash(stray, *item);
        QDir strayTrash(QDir::cleanPath(where.absolutePath() + QStringLiteral("/..")));
        strayTrash.rmdir(QStringLiteral("files"));
        strayTrash.rmdir(QStringLiteral("info"));
        return failed(back ? QStringLiteral("There is no Trash folder that can be used.")
                           : QStringLiteral("It has been moved to %1.").arg(stray));
    }
    if (inTrash)
        *inTrash = where.absoluteFilePath();
    return true;
}

bool TakeBackFromTrash(const QString &inTrash, const FolderItem &place)
{
    // A file may also be copied back from another disk; a folder only renamed.
    const bool back = QFileInfo(inTrash).isDir() ? QDir().rename(inTrash, place.path())
                                                 : QFile::rename(inTrash, place.path());
    if (!back)
        return false;
    // <trash>/files/<name> is described by <trash>/info/<name>.trashinfo.
    const QFileInfo trashed(inTrash);
    QFile::remove(QDir::cleanPath(trashed.absolutePath() + QStringLiteral("/../info/") + trashed.fileName()
                                  + QStringLiteral(".trashinfo")));
    return true;
}

bool CreateDirectoryStructure(const std::optional<FolderItem> &root, const QString &relativePath)
{
    if (!isSomething(root))
        return false;
    if (relativePath.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;

    FolderItem current = *root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty())
            continue;
        const FolderItem child = current.child(part);
        if (child.exists() && !child.isDirectory()) {
            // Something that is not a folder stands where the folder must go:
            // keep it under another name.
            const QString aside = part.left(230) + QStringLiteral("_temp_")
                                  + QString::number(QDateTime::currentSecsSinceEpoch());
            if (!QFile::rename(child.path(), current.child(aside).path()))
                return false;
        }
        if (!child.exists() && !QDir().mkdir(child.path()))
            return false;
        current = child;
    }
    return true;
}

std::optional<FolderItem> GetApplicationTemporaryFolder(const QString &folderName)
{
    const QString systemTemp = QDir::tempPath();
    if (!QFileInfo(systemTemp).isDir())
        return std::nullopt;
    const FolderItem folder(systemTemp + QLatin1Char('/') + folderName + QLatin1Char('-')
                            + QString::number(::geteuid()));
    const QByteArray path = QFile::encodeName(folder.path());

    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        platform::showMessage(QStringLiteral("Could not create Temporary folder."),
                              QStringLiteral("The system reported an error: ")
                                  + GetFileSystemError(platform::fileErrorCodeFromErrno(errno)));
        return std::nullopt;
    }
    // Whatever already stands there is used only when it is this user's own
    // folder and closed to everybody else: the system's temporary folder is
    // shared, and anyone may have made that name first.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 077) != 0) {
        platform::showMessage(QStringLiteral("Could not create Temporary folder."),
                              QStringLiteral("The folder \"") + folder.path()
                                  + QStringLiteral("\" is not a private folder of this user, so it is not used."));
        return std::nullopt;
    }
    return folder;
}

FolderItem getAppFile()
{
    return App::instance().ExecutableFolder();
}

bool MoveObject(const FolderItem &item, const FolderItem &folder, const QString &newName,
                std::optional<FolderItem> &result, int)
{
    result.reset();
    const QByteArray from = QFile::encodeName(required(item).path());
    const FolderItem target = required(folder).child(newName);
    const QByteArray to = QFile::encodeName(target.path());
    // Never replaces what already has the new name.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without the no-replace form.
        if (QFileInfo::exists(target.path()) || QFileInfo(target.path()).isSymLink()
            || ::rename(from.constData(), to.constData()) != 0)
            return false;
    }
    result = target;
    return true;
}

void RevealInFinder(const std::optional<FolderItem> &item)
{
    if (!FileCommands::FileIsOK(item))
        return;
    const QUrl folder = QUrl::fromLocalFile(item->parent().path());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    // The file manager selects the item; without one on the bus the folder is
    // opened instead. Asked without waiting, so a slow start of the file
    // manager never holds up the caller.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(item->path()).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher *w) {
        if (w->isError())
            QDesktopServices::openUrl(folder);
        w->deleteLater();
    });
}

}  // namespace FileCommands
