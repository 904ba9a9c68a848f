/*
 * Tests RuntimeExceptionPlus::Cascade, which is called inside a catch-all handler and rethrows the
 * current exception with a context line added to its Trail. Three nested functions each catch
 * everything and cascade with their own line, so the Trail reads innermost first. stackTrace joins
 * the Trail with a newline before each entry. Other tests cover a std::runtime_error wrapped as
 * RuntimeException with its text kept, other thrown values passing through unchanged, Cascade with
 * nothing in flight, and each exception holding its own Trail.
 */
#include "core/RuntimeExceptionPlus.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Three guarded methods, innermost first, the outer ones with context lines.
void resolve()
{
    try {
        // The message and error number 5 must survive two further cascades unchanged.
        throw OutOfBoundsException(QStringLiteral("index out of range"), 5);
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("RelativePath.ResolveRelativePath"));
    }
}

void optimizeFile(const QString &name)
{
    try {
        resolve();
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("WNDMain.doOptimizeFile File: ") + name
                                      + QStringLiteral("\nLine: 3"));
    }
}

void threadBody()
{
    try {
        optimizeFile(QStringLiteral("a.html"));
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("WNDMain.OptimizeThread.Run\n"));
    }
}

}  // namespace

TEST(ExceptionTrail, GrowsInnermostFirstAcrossNestedGuardedMethods)
{
    try {
        threadBody();
        FAIL() << "no exception";
    } catch (const OutOfBoundsException &e) {  // identity and class are kept
        EXPECT_EQ(e.Message(), QStringLiteral("index out of range"));
        EXPECT_EQ(e.ErrorNumber(), 5);
        EXPECT_EQ(e.Trail, QStringList({QStringLiteral("RelativePath.ResolveRelativePath"),
                                        QStringLiteral("WNDMain.doOptimizeFile File: a.html\nLine: 3"),
                                        QStringLiteral("WNDMain.OptimizeThread.Run\n")}));
        // A newline goes before each entry, and entries keep their own newlines, so the outermost
        // entry's trailing newline ends the string.
        EXPECT_EQ(RuntimeExceptionPlus::stackTrace(e),
                  QStringLiteral("\nRelativePath.ResolveRelativePath\nWNDMain.doOptimizeFile File: a.html\nLine: 3"
                                 "\nWNDMain.OptimizeThread.Run\n"));
    }
}

TEST(ExceptionTrail, AForeignStdExceptionIsWrappedWithItsText)
{
    try {
        try {
            throw std::runtime_error("disk on fire");
        } catch (...) {
            RuntimeExceptionPlus::Cascade(QStringLiteral("Resources.GetFile: Name: yc\nFolderitem: nil"));
        }
    } catch (const RuntimeException &e) {
        // After wrapping, what() still gives the original text, and the Trail holds the single
        // context line.
        EXPECT_STREQ(e.what(), "disk on fire");
        EXPECT_EQ(e.Trail.size(), 1);
    }
}

TEST(ExceptionTrail, OtherThrownValuesPassUnchanged)
{
    EXPECT_THROW(
        {
            try {
                throw 42;
            } catch (...) {
                RuntimeExceptionPlus::Cascade(QStringLiteral("X.Y"));
            }
        },
        int);
    // With no exception in flight there is nothing to rethrow, and NilObjectException is thrown
    // instead.
    EXPECT_THROW(RuntimeExceptionPlus::Cascade(QStringLiteral("outside")), NilObjectException);
}

TEST(ExceptionTrail, EachExceptionHasItsOwnTrail)
{
    RuntimeException a(QStringLiteral("same")), b(QStringLiteral("same"));
    // A fresh exception gives an empty string, not a lone newline. Setting a's Trail leaves b,
    // which has the same message, untouched, and a plain std::runtime_error has no Trail.
    EXPECT_EQ(RuntimeExceptionPlus::stackTrace(a), QString());
    RuntimeExceptionPlus::setStackTrace(a, {QStringLiteral("A.B")});
    EXPECT_EQ(RuntimeExceptionPlus::stackTrace(a), QStringLiteral("\nA.B"));
    EXPECT_EQ(RuntimeExceptionPlus::stackTrace(b), QString());
    EXPECT_EQ(RuntimeExceptionPlus::stackTrace(std::runtime_error("x")), QString());
}
