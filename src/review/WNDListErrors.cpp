/*
 * Shows one floating "HTML Errors" window with an explanatory text, a two-column list of messages
 * and their positions, and a cScroller that drives the list in place of its own scroll bars.
 * LoadErrors fills the list from validator output, then gives the scroller the row height and
 * binds the list. Layout places the three parts from the window size and runs again on every
 * resize. Event_Open and Event_Close keep GLOBALS::ErrorsWindowVisible in step with the window.
 */
#include "review/WNDListErrors.h"

#include "controls/FWListbox.h"
#include "controls/MenuItem.h"
#include "controls/MenuRouter.h"
#include "controls/canvasbutton.h"
#include "controls/cScroller.h"
#include "core/GLOBALS.h"
#include "core/Resources.h"

#include <QLabel>
#include <QStringView>

namespace {

constexpr int kMargin = 20;
constexpr int kListTop = 75;
constexpr int kTextTop = 32;
constexpr int kTextHeight = 31;  // two lines
constexpr int kScrollerWidth = 21;
constexpr int kRowHeight = 22;

}  // namespace

WNDListErrors *WNDListErrors::Instance()
{
    if (!sWindow) {
        sWindow = new WNDListErrors();
        sWindow->Show();
    } else if (sWindow->Fading() || !sWindow->isVisible()) {
        sWindow->Show();
    }
    return sWindow;
}

WNDListErrors *WNDListErrors::Existing()
{
    return sWindow;
}

WNDListErrors::WNDListErrors(QWidget *parent) : WNDOSXFloatingWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(QStringLiteral("HTML Errors"));
    setMinimumSize(300, 250);
    resize(326, 361);
    KeepPlaceUnder(QStringLiteral("WNDListErrors"));

    CNVCloseWindow = new canvasbutton(this);
    CNVCloseWindow->setGeometry(4, 4, 16, 16);
    CNVCloseWindow->preventRetinaScaling = true;
    CNVCloseWindow->EnablePress(true);
    // The close button's pictures are loaded only when the button fires Open.
    connect(CNVCloseWindow, &canvasbutton::Open, this, [this] {
        CNVCloseWindow->PressedPicture(Resources::GetTiffPicture(QStringLiteral("closebutton.tiff")));
        CNVCloseWindow->StandbyPicture(Resources::GetPNGPicture(QStringLiteral("close.png")));
    });
    connect(CNVCloseWindow, &canvasbutton::Action, this, [this] { close(); });

    StaticText1 = new QLabel(this);
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setWordWrap(true);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small = StaticText1->font();
    small.setPixelSize(11);
    StaticText1->setFont(small);
    StaticText1->setText(QStringLiteral("The following errors were found on this page. You can fix them manually by "
                                        "opening the file in an external editor."));

    LSTErrors = new FWListbox(this);
    LSTErrors->SetColumnCount(2);
    LSTErrors->SetColumnWidths(QStringLiteral("*,150"));
    LSTErrors->SetHasHeading(false);
    LSTErrors->SetSelectionType(0);
    LSTErrors->SetDefaultRowHeight(kRowHeight);
    // Both scroll bars are off because the cScroller beside the list does the scrolling.
    LSTErrors->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LSTErrors->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LSTErrors->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A message wider than its column is shown whole under the pointer.
    LSTErrors->ShowHelpTag = true;
    LSTErrors->UseGradient = true;
    LSTErrors->SelectionGradientEnd = QColor(0x0276D7);
    LSTErrors->SelectionGradientStart = QColor(0x50ABE9);
    LSTErrors->SelectionGradientTop = QColor(0x0F91E0);

    cScrollHistory = new cScroller(this);
    cScrollHistory->pagestep = 10;
    cScrollHistory->WidgetHeight = 40;

    connect(LSTErrors, &MegaListbox::MouseWheel, this, [this](int, int, int, int deltaY, bool *result) {
        *result = cScrollHistory->DoMouseWheel(cScrollHistory->WheelTravel(deltaY));
    });
    connect(LSTErrors, &MegaListbox::Change, this, [this] { cScrollHistory->FollowList(); });
    // A row removed with Backspace changes what fits.
    connect(LSTErrors->listModel(), &QAbstractItemModel::rowsRemoved, this, [this] {
        cScrollHistory->ListRowsChanged();
        cScrollHistory->FollowList();
    });

    MenuRouter::AddMenuHandler(this, QStringLiteral("FileCloseWindow"), [this] { return _FileClose_Action(); });
    MenuRouter::SetEnableMenuItems(this, [] {
        if (MenuItem *item = MenuRouter::FindItem(QStringLiteral("FileCloseWindow")))
            item->Enable();
    });

    Layout();
}

