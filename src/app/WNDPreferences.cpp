/*
 * Implements the single Preferences window, with three tabs: optimization switches and image
 * settings, file-type extensions and exclusion rules, and the save folder. Its lists are filled
 * from Preferences while the controls are built; Open fills the image boxes, slider and save
 * folder. Some values are written at once: an extension when its cell action fires, the save
 * folder when chosen, and an edited rule that was already stored. Everything else is written by
 * Event_Close, which runs once, on close or on application quit, whichever comes first. The hooks
 * RunRuleDialog, ChooseFolder and DefaultSaveFolder, when set, replace the modal rule dialog, the
 * folder picker and the fallback folder.
 */
#include "app/WNDPreferences.h"

#include "app/WNDFilterRules.h"
#include "controls/AddRemoveButtons.h"
#include "controls/CloseOnEscape.h"
#include "controls/LSToptions.h"
#include "controls/MegaListbox.h"
#include "controls/Splitter.h"
#include "core/FileCommands.h"
#include "core/FileFilter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportableValues.h"
#include "engine/rules/mConditions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

// Lets a rule's shared pointer be kept as a QVariant cell tag in the rule list, where RuleOfRow
// reads it back.
Q_DECLARE_METATYPE(std::shared_ptr<FileFilter>)

namespace {

QPointer<WNDPreferences> &theWindow()
{
    // A QPointer becomes null when the window is deleted, which happens on close
    // (WA_DeleteOnClose), so the next Instance call builds a fresh window.
    static QPointer<WNDPreferences> window;
    return window;
}

// The tab pages start below the tab bar; the window's layout is given from
// the window's top-left corner.
constexpr int kPageLeft = 22;
constexpr int kPageTop = 40;

void place(QWidget *w, int left, int top, int width, int height)
{
    // Example: a list laid out at (40, 59) in window coordinates lands at (18, 19) on its page.
    w->setGeometry(left - kPageLeft, top - kPageTop, width, height);
}

QFont smallFont(const QWidget *w)
{
    QFont f = w->font();
    // Scales the widget's own point size to 85 percent, so the smaller font follows whatever size
    // the platform gives.
    f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}

LSToptions *optionList(QWidget *page, const QString &heading)
{
    auto *list = new LSToptions(page);
    list->SetColumnCount(2);
    // A 20-pixel checkbox column, with the rest of the width given to the text column.
    list->SetColumnWidths(QStringLiteral("20,*"));
    list->SetHasHeading(true);
    list->SetHeading(0, QString());
    list->SetHeading(1, heading);
    list->SetColumnType(0, MegaListbox::TypeCheckbox);
    list->UseAlternateRows = false;
    list->SelectionGradientStart = QColor(0x50ABE9);
    list->SelectionGradientEnd = QColor(0x0276D7);
    list->SelectionGradientTop = QColor(0x0F91E0);
    list->setFont(smallFont(list));
    return list;
}

}  // namespace

const std::vector<WNDPreferences::GeneralOption> &WNDPreferences::GeneralOptions()
{
    // Each entry holds a settings key, its default and its caption. The entry order is the row
    // order, and the key becomes the row tag that Event_Close writes back.
    static const std::vector<GeneralOption> options = {
        {"Optimize_Tags", true,
         "Remove duplicate spaces, non-essential white space within tags, and empty tag attributes"},
        {"Trim_Attribute_Values", true, "Remove leading and trailing white space from tag attribute values"},
        {"Remove_Extra_Line_Breaks", true, "Remove extra line breaks"},
        {"Remove_All_LineBreaks", true, "Remove all line breaks"},
        {"Replace_Amp", false, "Replace &amp; with &"},
        {"Replace_Quote", false, "Replace &quote; with \""},
        {"Remove_Empty_Tags", false, "Remove empty tags (ie <p></p>)"},
        {"Remove_Indentations", true, "Remove white space from beginning and ending of each line"},
        {"Remove_Unneeded_Attribute_Quotes", true, "Remove unneeded quotes from attributes"},
        {"Optimize_Javascript", true, "Optimize Javascript code"},
        {"Optimize_CSS", true, "Optimize CSS code"},
        {"Optimize_VBScript", true, "Optimize VBscript code"},
        {"Optimize_PHP", true, "Optimize PHP code"},
        {"Remove_JS_Comments", true, "Remove Javascript comments"},
        {"Remove_CSS_Comments", true, "Remove CSS comments"},
        {"Remove_VBScript_Comments", true, "Remove VBscript comments"},
        {"Remove_PHP_Comments", true, "Remove PHP comments"},
    };
    return options;
}

