// Rows that went wrong are never silent: an item whose name is not valid
// UTF-8 is listed with its error, and a run puts the error of a file that got
// no output into its row.
#include "SiteFixture.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/cFileListing.h"
#include "platform/MessagePrompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sitefixture;

namespace {

int rowOf(const cFileListing &list, const QString &path)
{
    // Rows whose `GetFolder` is empty are skipped. The first row with the given path wins, and -1
    // means no row matched.
    for (int i = 0; i < list.ListCount(); ++i)
        if (const auto item = list.GetFolder(i); item && item->path() == path)
            return i;
    return -1;
}

}  // namespace

TEST(SiteListErrors, NamesThatAreNotUTF8AreListedWithTheirError)
{
    const QString root = testenv::makeDir("names");
    file(root, "good.html", 10);
    // The name is built from raw bytes because a QString path can't carry the 0xFF byte, which
    // never occurs in valid UTF-8. POSIX open then creates the file.
    const QByteArray bad = QFile::encodeName(root) + "/bad\xff.html";
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    cFileListing list;
    list.SetColumnCount(4);
    list.SetHierarchical(true);
    // The listing is taken before the file is removed, and the rows keep what was read.
    list.ShowFolder(FolderItem(root), 0);
    ::unlink(bad.constData());  // Qt cannot remove it with the test's home

    ASSERT_EQ(list.ListCount(), 2);
    // The bad name still counts as a file, giving 2 files.
    EXPECT_EQ(list.TotalNumberOfFiles, 2);
    int badRow = -1;
    for (int r = 0; r < list.ListCount(); ++r)
        if (list.Cell(r, 0) != "good.html")
            badRow = r;
    ASSERT_GE(badRow, 0);
    // The row shows the name with a replacement character, while the error text quotes the raw
    // byte as \xFF.
    EXPECT_EQ(list.Cell(badRow, 0), QString("bad") + QChar::ReplacementCharacter + ".html");
    const QString errors = list.GetVariantForCellTagFromKey(badRow, "errors").toString();
    EXPECT_TRUE(errors.contains("\"bad\\xFF.html\" is not valid UTF-8")) << errors.toStdString();
    EXPECT_FALSE(list.GetVariantForCellTagFromKey(badRow, "name-error").toString().isEmpty());
    EXPECT_EQ(list.GetVariantForCellTagFromKey(badRow, "name-error").toString(), errors);
}

TEST(SiteListErrors, ARunPutsTheErrorsOfFilesWithoutOutputInTheirRows)
{
    std::vector<platform::UserMessage> messages;
    platform::setMessageHandler([&](const platform::UserMessage &m) { messages.push_back(m); });
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(testenv::makeDir("save")));
    const QString root = testenv::makeDir("site");
    file(root, "index.html", 100);
    // A named pipe is listed but is not a regular file, so the run gives it no output and records
    // an error in its row.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.html").constData(), 0644), 0);

    WNDMain *window = WNDMain::Instance();
    window->GoToOptimizer(FolderItem(root));
    RunDriver *driver = RunDriver::For(window);
    // The spy is attached before the click so it can catch a `runEnded` emitted during the click
    // itself.
    QSignalSpy ended(driver, &RunDriver::runEnded);
    window->BtnGo->click();
    // A run already over after the click needs no wait; otherwise this waits up to 120 seconds for
    // the end.
    ASSERT_TRUE(!driver->RunActive() || ended.wait(120000));

    cFileListing *list = window->LSTPages;
    const int pipe = rowOf(*list, root + "/pipe.html");
    ASSERT_GE(pipe, 0);
    EXPECT_FALSE(list->GetOptimizedFile(pipe).has_value());
    EXPECT_TRUE(list->GetVariantForCellTagFromKey(pipe, "errors").toString().contains("not a regular file"));
    // The ordinary file beside the pipe still gets its output.
    EXPECT_TRUE(list->GetOptimizedFile(rowOf(*list, root + "/index.html")).has_value());
    // The handler is cleared because the lambda refers to this test's local vector.
    platform::setMessageHandler({});
}
