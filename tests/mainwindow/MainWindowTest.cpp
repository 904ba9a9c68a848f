// The main window: loading a dropped folder, the drop rule's refusals, Cancel,
// where the main window and its run windows open, the "modified" badge's flags.
#include "SiteFixture.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/kCommonStrings.h"
#include "mainwindow/WNDFinished.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/WNDProgress.h"
#include "platform/MessagePrompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QUrl>

using namespace sitefixture;

namespace {

// Collects every user message sent while it lives, so a test can assert that no prompt appeared,
// or exactly one with a given headline.
struct Recorder
{
    std::vector<platform::UserMessage> messages;
    Recorder()
    {
        // The handler holds `this`, so messages land only in this object; the destructor's reset
        // keeps a later test from calling into a destroyed vector.
        platform::setMessageHandler([this](const platform::UserMessage &m) { messages.push_back(m); });
    }
    ~Recorder() { platform::setMessageHandler({}); }
};

// Fakes a drag onto page 0's widget, a drag-enter and then the drop, both sent synchronously so
// state can be checked as soon as this returns. The events go to page 0 even when another page is
// current; the file-list-page case relies on the window ignoring them then.
void drop(WNDMain *window, const QList<QUrl> &urls)
{
    QWidget *page = window->PagePanel1->widget(0);
    // The mime data lives on the stack: the events only point at it for the length of each send.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &enter);
    QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &dropEvent);
}

void useSaveFolder(const QString &path)
{
    // The stored `SaveLocation` is the output root that listings compare against and create.
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(path));
}

}  // namespace

TEST(MainWindow, ADroppedFolderIsListedAndCancelGoesBackToTheDropPage)
{
    Recorder recorder;
    useSaveFolder(testenv::makeDir("save"));
    const QString root = makeSite();
    QStringList loaded;
    // `FolderLoaded` is a static hook; it is reset to null at the end so later tests don't call
    // into this test's captured locals.
    WNDMain::FolderLoaded = [&](const FolderItem &f) { loaded << f.path(); };
    WNDMain *window = WNDMain::Instance();
    // Repeated `Instance` calls hand back the same window.
    ASSERT_EQ(window, WNDMain::Instance());
    EXPECT_EQ(window->CurrentPage(), 0);
    EXPECT_EQ(window->BtnGo->text(), kCommonStrings::kGo());

    // The 11 rows are the site's 6 files plus its 5 folders: css, css/deep, css/deep/x, empty and
    // img. The css URL added nothing.
    drop(window, {QUrl::fromLocalFile(root), QUrl::fromLocalFile(root + "/css")});
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(window->CurrentPage(), 1);
    EXPECT_EQ(window->LSTPages->ListCount(), 11);  // only the first item is taken
    EXPECT_EQ(window->LSTPages->TotalNumberOfFiles, 6);
    EXPECT_EQ(window->OriginalFolder->path(), root);
    EXPECT_EQ(loaded, QStringList({root}));
    EXPECT_EQ(window->lblInstructions->text(), "Press Go to Optimize your Website");
    // Before Go the optimized-size field stays hidden and no run is marked as started.
    EXPECT_FALSE(window->txtOptimizedSize->isVisibleTo(window));
    EXPECT_FALSE(window->RunStarted);

    // A drop on the file-list page does nothing.
    drop(window, {QUrl::fromLocalFile(testenv::makeDir("other"))});
    EXPECT_EQ(window->OriginalFolder->path(), root);

    // Here `PushButton3` acts as Cancel: it returns to page 0 and empties the rows.
    window->PushButton3->click();
    EXPECT_EQ(window->CurrentPage(), 0);
    EXPECT_EQ(window->LSTPages->ListCount(), 0);
    // The listed folder and its count stay until the next listing.
    EXPECT_EQ(window->LSTPages->MyFolder->path(), root);
    EXPECT_EQ(window->LSTPages->TotalNumberOfFiles, 6);
    // The hook is cleared here so the next test doesn't call into this test's captured locals.
    WNDMain::FolderLoaded = nullptr;
}