const std::vector<WNDPreferences::FileKindRow> &WNDPreferences::FileKindRows()
{
    // "Javscript" is the key the settings files have always used.
    static const std::vector<FileKindRow> rows = {
        {"HTML", "HTML", "html;htm;shtml;php;php3;php4"},
        {"XHTML", "XHTML", "xhtml;xhtm"},
        {"CSS", "CSS", "css"},
        {"Javascript", "Javscript", "js"},
        {"JPEG", "JPEG", "jpg;jpeg"},
        {"GIF", "GIF", "gif"},
        {"PNG", "PNG", "png"},
    };
    return rows;
}

WNDPreferences *WNDPreferences::Instance()
{
    // Builds and shows the window only when none exists; a later call returns the existing window
    // without showing it again.
    if (!theWindow()) {
        auto *window = new WNDPreferences();
        theWindow() = window;
        window->Show();
    }
    return theWindow();
}

WNDPreferences *WNDPreferences::Existing()
{
    // Never creates a window; returns null when none is open.
    return theWindow();
}

WNDPreferences::WNDPreferences(QWidget *parent) : WindowMenuWindow(parent)
{
    // Closing deletes the window, which also clears the pointer kept by theWindow.
    setAttribute(Qt::WA_DeleteOnClose);
    SetTitle(QStringLiteral("Preferences"));
    SetMinimizeButton(false);
    SetZoomIcon(false);
    setFixedSize(647, 463);
    BuildControls();
    AddMenuHandler(QStringLiteral("FileCloseWindow"), [this] { return _FileCloseWindow_Action(); });
    CloseOnEscape::Attach(this);
    // Quitting with the window open stores its values as closing it would.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { Event_Close(); });
}

WNDPreferences::~WNDPreferences() = default;

