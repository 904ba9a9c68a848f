// The main road: a site dropped on the main window, Go, the progress window,
// Stop, the end display, Export and the end-of-run window; the refusals of
// the output folder; the guards that hold while a run is active.
#include "SiteFixture.h"

#include "controls/ActionBar.h"
#include "controls/ActionButton.h"
#include "controls/AquaButton.h"
#include "controls/cPrefsToolbar.h"
#include "core/FileCommands.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/kCommonStrings.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/WNDFinished.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/WNDProgress.h"
#include "platform/MessagePrompt.h"
#include "run/THoptimize.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <map>

using namespace sitefixture;

namespace {

// Collects every user message reported through the platform message handler while it lives, so a
// test can check what the user was told. The destructor installs an empty handler in its place.
struct Recorder
{
    // Messages are kept in the order they were reported.
    std::vector<platform::UserMessage> messages;
    Recorder()
    {
        platform::setMessageHandler([this](const platform::UserMessage &m) { messages.push_back(m); });
    }
    ~Recorder() { platform::setMessageHandler({}); }
};

// Imitates dragging a folder onto the drop page, which is widget 0 of PagePanel1. A drag-enter and
// then a drop are sent, both carrying the folder as a local-file URL.
void drop(WNDMain *window, const QString &folder)
{
    QWidget *page = window->PagePanel1->widget(0);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers each event synchronously, so both handlers have run by the time drop
    // returns.
    QCoreApplication::sendEvent(page, &enter);
    QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &dropEvent);
}

void useSaveFolder(const QString &path)
{
    // The run mirrors the site into this folder. The first test finds the mirror at the save
    // folder plus "/" plus the site folder's name.
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(path));
}

// Every file below root (hidden ones too) with its bytes and date, hashed.
QByteArray treeHash(const QString &root)
{
    // std::map keeps entries sorted by relative path, so the hash does not depend on the order
    // QDirIterator yields them.
    std::map<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // A folder contributes only its modification time in milliseconds. A file also adds ":"
        // and the hex SHA-256 of its bytes, so a rewrite with the same content still shows through
        // its date.
        QString entry = QString::number(info.lastModified().toMSecsSinceEpoch());
        if (info.isFile())
            entry += QLatin1Char(':')
                     + QString::fromLatin1(QCryptographicHash::hash(testenv::readFile(path), QCryptographicHash::Sha256).toHex());
        // The key drops the root prefix. For example, root "/t/site" and path "/t/site/css/a.css"
        // give "/css/a.css".
        entries[path.mid(root.size())] = entry;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto &[path, entry] : entries)
        hash.addData((path + QLatin1Char('=') + entry + QLatin1Char('\n')).toUtf8());
    return hash.result().toHex();
}

// Returns text concatenated times times; zero or a negative count gives an empty array.
QByteArray repeat(const QByteArray &text, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

QByteArray page(const QByteArray &title)
{
    // The page carries comments, runs of spaces and 30 repeated paragraph blocks, giving the
    // optimizer something to remove. It also links css/style.css and js/app.js by relative path.
    return "<!DOCTYPE html>\n<html>\n    <head>\n        <!-- the page's head -->\n        <title>" + title
           + "</title>\n        <link rel=\"stylesheet\" href=\"css/style.css\">\n"
             "        <script type=\"text/javascript\" src=\"js/app.js\"></script>\n    </head>\n    <body>\n"
           + repeat("        <!-- a paragraph -->\n        <div class=\"box\">\n            <p>   Some   text   "
                    "</p>\n        </div>\n",
                    30)
           + "    </body>\n</html>\n";
}

// Draws a 96×96 pattern from the pixel coordinates, so the image is not a flat fill. For example,
// pixel (10, 2) gets red (70+2)%256=72, green 10 and blue 20.
void writeImage(const QString &path, const char *format, int quality)
{
    QImage image(96, 96, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, (x * y) % 256));
    // The parent folder is created first because QImage::save does not create folders.
    QDir().mkpath(QFileInfo(path).path());
    // A fatal assertion inside this void helper returns only from the helper; the calling test
    // goes on.
    ASSERT_TRUE(image.save(path, format, quality)) << path.toStdString();
}

// site/ index.html, about.html, css/style.css, js/app.js, img/pic.png,
// img/photo.jpg, docs/guide/page.html; not listed: .invisible.html and
// secret.html (named in ".hidden").
const QStringList kListed = {"index.html",   "about.html",    "css/style.css",       "js/app.js",
                             "img/pic.png", "img/photo.jpg", "docs/guide/page.html"};

