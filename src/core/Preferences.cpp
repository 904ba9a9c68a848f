/*
 * Keeps the settings in one process-wide store: a shared dictionary behind a read-write lock, read
 * from and written to an XML file under a separate mutex. The typed getters answer the caller's
 * default when a key is absent or holds another type, and the setters make the dictionary on first
 * use. Load decodes the whole file before it replaces what is in memory. An unreadable file is
 * renamed aside, or, if that fails, remembered so that Save never overwrites it. Save writes
 * through QSaveFile with owner-only permissions. The path is an override if set, else a file
 * directly in the config folder, else one in a "Trevalon" subfolder.
 */
#include "core/Preferences.h"

#include "core/App.h"
#include "core/RuntimeExceptionPlus.h"
#include "core/TransportManager.h"
#include "core/TransportableValues.h"
#include "platform/MessagePrompt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWriteLocker>

#include <filesystem>

namespace Preferences {

namespace {

// The one instance lives in store(); each function here reaches it through that.
struct Store
{
    // Guards dict: readers on any thread, writers on the main thread.
    QReadWriteLock lock;
    std::shared_ptr<TransportableDictionary> dict;  // nothing until first use

    // Serialises Load and Save and guards the fields below.
    QMutex fileMutex;
    // Set by failLoad, failSave and the protected-path refusal; cleared at the start of every Load
    // and Save, so LastError reports only the latest one.
    QString lastError;
    // A settings file that could not be read and could not be moved aside
    // either: it is never overwritten in this session.
    QString protectedPath;