void WNDPreferences::BuildControls()
{
    auto *content = new QWidget(this);
    setCentralWidget(content);
    TabPanel1 = new QTabWidget(content);
    // Placed at (20, 14) in the window; kPageLeft and kPageTop shift page coordinates to match
    // this origin plus the tab bar.
    TabPanel1->setGeometry(20, 14, 607, 429);

    // ---------------------------------------------------------------- Optimizations
    auto *optimizations = new QWidget();
    TabPanel1->addTab(optimizations, QStringLiteral("Optimizations"));
    LSTGeneralOpt = optionList(optimizations, QStringLiteral("General Optimizations"));
    place(LSTGeneralOpt, 40, 59, 567, 137);
    Splitter1 = new Splitter(optimizations);
    place(Splitter1, 40, 195, 567, 13);
    Splitter1->Minimum = 125;
    Splitter1->Maximum = 125;
    Splitter1->DrawTransparent = true;
    Splitter1->setFocusPolicy(Qt::NoFocus);
    LSTTagOpts = optionList(optimizations, QStringLiteral("Tag Optimizations"));
    place(LSTTagOpts, 40, 208, 567, 163);

    LblJPEGQuality = new QLabel(QStringLiteral("JPEG Quality"), optimizations);
    LblJPEGQuality->setAlignment(Qt::AlignCenter);
    place(LblJPEGQuality, 242, 373, 190, 20);
    chkOptimizeJPEG = new QCheckBox(QStringLiteral("Optimize JPEG Images"), optimizations);
    place(chkOptimizeJPEG, 40, 389, 155, 20);
    lblLow = new QLabel(QStringLiteral("Low"), optimizations);
    lblLow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblLow, 196, 389, 35, 20);
    SLDJPEGQuality = new QSlider(Qt::Horizontal, optimizations);
    SLDJPEGQuality->setRange(1, 100);
    SLDJPEGQuality->setSingleStep(1);
    SLDJPEGQuality->setPageStep(20);
    SLDJPEGQuality->setTracking(true);
    // A placeholder value; Open replaces it with the stored quality, whose default is 70.
    SLDJPEGQuality->setValue(72);
    place(SLDJPEGQuality, 242, 395, 192, 16);
    lblHIgh = new QLabel(QStringLiteral("High"), optimizations);
    place(lblHIgh, 444, 389, 38, 20);
    // The quality is entered in a spin box bound to the slider, so that it
    // can only ever hold a value from 1 to 100.
    txtJPGQuality = new QSpinBox(optimizations);
    txtJPGQuality->setRange(1, 100);
    // Without keyboard tracking the spin box reports a value only on Enter or when it loses focus,
    // so typing "85" does not move the slider through 8 first.
    txtJPGQuality->setKeyboardTracking(false);
    txtJPGQuality->setButtonSymbols(QAbstractSpinBox::NoButtons);
    txtJPGQuality->setValue(SLDJPEGQuality->value());
    place(txtJPGQuality, 489, 389, 44, 20);
    chkOptimizePNG = new QCheckBox(QStringLiteral("Optimize PNG images"), optimizations);
    place(chkOptimizePNG, 40, 415, 155, 20);
    chkConvertPNGsToJPEGs = new QCheckBox(QStringLiteral("convert PNGs without masks to JPEGs"), optimizations);
    chkConvertPNGsToJPEGs->setToolTip(QStringLiteral(
        "If your PNG does not contain a mask, you can convert it to a JPEG and save a significant amount of space. "
        "The quality will be determined by your JPEG quality setting above."));
    place(chkConvertPNGsToJPEGs, 207, 415, 275, 20);
    for (QWidget *w : std::initializer_list<QWidget *>{LblJPEGQuality, chkOptimizeJPEG, lblLow, lblHIgh,
                                                       chkOptimizePNG, chkConvertPNGsToJPEGs})
        w->setFont(smallFont(w));
    // These start disabled to match the unchecked boxes; the two box handlers enable them
    // according to the checked state.
    for (QWidget *w : std::initializer_list<QWidget *>{LblJPEGQuality, lblLow, SLDJPEGQuality, lblHIgh,
                                                       txtJPGQuality, chkConvertPNGsToJPEGs})
        w->setEnabled(false);

    connect(chkOptimizeJPEG, &QCheckBox::toggled, this, [this] { chkOptimizeJPEG_Action(); });
    connect(chkOptimizePNG, &QCheckBox::toggled, this, [this] { chkOptimizePNG_Action(); });
    // Two-way binding: setValue with an unchanged value emits nothing, so the pair settles after
    // one round trip and does not loop.
    connect(SLDJPEGQuality, &QSlider::valueChanged, txtJPGQuality, &QSpinBox::setValue);
    connect(txtJPGQuality, &QSpinBox::valueChanged, SLDJPEGQuality, &QSlider::setValue);
    // The option lists write a rule's switch at the click themselves; the
    // general switches are written at close.

    // ---------------------------------------------------------------- Filters
    auto *filters = new QWidget();
    TabPanel1->addTab(filters, QStringLiteral("Filters"));
    StaticText1 = new QLabel(QStringLiteral("Assign the file extensions that will determine document types;"), filters);
    place(StaticText1, 40, 59, 570, 20);
    LSTFileTypes = new MegaListbox(filters);
    LSTFileTypes->SetColumnCount(3);
    LSTFileTypes->SetColumnWidths(QStringLiteral("20,150,*"));
    LSTFileTypes->SetHasHeading(true);
    LSTFileTypes->SetHeading(0, QString());
    LSTFileTypes->SetHeading(1, QStringLiteral("File Type"));
    LSTFileTypes->SetHeading(2, QStringLiteral("Extensions"));
    LSTFileTypes->SetDefaultRowHeight(20);
    LSTFileTypes->UseAlternateRows = true;
    place(LSTFileTypes, 40, 85, 567, 126);
    StaticText2 = new QLabel(QStringLiteral("Do not optimize documents that meet these conditions;"), filters);
    place(StaticText2, 40, 219, 570, 20);
    LSTFileFilters = new MegaListbox(filters);
    LSTFileFilters->SetColumnCount(2);
    LSTFileFilters->SetColumnWidths(QStringLiteral("20,*"));
    LSTFileFilters->SetHasHeading(true);
    LSTFileFilters->SetHeading(0, QString());
    LSTFileFilters->SetHeading(1, QStringLiteral("Condition"));
    LSTFileFilters->SetDefaultRowHeight(20);
    LSTFileFilters->UseAlternateRows = true;
    place(LSTFileFilters, 40, 244, 567, 150);
    AddRemoveButtons2 = new AddRemoveButtons(filters);
    place(AddRemoveButtons2, 558, 406, 45, 22);
    for (QWidget *w : std::initializer_list<QWidget *>{StaticText1, StaticText2, LSTFileTypes, LSTFileFilters})
        w->setFont(smallFont(w));

    // Setting *result to true tells the list the key was handled.
    connect(LSTFileTypes, &MegaListbox::KeyDown, this, [this](const QString &key, bool *result) {
        if (LSTFileTypes_KeyDown(key))
            *result = true;
    });
    // Any cell action stores that row's extensions right away, without waiting for close.
    connect(LSTFileTypes, &MegaListbox::CellAction, this,
            [this](int row, int column) { LSTFileTypes_CellLostFocus(row, column); });
    connect(LSTFileFilters, &MegaListbox::DoubleClick, this, [this](int row) { LSTFileFilters_DoubleClick(row); });
    connect(AddRemoveButtons2, &AddRemoveButtons::Add, this, [this] { AddRemoveButtons2_Add(); });
    connect(AddRemoveButtons2, &AddRemoveButtons::Remove, this, [this] { AddRemoveButtons2_Remove(); });

    // ---------------------------------------------------------------- Save
    auto *save = new QWidget();
    TabPanel1->addTab(save, QStringLiteral("Save"));
    StaticText4 = new QLabel(QStringLiteral("Select a location to save optimized websites too;"), save);
    place(StaticText4, 40, 50, 464, 20);
    // A label rather than an input field; plain text keeps a path from being read as markup.
    txtSaveLocation = new QLabel(QStringLiteral("/"), save);
    txtSaveLocation->setWordWrap(true);
    txtSaveLocation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    txtSaveLocation->setTextFormat(Qt::PlainText);
    place(txtSaveLocation, 40, 75, 462, 61);
    PushButton1 = new QPushButton(QStringLiteral("Select..."), save);
    place(PushButton1, 516, 75, 89, 20);
    for (QWidget *w : std::initializer_list<QWidget *>{StaticText4, txtSaveLocation})
        w->setFont(smallFont(w));
    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Action(); });

    // Scroll bars only where needed; only the rule list scrolls sideways.
    for (MegaListbox *list : {static_cast<MegaListbox *>(LSTGeneralOpt), static_cast<MegaListbox *>(LSTTagOpts),
                              LSTFileTypes, LSTFileFilters}) {
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        list->setHorizontalScrollBarPolicy(list == LSTTagOpts ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

    TabPanel1->setCurrentIndex(0);

    // The lists are filled only after every control exists. Splitter1_Open comes last because it
    // lists the image controls created above.
    LSTGeneralOpt_Open();
    LSTTagOpts_Open();
    LSTFileTypes_Open();
    LSTFileFilters_Open();
    Splitter1_Open();
}

void WNDPreferences::LSTGeneralOpt_Open()
{
    LSTGeneralOpt->EnsureOpened();
    for (const GeneralOption &option : GeneralOptions()) {
        const QString key = QString::fromLatin1(option.key);
        // The key rides along with the row (GetTag) so that Event_Close can write each switch
        // back; the stored value wins over the default.
        LSTGeneralOpt->AddOption(QString::fromUtf8(option.caption), key,
                                 Preferences::BooleanValue(key, option.defaultValue));
    }
}

void WNDPreferences::LSTTagOpts_Open()
{
    LSTTagOpts->EnsureOpened();
    // Rules without a name (the content-skipping ones) get no row.
    for (const mConditions::ParseConditionPtr &rule : mConditions::Conditions()) {
        if (rule)
            LSTTagOpts->addCondition(rule);
    }
}

void WNDPreferences::LSTFileTypes_Open()
{
    // Only the extensions column can be edited; caption and checkbox columns stay fixed.
    LSTFileTypes->SetColumnType(2, MegaListbox::TypeEditable);
    for (const FileKindRow &kind : FileKindRows()) {
        // Example: with nothing stored, the HTML row shows "html;htm;shtml;php;php3;php4".
        LSTFileTypes->AddRow(QString(), QString::fromLatin1(kind.caption),
                             Preferences::StringValue(QString::fromLatin1(kind.key),
                                                      QString::fromLatin1(kind.defaultExtensions)));
    }
}

void WNDPreferences::LSTFileFilters_Open()
{
    const auto stored = std::dynamic_pointer_cast<TransportableArray>(
        Preferences::ObjectValue(PreferenceKeys::FileFilters));
    // A missing value, or one that is not an array, leaves the rule list empty.
    if (!stored)
        return;
    // An entry that is no exclusion rule (a hand-edited file) is left out.
    for (int i = 0; i < stored->Count(); ++i) {
        if (auto rule = std::dynamic_pointer_cast<FileFilter>(stored->Item(i)))
            AddFileFilter(rule, -1);
    }
}

void WNDPreferences::Splitter1_Open()
{
    for (QWidget *w : std::initializer_list<QWidget *>{chkOptimizeJPEG, chkOptimizePNG, SLDJPEGQuality,
                                                       txtJPGQuality, chkConvertPNGsToJPEGs, lblHIgh, lblLow,
                                                       LblJPEGQuality})
        Splitter1->AvoidControls.append(w);
}

void WNDPreferences::Open()
{
    // Without the hook there is no fallback folder, and SetSaveLocation then shows the no-folder
    // text.
    std::optional<FolderItem> fallback = DefaultSaveFolder ? DefaultSaveFolder() : std::nullopt;
    // SetSaveLocation also writes a valid folder back, so a fallback folder becomes the stored
    // one.
    SetSaveLocation(Preferences::FolderItemValue(PreferenceKeys::SaveLocation, fallback));
    chkOptimizePNG->setChecked(Preferences::BooleanValue(PreferenceKeys::OptimizePNG, true));
    chkOptimizeJPEG->setChecked(Preferences::BooleanValue(PreferenceKeys::OptimizeJPEG, true));
    // The slider clamps to 1–100, and its valueChanged signal copies the value into the spin box.
    SLDJPEGQuality->setValue(Preferences::IntegerValue(PreferenceKeys::JPEGCompressionPercentage, 70));
    chkConvertPNGsToJPEGs->setChecked(Preferences::BooleanValue(PreferenceKeys::ConvertPNGToJPEG, true));
    // The boxes' handlers run on a change only; run them for the state shown.
    chkOptimizeJPEG_Action();
    chkOptimizePNG_Action();
}

void WNDPreferences::chkOptimizeJPEG_Action()
{
    const bool on = chkOptimizeJPEG->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{LblJPEGQuality, lblLow, lblHIgh, SLDJPEGQuality, txtJPGQuality})
        w->setEnabled(on);
}

