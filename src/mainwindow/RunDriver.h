#pragma once

// The main window's run controls: Go (start a run over the listed site),
// Export (the end-of-run window), the Options and action-button menus, and
// the bridge between the run's worker and the window while a run goes on —
// each file's result written into its row, the progress window fed by the
// window's progress timer, and the end display (the savings line) after every
// run, a stopped one and one over an empty site included.
//
// A run is active from Go until its worker has sent its last signal, also
// after Stop while the worker finishes the files under way. While it is
// active no folder is loaded, Go, Export and Cancel do nothing, and closing
// the main window stops the run and waits for it.

#include "core/FolderItem.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

class ActionButton;
class QAction;
class QMenu;
class WNDMain;
struct FileRecord;
struct RunSummary;

class RunDriver : public QObject
{
    Q_OBJECT
public:
    // The window's driver, made (and wired to the window's worker and
    // progress timer) on first use.
    static RunDriver *For(WNDMain *window);

    bool RunActive() const { return mActive; }

    // Go: checks the save and output folders (a refusal is told and starts
    // nothing), expands every folder row, clears the run's counts and the
    // script compressor's cache, starts the worker on the list's rows, shows
    // the progress window and puts the page in Export mode.
    void DoOptimize(const std::optional<FolderItem> &siteFolder);
    // Go or Export, by the window's state.
    void BtnGo_Action();
    // True, after telling the user, while a run is active: no folder may be
    // loaded then.
    bool RefuseFolderLoad();
    // Stops an active run and waits for its worker (quitting).
    void StopAndWait();

    // The Options menu, below the button.
    void AquaButton1_MouseDown();
    // The drop page's action button and its menu, below the bar.
    void ActionBar1_Open();
    void ActionBar1_ButtonAction(ActionButton *button);

    // The progress timer: the progress window shows the worker's progress.
    void TMRUpdater_Action();

    // How a pop-up menu is shown: at a screen point, answering the chosen
    // entry or nullptr. Tests replace it.
    static inline std::function<QAction *(QMenu &menu, const QPoint &screenPoint)> PopUp;

Q_SIGNALS:
    // After the end display of a run.
    void runEnded();

private:
    explicit RunDriver(WNDMain *window);

    void OneFileOptimized(const FileRecord &record);
    void OptimizingComplete(const RunSummary &summary);
    void SetRunControlsEnabled(bool on);
    QAction *ShowPopUp(QMenu &menu, const QPoint &screenPoint) const;

    WNDMain *w;
    bool mActive = false;
};