// Builds the seven kListed files plus two that must stay out of the listing. One is a dot-file;
// the other is secret.html, named in the .hidden file. The .hidden file is itself a dot-file and
// is not counted either, which is why the listing holds exactly seven entries.
QString makeRealSite(const QString &name)
{
    const QString root = testenv::makeDir(name);
    testenv::writeFile(root + "/index.html", page("Home"));
    testenv::writeFile(root + "/about.html", page("About"));
    testenv::writeFile(root + "/docs/guide/page.html", page("Guide"));
    testenv::writeFile(root + "/css/style.css",
                       repeat("/* the box */\n.box {\n    color : #ffffff;\n    margin : 0px 0px 0px 0px;\n}\n\n", 20));
    testenv::writeFile(root + "/js/app.js",
                       repeat("// adds two numbers\nfunction add( first, second ) {\n    // the sum\n"
                              "    return first + second;\n}\n\n",
                              20));
    // Both images are saved at quality 100. The first test requires the mirrored photo.jpg to be
    // smaller than its source; pic.png is only required to exist.
    writeImage(root + "/img/pic.png", "PNG", 100);
    writeImage(root + "/img/photo.jpg", "JPEG", 100);
    testenv::writeFile(root + "/.invisible.html", page("Invisible"));
    testenv::writeFile(root + "/secret.html", page("Secret"));
    testenv::writeFile(root + "/.hidden", "secret.html\n");
    return root;
}

// Runs the event loop until the driver's run has ended.
bool waitForEnd(RunDriver *driver, QSignalSpy &spy)
{
    // A run that already ended, such as one that ends during the Go click, would make spy.wait
    // wait for a new emission and time out. So this case returns true at once; otherwise the wait
    // lasts up to 300000 ms.
    if (!driver->RunActive())
        return true;
    return spy.wait(300000);
}

int rowOf(cFileListing *list, const QString &path)
{
    // A linear scan for the row whose folder item has exactly this path. Rows without an item are
    // skipped, and -1 means no row matched, including on an empty list.
    for (int i = 0; i < list->ListCount(); ++i)
        if (const auto item = list->GetFolder(i); item && item->path() == path)
            return i;
    return -1;
}

}  // namespace