void WNDPreferences::chkOptimizePNG_Action()
{
    chkConvertPNGsToJPEGs->setEnabled(chkOptimizePNG->isChecked());
}

bool WNDPreferences::LSTFileTypes_KeyDown(const QString &key)
{
    // Any other key goes back to the list unhandled.
    if (key != QString(QChar(13)) && key != QString(QChar(3)))
        return false;
    const int row = LSTFileTypes->ListIndex();
    // Opens the selected row's extensions cell for editing; the key is consumed even when no row
    // is selected.
    if (row >= 0)
        LSTFileTypes->EditCell(row, 2);
    return true;
}

void WNDPreferences::LSTFileTypes_CellLostFocus(int row, int)
{
    const auto &kinds = FileKindRows();
    // Rows outside FileKindRows are ignored. The column argument is unused because only column 2
    // is ever stored.
    if (row < 0 || row >= static_cast<int>(kinds.size()))
        return;
    Preferences::SetStringValue(QString::fromLatin1(kinds[static_cast<size_t>(row)].key), LSTFileTypes->Cell(row, 2));
}

void WNDPreferences::CommitCellEdit()
{
    // An extension cell still under edit ends its edit and is stored.
    QLineEdit *editor = LSTFileTypes->ActiveCell();
    if (!editor)
        return;
    // The row is found from the editor's position over the list; if no row lies under its centre,
    // the selected row is used.
    const QModelIndex index = LSTFileTypes->indexAt(editor->geometry().center());
    const int row = index.isValid() ? index.row() : LSTFileTypes->ListIndex();
    if (row < 0)
        return;
    // Copies the editor's text into the cell first, so the value that is stored is the one being
    // typed.
    LSTFileTypes->SetCell(row, 2, editor->text());
    LSTFileTypes_CellLostFocus(row, 2);
}

