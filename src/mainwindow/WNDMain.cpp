/*
 * Builds and drives the main window, a stacked widget holding a drop page and a file-list page.
 * DropPage forwards its paint and drag events here. A folder that is dropped or chosen goes
 * through GoToOptimizer, which resets the run state, lists the tree and switches to page 1. Go,
 * Export, the Options menu and the action bar are handed to the RunDriver for this window. Each
 * list row may carry a "modified" badge, worked out from inputs that ResetBadgeState prepares and
 * cached per source path in mModifiedRows. Closing stops any run, stores the window's place and
 * quits the application.
 */
#include "mainwindow/WNDMain.h"

#include "controls/ActionBar.h"
#include "controls/AquaButton.h"
#include "controls/MenuRouter.h"
#include "controls/WindowPlacement.h"
#include "controls/mGraphics.h"
#include "core/FileCommands.h"
#include "core/GLOBALS.h"
#include "core/GeneralAppMethods.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/RelativePath.h"
#include "core/RuntimeExceptionPlus.h"
#include "core/kCommonStrings.h"
#include "core/mLocalization.h"
#include "mainwindow/BundlePictures.h"
#include "mainwindow/ReviewWindows.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/SaveFolder.h"
#include "platform/MessagePrompt.h"
#include "run/THoptimize.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A QPointer clears itself when the window is deleted, so Instance and Existing never hand out a
// dangling pointer.
QPointer<WNDMain> gMainWindow;

const QString kSavedTemplate = QStringLiteral("Trevalon saved you ^0.");
// The window's place is kept as "Main_Height", "Main_Width", "Main_Left" and
// "Main_Top".
const QString kPlacePrefix = QStringLiteral("Main");

// Returns the stored save location's path, or an empty string when none is stored. changeEvent
// compares it with mBadgeSaveLocation.
QString storedSaveLocation()
{
    const std::optional<FolderItem> stored = Preferences::FolderItemValue(PreferenceKeys::SaveLocation, std::nullopt);
    return stored ? stored->path() : QString();
}

}  // namespace

// The drop page: painted by the main window, which also decides on drops.
class DropPage : public QWidget
{
public:
    // Without setAcceptDrops no drag events reach this page.
    explicit DropPage(WNDMain *owner) : QWidget(owner), mOwner(owner) { setAcceptDrops(true); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter g(this);
        mOwner->Event_Paint(g, size());
    }
    // The owner's highlight is updated first. The proposed action is accepted only for drags that
    // carry URLs, so other drags never produce a drop.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        mOwner->Event_DragEnter();
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { mOwner->Event_DragExit(); }
    // The drop is accepted whatever the owner decides; all checks on the folder happen in
    // Event_DropObject.
    void dropEvent(QDropEvent *event) override
    {
        mOwner->Event_DropObject(event->mimeData()->urls());
        event->acceptProposedAction();
    }

private:
    WNDMain *mOwner;
};

// Created and opened only once. After the window is deleted, the next call builds a new one.
WNDMain *WNDMain::Instance()
{
    if (!gMainWindow) {
        gMainWindow = new WNDMain();
        gMainWindow->EnsureOpened();
    }
    return gMainWindow;
}

WNDMain *WNDMain::Existing()
{
    return gMainWindow;
}

// The designed content is at least 650 by 350 and opens at 650 by 368, plus the menu bar's height
// when the window has one.
WNDMain::WNDMain(QWidget *parent) : WindowMenuWindow(parent)
{
    ShowApplicationMenuBar();
    SetTitle(QStringLiteral("Trevalon"));
    SetFrame(DocumentFrame);
    SetZoomIcon(false);
    SetMinimizeButton(true);
    // The designed sizes are the content's; a menu bar in the window adds its height.
    const int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    setMinimumSize(650, 350 + menuHeight);
    setMaximumSize(32000, 32000);
    resize(650, 368 + menuHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xDDDDDD));
    setPalette(pal);
    // Centred on the screen until the saved place is applied.
    WindowPlacement::CentreOnScreenOf(this, nullptr);
    BuildControls();
    // File > Generate Report runs here. Its enabled state comes from EnableMenuItems.
    AddMenuHandler(QStringLiteral("FileGenerateReport"), [this] { return _FileGenerateReport_Action(); });
    // The hook holds a guarded pointer, so a restore that ReviewWindows reports after this window
    // is gone does nothing.
    ReviewWindows::OriginalRestored = [self = QPointer<WNDMain>(this)](const FolderItem &source,
                                                                       const FolderItem &output) {
        if (self)
            self->OriginalRestored(source, output);
    };
}

