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
#include <QStandardPaths>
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

namespace {

// The Trash is written here rather than through the toolkit's move, which
// can loop for ever when it cannot write the index entry (a name of more than
// 245 bytes, an index folder that cannot be written) and may move the item
// below the working folder when no Trash folder can be made. Every step below
// ends, and an item is only moved once its index entry is written.

constexpr int kNameMax = 255;
const QByteArray kInfoSuffix = QByteArrayLiteral(".trashinfo");

// A folder of the Trash, made (closed to others) when missing. Only a folder
// of this user counts, never a file standing in the way, and a link only
// where followLink is set: the user's own Trash may be kept elsewhere through
// a link the user made, while a link at the top of a shared file system may
// be anyone's.
bool trashFolder(const QByteArray &path, QString *why, bool followLink = false)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("The Trash folder %1 could not be made: %2")
                   .arg(QFile::decodeName(path), platform::systemErrorText(errno));
        return false;
    }
    struct stat st {};
    const int found = followLink ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    if (found != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        *why = QStringLiteral("%1 is not a Trash folder that can be used.").arg(QFile::decodeName(path));
        return false;
    }
    return true;
}

// The Trash for an item on the device dev: the user's own Trash when it lies
// on that device, otherwise the Trash at the top of the item's file system
// (".Trash/<uid>" where the administrator made ".Trash", else ".Trash-<uid>").
// An item is only ever renamed into a Trash, so it must be on the same device.
struct Trash
{
    QByteArray path;
    // The user's own Trash, rather than one at the top of a file system.
    bool users = false;
    // The top of the item's file system, which the index entry names the
    // item's place from (with no final "/", so "" for the root).
    QByteArray top;
};

std::optional<Trash> trashFor(const QByteArray &itemPath, dev_t dev, QString *why)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        *why = QStringLiteral("There is no Trash folder that can be used.");
        return std::nullopt;
    }
    const QByteArray homeTrash = QFile::encodeName(QDir::cleanPath(home + QStringLiteral("/Trash")));
    QDir().mkpath(home);
    struct stat st {};
    QString homeWhy;
    if (trashFolder(homeTrash, &homeWhy, true)) {
        if (::stat(homeTrash.constData(), &st) == 0 && st.st_dev == dev)
            return Trash{homeTrash, true, {}};
    } else if (::stat(QFile::encodeName(home).constData(), &st) == 0 && st.st_dev == dev) {
        *why = homeWhy;
        return std::nullopt;
    }
    // The top of the item's file system: the last folder up on the same device.
    QByteArray top = itemPath;
    for (;;) {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray up = slash <= 0 ? QByteArray("/") : top.left(slash);
        if (up == top || ::stat(up.constData(), &st) != 0 || st.st_dev != dev)
            break;
        top = up;
    }
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(qulonglong(::geteuid()));
    const QByteArray shared = base + "/.Trash";
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        QString ignored;
        if (trashFolder(shared + '/' + uid, &ignored))
            return Trash{shared + '/' + uid, false, base};
    }
    if (!trashFolder(base + "/.Trash-" + uid, why))
        return std::nullopt;
    return Trash{base + "/.Trash-" + uid, false, base};
}

// The n-th name tried for an item in the Trash: its own name, then numbered
// ones ("page.2.html"), each short enough for its index entry's name
// (name + ".trashinfo") to be a legal name; a long name is shortened, its
// extension kept, never cutting a character in two.
QByteArray trashName(const QByteArray &name, int n)
{
    const QByteArray number = n > 1 ? '.' + QByteArray::number(n) : QByteArray();
    const qsizetype dot = name.lastIndexOf('.');
    const bool hasExtension = dot > 0 && name.size() - dot <= 16;
    QByteArray stem = hasExtension ? name.left(dot) : name;
    const QByteArray extension = hasExtension ? name.mid(dot) : QByteArray();
    const qsizetype room = kNameMax - kInfoSuffix.size() - number.size() - extension.size();
    if (stem.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (uchar(stem.at(cut)) & 0xC0) == 0x80)
            --cut;
        stem.truncate(cut);
    }
    return stem + number + extension;
}

// Renames from to to unless something has that name; 0 or the error code.
int moveWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace form.
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

}  // namespace

bool MoveToTrash(const std::optional<FolderItem> &item, QString *inTrash, QString *error)
{
    if (inTrash)
        inTrash->clear();
    const auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!FileCommands::FileIsOK(item))
        return failed(QStringLiteral("The item could not be found."));
    const QString absolute = QDir::cleanPath(QFileInfo(item->path()).absoluteFilePath());
    const QByteArray from = QFile::encodeName(absolute);
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return failed(platform::systemErrorText(errno));
    QString why;
    const std::optional<Trash> trash = trashFor(from, st.st_dev, &why);
    if (!trash)
        return failed(why);
    const QByteArray files = trash->path + "/files";
    const QByteArray info = trash->path + "/info";
    if (!trashFolder(files, &why) || !trashFolder(info, &why))
        return failed(why);

    // The index entry: where the item was, and when it was trashed. A Trash at
    // the top of a file system names the place relative to that top.
    const QByteArray place = trash->users ? from : from.mid(trash->top.size() + 1);
    const QByteArray entry = "[Trash Info]\nPath=" + place.toPercentEncoding("/")
                             + "\nDeletionDate="
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
                             + '\n';

    const QByteArray name = from.mid(from.lastIndexOf('/') + 1);
    constexpr int kTries = 10000;
    for (int n = 1; n <= kTries; ++n) {
        const QByteArray trashed = trashName(name, n);
        const QByteArray infoPath = info + '/' + trashed + kInfoSuffix;
        // Made exclusively: an entry is ours alone.
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failed(QStringLiteral("The Trash's index could not be written: %1")
                              .arg(platform::systemErrorText(errno)));
        }
        // On the disk before the item is moved: a crash in between must not
        // leave an item in the Trash with an empty entry.
        const bool written = ::write(fd, entry.constData(), size_t(entry.size())) == ssize_t(entry.size())
                             && ::fsync(fd) == 0;
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(infoPath.constData());
            return failed(QStringLiteral("The Trash's index could not be written: %1")
                              .arg(platform::systemErrorText(written ? errno : writeError)));
        }
        const QByteArray to = files + '/' + trashed;
        const int moveError = moveWithoutReplacing(from, to);
        if (moveError == 0) {
            if (inTrash)
                *inTrash = QFile::decodeName(to);
            return true;
        }
        ::unlink(infoPath.constData());
        if (moveError == EEXIST)
            continue;  // an item without an index entry holds that name
        return failed(platform::systemErrorText(moveError));
    }
    return failed(QStringLiteral("The Trash holds too many items of that name."));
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
    if (moveWithoutReplacing(from, to) != 0)
        return false;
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
