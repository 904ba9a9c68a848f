/*
 * Caches one shared image per file name in a static map; Get loads an absent or empty slot from
 * the Resources folder.
 */
#include "controls/NamedPictures.h"

#include "core/Resources.h"

#include <QDir>
#include <QHash>
#include <QImageReader>

namespace NamedPictures {

namespace {

QHash<QString, Picture> &heldPictures()
{
    static QHash<QString, Picture> held;
    return held;
}

Picture load(const QString &fileName)
{
    const QString folder = Resources::GetResourceFolder().path();
    if (folder.isEmpty() || !QDir(folder).exists())
        return nullptr;
    QImageReader reader(QDir(folder).filePath(fileName));
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return std::make_shared<QImage>(std::move(image));
}

}  // namespace

Picture Get(const QString &fileName)
{
    // operator[] inserts an empty slot for a new name, so a null slot means never loaded or failed
    // last time.
    Picture &slot = heldPictures()[fileName];
    if (!slot)
        slot = load(fileName);
    return slot;
}

void ClearForTesting()
{
    heldPictures().clear();
}

}  // namespace NamedPictures