void WNDListErrors::Event_Open()
{
    GLOBALS::ErrorsWindowVisible = true;
    WNDOSXFloatingWindow::Event_Open();
}

void WNDListErrors::Event_Close()
{
    GLOBALS::ErrorsWindowVisible = false;
}

void WNDListErrors::Layout()
{
    const int W = width();
    const int H = height();
    // The explanation takes the lines it needs in this width and font (three
    // fit above the list); in a narrow window the list moves down for more.
    const int textWidth = std::max(0, W - 2 * kMargin);
    const int textHeight = std::max(kTextHeight, StaticText1->heightForWidth(textWidth));
    // The list starts at 75 or just below the text, whichever is lower: a 31-pixel text ends at
    // 65, so the list stays at 75, while a 45-pixel text pushes it to 79.
    const int listTop = std::max(kListTop, kTextTop + textHeight + 2);
    // For the default 361-pixel height and a list at 75 this leaves 361 - 75 - 20 = 266.
    const int listHeight = std::max(0, H - listTop - kMargin);
    // A negative WidgetHeight counts as a hidden scroller.
    const bool scrollerHidden = cScrollHistory->WidgetHeight < 0;
    StaticText1->setGeometry(kMargin, kTextTop, textWidth, textHeight);
    // At the default width of 326 the list is 326 - 40 - 21 = 265 wide and the scroller sits at x
    // = 285; with the scroller hidden the list takes 286.
    LSTErrors->setGeometry(kMargin, listTop,
                           std::max(0, W - 2 * kMargin - kScrollerWidth + (scrollerHidden ? kScrollerWidth : 0)),
                           listHeight);
    cScrollHistory->setGeometry(W - kMargin - kScrollerWidth, listTop, kScrollerWidth, listHeight);
}

void WNDListErrors::resizeEvent(QResizeEvent *event)
{
    WNDOSXFloatingWindow::resizeEvent(event);
    Layout();
    // Until the first load binds the list there is nothing to measure.
    if (cScrollHistory->BoundList())
        cScrollHistory->ListRowsChanged();
}

void WNDListErrors::LoadErrors(const QString &text)
{
    static const QString warning = QStringLiteral("- Warning:");
    static const QString error = QStringLiteral("- Error:");
    // Old rows are removed before the batch, so only the new ones are added inside it.
    LSTErrors->DeleteAllRows();
    {
        MegaListbox::UpdateBatch batch(*LSTErrors);
        for (QStringView line : QStringView(text).split(u'\n')) {
            // Markers in exactly this case; "info:" lines never count.
            if (line.contains(u"info:"))
                continue;
            // Warning is tested first, so a line holding both markers counts as a warning.
            const QString *marker = line.contains(warning) ? &warning : line.contains(error) ? &error : nullptr;
            if (!marker)
                continue;
            // The message: from the line's first colon to its second one.
            const qsizetype first = line.indexOf(u':');
            const qsizetype second = line.indexOf(u':', first + 1);
            const QStringView message = second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
            // The position: what stands before the marker.
            const QStringView position = line.left(line.indexOf(*marker, 0, Qt::CaseInsensitive));
            LSTErrors->AddRow(message.toString(), position.toString());
        }
    }
    // The row height is set, and the list bound, only after all rows are in; from then on
    // resizeEvent can measure the list.
    cScrollHistory->RowHeight(LSTErrors->GetRowHeight());
    cScrollHistory->BindListbox(LSTErrors);
}
