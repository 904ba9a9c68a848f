/*
 * Drives a run from the main window. BtnGo_Action either starts one through DoOptimize or, once a
 * run has started, opens the end-of-run window. DoOptimize builds one RunRow per list row and
 * hands them to RunControl::StartRun on the window's worker. The worker's rowDone and runFinished
 * signals then come back, queued, to OneFileOptimized and OptimizingComplete, while the window's
 * TMRUpdater timer feeds the progress window. mActive is set only after the worker has started and
 * is cleared in OptimizingComplete; Go, folder loading, the timer and the Options menu check it
 * first, and w->StopThread, shared with the worker, ends a run early.
 */
#include "mainwindow/RunDriver.h"

#include "controls/ActionBar.h"
#include "controls/ActionButton.h"
#include "controls/AquaButton.h"
#include "controls/MenuRouter.h"
#include "core/GeneralAppMethods.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/Resources.h"
#include "core/RuntimeExceptionPlus.h"
#include "core/kCommonStrings.h"
#include "core/mLocalization.h"
#include "engine/script/compressor/JavaScriptCompressor.h"
#include "mainwindow/BundlePictures.h"
#include "mainwindow/SaveFolder.h"
#include "mainwindow/WNDFinished.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/WNDProgress.h"
#include "platform/MessagePrompt.h"
#include "run/RunControl.h"
#include "run/THoptimize.h"

#include <QDebug>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <limits>

RunDriver *RunDriver::For(WNDMain *window)
{
    // Only a direct child of the window counts, so repeated calls reuse the same driver; the
    // constructor is private, so this is the only place one is made, and the window owns it as its
    // QObject parent.
    if (auto *driver = window->findChild<RunDriver *>(QString(), Qt::FindDirectChildrenOnly))
        return driver;
    return new RunDriver(window);
}

RunDriver::RunDriver(WNDMain *window) : QObject(window), w(window)
{
    // Queued: the worker's signals reach the window on the main loop, in the
    // order the worker sent them.
    connect(w->OptimizeThread, &THoptimize::rowDone, this,
            [this](const FileRecord &record) { OneFileOptimized(record); }, Qt::QueuedConnection);
    connect(w->OptimizeThread, &THoptimize::runFinished, this,
            [this](const RunSummary &summary) { OptimizingComplete(summary); }, Qt::QueuedConnection);
    // A run that an unexpected exception ended still ends here (runFinished
    // follows runFailed); the crash report is the application's to show.
    connect(w->TMRUpdater, &QTimer::timeout, this, [this] { TMRUpdater_Action(); });
}

QAction *RunDriver::ShowPopUp(QMenu &menu, const QPoint &screenPoint) const
{
    // With no PopUp installed, the menu runs modally at the point and answers QMenu::exec's
    // choice, nullptr when dismissed.
    if (PopUp)
        return PopUp(menu, screenPoint);
    return menu.exec(screenPoint);
}

// ===================================================================== Go and Export

void RunDriver::BtnGo_Action()
{
    // A click while a run is active does nothing, Export included.
    if (mActive)
        return;
    // Once a run has started, the button is Export and reopens the end-of-run window with the last
    // run's tallies and output folder.
    if (!w->RunStarted) {
        w->DoOptimize(w->LSTPages->MyFolder);
        return;
    }
    WNDFinished::Instance()->ShowMe(w->FinalFolder, w->FullSize, w->TotalSize, w->FilesOptimized,
                                    w->LSTPages->TotalNumberOfFiles, w);
}

