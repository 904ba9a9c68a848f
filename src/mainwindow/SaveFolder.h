#pragma once

// The output root every run writes under: the folder chosen in the
// preferences ("Save_Location") while it exists, else a "Trevalon" folder in
// the user's Documents folder, made when missing. The stored choice is never
// changed here.

#include "core/FolderItem.h"

#include <optional>

namespace SaveFolder {

// The output root; nothing when the default folder is missing and cannot be
// made, after the user has been told why (the file error's words).
std::optional<FolderItem> GetSaveFolder();

}  // namespace SaveFolder