std::shared_ptr<FileFilter> WNDPreferences::RuleOfRow(int row) const
{
    if (row < 0 || row >= LSTFileFilters->ListCount())
        return nullptr;
    // A tag holding anything other than a rule pointer converts to a null pointer, which callers
    // skip.
    return LSTFileFilters->CellTag(row, 1).value<std::shared_ptr<FileFilter>>();
}

void WNDPreferences::AddFileFilter(const std::shared_ptr<FileFilter> &rule, int row)
{
    if (!rule)
        return;
    // Row -1 appends a new row; any other row has its text and tag replaced in place.
    if (row == -1) {
        LSTFileFilters->AddRow(QString());
        row = LSTFileFilters->LastIndex();
    }
    LSTFileFilters->SetCell(row, 1, rule->GetDisplayString());
    LSTFileFilters->SetCellTag(row, 1, QVariant::fromValue(rule));
}

void WNDPreferences::ShowRuleDialog(WNDFilterRules *dialog)
{
    if (RunRuleDialog)
        RunRuleDialog(dialog, this);
    else
        dialog->ShowModalWithin(this);
}

void WNDPreferences::AddRemoveButtons2_Add()
{
    QPointer<WNDFilterRules> dialog = new WNDFilterRules();
    ShowRuleDialog(dialog);
    // The QPointer turns null if the dialog was destroyed while shown, and then nothing is read
    // from it.
    if (!dialog)
        return;
    const QString text = dialog->txtCondition->text();
    // Both checks are needed: Cancel clears the text but leaves OK alone.
    if (dialog->OK && !text.isEmpty()) {
        auto rule = std::make_shared<FileFilter>();
        rule->Condition = dialog->popCondition->currentIndex();
        rule->Filter = dialog->popFilter->currentIndex();
        rule->ConditionText = text;
        // The new rule goes only into the list; it reaches the settings when Event_Close rewrites
        // the stored array.
        AddFileFilter(rule, -1);
    }
    // The dialog is already hidden, so its closeEvent does not clear the text. Deletion is
    // deferred until control returns to the event loop.
    dialog->close();
    dialog->deleteLater();
}

