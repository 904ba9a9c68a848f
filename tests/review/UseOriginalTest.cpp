// Use Original: the source put back in place of its optimised copy without
// ever losing a file (a failure at any step leaves both as they were), and,
// from the comparison window after a real run, the row of the pair refreshed
// whatever the site list has selected.
#include "ReviewSite.h"
#include "support/ModalBoxWatcher.h"
#include "support/TestEnv.h"

#include "controls/FWPushbutton.h"
#include "core/GLOBALS.h"
#include "core/Preferences.h"
#include "mainwindow/ReviewWindows.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/WNDMain.h"
#include "run/THoptimize.h"
#include "mainwindow/cFileListing.h"
#include "platform/MessagePrompt.h"
#include "review/RestoreOriginal.h"
#include "review/ReviewSetup.h"
#include "review/WNDPreviewResults.h"
#include "run/cReportGenerator.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Builds the per-user Trash path under the generic data location. The tests read its "files"
// folder for the trashed items and its "info" folder for the matching .trashinfo records, and
// check both for leftovers after a failure.
QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

// Lists every entry, hidden and system ones included, leaving out "." and "..". Names are sorted,
// so the result compares directly with a fixed QStringList. A folder that does not exist gives an
// empty list, which is why the checks still pass when the Trash was never made.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The contents of the files in the Trash.
QList<QByteArray> trashed()
{
    QList<QByteArray> contents;
    // Gathers contents rather than names. The Trash must give an item a new name when one of that
    // name is already there, as the second test arranges, so only the bytes identify the optimised
    // copy.
    for (const QString &name : entries(trashFolder() + "/files"))
        contents << testenv::readFile(trashFolder() + "/files/" + name);
    return contents;
}

// The two contents differ, so reading the target alone shows whether it holds the source or the
// optimised copy.
const QByteArray kSource = "<p>the original page</p>\n";
const QByteArray kOptimized = "<p>optimized</p>";

// One source and its optimised copy. The copy's modification time is read just after it is
// written, so a failure case can show the target was neither rewritten nor re-dated.
struct Pair
{
    QString source;
    QString target;
    QDateTime targetTime;
};

// Both files are named index.html but sit in separate "site" and "out" folders, as a page and its
// mirror do.
Pair makePair()
{
    Pair p;
    p.source = testenv::writeFile(testenv::makeDir("site") + "/index.html", kSource);
    // The source gets a fixed, older modification time. Its date then differs from the freshly
    // written target's, so the success test can tell whether the restored target took on the
    // source's date.
    QFile(p.source).setFileTime(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)), QFileDevice::FileModificationTime);
    p.target = testenv::writeFile(testenv::makeDir("out") + "/index.html", kOptimized);
    p.targetTime = QFileInfo(p.target).lastModified();
    return p;
}

// Nothing is shown to a user. Each message is stored in `messages`. Each confirmation question
// bumps `asked` and returns `answer`, so a test decides the reply and counts the questions.
struct UseOriginalTest : ::testing::Test
{
    std::vector<platform::UserMessage> messages;
    int asked = 0;
    bool answer = true;

    void SetUp() override
    {
        Preferences::TestSetup();
        ReviewSetup::Install();
        platform::setMessageHandler([this](const platform::UserMessage &m) { messages.push_back(m); });
        // The window test clears this hook to reach the window's own message box.
        WNDPreviewResults::Confirm = [this](QWidget *, const QString &, const QString &) {
            ++asked;
            return answer;
        };
    }
    void TearDown() override
    {
        // Resetting the failure hook keeps a failure injected in one test from reaching the next
        // one.
        RestoreOriginal::FailStep = nullptr;
        reviewsite::resetReviewWindows();
    }
};

}  // namespace