TEST(MainRoad, ADroppedSiteIsOptimizedIntoItsMirrorAndExportShowsTheSavings)
{
    Recorder recorder;
    const QString save = testenv::makeDir("save");
    useSaveFolder(save);
    const QString root = makeRealSite("site");
    // The hash is taken again after the run to show the source tree was neither written nor
    // touched, down to modification times.
    const QByteArray before = treeHash(root);

    WNDMain *window = WNDMain::Instance();
    drop(window, root);
    ASSERT_EQ(window->CurrentPage(), 1);
    // Seven rows: the dot-file, secret.html and .hidden are left out of the count.
    ASSERT_EQ(window->LSTPages->TotalNumberOfFiles, kListed.size());

    RunDriver *driver = RunDriver::For(window);
    QSignalSpy ended(driver, &RunDriver::runEnded);
    window->BtnGo->click();
    ASSERT_TRUE(driver->RunActive());
    ASSERT_NE(WNDProgress::Existing(), nullptr);
    // One progress step per listed file.
    EXPECT_EQ(WNDProgress::Existing()->ProgressBar1->maximum(), kListed.size());
    // Once the run has started, the Go button already carries the Export label and the
    // instructions change.
    EXPECT_EQ(window->BtnGo->text(), kCommonStrings::kExport());
    EXPECT_EQ(window->lblInstructions->text(), "Double click a document to review it");
    ASSERT_TRUE(waitForEnd(driver, ended));

    // The mirror: every listed file at its relative path, nothing hidden.
    const QString mirror = save + "/site";
    ASSERT_TRUE(window->FinalFolder.has_value());
    EXPECT_EQ(window->FinalFolder->path(), mirror);
    for (const QString &rel : kListed)
        EXPECT_TRUE(QFileInfo(mirror + "/" + rel).isFile()) << rel.toStdString();
    EXPECT_FALSE(QFileInfo::exists(mirror + "/.invisible.html"));
    EXPECT_FALSE(QFileInfo::exists(mirror + "/secret.html"));
    // Each text file must come out smaller than its source, and so must the JPEG.
    for (const QString rel : {"index.html", "about.html", "docs/guide/page.html", "css/style.css", "js/app.js"})
        EXPECT_LT(QFileInfo(mirror + "/" + rel).size(), QFileInfo(root + "/" + rel).size()) << rel.toStdString();
    EXPECT_LT(QFileInfo(mirror + "/img/photo.jpg").size(), QFileInfo(root + "/img/photo.jpg").size());
    EXPECT_EQ(treeHash(root), before);

    // The end display: no progress window, the savings line, each row's saving.
    EXPECT_EQ(WNDProgress::Existing(), nullptr);
    EXPECT_TRUE(window->txtOptimizedSize->isVisibleTo(window));
    EXPECT_GT(window->TotalSize, 0);
    // The line shows the saved bytes, TotalSize, and the full size, FullSize, both through
    // FileCommands::FormatFileSize.
    EXPECT_EQ(window->txtOptimizedSize->text(),
              "Trevalon saved you " + FileCommands::FormatFileSize(double(window->TotalSize)) + " of "
                  + FileCommands::FormatFileSize(double(window->FullSize)) + ".");
    cFileListing *list = window->LSTPages;
    for (const QString &rel : kListed) {
        const int row = rowOf(list, root + "/" + rel);
        ASSERT_GE(row, 0) << rel.toStdString();
        EXPECT_TRUE(list->GetOptimizedFile(row).has_value()) << rel.toStdString();
        // Column 3 holds a row's saving. It must be filled for every listed file, and for
        // index.html it must not read "0%".
        EXPECT_FALSE(list->Cell(row, 3).isEmpty()) << rel.toStdString();
    }
    EXPECT_NE(list->Cell(rowOf(list, root + "/index.html"), 3), "0%");
    EXPECT_NE(window->Reporter, nullptr);
    EXPECT_GT(window->FilesOptimized, 0);

    // Export: the end-of-run window with its texts filled.
    window->BtnGo->click();
    WNDFinished *finished = WNDFinished::Existing();
    ASSERT_NE(finished, nullptr);
    EXPECT_TRUE(finished->isVisible());
    EXPECT_EQ(finished->OutputFolder()->path(), mirror);
    // The file count in the line is capped at the seven listed files, since FilesOptimized is
    // compared through std::min.
    const QString files = QString::number(std::min<qint64>(window->FilesOptimized, kListed.size()));
    EXPECT_EQ(finished->txtOptimizedSize->text(),
              "Trevalon saved you " + FileCommands::FormatFileSize(double(window->TotalSize)) + ". " + files
                  + " of 7 files were optimized in this run.");
    EXPECT_EQ(finished->chkFTPOnlyModifiedFiles->text(),
              "Publish optimized files only (" + QString::number(window->modifiedFiles.size()) + " of 7)");
    EXPECT_EQ(finished->PagePanel1->currentIndex(), 1);
    // Existing turns null only after pending events run, so processEvents comes before the check.
    finished->PBCancel->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(WNDFinished::Existing(), nullptr);
    // gtest streams the message only when the expectation fails, which is when at least one
    // message exists, so index 0 is in range.
    EXPECT_TRUE(recorder.messages.empty()) << recorder.messages[0].headline.toStdString();
}

