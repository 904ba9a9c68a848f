/*
 * Translates errno values into the program's file error codes and gives the English text for each
 * code. fileErrorCodeFromErrno and fileSystemErrorText work as a pair through those codes, while
 * systemErrorText takes the raw errno and asks strerror for the system's own text.
 */
#include "platform/FileSystemErrors.h"

#include <cerrno>
#include <cstring>

namespace platform {

// Several errno values fold into one code, so callers compare codes instead of errno values:
// ENOENT and ENOTDIR both give kFileNotFound (101), and EACCES, EPERM and EROFS all give
// kFileAccessDenied (102).
int fileErrorCodeFromErrno(int e)
{
    switch (e) {
    case 0:
        return kFileNoError;
    case ENOENT:
    case ENOTDIR:
        return kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kFileAccessDenied;
    case ENOMEM:
        return kFileNotEnoughMemory;
    case EBUSY:
    case ETXTBSY:
        return kFileInUse;
    case EINVAL:
    case ENAMETOOLONG:
    case EILSEQ:
        return kFileInvalidName;
    case ENOSPC:
    case EDQUOT:
        return kFileDiskFull;
    case EXDEV:
        return kFileCrossVolume;
    // An errno of 5 gives 1005, which no case of fileSystemErrorText matches, so its text is
    // empty.
    default:
        // Keeps the cause apart from every known code; it has no text.
        return 1000 + e;
    }
}

QString fileSystemErrorText(int code)
{
    // The negative codes share their text with the program's own: kFileVolumeNotFound (-35) reads
    // like kFileNotFound (101), and kFileBadName (-37) reads like kFileInvalidName (105).
    switch (code) {
    case kFileDestDoesNotExist:
        return QStringLiteral("The destination folder does not exist.");
    case kFileNotFound:
    case kFileVolumeNotFound:
        return QStringLiteral("The file could not be found.");
    case kFileAccessDenied:
        return QStringLiteral("Access was denied. You may not have permission to change this item.");
    case kFileNotEnoughMemory:
    case kFileMemoryFull:
        return QStringLiteral("There is not enough memory to complete the operation.");
    case kFileInUse:
        return QStringLiteral("The file is in use by another program.");
    case kFileInvalidName:
    case kFileBadName:
        return QStringLiteral("The name is not valid.");
    case kFileDiskFull:
        return QStringLiteral("There is not enough space left on the disk.");
    case kFileCrossVolume:
        return QStringLiteral("Make sure the folder you are copying the files to is on the same volume as the source folder.");
    default:
        return QString();
    }
}

QString systemErrorText(int errnoValue)
{
    // strerror's text is in the locale's encoding, so it is decoded as local 8-bit and not as
    // Latin-1.
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}

}  // namespace platform
