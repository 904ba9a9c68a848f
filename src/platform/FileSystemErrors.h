#pragma once

// Error codes of file operations, and their English texts. Codes 100 to 105 are
// the program's own; the negative codes are those of the older system
// interface that some callers still name (-35, -37, -41, and -10 for a move
// across volumes). fileErrorCodeFromErrno maps this system's errno values onto
// them.

#include <QString>

namespace platform {

enum FileErrorCode {
    kFileNoError = 0,
    kFileDestDoesNotExist = 100,
    kFileNotFound = 101,
    kFileAccessDenied = 102,
    kFileNotEnoughMemory = 103,
    kFileInUse = 104,
    kFileInvalidName = 105,
    kFileVolumeNotFound = -35,
    kFileBadName = -37,
    kFileMemoryFull = -41,
    kFileDiskFull = 106,      // no space left on the disk (or over quota)
    kFileCrossVolume = -10,
};

// The code for an errno value (0 for 0; unknown values keep a code without text).
int fileErrorCodeFromErrno(int errnoValue);

// The English text of a code; "" for a code without one, 0 included.
QString fileSystemErrorText(int code);

// The system's own text for an errno value ("No space left on device").
QString systemErrorText(int errnoValue);

}  // namespace platform