TEST(MainRoad, StopEndsTheRunAfterTheFilesUnderWayAndNothingBringsTheProgressWindowBack)
{
    Recorder recorder;
    const QString save = testenv::makeDir("save");
    useSaveFolder(save);
    const QString root = testenv::makeDir("big");
    // A thousand pages, named p0000 to p0999 through four-digit zero padding, keep the run going
    // long enough to stop it midway.
    for (int i = 0; i < 1000; ++i)
        testenv::writeFile(root + QStringLiteral("/p%1.html").arg(i, 4, 10, QLatin1Char('0')), page("Page"));
    // A second site, used to try loading during the run and again after it.
    const QString other = makeSite("other");

    WNDMain *window = WNDMain::Instance();
    drop(window, root);
    RunDriver *driver = RunDriver::For(window);
    QSignalSpy ended(driver, &RunDriver::runEnded);

    bool stopped = false;
    bool guardsHeld = false;
    // The connection is queued, so the handler runs in the window's thread from the event loop.
    // The stopped flag makes it act on the first progress update only. A fatal assertion in it
    // leaves just the handler.
    QObject::connect(window->OptimizeThread, &THoptimize::progressChanged, window, [&](int, const QString &, qint64) {
        if (stopped)
            return;
        stopped = true;
        ASSERT_NE(WNDProgress::Existing(), nullptr);
        // Stop sets StopThread and closes the progress window at once, while the worker finishes
        // the files already under way.
        WNDProgress::Existing()->PushButton1->click();
        EXPECT_TRUE(window->StopThread);
        EXPECT_EQ(WNDProgress::Existing(), nullptr);
        // The worker is still finishing: nothing may be loaded, and Go,
        // Export and Cancel change nothing.
        ASSERT_TRUE(driver->RunActive());
        const int rows = window->LSTPages->ListCount();
        // Loading another site, Go, Cancel and a direct BtnGo_Action call are each tried during
        // the run. The direct call reaches the action even if the button is disabled. guardsHeld
        // records that none of them changed the folder, the rows, the page or opened the
        // end-of-run window.
        window->GoToOptimizer(FolderItem(other));
        window->BtnGo->click();
        window->PushButton3->click();
        driver->BtnGo_Action();
        guardsHeld = window->OriginalFolder->path() == root && window->LSTPages->ListCount() == rows
                     && window->CurrentPage() == 1 && WNDFinished::Existing() == nullptr;
        // A pending progress update does not bring the window back.
        driver->TMRUpdater_Action();
        EXPECT_EQ(WNDProgress::Existing(), nullptr);
    }, Qt::QueuedConnection);

    window->BtnGo->click();
    ASSERT_TRUE(waitForEnd(driver, ended));
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(guardsHeld);
    // Every refused load was told.
    ASSERT_FALSE(recorder.messages.empty());
    // The refused load was reported with this headline.
    EXPECT_EQ(recorder.messages[0].headline, "Trevalon is still optimizing your website.");

    // Let every timer that was pending run out.
    QTest::qWait(300);
    EXPECT_EQ(WNDProgress::Existing(), nullptr);

    // The rows processed so far keep their results; the rest have none.
    int withResult = 0;
    // Counts rows that received an optimized file.
    for (int i = 0; i < window->LSTPages->ListCount(); ++i)
        if (window->LSTPages->GetOptimizedFile(i))
            ++withResult;
    // Between 1 and 999 rows have results. The count must equal the worker's own processed count,
    // and its summary must record the stop.
    EXPECT_GT(withResult, 0);
    EXPECT_LT(withResult, 1000);
    EXPECT_TRUE(window->OptimizeThread->Summary().stopped);
    EXPECT_EQ(withResult, window->OptimizeThread->Summary().filesProcessed);
    EXPECT_TRUE(window->txtOptimizedSize->isVisibleTo(window));

    // After the run a folder loads again.
    window->GoToOptimizer(FolderItem(other));
    EXPECT_EQ(window->OriginalFolder->path(), other);
    EXPECT_EQ(window->BtnGo->text(), kCommonStrings::kGo());
    EXPECT_FALSE(window->StopThread);
}

TEST(MainRoad, AnEmptySiteEndsTheRunByItself)
{
    Recorder recorder;
    useSaveFolder(testenv::makeDir("save"));
    const QString root = testenv::makeDir("empty-site");
    WNDMain *window = WNDMain::Instance();
    drop(window, root);
    // The empty folder loads with no rows, yet Go still starts a run.
    ASSERT_EQ(window->LSTPages->ListCount(), 0);
    RunDriver *driver = RunDriver::For(window);
    QSignalSpy ended(driver, &RunDriver::runEnded);
    window->BtnGo->click();
    ASSERT_TRUE(waitForEnd(driver, ended));
    // The run ends by itself with exactly one runEnded, shows "0 b of 0 b" and leaves Export
    // enabled, with no message to the user.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(WNDProgress::Existing(), nullptr);
    EXPECT_TRUE(window->txtOptimizedSize->isVisibleTo(window));
    EXPECT_EQ(window->txtOptimizedSize->text(), "Trevalon saved you 0 b of 0 b.");
    EXPECT_EQ(window->BtnGo->text(), kCommonStrings::kExport());
    EXPECT_TRUE(window->BtnGo->isEnabled());
    EXPECT_TRUE(recorder.messages.empty());
}