void RunDriver::DoOptimize(const std::optional<FolderItem> &siteFolder)
{
    // A second Go while a run is active is dropped; mActive is set only further down, after the
    // worker has started.
    if (mActive)
        return;
    // Any exception from the checks, the list or the start goes to RuntimeExceptionPlus::Cascade
    // under this method's name instead of leaving the slot.
    try {
        // Nothing when the save folder cannot be had: the user has been told.
        const std::optional<FolderItem> saveFolder = SaveFolder::GetSaveFolder();
        if (!saveFolder)
            return;
        // The folders are checked before anything changes, so a refusal leaves the list, the
        // counts and the buttons as they were.
        const RunControl::OutputFolderCheck check = RunControl::DoOptimize(siteFolder, saveFolder);
        if (!check.ok()) {
            platform::showMessage(check.headline, check.explanation);
            return;
        }

        // Every folder row expanded, so that the run sees the whole tree.
        cFileListing *list = w->LSTPages;
        // ListCount is read again on each pass, so if expanding a row adds rows below it, those
        // rows are visited and expanded too.
        for (int i = 0; i < list->ListCount(); ++i)
            if (list->RowIsFolder(i) && !list->Expanded(i))
                list->SetExpanded(i, true);
        // Rows are built in list order, with an empty path for a row without a folder item and the
        // row's "name-error" tag as text; OneFileOptimized later finds a result by its row index
        // and checks the path.
        std::vector<RunRow> rows;
        rows.reserve(size_t(list->ListCount()));
        for (int i = 0; i < list->ListCount(); ++i) {
            const std::optional<FolderItem> item = list->GetFolder(i);
            rows.push_back(RunRow{item ? item->path() : QString(), list->RowIsFolder(i),
                                  list->GetVariantForCellTagFromKey(i, QStringLiteral("name-error")).toString()});
        }

        // The counts are cleared before StartRun, so a refused start returns with them already
        // empty.
        w->FilesOptimized = 0;
        w->modifiedFiles.clear();
        const RunControl::OutputFolderCheck started =
            RunControl::StartRun(*w->OptimizeThread, siteFolder, saveFolder, std::move(rows), &w->StopThread);
        if (!started.ok()) {
            platform::showMessage(started.headline, started.explanation);
            return;
        }
        // FinalFolder comes from StartRun's answer, not from the save folder, and it is what
        // Export later hands to the end-of-run window.
        w->FinalFolder = started.FinalFolder;
        // The run becomes active only after a successful start, so a refused start leaves the
        // button in Go mode.
        mActive = true;
        w->RunStarted = true;

        WNDProgress *progress = WNDProgress::Instance();
        progress->Show();
        const qint64 files = list->TotalNumberOfFiles;
        // The maximum is the listed file count clamped to 1..INT_MAX: an empty site gives 1 rather
        // than 0, since a 0..0 range would turn the bar into a busy indicator, and 3,000,000,000
        // files gives 2147483647.
        progress->ProgressBar1->setMaximum(int(std::clamp<qint64>(files, 1, std::numeric_limits<int>::max())));
        // The first tick comes also before a file is done (the run may wait
        // for the script compressor to start).
        w->TMRUpdater->start();
        w->lblInstructions->setText(QStringLiteral("Double click a document to review it"));
        w->BtnGo->setText(kCommonStrings::kExport());
        // These stay disabled until OptimizingComplete enables them again.
        SetRunControlsEnabled(false);
        MenuRouter::RequestEnableMenuItems();
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("WNDMain.DoOptimize"));
    }
}

void RunDriver::SetRunControlsEnabled(bool on)
{
    w->BtnGo->setEnabled(on);
    w->PushButton3->setEnabled(on);
    w->AquaButton1->SetIsEnabled(on);
}

bool RunDriver::RefuseFolderLoad()
{
    // Only mActive decides, so a run that has been stopped but is still finishing its last files
    // also refuses.
    if (!mActive)
        return false;
    platform::showMessage(QStringLiteral("Trevalon is still optimizing your website."),
                          QStringLiteral("Wait until the optimization has ended, then open the folder again."));
    return true;
}

void RunDriver::StopAndWait()
{
    // The progress window closes even when no worker is running.
    if (WNDProgress *progress = WNDProgress::Existing())
        progress->CloseWindow();
    if (!w->OptimizeThread || !w->OptimizeThread->isRunning())
        return;
    // StopThread is the flag the worker was given in StartRun. wait blocks the main thread until
    // the worker returns, so its queued signals are delivered only afterwards.
    w->StopThread = true;
    w->OptimizeThread->wait();
}

// ===================================================================== while a run goes on