// The worker is told to stop through both the shared flag and RequestStop. wait then blocks until
// its thread ends, because the worker reads the list and the run state that are destroyed with
// this window.
WNDMain::~WNDMain()
{
    if (OptimizeThread) {
        StopThread = true;
        OptimizeThread->RequestStop();
        OptimizeThread->wait();
    }
}

// Page order matters: the drop page must be index 0 and the list index 1, because CurrentPage and
// every handler test those numbers.
void WNDMain::BuildControls()
{
    PagePanel1 = new QStackedWidget(this);
    setCentralWidget(PagePanel1);

    // Drop page.
    auto *drop = new DropPage(this);
    auto *dropLayout = new QVBoxLayout(drop);
    dropLayout->setContentsMargins(0, 0, 11, 0);
    dropLayout->addStretch(1);
    auto *actionBar = new ActionBar(drop);
    actionBar->IncludeResizer = false;
    actionBar->DontDrawRightBorder = true;
    ActionBar1 = actionBar;
    ActionBar1->setObjectName(QStringLiteral("ActionBar1"));
    ActionBar1->setFixedHeight(22);
    ActionBar1->setFocusPolicy(Qt::NoFocus);
    dropLayout->addWidget(ActionBar1);
    PagePanel1->addWidget(drop);

    // File-list page.
    auto *list = new QWidget(PagePanel1);
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(20, 14, 20, 25);
    layout->setSpacing(12);
    lblInstructions = new QLabel(QStringLiteral("Press Go to Optimize Your Website"), list);
    QFont big = lblInstructions->font();
    big.setPixelSize(16);
    big.setBold(true);
    lblInstructions->setFont(big);
    lblInstructions->setAlignment(Qt::AlignCenter);
    lblInstructions->setFixedHeight(23);
    layout->addWidget(lblInstructions);

    LSTPages = new cFileListing(list);
    // The four width percentages add up to 100.
    LSTPages->SetColumnCount(4);
    LSTPages->SetColumnWidths(QStringLiteral("52%,20%,20%,8%"));
    LSTPages->SetHeading(0, QStringLiteral("Web Page"));
    LSTPages->SetHeading(1, QStringLiteral("Original Size"));
    LSTPages->SetHeading(2, QStringLiteral("Optimized Size"));
    LSTPages->SetHeading(3, QStringLiteral("%"));
    LSTPages->SetHasHeading(true);
    LSTPages->SetHierarchical(true);
    LSTPages->SetSelectionType(0);
    LSTPages->UseGradient = true;
    LSTPages->SelectionGradientStart = QColor(0x50ABE9);
    LSTPages->SelectionGradientEnd = QColor(0x0276D7);
    LSTPages->SelectionGradientTop = QColor(0x0F91E0);
    LSTPages->UseAlternateRows = false;
    LSTPages->EvenColor = QColor(0xEDF3FE);
    LSTPages->OddColor = QColor(0xFFFFFF);
    LSTPages->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    LSTPages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont small = LSTPages->font();
    small.setPixelSize(11);
    LSTPages->setFont(small);
    // The badge painter reports back through width the pixels the badge takes at the row's right
    // end; 0 means no badge.
    connect(LSTPages, &cFileListing::CellTextPaintBadge, this,
            [this](QPainter *g, int x, int y, int row, int column, QSize area, int *width) {
                *width = LSTPages_CellTextPaint(*g, x, y, row, column, area);
            });
    layout->addWidget(LSTPages, 1);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    AquaButton1 = new AquaButton(list);
    AquaButton1->SetCaption(QStringLiteral("Options"));
    AquaButton1->SetBackgroundColor(QColor(0xEBEBEB));
    AquaButton1->isDropDownMenu = true;
    AquaButton1->setFixedSize(68, 21);
    AquaButton1->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(AquaButton1);
    txtOptimizedSize = new QLabel(kSavedTemplate, list);
    txtOptimizedSize->setVisible(false);
    txtOptimizedSize->setFixedWidth(278);
    buttons->addWidget(txtOptimizedSize);
    buttons->addStretch(1);
    PushButton3 = new QPushButton(QStringLiteral("Cancel"), list);
    PushButton3->setFixedWidth(100);
    PushButton3->setShortcut(QKeySequence(Qt::Key_Escape));
    buttons->addWidget(PushButton3);
    BtnGo = new QPushButton(kCommonStrings::kGo(), list);
    BtnGo->setFixedWidth(100);
    BtnGo->setDefault(true);
    BtnGo->setAutoDefault(true);
    buttons->addWidget(BtnGo);
    layout->addLayout(buttons);
    PagePanel1->addWidget(list);
    PagePanel1->setCurrentIndex(0);

    connect(BtnGo, &QPushButton::clicked, this, [this] { BtnGo_Action(); });
    connect(PushButton3, &QPushButton::clicked, this, [this] { PushButton3_Action(); });

    // A main window has no default button of its own: Return and Enter press
    // Go (or Export) and Ctrl+. presses Cancel while the file-list page shows.
    const auto pressOnListPage = [this, list](QPushButton *button) {
        // A shortcut clicks its button only while the list page is current and the button is
        // enabled, so a hidden page or a disabled Go or Cancel is never pressed.
        if (PagePanel1->currentWidget() == list && button->isEnabled())
            button->click();
    };
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, list);
        // With this context the shortcuts fire only while focus is inside the list page.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [pressOnListPage, this] { pressOnListPage(BtnGo); });
    }
    auto *cancel = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), list);
    cancel->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cancel, &QShortcut::activated, this, [pressOnListPage, this] { pressOnListPage(PushButton3); });

    // The worker is parented to the window, and the destructor stops and waits for it.
    OptimizeThread = new THoptimize(this);
    TMRUpdater = new QTimer(this);
    // A single-shot timer fires once per start, 100 ms later, so whatever drives the progress
    // updates must start it again each time.
    TMRUpdater->setSingleShot(true);
    TMRUpdater->setInterval(100);

    // Go and Export, the menus, and the worker's results and progress.
    RunDriver *run = RunDriver::For(this);
    connect(AquaButton1, &AquaButton::MouseDown, run, [run](int, int) { run->AquaButton1_MouseDown(); });
    connect(actionBar, &ActionBar::Open, run, [run] { run->ActionBar1_Open(); });
    connect(actionBar, &ActionBar::ButtonAction, run, [run](ActionButton *button) { run->ActionBar1_ButtonAction(button); });
}