void WNDPreferences::LSTFileFilters_DoubleClick(int)
{
    // Uses the selected row rather than the row passed in by the signal.
    const int row = LSTFileFilters->ListIndex();
    const std::shared_ptr<FileFilter> rule = RuleOfRow(row);
    if (!rule)
        return;
    QPointer<WNDFilterRules> dialog = new WNDFilterRules();
    dialog->popCondition->setCurrentIndex(rule->Condition);
    dialog->popFilter->setCurrentIndex(rule->Filter);
    dialog->txtCondition->setText(rule->ConditionText);
    ShowRuleDialog(dialog);
    if (!dialog)
        return;
    if (dialog->OK && !dialog->txtCondition->text().isEmpty()) {
        // The run may be reading the stored rules on another thread, so the
        // edit is a new rule object that takes the old one's place, in the
        // row and, when it was stored, in the settings at once.
        auto edited = std::make_shared<FileFilter>();
        edited->Condition = dialog->popCondition->currentIndex();
        edited->Filter = dialog->popFilter->currentIndex();
        edited->ConditionText = dialog->txtCondition->text();
        AddFileFilter(edited, row);
        if (const auto stored = std::dynamic_pointer_cast<TransportableArray>(
                Preferences::ObjectValue(PreferenceKeys::FileFilters))) {
            bool found = false;
            auto renewed = std::make_shared<TransportableArray>();
            for (int i = 0; i < stored->Count(); ++i) {
                std::shared_ptr<TransportableItem> item = stored->Item(i);
                // Compares object identity, so only the very object shown in the row is replaced.
                // A rule added this session is not in the stored array yet and leaves the settings
                // untouched.
                if (item == rule) {
                    item = edited;
                    found = true;
                }
                renewed->Append(item);
            }
            // When the old rule was not stored, the settings are left as they were; the row change
            // is saved at close instead.
            if (found)
                Preferences::SetObjectValue(PreferenceKeys::FileFilters, renewed);
        }
    }
    dialog->close();
    dialog->deleteLater();
}