TEST(MainRoad, AnOutputFolderThatIsInsideOrAroundTheSiteIsRefused)
{
    const QString base = testenv::makeDir("refusals");
    // The mirror is the save folder plus "/site". Case a makes that base/a/site, the site itself.
    // Case b puts it inside the site. Case c gives base/c/site, a folder that contains the real
    // site base/c/site/site.
    struct Case { const char *what; QString site; QString save; };
    QDir().mkpath(base + "/a/site");
    QDir().mkpath(base + "/b/site");
    QDir().mkpath(base + "/c/site/site");
    const Case cases[] = {
        {"the site itself", base + "/a/site", base + "/a"},
        {"inside the site", base + "/b/site", base + "/b/site"},
        {"around the site", base + "/c/site/site", base + "/c"},
    };
    WNDMain *window = WNDMain::Instance();
    RunDriver *driver = RunDriver::For(window);
    for (const Case &c : cases) {
        testenv::writeFile(c.site + "/index.html", "<p>x</p>");
        // The hash covers all of base and is taken after index.html is written, so any file or
        // folder a refused run created would show.
        const QByteArray before = treeHash(base);
        // A fresh recorder per case, so exactly one refusal message is expected each time.
        Recorder recorder;
        useSaveFolder(c.save);
        window->GoToOptimizer(FolderItem(c.site));
        window->BtnGo->click();
        ASSERT_EQ(recorder.messages.size(), 1u) << c.what;
        EXPECT_EQ(recorder.messages[0].headline, "You cannot save the optimized folder back to its original location.")
            << c.what;
        EXPECT_FALSE(driver->RunActive()) << c.what;
        EXPECT_FALSE(window->OptimizeThread->isRunning()) << c.what;
        EXPECT_EQ(WNDProgress::Existing(), nullptr) << c.what;
        // No trace of a run may remain: no start flag, no final folder, and Go and the
        // instructions as before.
        EXPECT_FALSE(window->RunStarted) << c.what;
        EXPECT_EQ(window->BtnGo->text(), kCommonStrings::kGo()) << c.what;
        EXPECT_EQ(window->lblInstructions->text(), "Press Go to Optimize your Website") << c.what;
        EXPECT_FALSE(window->FinalFolder.has_value()) << c.what;
        EXPECT_EQ(treeHash(base), before) << c.what;
    }
}

TEST(MainRoad, ClosingTheMainWindowDuringARunStopsItAndWaits)
{
    useSaveFolder(testenv::makeDir("save"));
    const QString root = testenv::makeDir("big");
    // The names here are unpadded, p0 to p999.
    for (int i = 0; i < 1000; ++i)
        testenv::writeFile(root + QStringLiteral("/p%1.html").arg(i), page("Page"));
    WNDMain *window = WNDMain::Instance();
    drop(window, root);
    window->BtnGo->click();
    ASSERT_TRUE(window->OptimizeThread->isRunning());
    // Closing during the run stops the worker, and close returns only once it has finished.
    // isRunning is already false on the next line, with fewer than 1000 pages processed.
    window->close();
    EXPECT_FALSE(window->OptimizeThread->isRunning());
    EXPECT_TRUE(window->StopThread);
    EXPECT_LT(window->OptimizeThread->Progress.load(), 1000);
}

