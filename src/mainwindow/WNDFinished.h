#pragma once

// The "Export Website" window that Export opens after a run: what the run
// saved, and what to do next with the optimised copy — publish it to a
// server, or open its enclosing folder (chosen on the toolbar, carried out
// by "Next") — and the run's report ("Report..."). It remembers the
// "Publish optimized files only" choice in the settings when it closes.

#include "controls/WindowMenuWindow.h"
#include "core/FolderItem.h"

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class cPrefsToolbar;

class WNDFinished : public WindowMenuWindow
{
    Q_OBJECT
public:
    // The open end-of-run window, or a new hidden one with its designed texts.
    static WNDFinished *Instance();
    static WNDFinished *Existing();

    cPrefsToolbar *cPrefsToolbar1 = nullptr;
    QStackedWidget *PagePanel1 = nullptr;  // page 1 publish, page 2 enclosing folder
    QLabel *txtOptimizedSize = nullptr;
    QLabel *StaticText3 = nullptr;
    QCheckBox *chkFTPOnlyModifiedFiles = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *StaticText6 = nullptr;
    QPushButton *PushButton3 = nullptr;  // "Report..."
    QPushButton *PBCancel = nullptr;     // "Close"
    QPushButton *PBNext = nullptr;       // "Next"

    // Fills the texts from a run's values and shows the window. fullSize and
    // parent are taken for the caller's convenience and not used.
    void ShowMe(const std::optional<FolderItem> &outputFolder, qint64 fullSize, qint64 bytesSaved,
                qint64 filesOptimized, qint64 filesListed, QWidget *parent);

    // The run's output folder given to ShowMe.
    const std::optional<FolderItem> &OutputFolder() const { return myFolder; }

    // The publishing window, installed by the publishing code: the folder,
    // whether only the given files are sent, and the files the run wrote.
    // While it is not installed, "Next" on the publishing page says so.
    static inline std::function<void(const std::optional<FolderItem> &folder, QWidget *parent, bool onlyModified,
                                      const std::vector<FolderItem> &files)>
        ShowPublishing;

    // How "Next" reveals the output folder in the file manager (tests replace it).
    static inline std::function<void(const std::optional<FolderItem> &folder)> RevealFolder;

    void PBNext_Action();
    void PBCancel_Action();
    void PushButton3_Action();
    void cPrefsToolbar1_Open();
    void cPrefsToolbar1_ItemSelected(int index, const QString &title, bool byUser);

protected:
    explicit WNDFinished(QWidget *parent = nullptr);

    void Open() override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<FolderItem> myFolder;
    bool mStored = false;
};
