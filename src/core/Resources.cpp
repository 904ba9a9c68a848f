/*
 * Finds shipped files in the Resources folder beside the executable and turns them into images.
 * GetFile builds on GetResourceFolder and reports a missing file once per name through
 * reportMissing. The picture getters build on GetFile and fall back to blank transparent pictures
 * of fixed sizes. Guarded functions pass any exception on through Cascade with their own label.
 * The only shared state is the set of names already reported, kept behind a mutex.
 */
#include "core/Resources.h"

#include "core/App.h"
#include "core/FileCommands.h"
#include "core/RuntimeExceptionPlus.h"
#include "platform/MessagePrompt.h"

#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace Resources {

namespace {

QImage blankPicture(int size)
{
    // A new QImage holds uninitialised pixels, so the fill is what makes the blank picture
    // transparent.
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    return picture;
}

QImage readAs(const FolderItem &file, const char *format)
{
    QImageReader reader(file.path(), format);
    // With detection off, the reader decodes only as the named format, so a file whose content is
    // another format gives a null image.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Tells the user about a missing resource the first time it is looked up; the
// optimisation run looks its tools up once per file, and one message is enough.
void reportMissing(const QString &name)
{
    // The lock makes the check and the insert one step, so two concurrent lookups of the same
    // missing name cannot both report it.
    static QMutex mutex;
    static QSet<QString> reported;
    {
        const QMutexLocker lock(&mutex);
        if (reported.contains(name))
            return;
        reported.insert(name);
    }
    // The message is shown after the lock is released, so other lookups are not held up while it
    // is on screen.
    platform::showMessage(
        App::instance().ApplicationName() + QStringLiteral(" could not locate some important resource files."),
        QStringLiteral("The file '") + name
            + QStringLiteral("' could not be found within the application bundle. This may be the case if you made "
                             "changes to the application bundle or did not download from "
                             "https://www.osmundsoft.com. Try downloading the application again from "
                             "https://www.osmundsoft.com/products. ")
            + App::instance().ApplicationName()
            + QStringLiteral(" goes on without this file, but some of its features may not work."));
}

}  // namespace

FolderItem GetResourceFolder()
{
    try {
        const FolderItem executableFolder = App::instance().ExecutableFolder();
        // An unknown executable folder becomes a NilObjectException, which the catch below labels
        // and passes on.
        if (executableFolder.isNull())
            throw NilObjectException(QStringLiteral("The application's folder is unknown."));
        return executableFolder.child(QStringLiteral("Resources"));
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("Resources.GetResourceFolder"));
    }
}

FolderItem GetFile(const QString &name, bool showMessage)
{
    // Declared outside the try so the catch can name the path reached; it stays null when
    // GetResourceFolder threw, and the report then says "nil".
    FolderItem item;
    try {
        item = GetResourceFolder().child(name);
        if (showMessage && !FileCommands::FileIsOK(item))
            reportMissing(name);
        return item;
    } catch (...) {
        const QString where = FileCommands::FileIsOK(item) ? item.path() : QStringLiteral("nil");
        RuntimeExceptionPlus::Cascade(QStringLiteral("Resources.GetFile: Name: ") + name
                                      + QStringLiteral("\nFolderitem: ") + where);
    }
}

QImage GetPicture(const QString &name, const QString &maskName)
{
    const FolderItem file = GetFile(name, true);
    if (!FileCommands::FileIsOK(file))
        return blankPicture(32);
    QImage picture(file.path());
    // A file that decodes to nothing is returned as a null image; with no mask named, the picture
    // is returned as it is.
    if (picture.isNull() || maskName.isEmpty())
        return picture;
    const FolderItem maskFile = GetFile(maskName, true);
    if (!FileCommands::FileIsOK(maskFile))
        return picture;
    // The mask is converted to grayscale, so each pixel is one byte read directly as its grey
    // level.
    const QImage mask = QImage(maskFile.path()).convertToFormat(QImage::Format_Grayscale8);
    if (mask.isNull())
        return picture;
    // A mask is drawn black where the picture shows and white where it does
    // not; it covers the picture from the top-left corner at its own size.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    // Only the area shared by picture and mask is changed; for a 40 by 40 picture and a 32 by 32
    // mask, pixels outside the top-left 32 by 32 keep their alpha.
    const int width = qMin(picture.width(), mask.width());
    const int height = qMin(picture.height(), mask.height());
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        const uchar *maskRow = mask.constScanLine(y);
        // Alpha is 255 minus the grey level: black (0) gives opaque 255, white gives 0, and grey
        // 128 gives 127. The colour channels are kept unchanged.
        for (int x = 0; x < width; ++x)
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), 255 - maskRow[x]);
    }
    return picture;
}

QImage GetPNGPicture(const QString &name)
{
    try {
        const FolderItem file = GetFile(name, true);
        if (!FileCommands::FileIsOK(file))
            return blankPicture(32);
        const QImage picture = readAs(file, "png");
        // A file that is present but unreadable gives a 10 by 10 blank, so it can be told apart
        // from a missing one (32 by 32).
        if (picture.isNull())
            return blankPicture(10);
        return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("Resources.GetPNGPicture: Name: ") + name);
    }
}

QImage GetTiffPicture(const QString &name)
{
    const FolderItem file = GetFile(name, true);
    if (!FileCommands::FileIsOK(file))
        return blankPicture(32);
    const QImage picture = readAs(file, "tiff");
    // Unlike GetPNGPicture, an unreadable TIFF is returned as a null image, not as a blank one.
    if (picture.isNull())
        return picture;
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace Resources
