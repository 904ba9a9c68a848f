#pragma once

// Where the engine's compressor tests find the real compressor archive and
// the resident helper: the Resources folder beside the test program.

#include "engine/script/compressor/JavaScriptCompressor.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace compressortest {

inline QString resourcesFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Resources");
}

inline QString compressorJar()
{
    return QFileInfo(resourcesFolder() + QStringLiteral("/yc")).canonicalFilePath();
}

// The real compressor run by "java", through the helper or one process per
// script.
inline JavaScriptCompressor::Setup setupFor(JavaScriptCompressor::Mode mode, const QString &jar = compressorJar(),
                                            const QString &helper = resourcesFolder() + "/resident-compressor.jar",
                                            const QString &temporary = QString())
{
    JavaScriptCompressor::Setup s;
    s.javaProgram = QStringLiteral("java");
    s.arguments = {"-jar", jar, "--type", "js", "^0"};
    s.compressorJar = jar;
    s.helperJar = helper;
    s.temporaryFolder = temporary.isEmpty() ? testenv::makeDir("tmp") : temporary;
    s.mode = mode;
    return s;
}

// Tests that need Java, the compressor archive and the resident helper; they
// are skipped where one is missing.
class WithRealCompressor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("java").isEmpty() || compressorJar().isEmpty())
            GTEST_SKIP() << "Java or the YUI Compressor is not installed";
        if (!QFile::exists(resourcesFolder() + "/resident-compressor.jar"))
            GTEST_SKIP() << "the resident helper was not built (no javac)";
    }
};

}  // namespace compressortest
