#pragma once

// Writing into the output folder. Every write goes through platform::AtomicFile, so a
// failure leaves the earlier output (or none) and never half a file; the
// source's modification date is given to the output only after the commit.

#include <QByteArray>
#include <QString>

namespace OutputFile {

// Replaces dest with bytes. On failure answers false and sets *error.
bool WriteBytes(const QString &dest, const QByteArray &bytes, QString *error);

// Replaces dest with a copy of source's content (a link is copied as the file
// it points to), then dates it like source.
bool CopyFile(const QString &source, const QString &dest, QString *error);

// Gives dest the modification date of source (to the nanosecond).
bool CopyModificationDate(const QString &source, const QString &dest);

// An output counts as up to date when it exists and its modification date, in
// whole seconds, is not older than the source's.
bool IsUpToDate(const QString &source, const QString &output);

// A link standing where an output goes is removed, so the write replaces the
// link itself and never reaches the file it points to.
void RemoveLinkAt(const QString &dest);

}  // namespace OutputFile