// Each case makes one step of the restore fail, or blocks the Trash with a plain file. Every case
// must end with a failed outcome that has a headline, and with the source's bytes, the target's
// bytes and the target's date as they were.
TEST_F(UseOriginalTest, AFailureAtAnyStepLeavesBothFilesAsTheyWere)
{
    struct Case
    {
        const char *what;
        std::optional<RestoreOriginal::Step> fail;
        bool trashIsAFile;
    };
    // The last case injects no step failure: the failure comes from a regular file standing where
    // the Trash folder must go.
    const Case cases[] = {
        {"the copy fails", RestoreOriginal::Step::Copy, false},
        {"the move to the Trash fails", RestoreOriginal::Step::Trash, false},
        {"the rename fails (the optimised copy comes back from the Trash)", RestoreOriginal::Step::Rename, false},
        {"a file stands where the Trash must go", std::nullopt, true},
    };
    for (const Case &c : cases) {
        // Both removals are needed. The previous case may have left a folder or a file at the
        // Trash path, and each call removes only one kind.
        QDir(trashFolder()).removeRecursively();
        QFile::remove(trashFolder());
        if (c.trashIsAFile)
            testenv::writeFile(trashFolder(), "not a folder");
        // Nothing may land in the working folder either.
        const QString cwd = testenv::makeDir(QStringLiteral("cwd%1").arg(int(&c - cases)));
        // Each case runs in its own empty working folder, named by its index (`&c - cases` gives 0
        // to 3). A file written to a relative path would then show up in `entries(cwd)`.
        ASSERT_TRUE(QDir::setCurrent(cwd));
        // The hook is asked at each step and returns true only for the case's chosen step. A case
        // with no step (nullopt) never fails by injection.
        RestoreOriginal::FailStep = [&c](RestoreOriginal::Step step) { return c.fail && *c.fail == step; };
        const Pair p = makePair();

        const RestoreOriginal::Outcome outcome = RestoreOriginal::Run(p.source, p.target);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_FALSE(outcome.headline.isEmpty()) << c.what;
        EXPECT_EQ(testenv::readFile(p.source), kSource) << c.what;
        EXPECT_EQ(testenv::readFile(p.target), kOptimized) << c.what;
        // An unchanged date shows the target was not rewritten. In the Rename case it shows the
        // copy that came back from the Trash still has its own date.
        EXPECT_EQ(QFileInfo(p.target).lastModified(), p.targetTime) << c.what;
        // No temporary file is left beside it, and the Trash holds nothing.
        EXPECT_EQ(entries(QFileInfo(p.target).absolutePath()), QStringList{"index.html"}) << c.what;
        EXPECT_TRUE(entries(cwd).isEmpty()) << c.what;
        // When the Trash path is a file, no "files" or "info" folder can exist below it, so those
        // checks are skipped.
        if (!c.trashIsAFile) {
            EXPECT_TRUE(entries(trashFolder() + "/files").isEmpty()) << c.what;
            EXPECT_TRUE(entries(trashFolder() + "/info").isEmpty()) << c.what;
        }
    }
}

TEST_F(UseOriginalTest, TheOriginalTakesTheCopysPlaceAndTheCopyGoesToTheTrash)
{
    // The Trash already holds an item of that name: the Trash settles it.
    testenv::writeFile(trashFolder() + "/files/index.html", "trashed before");
    // A trashed item named index.html, with its info record, already exists, so the optimised
    // copy's name clashes in both folders.
    testenv::writeFile(trashFolder() + "/info/index.html.trashinfo", "[Trash Info]\nPath=/x/index.html\n");
    const Pair p = makePair();
    // An uncommon mode (owner read and write, group read) makes it clear that the target's
    // matching permissions come from the source.
    QFile(p.source).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    const RestoreOriginal::Outcome outcome = RestoreOriginal::Run(p.source, p.target);
    // On failure, both the headline and the explanation are printed.
    ASSERT_TRUE(outcome.ok) << outcome.headline.toStdString() << outcome.explanation.toStdString();
    EXPECT_EQ(testenv::readFile(p.target), kSource);
    // The target takes the source's fixed older date set in makePair, not the time of the copy.
    EXPECT_EQ(QFileInfo(p.target).lastModified(), QFileInfo(p.source).lastModified());
    EXPECT_EQ(QFileInfo(p.target).permissions(), QFileInfo(p.source).permissions());
    EXPECT_EQ(entries(QFileInfo(p.target).absolutePath()), QStringList{"index.html"});
    // The source stays in place with its bytes: it is copied over the target, not moved.
    EXPECT_EQ(testenv::readFile(p.source), kSource);
    const QList<QByteArray> inTrash = trashed();
    // The Trash holds the item seeded before the run and the optimised copy, two in all, under
    // whatever names they were given.
    EXPECT_EQ(inTrash.size(), 2);
    EXPECT_TRUE(inTrash.contains(kOptimized));
    EXPECT_TRUE(inTrash.contains("trashed before"));
}

