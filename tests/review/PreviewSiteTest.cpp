// The single-page preview window: its layout with the empty bands above and
// below the web view, loading a file or a folder, nothing for a missing file,
// and later requests loading into the same window.
#include "support/TestEnv.h"

#include "review/WNDPreviewSite.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

namespace {

struct PreviewSiteTest : ::testing::Test
{
    void TearDown() override
    {
        if (QPointer<WNDPreviewSite> open = WNDPreviewSite::Existing())
            delete open.data();
    }
};

bool loads(WNDPreviewSite *window, const std::optional<FolderItem> &file)
{
    QSignalSpy loaded(window->HTMLViewer1, &QWebEngineView::loadFinished);
    window->PreviewFile(file, std::nullopt);
    return loaded.wait(120000) && loaded.first().first().toBool();
}

}  // namespace

TEST_F(PreviewSiteTest, TheViewKeepsItsBandsAtEverySize)
{
    WNDPreviewSite *window = WNDPreviewSite::Instance();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preview Website"));
    EXPECT_EQ(window->minimumSize(), QSize(400, 400));
    for (const QSize size : {QSize(600, 400), QSize(900, 700), QSize(100, 100)}) {
        window->resize(size);
        QApplication::processEvents();
        const QSize actual = window->centralWidget()->size();
        EXPECT_GE(actual.width(), 400);
        EXPECT_EQ(window->HTMLViewer1->geometry(), QRect(-1, 31, actual.width() + 1, actual.height() - 45))
            << size.width();
    }
}

TEST_F(PreviewSiteTest, ItLoadsAFileOrAFolderAndIgnoresWhatIsMissing)
{
    const QString dir = testenv::makeDir("out");
    const QString first = testenv::writeFile(dir + "/index.html", "<html><body><p>one</p></body></html>");
    const QString second = testenv::writeFile(dir + "/about.html", "<html><body><p>two</p></body></html>");

    // Nothing, or a file that is not there: the window opens and stays empty.
    QPointer<WNDPreviewSite> window = WNDPreviewSite::Instance();
    QSignalSpy loaded(window->HTMLViewer1, &QWebEngineView::loadStarted);
    window->PreviewFile(std::nullopt, std::nullopt);
    window->PreviewFile(FolderItem(dir + "/gone.html"), FolderItem(dir));
    QTest::qWait(300);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_TRUE(window->HTMLViewer1->url().isEmpty());

    ASSERT_TRUE(loads(window, FolderItem(first)));
    EXPECT_EQ(window->HTMLViewer1->url(), QUrl::fromLocalFile(first));
    // A later request loads into the same window.
    EXPECT_EQ(WNDPreviewSite::Instance(), window.data());
    ASSERT_TRUE(loads(window, FolderItem(second)));
    EXPECT_EQ(window->HTMLViewer1->url(), QUrl::fromLocalFile(second));
    // An existing folder passes too.
    ASSERT_TRUE(loads(window, FolderItem(dir)));
    EXPECT_EQ(QDir::cleanPath(window->HTMLViewer1->url().toLocalFile()), QDir::cleanPath(dir));
}