TEST(MainRoad, OptionsMenuOpensBelowItsButtonAndTogglesTheModifiedFilesSwitch)
{
    WNDMain *window = WNDMain::Instance();
    window->GoToOptimizer(FolderItem(makeSite()));
    RunDriver *driver = RunDriver::For(window);
    QPoint shownAt;
    QStringList items;
    bool firstChecked = false;
    int choose = 0;
    // The menu hook records where the menu would open and its items, with "-" standing for a
    // separator. It notes whether the first item is checked and returns the action at index
    // choose, or null when choose is negative. No real menu is shown.
    RunDriver::PopUp = [&](QMenu &menu, const QPoint &at) -> QAction * {
        shownAt = at;
        items.clear();
        for (QAction *a : menu.actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        firstChecked = menu.actions().at(0)->isChecked();
        return choose < 0 ? nullptr : menu.actions().at(choose);
    };
    emit window->AquaButton1->MouseDown(3, 3);  // the press itself opens the menu
    // The menu opens 2 pixels below the button's bottom-left corner, in global coordinates.
    EXPECT_EQ(shownAt, window->AquaButton1->mapToGlobal(QPoint(0, window->AquaButton1->height() + 2)));
    EXPECT_EQ(items, QStringList({"Only optimize modified files", "-", "Preferences..."}));
    // Choosing the checked first item turns the preference off. Since the default passed is true,
    // only a stored false makes this pass.
    EXPECT_TRUE(firstChecked);
    EXPECT_FALSE(Preferences::BooleanValue(PreferenceKeys::OnlyOptimizedFiles, true));

    choose = -1;  // closed without a choice
    // The second opening shows the new unchecked state. Closing without a choice leaves the
    // preference false.
    driver->AquaButton1_MouseDown();
    EXPECT_FALSE(firstChecked);
    EXPECT_FALSE(Preferences::BooleanValue(PreferenceKeys::OnlyOptimizedFiles, true));
    // Clearing the hook lets later code use the real menu.
    RunDriver::PopUp = nullptr;
}

TEST(MainRoad, ActionButtonMenuOpensBelowTheBar)
{
    WNDMain *window = WNDMain::Instance();
    window->show();
    auto *bar = qobject_cast<ActionBar *>(window->ActionBar1);
    ASSERT_NE(bar, nullptr);
    // EnsureOpened fills the bar; it must then hold exactly one button, identified "action".
    bar->EnsureOpened();
    ASSERT_EQ(bar->ButtonCount(), 1);
    ActionButton *button = bar->GetButtonByIdentifier("action");
    ASSERT_NE(button, nullptr);
    EXPECT_GT(button->GetWidth(), 0);

    QPoint shownAt;
    QStringList items;
    int shown = 0;
    RunDriver::PopUp = [&](QMenu &menu, const QPoint &at) -> QAction * {
        ++shown;
        shownAt = at;
        for (QAction *a : menu.actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return nullptr;
    };
    RunDriver *driver = RunDriver::For(window);
    // A button with another identifier is ignored and opens no menu.
    ActionButton other;
    other.Identifier = "Other";
    driver->ActionBar1_ButtonAction(&other);
    EXPECT_EQ(shown, 0);
    emit bar->ButtonAction(button);
    EXPECT_EQ(shown, 1);
    // This menu opens 5 pixels below the whole bar, not below the button.
    EXPECT_EQ(shownAt, bar->mapToGlobal(QPoint(0, bar->height() + 5)));
    EXPECT_EQ(items, QStringList({"Select Website...", "-", "Preferences..."}));
    RunDriver::PopUp = nullptr;
}

TEST(MainRoad, EndOfRunWindowFillsItsTextsAndLeadsOn)
{
    Recorder recorder;
    WNDMain *window = WNDMain::Instance();
    // Four modified files. The checkbox label counts these against the total passed to ShowMe.
    window->modifiedFiles = {FolderItem("/out/a.html"), FolderItem("/out/b.css"), FolderItem("/out/c.js"),
                             FolderItem("/out/d.png")};
    const QString out = testenv::makeDir("out-site");

    WNDFinished *finished = WNDFinished::Instance();
    EXPECT_FALSE(finished->isVisible());
    // The toolbar has two items with item 0 selected, while the panel shows page 1. Toolbar item n
    // maps to page n+1.
    EXPECT_EQ(finished->cPrefsToolbar1->Count(), 2);
    EXPECT_EQ(finished->cPrefsToolbar1->SelectedIndex(), 0);
    EXPECT_EQ(finished->PagePanel1->currentIndex(), 1);
    EXPECT_FALSE(finished->chkFTPOnlyModifiedFiles->isChecked());
    // With 700 saved, 3 optimized and 5 in total, the line reads "700 b" and "3 of 5"; 5000
    // appears in neither text.
    finished->ShowMe(FolderItem(out), 5000, 700, 3, 5, window);
    EXPECT_TRUE(finished->isVisible());
    EXPECT_EQ(finished->txtOptimizedSize->text(), "Trevalon saved you 700 b. 3 of 5 files were optimized in this run.");
    EXPECT_EQ(finished->chkFTPOnlyModifiedFiles->text(), "Publish optimized files only (4 of 5)");

    // No publishing yet: "Next" on the publishing page says so and stays.
    finished->PBNext->click();
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].headline, "Publishing is not available yet.");
    EXPECT_TRUE(finished->isVisible());
    // No report yet either.
    finished->PushButton3->click();
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[1].headline, "The report is not available yet.");
    EXPECT_TRUE(finished->isVisible());

    // The choice is kept however the window closes.
    finished->chkFTPOnlyModifiedFiles->setChecked(true);
    // The checked choice is stored under FTP_OnlyPublishModifiedFiles even when the window closes
    // through Escape. The default false passed to BooleanValue means only a stored true passes.
    QTest::keyClick(finished->chkFTPOnlyModifiedFiles, Qt::Key_Escape);  // Escape is "Close"
    QCoreApplication::processEvents();
    EXPECT_TRUE(Preferences::BooleanValue("FTP_OnlyPublishModifiedFiles", false));

    // More files optimised than listed: the line never claims more.
    finished = WNDFinished::Instance();
    EXPECT_TRUE(finished->chkFTPOnlyModifiedFiles->isChecked());
    // Nine optimized against four listed is shown as "4 of 4", and 2048 bytes as "2 K".
    finished->ShowMe(FolderItem(out), 0, 2048, 9, 4, window);
    EXPECT_EQ(finished->txtOptimizedSize->text(), "Trevalon saved you 2 K. 4 of 4 files were optimized in this run.");

    // The enclosing folder: its page, then "Next" reveals the output folder.
    std::optional<FolderItem> revealed;
    // The reveal hook captures the folder instead of opening it on the desktop.
    WNDFinished::RevealFolder = [&](const std::optional<FolderItem> &f) { revealed = f; };
    // Toolbar item 1 selects page 2.
    finished->cPrefsToolbar1->SelectItem(1);
    EXPECT_EQ(finished->PagePanel1->currentIndex(), 2);
    finished->PBNext->click();
    ASSERT_TRUE(revealed.has_value());
    EXPECT_EQ(revealed->path(), out);
    QCoreApplication::processEvents();
    EXPECT_EQ(WNDFinished::Existing(), nullptr);
    WNDFinished::RevealFolder = nullptr;

    // With publishing installed, "Next" hands over the folder, the choice and
    // the written files, and closes the window.
    bool onlyModified = false;
    std::vector<FolderItem> handed;
    WNDFinished::ShowPublishing = [&](const std::optional<FolderItem> &, QWidget *, bool only,
                                      const std::vector<FolderItem> &files) {
        onlyModified = only;
        handed = files;
    };
    finished = WNDFinished::Instance();
    // Here the label counts the four modified files against the zero total passed in.
    finished->ShowMe(FolderItem(out), 0, 0, 0, 0, window);
    EXPECT_EQ(finished->chkFTPOnlyModifiedFiles->text(), "Publish optimized files only (4 of 0)");
    // Return is Next. The hook receives the stored true choice and all four modified files.
    QTest::keyClick(finished->chkFTPOnlyModifiedFiles, Qt::Key_Return);  // Return is "Next"
    EXPECT_TRUE(onlyModified);
    EXPECT_EQ(handed.size(), 4u);
    QCoreApplication::processEvents();
    EXPECT_EQ(WNDFinished::Existing(), nullptr);
    WNDFinished::ShowPublishing = nullptr;
}

