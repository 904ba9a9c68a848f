// The output root: the stored choice while it exists, else "Trevalon" in the
// Documents folder, made when missing; a failure is told and gives nothing.
#include "support/TestEnv.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "mainwindow/SaveFolder.h"
#include "platform/MessagePrompt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace

TEST(SaveFolder, TheStoredChoiceWhileItExistsElseTheDocumentsFolder)
{
    const QString chosen = testenv::makeDir("chosen");
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(chosen));
    EXPECT_EQ(SaveFolder::GetSaveFolder()->path(), chosen);
    EXPECT_FALSE(QFileInfo::exists(documents() + "/Trevalon"));

    QDir(chosen).removeRecursively();
    EXPECT_EQ(SaveFolder::GetSaveFolder()->path(), documents() + "/Trevalon");
    EXPECT_TRUE(QFileInfo(documents() + "/Trevalon").isDir());
    // The stored choice is left as it was.
    EXPECT_EQ(Preferences::FolderItemValue(PreferenceKeys::SaveLocation, std::nullopt)->path(), chosen);
}

TEST(SaveFolder, AFileInThePlaceIsReturnedAndAnObstacleIsReported)
{
    std::vector<platform::UserMessage> messages;
    platform::setMessageHandler([&](const platform::UserMessage &m) { messages.push_back(m); });
    testenv::writeFile(documents() + "/Trevalon", "not a folder");
    EXPECT_EQ(SaveFolder::GetSaveFolder()->path(), documents() + "/Trevalon");
    EXPECT_TRUE(messages.empty());

    // Documents itself is a file: nothing can be made below it.
    QDir(documents()).removeRecursively();
    testenv::writeFile(documents(), "a file where the folder should be");
    EXPECT_FALSE(SaveFolder::GetSaveFolder().has_value());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].headline,
              "An error occurred while creating a folder to save your optimized files too.");
    platform::setMessageHandler({});
}
