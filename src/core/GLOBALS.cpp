/*
 * Implements the GLOBALS helpers: small value conversions and a Java test that runs the program
 * with "-version" through platform::runProcess and reads both output streams; isJavaEnabled wraps
 * isJavaEnabledWithin and turns a time-out into false.
 */
#include "core/GLOBALS.h"

#include "platform/ProcessRunner.h"

namespace GLOBALS {

bool IntToBool(int value)
{
    // Negative values count as false too.
    return value > 0;
}

int BoolToInt(bool value)
{
    return value ? 1 : 0;
}

bool StringToBool(const QString &text)
{
    // "1" must match exactly, so "2" or " 1" gives false.
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

uint32_t OSTypeToUInt(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
        // Bytes are shifted in from the left: "ab" gives 0x61, 0x62, 0, 0, that is 0x61620000.
        value = (value << 8) | b;
    }
    return value;
}

std::optional<bool> isJavaEnabledWithin(const QString &javaProgram, int timeoutMs)
{
    platform::ProcessOptions options;
    options.timeoutMs = timeoutMs;
    const platform::ProcessResult result =
        platform::runProcess(javaProgram, {QStringLiteral("-version")}, options);
    // A time-out gives no answer rather than false; only a program that failed to start is false
    // outright.
    if (result.timedOut)
        return std::nullopt;
    if (!result.started)
        return false;
    // The runtime prints its version line on standard error; either stream
    // counts. The exit status is not looked at.
    const QString output = QString::fromUtf8(result.standardError + '\n' + result.standardOutput);
    return output.contains(QLatin1String("java version"), Qt::CaseInsensitive)
           || output.contains(QLatin1String("openjdk version"), Qt::CaseInsensitive);
}

bool isJavaEnabled(const QString &javaProgram, int timeoutMs)
{
    return isJavaEnabledWithin(javaProgram, timeoutMs).value_or(false);
}

bool isJavaEnabled()
{
    // Waits up to 15000 ms for "java".
    return isJavaEnabled(QStringLiteral("java"), 15000);
}

}  // namespace GLOBALS
