// The before/after comparison window: its layout rule, the pairs of a real
// run (pictures at once, pages and style sheets as snapshots, the optimised
// one first), following the site list, only the last of quick selections
// rendered, emptying, keys and clicks, and closing without side effects.
#include "ReviewSite.h"
#include "support/TestEnv.h"

#include "controls/FWMenuButton.h"
#include "controls/FWPushbutton.h"
#include "controls/WindowMenuManager.h"
#include "core/GLOBALS.h"
#include "core/Preferences.h"
#include "mainwindow/ReviewWindows.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/cFileListing.h"
#include "platform/MessagePrompt.h"
#include "review/DoubleClickCanvas.h"
#include "review/PageSnapshot.h"
#include "review/ProgressWheel.h"
#include "review/ReviewSetup.h"
#include "review/WNDGetHTMLpreview.h"
#include "review/WNDPreviewResults.h"
#include "review/pictureViewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

namespace {

struct ComparisonTest : ::testing::Test
{
    QStringList asked;
    std::vector<platform::UserMessage> messages;

    void SetUp() override
    {
        Preferences::TestSetup();
        ReviewSetup::Install();
        platform::setMessageHandler([this](const platform::UserMessage &m) { messages.push_back(m); });
        WNDPreviewResults::Confirm = [this](QWidget *, const QString &text, const QString &) {
            asked << text;
            return false;
        };
    }
    void TearDown() override
    {
        reviewsite::resetReviewWindows();
    }
};

WNDPreviewResults *openEmpty()
{
    WNDPreviewResults *window = WNDPreviewResults::Instance();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
}

// Waits until the window has shown both snapshots of its pair.
bool waitForSnapshots(QSignalSpy &shown)
{
    while (shown.count() < 2)
        if (!shown.wait(180000))
            return false;
    return true;
}

QColor middleColour(const QImage &picture)
{
    return picture.pixelColor(picture.width() / 2, std::min(picture.height() / 2, 100));
}

void pressSpace(cFileListing *list, int row)
{
    list->SetListIndex(row);
    QTest::keyClick(list, Qt::Key_Space);
}

}  // namespace

TEST_F(ComparisonTest, TheViewersShareTheWidthAtEverySize)
{
    WNDPreviewResults *window = openEmpty();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preview"));
    EXPECT_EQ(window->minimumSize(), QSize(400, 250));
    EXPECT_TRUE(GLOBALS::PreviewWindowVisible);
    struct Case
    {
        QSize window;
        QRect original, optimized;
    };
    const Case cases[] = {
        {QSize(538, 361), QRect(20, 77, 240, 218), QRect(278, 77, 240, 218)},
        {QSize(400, 250), QRect(20, 77, 178, 107), QRect(207, 77, 178, 107)},
        {QSize(1000, 700), QRect(20, 77, 446, 557), QRect(517, 77, 446, 557)},
    };
    for (const Case &c : cases) {
        window->resize(c.window);
        const int H = c.window.height();
        EXPECT_EQ(window->CVOriginal->geometry(), c.original) << c.window.width();
        EXPECT_EQ(window->CVOptimized->geometry(), c.optimized) << c.window.width();
        EXPECT_EQ(window->LblOptimized->x(), c.optimized.x());
        EXPECT_EQ(window->LBLOriginalSize->geometry(), QRect(20, H - 54, c.original.width(), 20));
        EXPECT_EQ(window->LBLOptimizedSize->geometry(), QRect(c.optimized.x(), H - 54, c.optimized.width(), 20));
        // The button's right edge lines up with the original viewer's.
        EXPECT_EQ(window->FWUseOriginal->geometry().right(), c.original.right());
        EXPECT_EQ(window->FWUseOriginal->y(), H - 54);
        // The wheels sit above the middle of their viewers.
        EXPECT_EQ(window->ProgressWheel2->pos(),
                  QPoint(c.optimized.x() + (c.optimized.width() - 16) / 2,
                         77 + (c.optimized.height() - 16) / 2 - 21));
        EXPECT_EQ(window->CVOriginal->FWMenuButton1->width(), c.original.width());
    }
}

