#pragma once

// The files shipped in the Resources folder beside the executable, by name.
// A missing file is reported to the user once per name while the program runs;
// the lookup still answers something usable (the item, or a blank picture).

#include "core/FolderItem.h"

#include <QImage>
#include <QString>

namespace Resources {

// "<executable folder>/Resources", whether or not it exists.
FolderItem GetResourceFolder();

// The named file of the Resources folder, present or not; with showMessage set,
// a missing file is reported (once per name).
FolderItem GetFile(const QString &name, bool showMessage = true);

// The picture of the named file: a blank 32 by 32 picture when the file is
// missing; a null image when it holds no readable picture. A mask file, when
// named and present, becomes the picture's alpha.
QImage GetPicture(const QString &name, const QString &maskName = QString());
// Never null: blank 32 by 32 when missing, blank 10 by 10 when not a PNG.
QImage GetPNGPicture(const QString &name);
// Blank 32 by 32 when missing; null when the file cannot be read as TIFF.
QImage GetTiffPicture(const QString &name);

}  // namespace Resources