TEST(MainRoad, TheCountLeavesOutOnlyTheWellKnownFilesInsideTheOutputFolder)
{
    // The output folder itself lies below a folder named ".well-known": only
    // the ".well-known" folders inside it, and ".htaccess", are left out.
    WNDMain *window = WNDMain::Instance();
    const QString out = testenv::makeDir(".well-known/site-out");
    // Of the five files, the one in the output folder's own .well-known, the one in a nested
    // .well-known and .htaccess are left out. That leaves a.html and css/b.css, so the label reads
    // 2 of the 3 passed in.
    window->modifiedFiles = {FolderItem(out + "/a.html"),
                             FolderItem(out + "/css/b.css"),
                             FolderItem(out + "/.well-known/security.txt"),
                             FolderItem(out + "/shop/.well-known/acme-challenge/token"),
                             FolderItem(out + "/.htaccess")};
    WNDFinished *finished = WNDFinished::Instance();
    finished->ShowMe(FolderItem(out), 0, 0, 2, 3, window);
    EXPECT_EQ(finished->chkFTPOnlyModifiedFiles->text(), "Publish optimized files only (2 of 3)");
    finished->close();
    QCoreApplication::processEvents();
    // Clearing modifiedFiles keeps these paths out of later tests.
    window->modifiedFiles.clear();
}

TEST(MainRoad, ProgressWindowOnlyClosesThroughStop)
{
    WNDMain *window = WNDMain::Instance();
    // StopThread starts false so the checks below can tell whether closing set it.
    window->StopThread = false;
    WNDProgress *progress = WNDProgress::Instance();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), "In Progress...");
    EXPECT_EQ(progress->ProgressBar1->value(), 0);
    EXPECT_EQ(progress->ProgressBar1->maximum(), 100);
    EXPECT_TRUE(progress->txtFileName->text().isEmpty());
    // A plain close is ignored: the same window is still there and no stop was requested.
    progress->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(WNDProgress::Existing(), progress);
    EXPECT_FALSE(window->StopThread);

    // Escape is Stop.
    QTest::keyClick(progress->PushButton1, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->StopThread);
    EXPECT_EQ(WNDProgress::Existing(), nullptr);
    // A later reference makes a fresh window.
    progress = WNDProgress::Instance();
    // The new window starts again at the default maximum of 100.
    EXPECT_EQ(progress->ProgressBar1->maximum(), 100);
    progress->CloseWindow();
}