// For each length, `length - 5` 'n's plus ".html" make a name of exactly that many characters. For
// example, 255 gives 250 'n's plus 5, and being ASCII it is also 255 bytes. The folder must hold
// only that name afterwards, so no temporary file is left beside the target.
TEST_F(UseOriginalTest, NamesUpToTheLongestAFolderTakesAreRestoredToo)
{
    for (const int length : {246, 250, 255}) {
        const QString name = QString(length - 5, QLatin1Char('n')) + QStringLiteral(".html");
        const QString source = testenv::writeFile(testenv::makeDir(QStringLiteral("site%1").arg(length)) + '/' + name, kSource);
        const QString target = testenv::writeFile(testenv::makeDir(QStringLiteral("out%1").arg(length)) + '/' + name, kOptimized);

        const RestoreOriginal::Outcome outcome = RestoreOriginal::Run(source, target);
        ASSERT_TRUE(outcome.ok) << length << outcome.explanation.toStdString();
        EXPECT_EQ(testenv::readFile(target), kSource) << length;
        EXPECT_EQ(entries(QFileInfo(target).absolutePath()), QStringList{name}) << length;
        EXPECT_TRUE(trashed().contains(kOptimized)) << length;
        // The Trash is emptied so each round starts without the items of the last one.
        QDir(trashFolder()).removeRecursively();
    }
}