void WNDPreferences::AddRemoveButtons2_Remove()
{
    const int row = LSTFileFilters->ListIndex();
    if (row < 0)
        return;
    // Removes the row only; the stored array loses the rule when Event_Close rebuilds it.
    LSTFileFilters->RemoveSingleRow(row);
}

void WNDPreferences::SetSaveLocation(const std::optional<FolderItem> &folder)
{
    if (!folder || folder->isNull()) {
        // No folder could be had (nor made): nothing is stored, and the
        // window says so instead of showing a path.
        txtSaveLocation->setText(QStringLiteral("(no save folder)"));
        return;
    }
    txtSaveLocation->setText(FileCommands::GetDisplayPath(*folder));
    // The folder is stored at once, not at close.
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, folder);
}

void WNDPreferences::PushButton1_Action()
{
    std::optional<FolderItem> chosen;
    if (ChooseFolder) {
        chosen = ChooseFolder(this);
    } else {
        const QString path = QFileDialog::getExistingDirectory(this);
        // A cancelled native dialog returns an empty path, and the stored folder is then left
        // unchanged.
        if (!path.isEmpty())
            chosen = FolderItem(path);
    }
    if (chosen)
        SetSaveLocation(chosen);
}

bool WNDPreferences::_FileCloseWindow_Action()
{
    // close() reaches closeEvent, which stores the values.
    close();
    return true;
}

void WNDPreferences::closeEvent(QCloseEvent *event)
{
    // Values are stored before the base class handles the close, which then deletes the window.
    Event_Close();
    WindowMenuWindow::closeEvent(event);
}

void WNDPreferences::Event_Close()
{
    if (mStored)
        return;
    // Set before any writes, so a second close or quit returns at the check above.
    mStored = true;
    // Pending entries first: the quality typed into the field, an extension
    // cell under edit.
    txtJPGQuality->interpretText();
    CommitCellEdit();

    for (int row = 0; row < LSTGeneralOpt->ListCount(); ++row)
        Preferences::SetBooleanValue(LSTGeneralOpt->GetTag(row), LSTGeneralOpt->CellCheck(row, 0));
    Preferences::SetBooleanValue(PreferenceKeys::ConvertPNGToJPEG, chkConvertPNGsToJPEGs->isChecked());
    Preferences::SetBooleanValue(PreferenceKeys::OptimizePNG, chkOptimizePNG->isChecked());
    Preferences::SetBooleanValue(PreferenceKeys::OptimizeJPEG, chkOptimizeJPEG->isChecked());
    Preferences::SetIntegerValue(PreferenceKeys::JPEGCompressionPercentage, SLDJPEGQuality->value());

    // Rebuilt from the rows in list order and stored whole, so the additions and removals made
    // since opening take effect here. The rule objects themselves are the ones held in the row
    // tags.
    auto rules = std::make_shared<TransportableArray>();
    for (int row = 0; row < LSTFileFilters->ListCount(); ++row) {
        if (auto rule = RuleOfRow(row))
            rules->Append(rule);
    }
    Preferences::SetObjectValue(PreferenceKeys::FileFilters, rules);

    // Called after every value has been set, so all the writes above are included in one save.
    Preferences::Save();
}