void RunDriver::OneFileOptimized(const FileRecord &record)
{
    // Unlisted files and files the worker did not find have no row to update.
    if (record.unlisted || record.outcome == RowOutcome::NotFound)
        return;
    cFileListing *list = w->LSTPages;
    // The row must still be the one the run was given (after Stop the user may
    // have folded a folder away while the last files were finishing).
    const std::optional<FolderItem> listed = list->GetFolder(record.row);
    if (!listed || listed->path() != record.sourcePath)
        return;
    // Folders, and files that produced no output, only receive their error text, and only when
    // there is one.
    if (record.isFolder || record.outputPath.isEmpty()) {
        if (!record.errorText.isEmpty())
            list->SetErrorsForFile(record.row, record.errorText);
        return;
    }
    qint64 change = 0;
    // A failure while updating one row is logged, and the run's later results are still handled.
    try {
        list->SetOptimizedSizeForFile(FolderItem(record.outputPath), record.row, change, record.errorText, false);
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
    // Each result restarts the idle progress timer unless Stop was pressed, so the progress window
    // is updated again after this file.
    if (!w->StopThread && !w->TMRUpdater->isActive())
        w->TMRUpdater->start();
}

void RunDriver::TMRUpdater_Action()
{
    // After Stop, or once the run has ended, nothing brings the progress
    // window back.
    if (!mActive || w->StopThread)
        return;
    // The window may have been closed by the user or by Stop; Existing never makes it again.
    WNDProgress *progress = WNDProgress::Existing();
    if (!progress)
        return;
    THoptimize *thread = w->OptimizeThread;
    // Progress is capped at the bar's maximum: with 5 listed files and a Progress of 7, the bar
    // shows 5.
    progress->ProgressBar1->setValue(std::min(thread->Progress.load(), progress->ProgressBar1->maximum()));
    // While the run's scripts wait for the compressor to start, no file may
    // be done for a while: the window says why, and looks again.
    if (JavaScriptCompressor::shared().scriptsWaitForStart()) {
        progress->txtFileName->setText(QStringLiteral("Starting the JavaScript compressor\u2026"));
        // The timer is restarted only in this branch; otherwise the next tick comes from the next
        // file's result in OneFileOptimized.
        w->TMRUpdater->start();
    } else {
        progress->txtFileName->setText(thread->CurrentFileName());
    }
    // The main window follows the worker's running total, so it holds a figure before the run
    // ends.
    w->TotalSize = thread->TotalSaved.load();
    progress->txtBytesSaved->setText(RunControl::BytesSavedText(w->TotalSize));
}

void RunDriver::OptimizingComplete(const RunSummary &summary)
{
    // The timer stops and mActive clears first, so a tick that is already queued returns at once.
    w->TMRUpdater->stop();
    mActive = false;
    if (WNDProgress *progress = WNDProgress::Existing())
        progress->CloseWindow();

    // The summary's figures replace the running totals copied during the run.
    w->TotalSize = summary.TotalSize;
    w->FullSize = summary.FullSize;
    w->FilesOptimized = summary.FilesOptimized;
    w->modifiedFiles = summary.modifiedFiles;
    w->Reporter = summary.Reporter;

    // The savings line is built from the label's current text and the run's totals, and it becomes
    // visible only now.
    w->txtOptimizedSize->setText(RunControl::SavingsText(w->txtOptimizedSize->text(), w->TotalSize, w->FullSize));
    w->txtOptimizedSize->setVisible(true);
    SetRunControlsEnabled(true);
    // The list is repainted once, so rows show their state at the end of the run.
    w->LSTPages->viewport()->update();
    MenuRouter::RequestEnableMenuItems();
    // runEnded goes out last, after the figures, buttons and menus are set.
    Q_EMIT runEnded();
}

// ===================================================================== menus

void RunDriver::AquaButton1_MouseDown()
{
    // The Options menu does not open during a run.
    if (mActive)
        return;
    QMenu menu;
    QAction *only = menu.addAction(mLocalization::kOnlyOptimizeModifiedFiles());
    only->setCheckable(true);
    // The entry shows the stored choice, true when it was never set, and picking it stores the
    // opposite; dismissing the menu stores nothing.
    const bool onlyModified = Preferences::BooleanValue(PreferenceKeys::OnlyOptimizedFiles, true);
    only->setChecked(onlyModified);
    menu.addSeparator();
    QAction *prefs = menu.addAction(kCommonStrings::kPreferences() + QStringLiteral("..."));
    AquaButton *button = w->AquaButton1;
    // The menu opens 2 pixels below the button's bottom-left corner.
    QAction *chosen = ShowPopUp(menu, button->mapToGlobal(QPoint(0, button->height() + 2)));
    if (chosen == only)
        Preferences::SetBooleanValue(PreferenceKeys::OnlyOptimizedFiles, !onlyModified);
    else if (chosen == prefs)
        MenuRouter::Dispatch(QStringLiteral("EditPreferences"));
}

void RunDriver::ActionBar1_Open()
{
    // Nothing happens when the window's ActionBar1 is not an ActionBar.
    auto *bar = qobject_cast<ActionBar *>(w->ActionBar1);
    if (!bar)
        return;
    auto button = std::make_shared<ActionButton>();
    QImage normal, pressed;
    // On a scale factor above 1, the double-resolution pair is tried first; if its normal picture
    // is missing, both pictures fall back to the standard Action.tiff pair.
    if (GeneralAppMethods::ScalingFactorWithin(w->devicePixelRatioF()) > 1) {
        if (const auto pic = BundlePictures::PicPrefs2x())
            normal = *pic;
        if (const auto pic = BundlePictures::PicPrefsPressed2x())
            pressed = *pic;
    }
    if (normal.isNull()) {
        normal = Resources::GetPicture(QStringLiteral("Action.tiff"));
        pressed = Resources::GetPicture(QStringLiteral("ActionPressed.tiff"));
    }
    if (normal.isNull()) {
        // A missing picture has been reported; the button shows blank.
        normal = QImage(32, 22, QImage::Format_ARGB32_Premultiplied);
        normal.fill(Qt::transparent);
    }
    button->SetPicture(normal, pressed, QImage());
    // ActionBar1_ButtonAction matches this identifier, ignoring case.
    button->Identifier = QStringLiteral("Action");
    bar->AddButton(button);
    bar->update();
}

void RunDriver::ActionBar1_ButtonAction(ActionButton *button)
{
    // Other buttons on the bar, and a null button, open nothing.
    if (!button || button->Identifier.compare(QLatin1String("Action"), Qt::CaseInsensitive) != 0)
        return;
    QMenu menu;
    QAction *select = menu.addAction(mLocalization::kSelectWebSite() + QStringLiteral("..."));
    menu.addSeparator();
    QAction *prefs = menu.addAction(kCommonStrings::kPreferences() + QStringLiteral("..."));
    QWidget *bar = w->ActionBar1;
    // The menu opens 5 pixels below the bar's bottom-left corner.
    QAction *chosen = ShowPopUp(menu, bar->mapToGlobal(QPoint(0, bar->height() + 5)));
    if (chosen == select)
        w->OpenFolder();
    else if (chosen == prefs)
        MenuRouter::Dispatch(QStringLiteral("EditPreferences"));
}