TEST_F(ComparisonTest, AfterARealRunPicturesArePairedAtOnceAndPagesAsWholeSnapshots)
{
    const QString root = testenv::makeDir("site");
    testenv::writeFile(root + "/logo.png", reviewsite::halfTransparentPng(64, 40));
    testenv::writeFile(root + "/photo.jpg", reviewsite::jpeg(120, 80, QColor(0x20, 0xA0, 0x40)));
    testenv::writeFile(root + "/index.html", reviewsite::colouredPage(QColor(0x30, 0x60, 0xC0), 3000));
    testenv::writeFile(root + "/css/style.css", "body {\n  background: #336699;\n  color: #ffffff;\n}\n");
    WNDMain *main = reviewsite::runSite(root);
    cFileListing *list = main->LSTPages;
    const int png = reviewsite::rowOf(list, root + "/logo.png");
    const int jpg = reviewsite::rowOf(list, root + "/photo.jpg");
    const int page = reviewsite::rowOf(list, root + "/index.html");
    const int css = reviewsite::rowOf(list, root + "/css/style.css");
    ASSERT_TRUE(png >= 0 && jpg >= 0 && page >= 0 && css >= 0);
    ASSERT_TRUE(list->GetOptimizedFile(png) && list->GetOptimizedFile(page));

    // Space on the PNG row: both pictures at once, transparency kept.
    pressSpace(list, png);
    QPointer<WNDPreviewResults> window = WNDPreviewResults::Existing();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (pictureViewer *viewer : {window->CVOriginal, window->CVOptimized}) {
        const QImage &shown = viewer->Picture();
        ASSERT_EQ(shown.size(), QSize(64, 40));
        EXPECT_EQ(shown.pixelColor(10, 20), QColor(Qt::red));
        EXPECT_EQ(shown.pixelColor(50, 20).alpha(), 0);
    }
    EXPECT_FALSE(window->ProgressWheel1->isVisible() || window->ProgressWheel2->isVisible());
    EXPECT_EQ(window->OptimizedPath(), list->GetOptimizedFile(png)->path());
    const QRegularExpression bytes(QStringLiteral("^\\d{1,3}(,\\d{3})* bytes$"));
    EXPECT_TRUE(bytes.match(window->LBLOriginalSize->text()).hasMatch()) << window->LBLOriginalSize->text().toStdString();
    EXPECT_EQ(window->LBLOriginalSize->text(),
              QLocale(QLocale::English).toString(QFileInfo(root + "/logo.png").size()) + QStringLiteral(" bytes"));
    EXPECT_TRUE(window->FWUseOriginal->isEnabled());

    // The window follows the list: the JPEG pair.
    list->SetListIndex(jpg);
    EXPECT_EQ(window->OriginalPath(), root + "/photo.jpg");
    EXPECT_EQ(window->CVOriginal->Picture().size(), QSize(120, 80));
    EXPECT_EQ(window->CVOptimized->Picture().size(), QSize(120, 80));

    // The page pair: "Loading" and two turning wheels, then the optimised
    // snapshot, then the original one, each of the whole page.
    QSignalSpy shown(window.data(), &WNDPreviewResults::SnapshotShown);
    list->SetListIndex(page);
    EXPECT_EQ(window->NilText(true), WNDPreviewResults::LoadingText());
    EXPECT_TRUE(window->CVOriginal->Picture().isNull());
    EXPECT_TRUE(window->ProgressWheel1->Turning() && window->ProgressWheel2->Turning());
    ASSERT_TRUE(waitForSnapshots(shown));
    EXPECT_EQ(shown.at(0).at(0).toBool(), true);
    EXPECT_EQ(shown.at(1).at(0).toBool(), false);
    for (pictureViewer *viewer : {window->CVOriginal, window->CVOptimized}) {
        const QImage &snapshot = viewer->Picture();
        ASSERT_FALSE(snapshot.isNull());
        EXPECT_EQ(snapshot.width(), PageSnapshot::kViewWidth * snapshot.devicePixelRatio());
        EXPECT_GT(snapshot.height(), window->height());
        EXPECT_GE(snapshot.height(), 3000);
        EXPECT_EQ(middleColour(snapshot), QColor(0x30, 0x60, 0xC0));
    }
    EXPECT_FALSE(window->ProgressWheel1->isVisible() || window->ProgressWheel2->isVisible());
    EXPECT_FALSE(GLOBALS::GettingHTMLPreviewWindowsOpened);

    // A style sheet takes the same road.
    shown.clear();
    list->SetListIndex(css);
    ASSERT_TRUE(waitForSnapshots(shown));
    EXPECT_FALSE(window->CVOriginal->Picture().isNull());
    EXPECT_FALSE(window->CVOptimized->Picture().isNull());

    // A folder row empties the window, which forgets its pair.
    int folder = -1;
    for (int r = 0; r < list->ListCount() && folder < 0; ++r)
        if (!list->GetOptimizedFile(r) && list->GetFolder(r) && list->GetFolder(r)->isDirectory())
            folder = r;
    ASSERT_GE(folder, 0);
    list->SetListIndex(folder);
    EXPECT_TRUE(window->CVOriginal->Picture().isNull() && window->CVOptimized->Picture().isNull());
    EXPECT_EQ(window->NilText(false), WNDPreviewResults::NothingText());
    EXPECT_EQ(window->LBLOriginalSize->text(), QStringLiteral("n/a"));
    EXPECT_EQ(window->LBLOptimizedSize->text(), QStringLiteral("n/a"));
    EXPECT_TRUE(window->OriginalPath().isEmpty() && window->OptimizedPath().isEmpty());
    EXPECT_FALSE(window->FWUseOriginal->isEnabled());
    window->SelectOriginal();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ComparisonTest, OfThreeQuickSelectionsOnlyTheLastPairIsRendered)
{
    const QString root = testenv::makeDir("site");
    const QColor colours[] = {QColor(0xC0, 0x20, 0x20), QColor(0x20, 0xC0, 0x20), QColor(0x20, 0x20, 0xC0)};
    for (int i = 0; i < 3; ++i)
        testenv::writeFile(root + QStringLiteral("/page%1.html").arg(i), reviewsite::colouredPage(colours[i], 400));
    WNDMain *main = reviewsite::runSite(root);
    cFileListing *list = main->LSTPages;
    int rows[3];
    for (int i = 0; i < 3; ++i) {
        rows[i] = reviewsite::rowOf(list, root + QStringLiteral("/page%1.html").arg(i));
        ASSERT_GE(rows[i], 0);
    }

    WNDPreviewResults *window = openEmpty();
    QSignalSpy shown(window, &WNDPreviewResults::SnapshotShown);
    std::vector<QPointer<WNDGetHTMLpreview>> snapshots;
    for (int row : rows) {
        list->SetListIndex(row);
        snapshots.emplace_back(WNDGetHTMLpreview::Existing());
        ASSERT_TRUE(snapshots.back());
    }
    ASSERT_TRUE(waitForSnapshots(shown));
    // Two pictures came, both of the last page; the earlier snapshot windows
    // were closed without delivering anything.
    QTest::qWait(2 * PageSnapshot::kSettleMs);
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(middleColour(window->CVOptimized->Picture()), colours[2]);
    EXPECT_EQ(middleColour(window->CVOriginal->Picture()), colours[2]);
    EXPECT_EQ(window->OriginalPath(), root + "/page2.html");
    EXPECT_FALSE(snapshots[0]);
    EXPECT_FALSE(snapshots[1]);
}