int WNDMain::CurrentPage() const
{
    return PagePanel1->currentIndex();
}

// ===================================================================== Open and Close

void WNDMain::Open()
{
    // Chooses the double-size strip picture on scaled displays. When the picture is missing,
    // ResizerPic stays as it was, and while it is null Event_Paint draws no strip.
    if (GeneralAppMethods::ScalingFactorWithin(devicePixelRatioF()) > 1) {
        if (auto pic = BundlePictures::ActionBarPic2x())
            ResizerPic = *pic;
    } else if (auto pic = BundlePictures::ActionBarPic()) {
        ResizerPic = *pic;
    }
    RestoreGeometry();
}

void WNDMain::RestoreGeometry()
{
    // A place stored on a display that is gone, or at another scale, is
    // brought wholly onto a screen.
    WindowPlacement::RestorePlace(this, kPlacePrefix);
}

void WNDMain::StoreGeometry()
{
    WindowPlacement::StorePlace(this, kPlacePrefix);
}

// Order matters: the worker is stopped before the place is stored and the close goes ahead.
void WNDMain::closeEvent(QCloseEvent *event)
{
    // Quitting during a run: the run stops, and the settings are saved only
    // once its worker has ended.
    RunDriver::For(this)->StopAndWait();
    StoreGeometry();
    WindowMenuWindow::closeEvent(event);
    // Closing the main window ends the program; asking twice does no harm.
    if (!mQuitRequested) {
        mQuitRequested = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

void WNDMain::EnableMenuItems()
{
    if (MenuItem *item = MenuRouter::FindItem(QStringLiteral("FileGenerateReport")))
        item->SetEnabled(HasReportToShow());
}

bool WNDMain::HasReportToShow() const
{
    // The report belongs to the listed site: none while the drop page shows,
    // also when the last run's data is still kept after Cancel.
    return Reporter != nullptr && CurrentPage() == 1;
}

// Returns true whether or not a report was shown.
bool WNDMain::_FileGenerateReport_Action()
{
    if (HasReportToShow() && ReviewWindows::ShowReport)
        ReviewWindows::ShowReport(Reporter);
    return true;
}

// ===================================================================== drop page

void WNDMain::Event_Paint(QPainter &g, const QSize &size)
{
    if (CurrentPage() != 0)
        return;
    const int W = size.width();
    const int H = size.height();
    // A blue gradient while a usable drag is over the page, grey otherwise.
    if (DragIn)
        mGraphics::gradient(g, 0, H, QColor(0xCEDDF1), QColor(0xBFCEE3));
    else
        mGraphics::gradient(g, 0, H, QColor(0xF9F9F9), QColor(0xE4E4E4));

    // The action bar's strip continued under its right end to the edge.
    if (!ResizerPic.isNull()) {
        // barTop is the action bar's top edge, measured up from the page's bottom.
        const int barTop = H - ActionBar1->height();
        // On scaled displays the 2x44 source is squeezed into each 1x22 column. With W = 650 that
        // covers columns 630 through 650, which is 21 draws.
        if (GeneralAppMethods::ScalingFactorWithin(devicePixelRatioF()) > 1) {
            for (int x = W - 20; x <= W; ++x)
                g.drawImage(QRect(x, barTop, 1, 22), ResizerPic, QRect(0, 0, 2, 44));
        } else {
            // At normal scale the picture is tiled across the last 20 pixels. The max(1, ...)
            // keeps a zero-width picture from making the loop run forever.
            for (int x = W - 20; x <= W; x += std::max(1, int(ResizerPic.width())))
                g.drawImage(QPoint(x, barTop), ResizerPic);
        }
        // Until the action bar control takes its place, the strip runs the
        // bar's whole length.
        if (ActionBar1->metaObject() == &QWidget::staticMetaObject) {
            // The source width is capped at 2 so a narrower picture is not read past its edge.
            for (int x = 0; x < W - 20; ++x)
                g.drawImage(QRect(x, barTop, 1, 22), ResizerPic,
                            QRect(0, 0, std::min(2, ResizerPic.width()), ResizerPic.height()));
        }
    }

    QFont font = g.font();
    font.setBold(true);
    font.setPixelSize(22);
    g.setFont(font);
    g.setPen(DragIn ? QColor(0xFFFFFF) : QColor(0x999999));
    const QFontMetrics fm(font);
    const QString text = mLocalization::kDragWebSiteHere();
    // Centres the text: x is half the leftover width, and y is the baseline, found by centring the
    // font's height and adding its ascent. For example, with W = 650 and text 300 pixels wide, x =
    // 175.
    const int x = (W - fm.horizontalAdvance(text)) / 2;
    const int y = (H - fm.height()) / 2 + fm.ascent();
    g.drawText(x, y, text);
}

bool WNDMain::Event_DragEnter()
{
    // Highlights only while the drop page shows. Always returns false.
    DragIn = CurrentPage() == 0;
    PagePanel1->widget(0)->update();
    return false;
}

void WNDMain::Event_DragExit()
{
    DragIn = false;
    PagePanel1->widget(0)->update();
}

void WNDMain::Event_DropObject(const QList<QUrl> &urls)
{
    DragIn = false;
    if (CurrentPage() != 0)
        return;
    // Only the first URL is considered, and it must be a local file.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    const FolderItem item(QFileInfo(urls.first().toLocalFile()).absoluteFilePath());
    // The item has to pass both directory checks; a single file is refused here.
    if (!FileCommands::IsRealDirectory(item) || !item.isDirectory()) {
        platform::showMessage(
            QStringLiteral("Please select a directory containing your web page files and images."),
            QStringLiteral("Select your entire website directory to optimize it. You can not drop invidual files."));
        // Repaints because DragIn was already cleared, which removes the highlight behind the
        // message.
        PagePanel1->widget(0)->update();
        return;
    }
    // Refuses any folder whose extension begins with "sites", in any case. For example, "sites2"
    // matches, because its first five letters are "sites".
    if (FileCommands::Extension(item).left(5).compare(QLatin1String("sites"), Qt::CaseInsensitive) == 0) {
        platform::showMessage(
            QStringLiteral("You must open your actual iWeb website."),
            QStringLiteral("Export your website to a folder in iWeb and then open it up in Trevalon. Do not try and "
                           "open your iWeb Domain file. For more details see the user manual under the Help menu."));
        PagePanel1->widget(0)->update();
        return;
    }
    GoToOptimizer(item);
}

// ===================================================================== loading a folder

void WNDMain::GoToOptimizer(const FolderItem &folder)
{
    try {
        // The worker reads the list and the run state until its last signal.
        if (RunDriver::For(this)->RefuseFolderLoad())
            return;
        Reporter.reset();
        TotalSize = 0;
        txtOptimizedSize->setVisible(false);
        FullSize = 0;
        txtOptimizedSize->setText(kSavedTemplate);
        FinalFolder.reset();
        RunStarted = false;
        BtnGo->setText(kCommonStrings::kGo());
        OriginalFolder = folder;
        // The folder must be listed before ResetBadgeState, which reads LSTPages->MyFolder.
        LSTPages->ShowFolder(folder, 0);
        ResetBadgeState();
        lblInstructions->setText(QStringLiteral("Press Go to Optimize your Website"));
        if (FolderLoaded)
            FolderLoaded(folder);
        // Cleared here so a Stop from an earlier run cannot end the next one.
        StopThread = false;
        PagePanel1->setCurrentIndex(1);
        // However the site came (a drop, File > Open, Open Recent, an opened
        // document, the command line), the list takes the keyboard: Return
        // presses Go and the arrows move through the files at once.
        LSTPages->setFocus();
        update();
        MenuRouter::RequestEnableMenuItems();
    } catch (...) {
        // Any exception is passed on with this method's name as its location.
        RuntimeExceptionPlus::Cascade(QStringLiteral("WNDMain.GoToOptimizer"));
    }
}

void WNDMain::OpenFolder()
{
    try {
        // An empty string means the dialog was cancelled.
        const QString chosen = QFileDialog::getExistingDirectory(this);
        if (!chosen.isEmpty())
            GoToOptimizer(FolderItem(QFileInfo(chosen).absoluteFilePath()));
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("WNDMain.OpenFolder"));
    }
}

void WNDMain::BtnGo_Action()
{
    RunDriver::For(this)->BtnGo_Action();
}

void WNDMain::DoOptimize(const std::optional<FolderItem> &siteFolder)
{
    RunDriver::For(this)->DoOptimize(siteFolder);
}

void WNDMain::PushButton3_Action()
{
    // Cancel does nothing while a run is active. Otherwise it leaves the run's data, such as
    // Reporter, in place, and HasReportToShow turns false only because page 0 now shows.
    if (RunDriver::For(this)->RunActive())
        return;
    if (GLOBALS::PreviewWindowVisible && ReviewWindows::CloseComparison)
        ReviewWindows::CloseComparison();
    LSTPages->DeleteAllRows();
    PagePanel1->setCurrentIndex(0);
    update();
    MenuRouter::RequestEnableMenuItems();
}

// ===================================================================== "modified" badge

void WNDMain::ResetBadgeState()
{
    // Worked out when a site is listed and when the save folder changes, never
    // from a paint: the lookup may make the default save folder and tell the
    // user when it cannot.
    mBadgeOutputFolder.reset();
    mModifiedRows.clear();
    mBadgeSaveLocation = storedSaveLocation();
    const std::optional<FolderItem> site = LSTPages->MyFolder;
    if (!FileCommands::FileIsOK(site))
        return;
    const std::optional<FolderItem> saveFolder = SaveFolder::GetSaveFolder();
    if (!FileCommands::FileIsOK(saveFolder))
        return;
    // The site's output is the save folder's child named after the site. For example, site
    // "MySite" with save folder /out gives /out/MySite, kept only if it exists.
    const FolderItem out = saveFolder->child(site->name());
    if (out.exists())
        mBadgeOutputFolder = out;
}

void WNDMain::changeEvent(QEvent *event)
{
    WindowMenuWindow::changeEvent(event);
    // Acts only when the window becomes active while the list shows and the stored save location
    // differs from the one the badges were worked out with.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && CurrentPage() == 1
        && storedSaveLocation() != mBadgeSaveLocation)
        SaveFolderChanged();
}

