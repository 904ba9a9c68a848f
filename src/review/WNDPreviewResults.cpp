/*
 * Shows one original/optimised pair side by side and lets the user put the original back.
 * PreviewFiles decides how each pair is shown: two readable picture files are decoded at once, and
 * any other pair is cleared, its wheels are started and a WNDGetHTMLpreview is asked for
 * snapshots, which come back through SnapshotArrived. mSnapshot ties each answer to the pair shown
 * now, and the two unavailable flags together with nilString decide the text that an empty viewer
 * paints through NilText. SelectOriginal works only on the stored paths, and after the restore it
 * hands the pair to ReviewWindows::OriginalRestored and then closes the window.
 */
#include "review/WNDPreviewResults.h"

#include "controls/FWPushbutton.h"
#include "controls/MenuItem.h"
#include "controls/MenuRouter.h"
#include "core/FileCommands.h"
#include "core/GLOBALS.h"
#include "mainwindow/ReviewWindows.h"
#include "platform/MessagePrompt.h"
#include "review/ProgressWheel.h"
#include "review/RestoreOriginal.h"
#include "review/WNDGetHTMLpreview.h"
#include "review/pictureViewer.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>

#include <cmath>

namespace {

// Left inset of the original viewer and the labels, and the top edge of both viewers.
constexpr int kMargin = 20;
constexpr int kViewerTop = 77;
constexpr int kWheel = ProgressWheel::kSize;
// The viewers' share of the window's width, and where the optimised one
// starts: the proportions of the laid-out 538-pixel window (240 and 278).
constexpr double kViewerShare = 0.44609665;
constexpr double kOptimizedLeft = 0.51672862454;

QLabel *smallLabel(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPixelSize(11);
    label->setFont(small);
    return label;
}

// The size is grouped in US English style, whatever the user's locale: 1234567 becomes "1,234,567
// bytes".
QString sizeText(const QString &path)
{
    static const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    return grouped.toString(QFileInfo(path).size()) + QStringLiteral(" bytes");
}

// Both conditions must hold: a folder fails the first one, and a file whose content no image
// plugin recognises fails the second, whatever its extension.
bool isPictureFile(const QString &path)
{
    return QFileInfo(path).isFile() && QImageReader(path).canRead();
}

// The Confirm hook, when one is set, replaces the dialog entirely. Otherwise any result of the box
// other than Cancel counts as agreement.
bool askOKCancel(QWidget *parent, const QString &text, const QString &explanation)
{
    if (WNDPreviewResults::Confirm)
        return WNDPreviewResults::Confirm(parent, text, explanation);
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setInformativeText(explanation);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() != QMessageBox::Cancel;
}

}  // namespace

// sWindow is a QPointer and the window deletes itself on close, so after a close the next call
// builds a new window rather than reusing a dangling one.
WNDPreviewResults *WNDPreviewResults::Instance()
{
    if (!sWindow) {
        sWindow = new WNDPreviewResults();
        sWindow->Show();
    } else if (sWindow->Fading() || !sWindow->isVisible()) {
        sWindow->Show();
    }
    return sWindow;
}

WNDPreviewResults *WNDPreviewResults::Existing()
{
    return sWindow;
}

