#pragma once

// The rules that keep an update archive inside the folder it is unpacked
// into: which entry names are accepted, where a link may point, and which
// permissions an unpacked item gets.

#include "update/ZipArchive.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace ZipSafety {

// Why the entry name may not be unpacked (absolute, holding a ".." component,
// a backslash or a NUL character, or empty), or "" when it may.
QString RefuseName(const QString &name);

// The components of an accepted name; empty and "." components are dropped.
QStringList Parts(const QString &name);

// True when a link at linkParts (its path's components, the first one being
// the archive's top-level folder) with the given target resolves to a place
// inside that top-level folder. links maps the path of each link of the
// archive ("/"-joined components) to its target, so that a target that passes
// through another link is followed as the file system would follow it.
// Absolute targets, and loops, are refused.
bool LinkStaysInside(const QStringList &linkParts, const QString &target, const QHash<QString, QString> &links);

// The permissions an unpacked file or folder gets: the stored ones without
// setuid, setgid, sticky or write bits for group and others, always readable
// and writable by the owner (and searchable, for folders); without stored
// ones 0644 for files and 0755 for folders, so no execute bit appears that
// the archive did not give.
quint32 FileMode(const ZipEntry &entry);
quint32 FolderMode(const ZipEntry &entry);

}  // namespace ZipSafety