void WNDMain::SaveFolderChanged()
{
    ResetBadgeState();
    LSTPages->viewport()->update();
}

// A row without a source counts as modified, and each source path is worked out once and then
// answered from mModifiedRows.
bool WNDMain::RowIsModified(int row)
{
    const std::optional<FolderItem> source = LSTPages->GetFolder(row);
    if (!source)
        return true;
    if (const auto known = mModifiedRows.constFind(source->path()); known != mModifiedRows.constEnd())
        return *known;
    // Stays true when there is no output folder, no original folder or no copy. Otherwise the copy
    // is compared with its source in whole seconds. For example, copy 100 and source 105 gives
    // modified, while equal seconds gives not modified.
    bool modified = true;
    if (mBadgeOutputFolder && OriginalFolder) {
        // The source's path relative to the original folder is resolved again under the output
        // folder to find its copy.
        const QString rel = RelativePath::CreateRelativePath(*OriginalFolder, *source, true);
        const std::optional<FolderItem> copy = RelativePath::ResolveRelativePath(*mBadgeOutputFolder, rel, false);
        if (copy && copy->exists()) {
            const qint64 copySeconds = copy->modificationDate().toSecsSinceEpoch();
            const qint64 sourceSeconds = source->modificationDate().toSecsSinceEpoch();
            modified = copySeconds < sourceSeconds;
        }
    }
    mModifiedRows.insert(source->path(), modified);
    return modified;
}