WNDPreviewResults::WNDPreviewResults(QWidget *parent) : WNDOSXFloatingWindow(parent)
{
    // Closing deletes the window. This is what empties sWindow, so Existing returns nullptr once
    // the window is closed.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(QStringLiteral("Preview"));
    setMinimumSize(400, 250);
    setMaximumSize(32000, 32000);
    resize(538, 361);
    KeepPlaceUnder(QStringLiteral("Preview"));

    StaticText1 = smallLabel(this, QStringLiteral("Double click the original preview to replace the optimized "
                                                  "version with the original version. Your optimized version "
                                                  "will be moved to the trash."));
    StaticText1->setWordWrap(true);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LblOptimized1 = smallLabel(this, QStringLiteral("Original"));
    LblOptimized = smallLabel(this, QStringLiteral("Optimized"));
    LBLOriginalSize = smallLabel(this, QStringLiteral("n/a"));
    LBLOptimizedSize = smallLabel(this, QStringLiteral("n/a"));

    CVOriginal = new pictureViewer(this);
    CVOptimized = new pictureViewer(this);
    // The wheels turn over the viewers.
    ProgressWheel1 = new ProgressWheel(this);
    ProgressWheel2 = new ProgressWheel(this);
    ProgressWheel1->hide();
    ProgressWheel2->hide();

    FWUseOriginal = new FWPushbutton(this);
    FWUseOriginal->TextFont = QStringLiteral("smallSystem");
    FWUseOriginal->Caption(QStringLiteral("Use Original"));
    FWUseOriginal->SetEnabled(false);

    // Both the button and a double-click on the original run the same restore. A double-click on
    // the optimised viewer only closes the window.
    connect(FWUseOriginal, &canvasbutton::Action, this, [this] { SelectOriginal(); });
    connect(CVOriginal, &pictureViewer::DoubleClick, this, [this] { SelectOriginal(); });
    connect(CVOptimized, &pictureViewer::DoubleClick, this, [this] { close(); });
    // The viewer passes a result slot. ViewerKey always fills it with true, so the viewer treats
    // every key as handled.
    connect(CVOriginal, &pictureViewer::KeyDown, this,
            [this](QKeyEvent *event, bool *result) { *result = ViewerKey(event, true); });
    connect(CVOptimized, &pictureViewer::KeyDown, this,
            [this](QKeyEvent *event, bool *result) { *result = ViewerKey(event, false); });
    // Remembers which viewer last had the focus, so that changeEvent can hand the focus back to it
    // when the window is activated again.
    connect(CVOriginal, &pictureViewer::GotFocus, this, [this] { optimizedSelected = false; });
    connect(CVOptimized, &pictureViewer::GotFocus, this, [this] { optimizedSelected = true; });
    // A pictureless viewer asks here for the text it paints, so that it shows "Loading", "Nothing
    // to display" or "Preview unavailable" for its own side.
    connect(CVOriginal, &pictureViewer::nilStringInfo, this, [this](QString *text) { *text = NilText(false); });
    connect(CVOptimized, &pictureViewer::nilStringInfo, this, [this](QString *text) { *text = NilText(true); });

    MenuRouter::AddMenuHandler(this, QStringLiteral("FileCloseWindow"), [this] { return _FileClose_Action(); });
    MenuRouter::SetEnableMenuItems(this, [] {
        if (MenuItem *item = MenuRouter::FindItem(QStringLiteral("FileCloseWindow")))
            item->Enable();
    });

    // Lays the children out for the initial 538 by 361 size.
    ResizedWindow();
}

// ===================================================================== opening and closing

void WNDPreviewResults::Event_Open()
{
    // Raised before anything else so that the site list knows from now on to forward its selection
    // to this window.
    GLOBALS::PreviewWindowVisible = true;
    // The optimised side has the focus first, which matches the initial value of
    // optimizedSelected.
    CVOptimized->setFocus(Qt::OtherFocusReason);
    ResizedWindow();
    WNDOSXFloatingWindow::Event_Open();
}

void WNDPreviewResults::Event_Close()
{
    // Only a snapshot window that is open is closed: none is made for it.
    DropSnapshot();
    GLOBALS::PreviewWindowVisible = false;
}

void WNDPreviewResults::resizeEvent(QResizeEvent *event)
{
    WNDOSXFloatingWindow::resizeEvent(event);
    ResizedWindow();
}

void WNDPreviewResults::ResizedWindow()
{
    const int W = width();
    const int H = height();
    const int viewerWidth = int(std::lround(W * kViewerShare));
    // 143 pixels of the height are kept for the text and labels above and the size row below. For
    // example, H = 361 gives viewers 218 high, running from y 77 to 295, with the size labels at y
    // 307.
    const int viewerHeight = std::max(0, H - 143);
    CVOptimized->setGeometry(int(std::lround(W * kOptimizedLeft)), kViewerTop, viewerWidth, viewerHeight);
    CVOriginal->setGeometry(kMargin, kViewerTop, viewerWidth, viewerHeight);

    StaticText1->setGeometry(kMargin, 9, std::max(0, W - 2 * kMargin), 42);
    LblOptimized1->setGeometry(kMargin, 54, 100, 20);
    LblOptimized->setGeometry(CVOptimized->x(), 54, 100, 20);
    LBLOptimizedSize->setGeometry(CVOptimized->x(), H - 54, viewerWidth, 20);
    LBLOriginalSize->setGeometry(CVOriginal->x(), H - 54, viewerWidth, 20);

    // Each wheel is centred horizontally on its viewer and sits kWheel + 5 pixels above the
    // viewer's vertical centre. raise keeps the wheel drawn over the viewer, which was created
    // earlier.
    for (auto [wheel, viewer] : {std::pair{ProgressWheel1, CVOriginal}, std::pair{ProgressWheel2, CVOptimized}}) {
        wheel->move(viewer->x() + (viewer->width() - kWheel) / 2,
                    viewer->y() + (viewer->height() - kWheel) / 2 - kWheel - 5);
        wheel->raise();
    }
    // The viewers fit their scale buttons and fitting scales to their new
    // size themselves when resized.
    FWUseOriginal->setGeometry(CVOriginal->x() + CVOriginal->width() - 100, H - 54, 100, 20);
}

