#pragma once

// The preferences window: "Optimizations" (the general switches, the rule
// switches, the image settings), "Filters" (the extension list of each file
// kind, the exclusion rules) and "Save" (the save folder). The rule switches,
// the extension lists and the save folder reach the settings at the moment
// they change; everything else when the window closes, which then saves the
// settings file. One window at most: Instance() brings the open one forward.

#include "controls/WindowMenuWindow.h"
#include "core/FolderItem.h"

#include <functional>
#include <memory>
#include <optional>

class AddRemoveButtons;
class FileFilter;
class LSToptions;
class MegaListbox;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class Splitter;
class WNDFilterRules;

class WNDPreferences : public WindowMenuWindow
{
    Q_OBJECT
public:
    // The open window, built (and shown) when there is none.
    static WNDPreferences *Instance();
    // The open window, or nullptr.
    static WNDPreferences *Existing();

    // The save folder shown when none is stored: the application's output
    // root (made when missing). Set by the application at start-up.
    static inline std::function<std::optional<FolderItem>()> DefaultSaveFolder;
    // Chooses a folder for "Select..."; nothing when cancelled. Replaceable
    // for tests; the default is a folder chooser over the window.
    static inline std::function<std::optional<FolderItem>(QWidget *parent)> ChooseFolder;
    // Shows the rule dialog modally over the window (tests answer it).
    static inline std::function<void(WNDFilterRules *dialog, QWidget *parent)> RunRuleDialog;

    ~WNDPreferences() override;

    QTabWidget *TabPanel1 = nullptr;
    // "Optimizations"
    LSToptions *LSTGeneralOpt = nullptr;
    Splitter *Splitter1 = nullptr;
    LSToptions *LSTTagOpts = nullptr;
    QLabel *LblJPEGQuality = nullptr;
    QCheckBox *chkOptimizeJPEG = nullptr;
    QLabel *lblLow = nullptr;
    QSlider *SLDJPEGQuality = nullptr;
    QLabel *lblHIgh = nullptr;
    QSpinBox *txtJPGQuality = nullptr;
    QCheckBox *chkOptimizePNG = nullptr;
    QCheckBox *chkConvertPNGsToJPEGs = nullptr;
    // "Filters"
    QLabel *StaticText1 = nullptr;
    MegaListbox *LSTFileTypes = nullptr;
    QLabel *StaticText2 = nullptr;
    MegaListbox *LSTFileFilters = nullptr;
    AddRemoveButtons *AddRemoveButtons2 = nullptr;
    // "Save"
    QLabel *StaticText4 = nullptr;
    QLabel *txtSaveLocation = nullptr;
    QPushButton *PushButton1 = nullptr;

    // The general switches: key, default, caption, in row order.
    struct GeneralOption
    {
        const char *key;
        bool defaultValue;
        const char *caption;
    };
    static const std::vector<GeneralOption> &GeneralOptions();
    // The file kinds: caption, settings key, default extension list.
    struct FileKindRow
    {
        const char *caption;
        const char *key;
        const char *defaultExtensions;
    };
    static const std::vector<FileKindRow> &FileKindRows();

    // The rule of an exclusion row, or nullptr.
    std::shared_ptr<FileFilter> RuleOfRow(int row) const;

    // Handlers, callable by tests.
    bool LSTFileTypes_KeyDown(const QString &key);
    void LSTFileTypes_CellLostFocus(int row, int column);
    void LSTFileFilters_DoubleClick(int row);
    void AddRemoveButtons2_Add();
    void AddRemoveButtons2_Remove();
    void PushButton1_Action();
    void chkOptimizeJPEG_Action();
    void chkOptimizePNG_Action();
    bool _FileCloseWindow_Action();

protected:
    explicit WNDPreferences(QWidget *parent = nullptr);

    void Open() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void LSTGeneralOpt_Open();
    void LSTTagOpts_Open();
    void LSTFileTypes_Open();
    void LSTFileFilters_Open();
    void Splitter1_Open();
    void Event_Close();
    void AddFileFilter(const std::shared_ptr<FileFilter> &rule, int row);
    void SetSaveLocation(const std::optional<FolderItem> &folder);
    void ShowRuleDialog(WNDFilterRules *dialog);
    void CommitCellEdit();

    bool mStored = false;
};