TEST_F(ComparisonTest, SlowPagesSayTheyAreBeingMadeUntilTheirPicturesCome)
{
    // Each page keeps its script busy for three seconds before it finishes
    // loading, as a page does on a busy machine or while the web engine is
    // still starting, and longer than a reloading page is given: the viewers
    // say "Loading" with their wheels turning until the pictures come, and
    // never "Preview unavailable".
    const reviewsite::SnapshotLoadLimit limit(500);
    const QString dir = testenv::makeDir("files");
    const auto slowPage = [](const QColor &colour) {
        return "<!DOCTYPE html><html><head><script>var t=Date.now();while(Date.now()-t<3000){}</script></head>"
               "<body style=\"margin:0;background:" + colour.name().toLatin1() + "\"><div style=\"height:600px\">"
               "</div></body></html>";
    };
    const QColor before(0xC0, 0x30, 0x30), after(0x30, 0xC0, 0x30);
    const QString original = testenv::writeFile(dir + "/a.html", slowPage(before));
    const QString optimized = testenv::writeFile(dir + "/b.html", slowPage(after));
    WNDPreviewResults *window = openEmpty();
    // When the optimised picture comes, the original side still says it is
    // being made.
    QString originalSaid;
    bool originalTurning = false;
    QObject::connect(window, &WNDPreviewResults::SnapshotShown, window, [&](bool optimizedSide) {
        if (optimizedSide) {
            originalSaid = window->NilText(false);
            originalTurning = window->ProgressWheel1->Turning();
        }
    });
    QSignalSpy shown(window, &WNDPreviewResults::SnapshotShown);
    window->PreviewFiles(FolderItem(original), FolderItem(optimized));
    EXPECT_EQ(window->NilText(true), WNDPreviewResults::LoadingText());
    EXPECT_TRUE(window->ProgressWheel1->Turning() && window->ProgressWheel2->Turning());
    ASSERT_TRUE(waitForSnapshots(shown));
    EXPECT_EQ(originalSaid, WNDPreviewResults::LoadingText());
    EXPECT_TRUE(originalTurning);
    EXPECT_EQ(middleColour(window->CVOptimized->Picture()), after);
    EXPECT_EQ(middleColour(window->CVOriginal->Picture()), before);
    for (bool optimizedSide : {true, false})
        EXPECT_NE(window->NilText(optimizedSide), WNDPreviewResults::UnavailableText());
}

