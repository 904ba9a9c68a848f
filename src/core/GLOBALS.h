#pragma once

// Program-wide conversions, the Java test and the window flags shared by the
// site list and the result windows.

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

namespace GLOBALS {

// True exactly when value > 0.
bool IntToBool(int value);
int BoolToInt(bool value);
// True for "true" and "1" in any letter case.
bool StringToBool(const QString &text);
// The first four bytes of text (Latin-1) as a big-endian number; missing bytes
// count as 0.
uint32_t OSTypeToUInt(const QString &text);

// Whether a Java runtime answers "java -version" (Oracle's "java version" or
// OpenJDK's "openjdk version", on either output stream) within a few seconds.
bool isJavaEnabled();
// The same test against a given program, for a runtime outside the PATH.
bool isJavaEnabled(const QString &javaProgram, int timeoutMs);
// The same test, telling a runtime that gave no answer within timeoutMs
// (nothing) from one that answered without a version line (false): a slow
// answer says nothing about the runtime.
std::optional<bool> isJavaEnabledWithin(const QString &javaProgram, int timeoutMs);

// Window flags, all false at start; set and read on the GUI thread.
inline std::atomic<bool> PreviewWindowVisible{false};
inline std::atomic<bool> ErrorsWindowVisible{false};
inline std::atomic<bool> GettingHTMLPreviewWindowsOpened{false};

}  // namespace GLOBALS
