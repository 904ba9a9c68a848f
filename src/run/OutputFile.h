#pragma once

// Writing into the output folder. Every write goes through platform::AtomicFile, so a
// failure leaves the earlier output (or none) and never half a file. Once an
// output is complete, FinishOutput gives it the source's modification date and
// permission bits and records its size with it, which is what the next run's
// up-to-date test checks.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <ctime>

namespace OutputFile {

// One version of a source file: which file it is, its size and its
// modification date. A source whose version differs after it was read was
// changed meanwhile, and what was made from it matches no version of it.
struct SourceVersion
{
    bool valid = false;  // the source could be looked at
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;

    friend bool operator==(const SourceVersion &, const SourceVersion &) = default;
};

// The version of source as it stands now (following a link); not valid when
// it cannot be looked at.
SourceVersion VersionOf(const QString &source);

// Replaces dest with bytes. On failure answers false and sets *error.
bool WriteBytes(const QString &dest, const QByteArray &bytes, QString *error);

// Replaces dest with a copy of source's content (a link is copied as the file
// it points to), then finishes it (FinishOutput). A source that changed while
// it was copied gives false: dest is left as it was when the change is seen
// before the copy takes its place, and removed when it is seen only after
// (that copy could pass for an up-to-date one).
bool CopyFile(const QString &source, const QString &dest, QString *error);

// For a complete output dest of source: records dest's size with it (in an
// extended attribute, where the file system keeps them), gives it source's
// permission bits (read, write, execute for owner, group and others) and
// source's modification date, to the nanosecond. False when the date or the
// bits could not be set.
bool FinishOutput(const QString &source, const QString &dest);

// What makes dest count as the complete output of a source last modified at
// sourceDate (see IsUpToDate): records dest's present size with it and gives
// it sourceDate, to the nanosecond. Everything that puts a finished output in
// place stamps it this way. The record needs write permission, so stamp before
// taking it away. False when the date could not be set.
bool StampOutput(const QString &dest, const struct timespec &sourceDate);

// An output is up to date when it is a regular file (not a link) whose
// modification date equals the source's exactly, to the precision the output's
// file system keeps, and whose size is the one recorded when the run finished
// it. A file system without extended attributes keeps no record: the date
// alone decides there.
bool IsUpToDate(const QString &source, const QString &output);

// A link standing where an output goes is removed, so the write replaces the
// link itself and never reaches the file it points to.
void RemoveLinkAt(const QString &dest);

}  // namespace OutputFile