// ===================================================================== keys and focus

bool WNDPreviewResults::ViewerKey(QKeyEvent *event, bool original)
{
    switch (event->key()) {
    case Qt::Key_Left:
        CVOriginal->setFocus(Qt::OtherFocusReason);
        break;
    case Qt::Key_Right:
        CVOptimized->setFocus(Qt::OtherFocusReason);
        break;
    // Return and Enter restore only in the original viewer. In the optimised viewer, or at window
    // level, they do nothing.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (original)
            SelectOriginal();
        break;
    default:
        break;
    }
    return true;
}

void WNDPreviewResults::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the window itself (no viewer has the focus) move the
    // focus as in the optimised viewer.
    ViewerKey(event, false);
    // Accepted in every case, so that no key goes on to the parent widget.
    event->accept();
}

void WNDPreviewResults::changeEvent(QEvent *event)
{
    WNDOSXFloatingWindow::changeEvent(event);
    // Only activation is of interest here. Restoring the focus to the remembered viewer keeps its
    // frame drawn in the focus colour after the window comes back to the front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        (optimizedSelected ? CVOptimized : CVOriginal)->setFocus(Qt::ActiveWindowFocusReason);
}

// ===================================================================== showing a pair

QString WNDPreviewResults::NilText(bool optimized) const
{
    // The unavailable flag of that side takes precedence. Without it, the text is the window-wide
    // nilString, which is "Nothing to display" or "Loading".
    return (optimized ? mOptimizedUnavailable : mOriginalUnavailable) ? UnavailableText() : nilString;
}

// Closes whatever snapshot window exists, not only the one started here. Clearing mSnapshot makes
// SnapshotArrived reject any answer that is still on its way.
void WNDPreviewResults::DropSnapshot()
{
    if (WNDGetHTMLpreview *busy = WNDGetHTMLpreview::Existing())
        busy->close();
    mSnapshot = nullptr;
}

void WNDPreviewResults::ForgetPair()
{
    pFileOriginal.clear();
    pFileOptimized.clear();
    // Without a pair there is nothing to restore, so the button is off.
    FWUseOriginal->SetEnabled(false);
}

