#pragma once

// The main window: one for the whole process; closing it ends the program.
// Page 0 takes a dropped site folder; page 1 lists the loaded site (the site
// list LSTPages) with the Options, Cancel and Go (later Export) buttons. The
// window owns the run's worker thread, its progress timer and the state of
// the current run, which stays after the run until the next folder is loaded.

#include "controls/WindowMenuWindow.h"
#include "core/FolderItem.h"
#include "mainwindow/cFileListing.h"

#include <QHash>
#include <QImage>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class AquaButton;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class THoptimize;
class cReportGenerator;

class WNDMain : public WindowMenuWindow
{
    Q_OBJECT
public:
    // The one main window, created (and opened) when there is none.
    static WNDMain *Instance();
    // The main window when it exists, else nullptr.
    static WNDMain *Existing();

    ~WNDMain() override;

    // ------------------------------------------------------------ controls
    QStackedWidget *PagePanel1 = nullptr;   // 0 drop page, 1 file-list page
    QWidget *ActionBar1 = nullptr;          // the drop page's bottom bar
    QLabel *lblInstructions = nullptr;
    cFileListing *LSTPages = nullptr;
    AquaButton *AquaButton1 = nullptr;      // "Options"
    QLabel *txtOptimizedSize = nullptr;     // "Trevalon saved you ^0."
    QPushButton *PushButton3 = nullptr;     // "Cancel"
    QPushButton *BtnGo = nullptr;           // "Go", then "Export"
    THoptimize *OptimizeThread = nullptr;
    QTimer *TMRUpdater = nullptr;

    // ------------------------------------------------------------ run state
    std::optional<FolderItem> OriginalFolder;
    std::optional<FolderItem> FinalFolder;
    qint64 TotalSize = 0;       // bytes saved (a grown file subtracts)
    qint64 FullSize = 0;        // bytes of the processed source files
    qint64 FilesOptimized = 0;
    std::atomic<bool> StopThread{false};
    std::shared_ptr<cReportGenerator> Reporter;
    std::vector<FolderItem> modifiedFiles;
    // True from the start of a run until the next folder load: the page is in
    // Export mode (the Go button shows "Export").
    bool RunStarted = false;

    int CurrentPage() const;
    // File > Generate Report... is offered: a site is listed and a run has
    // made its report.
    bool HasReportToShow() const;

    // Loads folder as the site: resets the run state, lists the whole tree,
    // adds the folder to the recent folders, shows the file-list page.
    void GoToOptimizer(const FolderItem &folder);
    // Lets the user choose a folder and loads it.
    void OpenFolder();
    // Starts a run on the listed site (Go).
    virtual void DoOptimize(const std::optional<FolderItem> &siteFolder);
    // The save folder setting changed: the "modified" badges are worked out anew.
    void SaveFolderChanged();
    // Whether the row's output copy is missing or older than its source, as
    // the "modified" badge shows it (worked out once per row and listing).
    bool RowIsModified(int row);
    // An original was put back in place of its optimised copy: the row of
    // that pair (if the list still shows it) shows the restored file.
    void OriginalRestored(const FolderItem &source, const FolderItem &output);

    // Called on every folder load (the recent folders hook in here).
    static inline std::function<void(const FolderItem &folder)> FolderLoaded;

protected:
    explicit WNDMain(QWidget *parent = nullptr);

    void Open() override;
    void EnableMenuItems() override;
    void closeEvent(QCloseEvent *event) override;
    // Coming back to the front (say from the preferences): a changed save
    // folder setting refreshes the "modified" badges.
    void changeEvent(QEvent *event) override;

    // The drop page's events (the page widget forwards them).
    void Event_Paint(QPainter &g, const QSize &size);
    bool Event_DragEnter();
    void Event_DragExit();
    void Event_DropObject(const QList<QUrl> &urls);

    // Handlers of the controls.
    void BtnGo_Action();
    void PushButton3_Action();
    int LSTPages_CellTextPaint(QPainter &g, int x, int y, int row, int column, const QSize &area);
    bool _FileGenerateReport_Action();

private:
    friend class DropPage;
    void BuildControls();
    void RestoreGeometry();
    void StoreGeometry();
    void ResetBadgeState();

    QImage ResizerPic;
    bool DragIn = false;
    bool mQuitRequested = false;

    // The "modified" badge's inputs, worked out once per listing: the site's
    // output folder, or nothing when it (or the save folder) does not exist.
    std::optional<FolderItem> mBadgeOutputFolder;
    QString mBadgeSaveLocation;  // the "Save_Location" setting they were worked out with
    QHash<QString, bool> mModifiedRows;  // by source path
};