TEST_F(ComparisonTest, APageThatNeverSettlesShowsPreviewUnavailable)
{
    const reviewsite::SnapshotLoadLimit limit(3000);
    const QString dir = testenv::makeDir("files");
    const QByteArray restless = "<!DOCTYPE html><html><body><script>setTimeout(function(){location.reload()},150)"
                                "</script></body></html>";
    const QString original = testenv::writeFile(dir + "/a.html", restless);
    const QString optimized = testenv::writeFile(dir + "/b.html", restless);
    WNDPreviewResults *window = openEmpty();
    QSignalSpy shown(window, &WNDPreviewResults::SnapshotShown);
    window->PreviewFiles(FolderItem(original), FolderItem(optimized));
    ASSERT_TRUE(waitForSnapshots(shown));
    for (bool optimizedSide : {true, false})
        EXPECT_EQ(window->NilText(optimizedSide), WNDPreviewResults::UnavailableText());
    EXPECT_FALSE(window->ProgressWheel1->isVisible() || window->ProgressWheel2->isVisible());
    EXPECT_FALSE(GLOBALS::GettingHTMLPreviewWindowsOpened);
    // The next pair starts afresh.
    window->PreviewFiles(std::nullopt, std::nullopt);
    EXPECT_EQ(window->NilText(true), WNDPreviewResults::NothingText());
}