void WNDMain::OriginalRestored(const FolderItem &source, const FolderItem &output)
{
    // Only the first row whose listed file and optimised file both match is updated, and the loop
    // stops there.
    for (int row = 0; row < LSTPages->ListCount(); ++row) {
        const std::optional<FolderItem> listed = LSTPages->GetFolder(row);
        const std::optional<FolderItem> copy = LSTPages->GetOptimizedFile(row);
        if (listed && copy && listed->path() == source.path() && copy->path() == output.path()) {
            qint64 change = 0;
            LSTPages->SetOptimizedSizeForFile(output, row, change, QString(), false);
            // The report's totals follow the file now in the mirror.
            if (Reporter)
                Reporter->UpdateBytesAfter(output, output.size());
            return;
        }
    }
}

int WNDMain::LSTPages_CellTextPaint(QPainter &g, int, int, int row, int, const QSize &area)
{
    // No badges once a run has started; 0 reserves no width.
    if (RunStarted)
        return 0;
    QFont font = g.font();
    if (!RowIsModified(row)) {
        // Unmodified rows get a plain 14-pixel font for the text drawn next.
        font.setItalic(false);
        font.setBold(false);
        font.setPixelSize(14);
        g.setFont(font);
        return 0;
    }
    const QString label = QStringLiteral("modified");
    QFont badgeFont = LSTPages->font();
    badgeFont.setBold(true);
    // The badge is its bold label's width plus 6 pixels.
    const int bw = QFontMetrics(badgeFont).horizontalAdvance(label) + 6;
    const int R = area.height();  // the row's height
    const int gw = area.width();
    const bool selected = LSTPages->Selected(row);
    // Centres the 16-pixel badge vertically. For example, R = 20 gives top = 2.
    const int top = (R - 16) / 2;
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(Qt::NoPen);
    // Dark blue when the row is selected and the list is active, grey otherwise.
    g.setBrush(selected && LSTPages->IsActive() ? QColor(0x1868A8) : QColor(0xC0C0C0));
    g.drawRoundedRect(QRectF(gw - bw, top, bw, 16), 4, 4);
    g.restore();

    QFont labelFont = badgeFont;
    labelFont.setPixelSize(10);
    const QFontMetrics fm(labelFont);
    // The label is right-aligned 3 pixels inside the badge's right edge.
    const int x = gw - fm.horizontalAdvance(label) - 3;
    const int y = int(top + (16 - fm.height()) / 2.0 + fm.ascent());
    g.save();
    g.setFont(labelFont);
    g.setPen(QColor(0x666666));
    // A grey copy one pixel lower sits under the white label as a shadow.
    g.drawText(x, y + 1, label);
    g.setPen(QColor(0xFFFFFF));
    g.drawText(x, y, label);
    g.restore();

    // Set outside save/restore, so the row's text is then drawn in italics, white when selected
    // and black otherwise, and bw is reserved for the badge.
    font.setItalic(true);
    g.setFont(font);
    g.setPen(selected ? QColor(0xFFFFFF) : QColor(Qt::black));
    return bw;
}
