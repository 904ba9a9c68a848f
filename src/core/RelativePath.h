#pragma once

// Paths of one item relative to a base folder, and back: how the optimised
// mirror of a site finds the copy of each source file.

#include "core/FolderItem.h"

#include <QString>

#include <optional>

namespace RelativePath {

// The "/"-joined path from base to target: ".." for each level up, then the
// names down to the target. A base that is not a folder stands for its parent
// folder. The base itself gives "". Names are compared exactly. With escape set,
// a "/" inside a name would be written "*&*" (names here never hold one).
QString CreateRelativePath(const FolderItem &base, const FolderItem &target, bool escape);

// The item that path names below base (a non-folder base stands for its
// parent), whether or not it exists. Empty components are skipped. Nothing is
// returned for a path that is absolute or has a "." or ".." component, so the
// answer always lies inside base. The flag has no effect.
std::optional<FolderItem> ResolveRelativePath(const FolderItem &base, const QString &path, bool unused = false);

}  // namespace RelativePath