TEST_F(ComparisonTest, ClosingEndsABusySnapshotAndMakesNoWindowOfItsOwn)
{
    const QString dir = testenv::makeDir("files");
    const QString a = testenv::writeFile(dir + "/a.html", reviewsite::colouredPage(Qt::gray, 100));
    const QString b = testenv::writeFile(dir + "/b.html", reviewsite::colouredPage(Qt::gray, 100));

    // Closed with no snapshot busy: no snapshot window comes and goes, and
    // the main window is neither shown nor brought forward.
    WNDMain *main = WNDMain::Instance();
    main->hide();
    QPointer<WNDPreviewResults> window = openEmpty();
    window->close();
    EXPECT_FALSE(WNDGetHTMLpreview::Existing());
    QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
    EXPECT_FALSE(GLOBALS::PreviewWindowVisible);
    EXPECT_FALSE(WNDGetHTMLpreview::Existing());
    EXPECT_FALSE(GLOBALS::GettingHTMLPreviewWindowsOpened);
    EXPECT_FALSE(main->isVisible());

    // Closed while a snapshot is due: the snapshot ends, nothing arrives.
    window = openEmpty();
    QSignalSpy shown(window.data(), &WNDPreviewResults::SnapshotShown);
    window->PreviewFiles(FolderItem(a), FolderItem(b));
    QPointer<WNDGetHTMLpreview> busy = WNDGetHTMLpreview::Existing();
    ASSERT_TRUE(busy);
    // Its page is drawn in a view that is no window of the program's own.
    QTest::qWait(200);
    EXPECT_FALSE(WindowMenuManager::WindowsFrontToBack().contains(busy->HTMLViewer1->View()));
    EXPECT_TRUE(busy->HTMLViewer1->View()->isVisible());
    ReviewWindows::CloseComparison();
    QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
    EXPECT_FALSE(busy);
    EXPECT_FALSE(GLOBALS::GettingHTMLPreviewWindowsOpened);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(main->isVisible());
}

TEST_F(ComparisonTest, ArrowsMoveTheFocusReturnAndDoubleClicksAct)
{
    const QString dir = testenv::makeDir("files");
    const QString a = testenv::writeFile(dir + "/a.jpg", reviewsite::jpeg(30, 20, Qt::darkCyan));
    const QString b = testenv::writeFile(dir + "/b.jpg", reviewsite::jpeg(30, 20, Qt::darkCyan));
    QPointer<WNDPreviewResults> window = openEmpty();
    window->PreviewFiles(FolderItem(a), FolderItem(b));
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        GTEST_SKIP() << "the platform does not activate windows";
    QWidget *original = window->CVOriginal->pictureCanvas;
    QWidget *optimized = window->CVOptimized->pictureCanvas;
    EXPECT_TRUE(optimized->hasFocus());

    QTest::keyClick(optimized, Qt::Key_Left);
    EXPECT_TRUE(original->hasFocus());
    QTest::keyClick(original, Qt::Key_Right);
    EXPECT_TRUE(optimized->hasFocus());
    // Return in the optimised viewer does nothing; in the original one it asks
    // (and Cancel changes nothing).
    QTest::keyClick(optimized, Qt::Key_Return);
    EXPECT_TRUE(asked.isEmpty());
    QTest::keyClick(optimized, Qt::Key_Left);
    QTest::keyClick(original, Qt::Key_Return);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(testenv::readFile(b), reviewsite::jpeg(30, 20, Qt::darkCyan));
    // A double-click in the original viewer asks too.
    QTest::mouseClick(original, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(original, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(asked.size(), 2);

    // Deactivated and activated again, the viewer that had the focus gets it.
    QWidget other;
    other.show();
    other.activateWindow();
    if (QTest::qWaitForWindowActive(&other)) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_TRUE(original->hasFocus());
    }

    // A double-click in the optimised viewer closes the window.
    QTest::mouseClick(optimized, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(optimized, Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(ComparisonTest, ItsPlaceIsKeptBetweenUses)
{
    QPointer<WNDPreviewResults> window = openEmpty();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect wanted(screen.left() + 30, screen.top() + 50, 600, 420);
    window->setGeometry(wanted);
    QApplication::processEvents();
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
    EXPECT_EQ(Preferences::IntegerValue("Preview_Width", 0), 600);
    EXPECT_EQ(Preferences::IntegerValue("Preview_Height", 0), 420);

    window = openEmpty();
    EXPECT_EQ(window->geometry(), wanted);
    // The layout rule ran for the restored size.
    EXPECT_EQ(window->CVOptimized->width(), 268);
}