TEST(MainRoad, ReturnPressesGoAndCtrlPeriodCancelsOnTheFileListPage)
{
    Recorder recorder;
    useSaveFolder(testenv::makeDir("save"));
    const QString root = testenv::makeDir("keys-site");
    testenv::writeFile(root + "/index.html", page("Keys"));
    WNDMain *window = WNDMain::Instance();
    window->show();
    // The window must be active for key clicks and shortcuts to reach it.
    QApplication::setActiveWindow(window);
    drop(window, root);
    ASSERT_EQ(window->CurrentPage(), 1);
    RunDriver *driver = RunDriver::For(window);
    QSignalSpy ended(driver, &RunDriver::runEnded);
    window->LSTPages->setFocus();
    // Return on the focused file list starts the run, exactly as Go does.
    QTest::keyClick(window->LSTPages, Qt::Key_Return);
    ASSERT_TRUE(waitForEnd(driver, ended));
    EXPECT_EQ(ended.count(), 1) << "Return started the run";
    EXPECT_EQ(window->BtnGo->text(), kCommonStrings::kExport());

    ASSERT_TRUE(window->PushButton3->isEnabled());
    QApplication::setActiveWindow(window);  // the closed progress window had it
    // Ctrl+Period acts as Cancel and returns to the drop page.
    QTest::keyClick(window->LSTPages, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(window->CurrentPage(), 0) << "Ctrl+. went back to the drop page";
    // On the drop page Return does nothing.
    QTest::keyClick(window, Qt::Key_Return);
    // Return on the drop page starts no second run; runEnded still counts one.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST(MainRoad, ReturnPressesGoHoweverTheSiteWasOpened)
{
    // The folder chooser, Open Recent and the desktop's open-document event
    // all load the site into a window already shown on the drop page, where
    // nothing has the keyboard; a drop as well.
    Recorder recorder;
    useSaveFolder(testenv::makeDir("save"));
    // Each road pairs a label for failure messages with a function that loads the site into the
    // window.
    const struct
    {
        const char *what;
        std::function<void(WNDMain *, const QString &)> open;
    } roads[] = {
        {"loaded (File > Open, Open Recent, an opened document)",
         [](WNDMain *window, const QString &root) { window->GoToOptimizer(FolderItem(root)); }},
        {"dropped", [](WNDMain *window, const QString &root) { drop(window, root); }},
    };
    for (const auto &road : roads) {
        const QString root = testenv::makeDir(QStringLiteral("road-site"));
        testenv::writeFile(root + "/index.html", page("Road"));
        WNDMain *window = WNDMain::Instance();
        // The last road's run may still be finishing its thread; Go is
        // refused until it has.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->OptimizeThread->isRunning(); }, 60000));
        window->PushButton3->click();  // back on the drop page
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Clearing focus reproduces the state in which nothing has the keyboard when the site
        // loads.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        road.open(window, root);
        ASSERT_EQ(window->CurrentPage(), 1) << road.what;
        RunDriver *driver = RunDriver::For(window);
        QSignalSpy ended(driver, &RunDriver::runEnded);
        // Return goes to whatever widget took focus during loading, or to the window if none did.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Return);
        // The run may already have ended when keyClick returns, so either an active run or a
        // recorded runEnded counts as Go being pressed.
        EXPECT_TRUE(driver->RunActive() || !ended.isEmpty()) << road.what << ": Return did not press Go";
        if (driver->RunActive())
            ASSERT_TRUE(waitForEnd(driver, ended)) << road.what;
        EXPECT_EQ(window->BtnGo->text(), kCommonStrings::kExport()) << road.what;
        // The window is made active again for the next road.
        QApplication::setActiveWindow(window);
    }
    EXPECT_TRUE(recorder.messages.empty());
}

TEST(MainRoad, AFileThatProducedNoOutputStillShowsItsErrorsInItsRow)
{
    Recorder recorder;
    useSaveFolder(testenv::makeDir("save"));
    const QString root = testenv::makeDir("dangling-site");
    testenv::writeFile(root + "/index.html", page("Home"));
    // QFile::link makes broken.html a symbolic link to missing.html, which does not exist. The
    // entry is still listed as a row, but it cannot be read.
    ASSERT_TRUE(QFile::link(root + "/missing.html", root + "/broken.html"));
    WNDMain *window = WNDMain::Instance();
    drop(window, root);
    const int row = rowOf(window->LSTPages, root + "/broken.html");
    ASSERT_GE(row, 0);
    RunDriver *driver = RunDriver::For(window);
    QSignalSpy ended(driver, &RunDriver::runEnded);
    window->BtnGo->click();
    ASSERT_TRUE(waitForEnd(driver, ended));
    const auto data = window->LSTPages->RowData(row);
    ASSERT_TRUE(data);
    // The row's "errors" tag holds text even though no output file was written for it.
    EXPECT_FALSE(data->GetTag("errors").toString().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(window->FinalFolder->path() + "/broken.html"));
}