TEST(MainWindow, TheDropRuleRefusesFilesPackagesAndSitesFolders)
{
    const QString base = testenv::makeDir("drops");
    const QString file = sitefixture::file(base, "page.html", 5);
    QDir().mkpath(base + "/Tool.app");
    QDir().mkpath(base + "/Site.sites");
    QDir().mkpath(base + "/x.Sites2");
    QDir().mkpath(base + "/mysites");
    struct Case { QString path; int page; const char *headline; };
    const Case cases[] = {
        {file, 0, "Please select a directory containing your web page files and images."},
        {base + "/Tool.app", 0, "Please select a directory containing your web page files and images."},
        {base + "/Site.sites", 0, "You must open your actual iWeb website."},
        {base + "/x.Sites2", 0, "You must open your actual iWeb website."},
        {base + "/mysites", 1, nullptr},
    };
    WNDMain *window = WNDMain::Instance();
    for (const Case &c : cases) {
        // A fresh Recorder in each case counts only that case's messages.
        Recorder recorder;
        // A listed folder moves the window to page 1, where drops are ignored, so each case starts
        // back on page 0.
        window->PagePanel1->setCurrentIndex(0);
        drop(window, {QUrl::fromLocalFile(c.path)});
        EXPECT_EQ(window->CurrentPage(), c.page) << c.path.toStdString();
        if (c.headline) {
            ASSERT_EQ(recorder.messages.size(), 1u) << c.path.toStdString();
            EXPECT_EQ(recorder.messages[0].headline, QString::fromUtf8(c.headline));
        } else {
            EXPECT_TRUE(recorder.messages.empty());
        }
    }
}

int offCentre(const QWidget *w, const QWidget *over)
{
    // The Manhattan distance between frame centres: centres (400, 300) and (401, 302) give 1 + 2 =
    // 3.
    return (w->frameGeometry().center() - over->frameGeometry().center()).manhattanLength();
}

// One test, so that the child at scale factor 2 sees one main window.
TEST(MainWindowPlacement, TheMainWindowAndItsRunWindowsOpenWhollyOnAScreen)
{
    // The place a session at scale factor 1 on a 1600 x 1000 display stored;
    // at scale factor 2 the same display is 800 x 500 and the place hangs off.
    Preferences::SetIntegerValue(PreferenceKeys::MainLeft, 475);
    Preferences::SetIntegerValue(PreferenceKeys::MainTop, 316);
    Preferences::SetIntegerValue(PreferenceKeys::MainWidth, 650);
    Preferences::SetIntegerValue(PreferenceKeys::MainHeight, 387);
    WNDMain *window = WNDMain::Instance();
    window->Show();
    QApplication::processEvents();
    EXPECT_TRUE(testenv::liesOnOneScreen(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    // The stored width survives even when the position has to be moved onto the screen.
    EXPECT_GE(window->width(), 650);

    // The progress window opens over the main window, wherever that is now.
    const QRect screen = window->screen()->availableGeometry();
    // One corner near the top left and one at the bottom right of the available area test the
    // progress window on both sides.
    for (const QPoint &corner : {QPoint(screen.left() + 20, screen.top() + 30),
                                 QPoint(screen.right() - window->frameGeometry().width(),
                                        screen.bottom() - window->frameGeometry().height())}) {
        window->move(corner);
        QApplication::processEvents();
        // The progress window is asked for after the main window moved, and must open centred over
        // it within 2 pixels.
        WNDProgress *progress = WNDProgress::Instance();
        QApplication::processEvents();
        EXPECT_TRUE(testenv::liesOnOneScreen(progress->frameGeometry()));
        EXPECT_LE(offCentre(progress, window), 2) << corner.x() << "," << corner.y();
        progress->CloseWindow();
        QApplication::processEvents();
    }

    // The end-of-run window: in front of it, just below its title bar.
    WNDFinished *finished = WNDFinished::Instance();
    finished->ShowMe(std::nullopt, 0, 0, 0, 0, window);
    QApplication::processEvents();
    EXPECT_TRUE(testenv::liesOnOneScreen(finished->frameGeometry()));
    // `geometry()` leaves out the frame, so its top is the line just below the main window's title
    // bar.
    EXPECT_EQ(finished->frameGeometry().top(), window->geometry().top());
    EXPECT_LE(std::abs(finished->frameGeometry().center().x() - window->frameGeometry().center().x()), 1);
    finished->close();

    // A place stored on a display that is gone: back on the screen.
    window->close();
    // Deleting the window lets the next `Instance` build a new one that reads the stored place
    // again.
    delete window;
    // Coordinates far outside any test screen stand for a display that has gone.
    Preferences::SetIntegerValue(PreferenceKeys::MainLeft, -4000);
    Preferences::SetIntegerValue(PreferenceKeys::MainTop, 3000);
    window = WNDMain::Instance();
    window->Show();
    QApplication::processEvents();
    EXPECT_TRUE(testenv::liesOnOneScreen(window->frameGeometry()));
    window->close();
}

TEST(MainWindowPlacement, AtScaleFactorTwoInAChildProcess)
{
    // Skipping in the child keeps it from starting a child of its own.
    if (testenv::isScaleFactorChild())
        GTEST_SKIP() << "already the child";
    const testenv::ChildRun child = testenv::runAtScaleFactorTwo(
        QStringLiteral("MainWindowPlacement.TheMainWindowAndItsRunWindowsOpenWhollyOnAScreen"), 180000,
        testenv::laptopWithMonitor());
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    // Checking for one passed test keeps a filter that matched nothing from passing silently.
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

TEST(MainWindow, OpenRestoresTheSavedPlaceAndCloseStoresIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect saved(screen.left() + 30, screen.top() + 40, 680, 380);
    Preferences::SetIntegerValue(PreferenceKeys::MainLeft, saved.left());
    Preferences::SetIntegerValue(PreferenceKeys::MainTop, saved.top());
    Preferences::SetIntegerValue(PreferenceKeys::MainWidth, saved.width());
    Preferences::SetIntegerValue(PreferenceKeys::MainHeight, saved.height());
    WNDMain *window = WNDMain::Instance();
    // A new window takes the stored place exactly when it fits on the primary screen.
    EXPECT_EQ(window->geometry(), saved);

    window->setGeometry(QRect(saved.left() + 5, saved.top() + 6, 700, 400));
    // Closing writes the current geometry back to the four preferences.
    window->close();
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::MainLeft, 0), saved.left() + 5);
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::MainTop, 0), saved.top() + 6);
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::MainWidth, 0), 700);
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::MainHeight, 0), 400);
}

