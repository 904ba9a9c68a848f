#pragma once

// The application's settings: one process-wide map from a key (compared without
// regard to letter case) to a typed value, with typed getters that fall back to
// the caller's default, kept in one XML file between runs.
//
// Thread-safe: worker threads may read while the main thread writes; Load
// replaces the whole map only once the new one is complete. Setters change the
// map in memory only; nothing reaches the disk before Save.

#include "core/FolderItem.h"
#include "core/TransportableItem.h"

#include <QString>

#include <memory>
#include <optional>

namespace Preferences {

QString StringValue(const QString &key, const QString &defaultValue);
void SetStringValue(const QString &key, const QString &value);

int IntegerValue(const QString &key, int defaultValue);
void SetIntegerValue(const QString &key, int value);

double DoubleValue(const QString &key, double defaultValue);
void SetDoubleValue(const QString &key, double value);

bool BooleanValue(const QString &key, bool defaultValue);
void SetBooleanValue(const QString &key, bool value);

// A file value that holds no file (its file could not be found again when the
// settings were read) gives nothing, not the default.
std::optional<FolderItem> FolderItemValue(const QString &key, const std::optional<FolderItem> &defaultValue);
void SetFolderItemValue(const QString &key, const std::optional<FolderItem> &value);

// The stored object itself, of whatever kind, or nullptr. Callers test Type()
// before use and never change an object they got from here: they store a new
// one with SetObjectValue.
std::shared_ptr<TransportableItem> ObjectValue(const QString &key);
// Stores item itself (nullptr leaves the key present holding nothing).
void SetObjectValue(const QString &key, std::shared_ptr<TransportableItem> item);

bool HasKey(const QString &key);
// Creates the empty map when there is none yet.
void TestSetup();

// "com.osmundsoft.trevalon.xml".
QString FileName();
// The settings file, existing or not: the one directly in the user's
// configuration folder ($XDG_CONFIG_HOME, ~/.config) when it exists there,
// else the one in the folder "Trevalon" of that configuration folder (which
// is created). An override set for tests wins.
FolderItem GetPreferencesFile();

// Reads the settings file into the map. No file: nothing changes, true. A file
// that cannot be read or decoded is renamed aside (never overwritten), the
// user is told once, the map keeps what it held; false.
bool Load();
// Writes the map atomically (mode 0600). A failure is reported to the user and
// answered false; the file on disk is then as it was.
bool Save();
// Why the last Load or Save failed; empty after a success.
QString LastError();

// Points GetPreferencesFile at path (an empty text removes the override).
void SetPreferencesFileOverride(const QString &path);
// Drops the map and every failure state, as at process start.
void ResetForTesting();

}  // namespace Preferences