    // A mutex apart from fileMutex, because GetPreferencesFile takes it while Load or Save already
    // hold fileMutex, and QMutex is not recursive.
    QMutex overrideMutex;
    QString overridePath;  // guarded by overrideMutex
};

Store &store()
{
    // A function-local static, built on the first call; C++ makes that first construction
    // thread-safe.
    static Store s;
    return s;
}

const QString kReadErrorHeadline = QStringLiteral("Error: Could not read preferences file.");
const QString kSaveErrorHeadline = QStringLiteral("Error: Could not save preferences file.");

// T is the Transportable class and code its type tag; an entry whose tag differs (an Integer
// stored under a key read as a String) answers the default, not a conversion.
template <typename T, typename V>
V typedValue(const QString &key, const V &defaultValue, int code)
{
    Store &s = store();
    QReadLocker lock(&s.lock);
    if (!s.dict) {
        // Released first because TestSetup takes the write lock, and a QReadWriteLock read lock
        // cannot be raised to a write lock by the same thread.
        lock.unlock();
        TestSetup();  // the first access of any kind makes the empty map
        return defaultValue;
    }
    const auto entry = s.dict->Value(key);
    if (!entry || entry->Type() != code)
        return defaultValue;
    // The cast stands only because Type() was just checked against code.
    return static_cast<const T &>(*entry).Value;
}

void put(const QString &key, std::shared_ptr<TransportableItem> item)
{
    Store &s = store();
    QWriteLocker lock(&s.lock);
    if (!s.dict)
        s.dict = std::make_shared<TransportableDictionary>();
    s.dict->SetValue(key, std::move(item));
}

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Moves an unreadable settings file aside under a new name beside it, so
// that the next save cannot overwrite it. Returns the new path, or empty.
QString keepAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    // isSymLink is checked too because exists() follows a link, and a dangling link would count as
    // free.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    return QFile::rename(path, aside) ? aside : QString();
}

// Called with fileMutex held.
bool failLoad(Store &s, const QString &path, const QString &reason)
{
    s.lastError = reason;
    const QString aside = keepAside(path);
    QString explanation = reason + QStringLiteral("\n\n");
    if (!aside.isEmpty()) {
        explanation += QStringLiteral("The file was kept as \"%1\". Trevalon goes on with its default settings.")
                           .arg(QDir::toNativeSeparators(aside));
    } else {
        // saveFile compares its path with this one and refuses to write there for the rest of the
        // session.
        s.protectedPath = path;
        explanation += QStringLiteral("The file \"%1\" is left as it is and will not be overwritten. Trevalon goes "
                                      "on with its default settings, which will not be saved.")
                           .arg(QDir::toNativeSeparators(path));
    }
    platform::showMessage(kReadErrorHeadline, explanation);
    return false;
}

bool loadFile(Store &s)
{
    const QString path = GetPreferencesFile().path();
    const QFileInfo info(path);
    // A dangling symlink counts as present: it goes on to open, fails and is handled as unreadable
    // rather than silently replaced by the next save.
    if (!info.exists() && !info.isSymLink())
        return true;  // no settings yet: what is in memory stays

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failLoad(s, path, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll alone does not tell a short read from a whole one, so the device's error is checked.
    if (file.error() != QFileDevice::NoError)
        return failLoad(s, path, file.errorString());
    file.close();

    QString parseError;
    const platform::XmlNode document = platform::XmlNode::parse(bytes, &parseError);
    if (document.isNull())
        return failLoad(s, path, QStringLiteral("The settings file is not well-formed XML: %1").arg(parseError));

    std::shared_ptr<TransportableItem> decoded;
    try {
        decoded = TransportManager::DecodeTransportableItem(document);
    } catch (const RuntimeException &e) {
        return failLoad(s, path, e.Message());
    }
    // A well-formed file may decode to another kind of item; the cast then gives null and the load
    // fails.
    auto dict = std::dynamic_pointer_cast<TransportableDictionary>(decoded);
    if (!dict)
        return failLoad(s, path, QStringLiteral("The settings file does not hold a settings dictionary."));

    // The new dictionary is complete; only now does it replace the old one.
    QWriteLocker lock(&s.lock);
    s.dict = std::move(dict);
    return true;
}

bool failSave(Store &s, const QString &reason)
{
    s.lastError = reason;
    platform::showMessage(kSaveErrorHeadline, reason);
    return false;
}

bool saveFile(Store &s)
{
    // The text is made under the read lock only; the disk write below runs without it, so readers
    // on other threads are not held up by I/O.
    QByteArray text;
    {
        QReadLocker lock(&s.lock);
        if (!s.dict)
            return true;  // nothing to write
        try {
            text = TransportManager::SaveUtf8(*s.dict);
        } catch (const RuntimeException &e) {
            return failSave(s, e.Message());
        }
    }

    const QString path = GetPreferencesFile().path();
    if (!s.protectedPath.isEmpty() && path == s.protectedPath) {
        // The user was told at load time; the unread file stays untouched.
        s.lastError = QStringLiteral("The settings file \"%1\" could not be read and is not overwritten.")
                          .arg(QDir::toNativeSeparators(path));
        // No message here, unlike failSave: the user was told once, at load time.
        return false;
    }

    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failSave(s, QStringLiteral("\"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // Set before the first write, so the temporary file never holds settings with wider
    // permissions.
    file.setPermissions(ownerOnly);
    if (file.write(text) != text.size() || !file.commit())
        return failSave(s, QStringLiteral("\"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // The temporary file was made owner-only before the first byte went in;
    // make sure the committed file kept that.
    namespace fs = std::filesystem;
    std::error_code ec;
    // Masking with perms::all drops any bits outside the permission bits before comparing with
    // 0600; when the status cannot be read, the file is left as committed.
    const fs::perms mode = fs::status(path.toStdString(), ec).permissions() & fs::perms::all;
    if (!ec && mode != (fs::perms::owner_read | fs::perms::owner_write))
        QFile::setPermissions(path, ownerOnly);
    return true;
}

}  // namespace

// Double-checked: the read lock serves the common case, and the write lock checks again because
// another thread may have made the map in between.
void TestSetup()
{
    Store &s = store();
    {
        QReadLocker lock(&s.lock);
        if (s.dict)
            return;
    }
    QWriteLocker lock(&s.lock);
    if (!s.dict)
        s.dict = std::make_shared<TransportableDictionary>();
}

QString StringValue(const QString &key, const QString &defaultValue)
{
    return typedValue<TransportableString>(key, defaultValue, TransportableType::String);
}

void SetStringValue(const QString &key, const QString &value)
{
    put(key, std::make_shared<TransportableString>(value));
}

int IntegerValue(const QString &key, int defaultValue)
{
    return typedValue<TransportableInteger>(key, defaultValue, TransportableType::Integer);
}

void SetIntegerValue(const QString &key, int value)
{
    put(key, std::make_shared<TransportableInteger>(value));
}

double DoubleValue(const QString &key, double defaultValue)
{
    return typedValue<TransportableDouble>(key, defaultValue, TransportableType::Double);
}

void SetDoubleValue(const QString &key, double value)
{
    put(key, std::make_shared<TransportableDouble>(value));
}

bool BooleanValue(const QString &key, bool defaultValue)
{
    return typedValue<TransportableBoolean>(key, defaultValue, TransportableType::Boolean);
}

void SetBooleanValue(const QString &key, bool value)
{
    put(key, std::make_shared<TransportableBoolean>(value));
}

std::optional<FolderItem> FolderItemValue(const QString &key, const std::optional<FolderItem> &defaultValue)
{
    // A file value without a file answers nothing, not the default.
    return typedValue<TransportableFolderItem>(key, defaultValue, TransportableType::FolderItem);
}

void SetFolderItemValue(const QString &key, const std::optional<FolderItem> &value)
{
    put(key, std::make_shared<TransportableFolderItem>(value));
}

std::shared_ptr<TransportableItem> ObjectValue(const QString &key)
{
    TestSetup();
    Store &s = store();
    QReadLocker lock(&s.lock);
    // Null when the key is absent.
    return s.dict ? s.dict->Value(key) : nullptr;
}

void SetObjectValue(const QString &key, std::shared_ptr<TransportableItem> item)
{
    put(key, std::move(item));
}

bool HasKey(const QString &key)
{
    TestSetup();
    Store &s = store();
    QReadLocker lock(&s.lock);
    return s.dict && s.dict->HasKey(key);
}

QString FileName()
{
    // The file name follows the application's identifier, so each identifier has its own settings
    // file.
    return App::instance().ApplicationIdentifier() + QStringLiteral(".xml");
}

FolderItem GetPreferencesFile()
{
    {
        Store &s = store();
        QMutexLocker lock(&s.overrideMutex);
        if (!s.overridePath.isEmpty())
            return FolderItem(s.overridePath);
    }
    const QString name = FileName();
    const QString config = configFolder();
    const QString direct = config + u'/' + name;
    // Only existence is checked; when no file sits directly in the config folder, the subfolder is
    // created even for a path asked for reading.
    if (QFileInfo::exists(direct))
        return FolderItem(direct);
    const QString folder = config + QStringLiteral("/Trevalon");
    QDir().mkpath(folder);
    return FolderItem(folder + u'/' + name);
}

bool Load()
{
    Store &s = store();
    try {
        // The locker lives inside the try, so the mutex is released before the catch handler runs.
        QMutexLocker lock(&s.fileMutex);
        s.lastError.clear();
        return loadFile(s);
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("Preferences.Load"));
    }
}

bool Save()
{
    Store &s = store();
    QMutexLocker lock(&s.fileMutex);
    s.lastError.clear();
    return saveFile(s);
}

QString LastError()
{
    Store &s = store();
    QMutexLocker lock(&s.fileMutex);
    return s.lastError;
}

void SetPreferencesFileOverride(const QString &path)
{
    Store &s = store();
    QMutexLocker lock(&s.overrideMutex);
    // An empty path turns the override off, since GetPreferencesFile uses it only when non-empty.
    s.overridePath = path;
}

// Drops the map so the next access makes an empty one, and forgets the protected path so saves are
// allowed again; the file override is kept.
void ResetForTesting()
{
    Store &s = store();
    {
        QWriteLocker lock(&s.lock);
        s.dict.reset();
    }
    QMutexLocker lock(&s.fileMutex);
    s.lastError.clear();
    s.protectedPath.clear();
}

}  // namespace Preferences