void WNDPreviewResults::PreviewFiles(const std::optional<FolderItem> &original,
                                     const std::optional<FolderItem> &optimized)
{
    // Everything left over from the previous pair is reset first: the wheels, the empty-viewer
    // text, the unavailable flags and any pending snapshot.
    ProgressWheel1->hide();
    ProgressWheel2->hide();
    nilString = NothingText();
    mOriginalUnavailable = mOptimizedUnavailable = false;
    DropSnapshot();

    if (!FileCommands::FileIsOK(original) || !FileCommands::FileIsOK(optimized)) {
        ForgetPair();
        // Null pictures leave both viewers painting "Nothing to display", because nilString was
        // just reset and both flags are false.
        SetOptimizedPic(QImage());
        SetOriginalPic(QImage());
        LBLOriginalSize->setText(QStringLiteral("n/a"));
        LBLOptimizedSize->setText(QStringLiteral("n/a"));
        return;
    }

    pFileOriginal = original->path();
    pFileOptimized = optimized->path();
    FWUseOriginal->SetEnabled(true);
    LBLOptimizedSize->setText(sizeText(pFileOptimized));
    LBLOriginalSize->setText(sizeText(pFileOriginal));

    if (isPictureFile(pFileOriginal) && isPictureFile(pFileOptimized)) {
        // Read by content, so that a copy the run wrote in another format
        // under the same name is shown too.
        const QImage before = pictureViewer::ReadPicture(pFileOriginal);
        const QImage after = pictureViewer::ReadPicture(pFileOptimized);
        // The flags are set before the pictures are handed over, so that a file that fails to
        // decode shows "Preview unavailable" on the redraw that follows.
        mOriginalUnavailable = before.isNull();
        mOptimizedUnavailable = after.isNull();
        SetOriginalPic(before);
        SetOptimizedPic(after);
        return;
    }

    // Set*Pic hides its wheel, so the viewers are cleared first and the wheels shown afterwards.
    // In the other order the wheels would never appear.
    nilString = LoadingText();
    SetOptimizedPic(QImage());
    SetOriginalPic(QImage());
    ProgressWheel1->show();
    ProgressWheel2->show();
    mSnapshot = WNDGetHTMLpreview::Instance();
    // The optimised and original files are passed with this window, which is where the answers
    // later arrive through SnapshotArrived.
    mSnapshot->GetHTMLPreview(*original, *optimized, this);
}

void WNDPreviewResults::SetOriginalPic(const QImage &picture)
{
    // Any picture, including a null one, ends the wait for this side.
    ProgressWheel1->hide();
    CVOriginal->setPicture(picture);
    CVOriginal->Redraw();
}

void WNDPreviewResults::SetOptimizedPic(const QImage &picture)
{
    ProgressWheel2->hide();
    CVOptimized->setPicture(picture);
    CVOptimized->Redraw();
}

void WNDPreviewResults::SnapshotArrived(const WNDGetHTMLpreview *from, bool optimized, const QImage &picture)
{
    // An answer for a pair the user has moved on from is dropped.
    if (!from || from != mSnapshot)
        return;
    // Setting the flag before the picture means a null snapshot paints "Preview unavailable"
    // rather than "Loading".
    if (optimized) {
        mOptimizedUnavailable = picture.isNull();
        SetOptimizedPic(picture);
    } else {
        mOriginalUnavailable = picture.isNull();
        SetOriginalPic(picture);
        // The original is the last answer for a pair, so the snapshot is forgotten once it arrives
        // and any further answer from it is dropped.
        mSnapshot = nullptr;
    }
    // Emitted only for accepted answers, since stale ones have already returned above.
    Q_EMIT SnapshotShown(optimized);
}

// ===================================================================== Use Original

void WNDPreviewResults::SelectOriginal()
{
    // The pair this window shows, not whatever the site list shows now.
    const QString source = pFileOriginal;
    // The paths are copied before the dialog, because the dialog runs an event loop in which the
    // site list may call PreviewFiles and change the stored pair.
    const QString target = pFileOptimized;
    if (source.isEmpty() || target.isEmpty())
        return;
    // The window may be closed, and so deleted, while the confirmation is open. The QPointer
    // becomes null in that case, and nothing else is touched.
    QPointer<WNDPreviewResults> self(this);
    const bool agreed = askOKCancel(
        this, QStringLiteral("You are about to replace the optimized file with the original file."),
        QStringLiteral("Your optimized file will be moved to the Trash and your original file will be copied to the "
                       "optimized directory. This action can not be undone"));
    if (!agreed || !self)
        return;
    // Both files are checked again after the user answers, because either may have gone while the
    // dialog was open.
    if (!QFileInfo(source).isFile()) {
        platform::showMessage(QStringLiteral("Can no longer find original file"));
        return;
    }
    if (!QFileInfo(target).isFile()) {
        platform::showMessage(QStringLiteral("Can no longer find optimized file"));
        return;
    }
    const RestoreOriginal::Outcome outcome = RestoreOriginal::Run(source, target);
    if (!outcome.ok) {
        platform::showMessage(outcome.headline, outcome.explanation);
        return;
    }
    // The hook receives the restored pair so that the site list can refresh that file's row.
    if (ReviewWindows::OriginalRestored)
        ReviewWindows::OriginalRestored(FolderItem(source), FolderItem(target));
    // The hook may itself have closed the window, so self is checked again before calling close.
    if (self)
        close();
}
