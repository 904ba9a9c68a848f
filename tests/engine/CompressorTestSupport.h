#pragma once

// Where the engine's compressor tests find the real compressor archive and
// the resident helper: the Resources folder beside the test program.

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
