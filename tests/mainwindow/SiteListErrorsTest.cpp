// Rows that went wrong are never silent: a row with an error text wears the
// errors badge whether or not it has an output, its text reaches the errors
// window, and an item whose name is not valid UTF-8 is listed with its error.
#include "SiteFixture.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "mainwindow/ReviewWindows.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/cFileListing.h"
#include "platform/MessagePrompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sitefixture;

namespace {

QColor pixelAt(cFileListing &list, const QPoint &viewportPoint)
{
    const QPixmap pixmap = list.grab();
    if (qEnvironmentVariableIsSet("TREVALON_SAVE_GRAB"))
        pixmap.save(qEnvironmentVariable("TREVALON_SAVE_GRAB"));
    const qreal dpr = pixmap.devicePixelRatio();
    const QPoint origin = list.viewport()->mapTo(&list, QPoint(0, 0));
    const QImage image = pixmap.toImage();
    return QColor(image.pixel(int((origin.x() + viewportPoint.x()) * dpr + dpr / 2),
                              int((origin.y() + viewportPoint.y()) * dpr + dpr / 2)));
}

bool near(const QColor &a, QRgb expected, int tolerance = 8)
{
    const QColor e(expected);
    return std::abs(a.red() - e.red()) <= tolerance && std::abs(a.green() - e.green()) <= tolerance
           && std::abs(a.blue() - e.blue()) <= tolerance;
}

int rowOf(const cFileListing &list, const QString &path)
{
    for (int i = 0; i < list.ListCount(); ++i)
        if (const auto item = list.GetFolder(i); item && item->path() == path)
            return i;
    return -1;
}

}  // namespace

TEST(SiteListErrors, ARowWithoutOutputShowsItsErrorsBadge)
{
    QStringList shown;
    ReviewWindows::ShowErrors = [&](const QString &text) { shown << text; };
    cFileListing list;
    list.SetColumnCount(4);
    list.SetColumnWidths("52%,20%,20%,8%");
    list.SetHierarchical(true);
    list.resize(700, 400);
    list.show();
    QApplication::processEvents();
    const QString root = testenv::makeDir("site");
    file(root, "a.html", 100);
    file(root, "b.html", 100);
    list.ShowFolder(FolderItem(root), 0);
    list.SetErrorsForFile(0, "Could not read a.html; Permission denied");
    QApplication::processEvents();

    const int H = list.DefaultRowHeight();
    const int col0W = list.ColumnWidthActual(0);
    // Inside the badge's rounded box, left of its label.
    const QPoint badge0(col0W - 70 + 2, H / 2), badge1(col0W - 70 + 2, H + H / 2);
    EXPECT_TRUE(near(pixelAt(list, badge0), 0xC0C0C0)) << pixelAt(list, badge0).name().toStdString();
    EXPECT_TRUE(near(pixelAt(list, badge1), 0xF1F1F1, 1)) << "a row without errors has no badge";

    // A click on the badge opens the row's errors.
    QTest::mouseMove(list.viewport(), QPoint(col0W - 40, H / 2));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(col0W - 40, H / 2));
    EXPECT_EQ(shown, QStringList({"Could not read a.html; Permission denied"}));
    ReviewWindows::ShowErrors = nullptr;
}

TEST(SiteListErrors, NamesThatAreNotUTF8AreListedWithTheirError)
{
    const QString root = testenv::makeDir("names");
    file(root, "good.html", 10);
    const QByteArray bad = QFile::encodeName(root) + "/bad\xff.html";
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    cFileListing list;
    list.SetColumnCount(4);
    list.SetHierarchical(true);
    list.ShowFolder(FolderItem(root), 0);
    ::unlink(bad.constData());  // Qt cannot remove it with the test's home

    ASSERT_EQ(list.ListCount(), 2);
    EXPECT_EQ(list.TotalNumberOfFiles, 2);
    int badRow = -1;
    for (int r = 0; r < list.ListCount(); ++r)
        if (list.Cell(r, 0) != "good.html")
            badRow = r;
    ASSERT_GE(badRow, 0);
    EXPECT_EQ(list.Cell(badRow, 0), QString("bad") + QChar::ReplacementCharacter + ".html");
    const QString errors = list.GetVariantForCellTagFromKey(badRow, "errors").toString();
    EXPECT_TRUE(errors.contains("\"bad\\xFF.html\" is not valid UTF-8")) << errors.toStdString();
    EXPECT_FALSE(list.GetVariantForCellTagFromKey(badRow, "name-error").toString().isEmpty());
}

TEST(SiteListErrors, ARunPutsTheErrorsOfFilesWithoutOutputInTheirRows)
{
    std::vector<platform::UserMessage> messages;
    platform::setMessageHandler([&](const platform::UserMessage &m) { messages.push_back(m); });
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(testenv::makeDir("save")));
    const QString root = testenv::makeDir("site");
    file(root, "index.html", 100);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.html").constData(), 0644), 0);

    WNDMain *window = WNDMain::Instance();
    window->GoToOptimizer(FolderItem(root));
    RunDriver *driver = RunDriver::For(window);
    QSignalSpy ended(driver, &RunDriver::runEnded);
    window->BtnGo->click();
    ASSERT_TRUE(!driver->RunActive() || ended.wait(120000));

    cFileListing *list = window->LSTPages;
    const int pipe = rowOf(*list, root + "/pipe.html");
    ASSERT_GE(pipe, 0);
    EXPECT_FALSE(list->GetOptimizedFile(pipe).has_value());
    EXPECT_TRUE(list->GetVariantForCellTagFromKey(pipe, "errors").toString().contains("not a regular file"));
    EXPECT_TRUE(list->GetOptimizedFile(rowOf(*list, root + "/index.html")).has_value());
    platform::setMessageHandler({});
}