TEST_F(UseOriginalTest, FromTheWindowItActsOnItsOwnPairAndRefreshesThatRow)
{
    const QString root = testenv::makeDir("site");
    // A site with one picture and one HTML page. The page ends with a comment the optimiser
    // removes, so its output is bound to differ from the source, as checked below.
    testenv::writeFile(root + "/logo.png", reviewsite::halfTransparentPng(200, 120));
    testenv::writeFile(root + "/index.html", reviewsite::colouredPage(Qt::white, 100)
                                                 + "<!-- a comment the optimiser takes out -->\n");
    // runSite returns the main window after a real run over the folder. Rows are then found in its
    // page list by source path.
    WNDMain *main = reviewsite::runSite(root);
    cFileListing *list = main->LSTPages;
    const int png = reviewsite::rowOf(list, root + "/logo.png");
    const int page = reviewsite::rowOf(list, root + "/index.html");
    ASSERT_TRUE(png >= 0 && page >= 0);
    // The output file paired with the page's row. Its bytes, and the source's, are kept to tell
    // which one the output holds later.
    const std::optional<FolderItem> output = list->GetOptimizedFile(page);
    ASSERT_TRUE(output);
    const QByteArray optimizedBytes = testenv::readFile(output->path());
    const QByteArray sourceBytes = testenv::readFile(root + "/index.html");
    ASSERT_NE(optimizedBytes, sourceBytes);
    // The picture row's size cell is recorded to show later that restoring the page leaves every
    // other row alone.
    const QVariant pngSize = list->CellTag(png, 2);

    // The window's question is answered in its own box, as a user would,
    // while the box's event loop runs.
    WNDPreviewResults::Confirm = nullptr;
    // With the hook cleared, the window asks in its own box. The watcher answers each box as a
    // user would, clicking Ok or Cancel according to `answer` and counting each box in `asked`.
    testenv::ModalBoxWatcher box(
        [this](QMessageBox *b) {
            ++asked;
            b->button(answer ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        },
        200);

    // Selecting the page's row and pressing Space opens the comparison window for that pair, which
    // Existing then returns.
    list->SetListIndex(page);
    QTest::keyClick(list, Qt::Key_Space);
    QPointer<WNDPreviewResults> window = WNDPreviewResults::Existing();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The list's selection moves on without the window following.
    list->SetListIndex(-1);
    // Clearing the list's selection must not change the window's pair. Everything below therefore
    // acts on the window's own files, not on the list's selection.
    ASSERT_EQ(window->OriginalPath(), root + "/index.html");

    // Cancelled: nothing changes.
    answer = false;
    // With the box cancelled, one question has been asked and the output keeps its optimised
    // bytes.
    QTest::mouseClick(window->FWUseOriginal, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(testenv::readFile(output->path()), optimizedBytes);

    // A failure: told, both files kept, the row and the window stay.
    answer = true;
    // The rename step is made to fail. SelectOriginal takes the same path as the button: it asks,
    // and the reply is Ok. The failure must show exactly one message and leave the output's bytes,
    // the row's size, the window and the report's HTML total as they were.
    RestoreOriginal::FailStep = [](RestoreOriginal::Step step) { return step == RestoreOriginal::Step::Rename; };
    window->SelectOriginal();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(testenv::readFile(output->path()), optimizedBytes);
    EXPECT_EQ(list->CellTag(page, 2).toLongLong(), optimizedBytes.size());
    EXPECT_TRUE(window && !window->Fading());
    ASSERT_TRUE(main->Reporter && main->Reporter->SizeTotals.value(u"HTML"));
    EXPECT_EQ(main->Reporter->SizeTotals.value(u"HTML")->Right, uint64_t(optimizedBytes.size()));
    RestoreOriginal::FailStep = nullptr;

    // Agreed: the source is in place, the optimised copy in the Trash, the
    // pair's row shows a saving of 0; no other row changes.
    QTest::mouseClick(window->FWUseOriginal, Qt::LeftButton, {}, QPoint(50, 10));
    // Three questions in all: the cancelled click, the failed attempt and this click. The single
    // message is still the one from the failure.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(testenv::readFile(output->path()), sourceBytes);
    EXPECT_TRUE(trashed().contains(optimizedBytes));
    // The row now shows the source's size, a change of 0, no error text and "0%" saved. It keeps
    // the same output path, and the picture row's size is unchanged.
    EXPECT_EQ(list->CellTag(page, 2).toLongLong(), sourceBytes.size());
    EXPECT_EQ(list->GetVariantForCellTagFromKey(page, QStringLiteral("change")).toLongLong(), 0);
    EXPECT_EQ(list->GetVariantForCellTagFromKey(page, QStringLiteral("errors")).toString(), QString());
    EXPECT_EQ(list->Cell(page, 3), QStringLiteral("0%"));
    EXPECT_EQ(list->GetOptimizedFile(page)->path(), output->path());
    EXPECT_EQ(list->CellTag(png, 2), pngSize);
    // The report's totals count the original now in the mirror.
    const cReportGenerator::Pair *html = main->Reporter->SizeTotals.value(u"HTML");
    EXPECT_EQ(html->Right, uint64_t(sourceBytes.size()));
    EXPECT_EQ(html->Left, html->Right);
    // After a successful restore the window goes away by itself, which nulls the QPointer, and the
    // global flag says no preview is shown. The check waits up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
    EXPECT_FALSE(GLOBALS::PreviewWindowVisible);
}

// Each case deletes one file of the pair after the window has been given that pair. It then
// expects one message naming the missing side, the other file untouched and the window not fading.
TEST_F(UseOriginalTest, AFileThatHasGoneIsReportedAndNothingIsTouched)
{
    struct Case
    {
        const char *what;
        bool removeSource;
        QString message;
    };
    const Case cases[] = {
        {"the original has gone", true, QStringLiteral("Can no longer find original file")},
        {"the optimised copy has gone", false, QStringLiteral("Can no longer find optimized file")},
    };
    for (const Case &c : cases) {
        messages.clear();
        const Pair p = makePair();
        // Instance gives the window, making it if needed. PreviewFiles sets its pair directly,
        // with no run and no list.
        WNDPreviewResults *window = WNDPreviewResults::Instance();
        window->PreviewFiles(FolderItem(p.source), FolderItem(p.target));
        QFile::remove(c.removeSource ? p.source : p.target);
        window->SelectOriginal();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages.front().headline, c.message) << c.what;
        // The file that was not deleted still holds its own bytes.
        EXPECT_EQ(testenv::readFile(c.removeSource ? p.target : p.source), c.removeSource ? kOptimized : kSource);
        EXPECT_FALSE(window->Fading()) << c.what;
    }
}

TEST_F(UseOriginalTest, ARestoredFileStaysAsItIsUntilItsSourceChanges)
{
    // Runs the optimiser again on the same folder and waits for the run to end. This is done
    // through the main window's Go button, as a user would start it.
    const auto goAgain = [](WNDMain *main, const QString &root) {
        // The last run's thread may still be finishing after it reported its
        // end, and Go is refused until it has.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->OptimizeThread->isRunning(); }, 60000));
        main->GoToOptimizer(FolderItem(root));
        RunDriver *driver = RunDriver::For(main);
        QSignalSpy ended(driver, &RunDriver::runEnded);
        main->BtnGo->click();
        // The spy is made before the click, because a small site may finish before control
        // returns. So the run must be either under way or already ended. If it has not ended, the
        // wait allows up to five minutes.
        ASSERT_TRUE(driver->RunActive() || ended.count() > 0) << "the run did not start";
        if (ended.count() == 0)
            ASSERT_TRUE(ended.wait(300000)) << "the run did not end";
    };
    // When the file's inode last changed: any write, date or attribute.
    const auto changed = [](const QString &path) {
        // Reads the file's inode change time with nanoseconds. Any write, chmod or date change
        // moves it, so an equal value means a run did not touch the file at all.
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return std::make_pair(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    };
    // The source's date as file systems keep it: whole seconds, milliseconds
    // (what a copy by date-time value keeps) and nanoseconds.
    const struct
    {
        const char *what;
        long nanoseconds;
    } cases[] = {{"whole seconds", 0}, {"milliseconds", 250000000}, {"nanoseconds", 123456789}};
    for (const auto &c : cases) {
        const QString root = testenv::makeDir(QStringLiteral("site-%1").arg(c.nanoseconds));
        const QString source = testenv::writeFile(
            root + "/index.html", reviewsite::colouredPage(Qt::white, 100) + "<!-- a comment the optimiser takes out -->\n");
        const QByteArray sourceBytes = testenv::readFile(source);
        // UTIME_OMIT leaves the access time as it is. Only the modification time is set, to a
        // fixed seconds value plus the case's fraction.
        const struct timespec dates[2] = {{0, UTIME_OMIT}, {1600000000, c.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), dates, 0), 0);

        WNDMain *main = reviewsite::runSite(root);
        const int page = reviewsite::rowOf(main->LSTPages, source);
        ASSERT_GE(page, 0) << c.what;
        const std::optional<FolderItem> output = main->LSTPages->GetOptimizedFile(page);
        ASSERT_TRUE(output) << c.what;
        ASSERT_NE(testenv::readFile(output->path()), sourceBytes) << c.what;

        // The page's output is replaced by its source directly, without the window. Its change
        // time is then recorded as the baseline.
        const RestoreOriginal::Outcome outcome = RestoreOriginal::Run(source, output->path());
        ASSERT_TRUE(outcome.ok) << c.what << outcome.explanation.toStdString();
        const auto restored = changed(output->path());

        // The next run of the changed files only leaves it alone...
        goAgain(main, root);
        EXPECT_EQ(testenv::readFile(output->path()), sourceBytes) << c.what;
        // An equal change time after a second run shows the run judged the restored file up to
        // date, with no rewrite, no re-dating and no chmod.
        EXPECT_EQ(changed(output->path()), restored) << c.what;

        // ...until the source changes.
        const struct timespec later[2] = {{0, UTIME_OMIT}, {1600000100, c.nanoseconds}};
        // The source's seconds move 100 later while the fraction stays the same, so the next run
        // must take the page as changed.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), later, 0), 0);
        goAgain(main, root);
        // (Written anew: a busy machine may make the optimiser give up and copy
        // the page unchanged, so the bytes alone do not tell.)
        EXPECT_NE(changed(output->path()), restored) << c.what;
        // The change time must move, and the new output must carry the source's new seconds. This
        // shows it was written anew, even if its bytes happen to match.
        struct stat written {};
        ASSERT_EQ(::stat(QFile::encodeName(output->path()).constData(), &written), 0);
        EXPECT_EQ(written.st_mtim.tv_sec, 1600000100) << c.what;
    }
}