TEST(MainWindow, ModifiedFlagsComeFromTheOutputCopies)
{
    const QString save = testenv::makeDir("save");
    useSaveFolder(save);
    const QString root = makeSite();
    // Two days back keeps every stamp, including the one 60 seconds later, in the past.
    const QDateTime base = QDateTime::currentDateTime().addDays(-2);
    for (const char *f : {"index.html", "about.html", "css/style.css"})
        setModified(root + "/" + f, base);
    // index.html: copy newer; about.html: copy as old; style.css: copy older.
    setModified(file(save, "site/index.html", 1), base.addSecs(60));
    setModified(file(save, "site/about.html", 1), base);
    setModified(file(save, "site/css/style.css", 1), base.addSecs(-60));

    WNDMain *window = WNDMain::Instance();
    window->GoToOptimizer(FolderItem(root));
    auto modified = [&](const char *name) {
        for (int r = 0; r < window->LSTPages->ListCount(); ++r)
            if (window->LSTPages->Cell(r, 0) == QLatin1String(name))
                return window->RowIsModified(r);
        // A name that isn't listed fails the test instead of passing as unmodified.
        ADD_FAILURE() << name;
        return false;
    };
    EXPECT_FALSE(modified("index.html"));
    EXPECT_FALSE(modified("about.html"));
    EXPECT_TRUE(modified("style.css"));
    EXPECT_TRUE(modified("b.png"));  // no copy

    // Another save folder without the site's output: everything is modified,
    // once the window comes back to the front (from the preferences).
    useSaveFolder(testenv::makeDir("elsewhere"));
    // The flags are not recomputed when the preference changes, only when the window becomes
    // active again.
    EXPECT_FALSE(modified("index.html"));
    window->show();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    // Without activation the recomputation never happens, so the last check would test nothing.
    ASSERT_TRUE(window->isActiveWindow());
    EXPECT_TRUE(modified("index.html"));
}

TEST(MainWindow, AMissingSaveFolderIsMadeWhenTheSiteIsListed)
{
    Recorder recorder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The folder must be absent first, so that its creation is shown to come from the listing.
    ASSERT_FALSE(QFileInfo::exists(documents + "/Trevalon"));
    WNDMain *window = WNDMain::Instance();
    window->GoToOptimizer(FolderItem(makeSite()));
    EXPECT_TRUE(QFileInfo(documents + "/Trevalon").isDir());
    // Making the folder is silent: no message is sent.
    EXPECT_TRUE(recorder.messages.empty());
}
