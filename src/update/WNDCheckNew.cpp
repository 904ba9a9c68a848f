#include "update/WNDCheckNew.h"

#include "update/CheckVersionStrings.h"
#include "update/UpdateInstaller.h"
#include "update/UpdatePrompts.h"
#include "update/WNDDownloadUpdate.h"
#include "update/OnOpenVersionCheck.h"

#include "controls/cAppIcon.h"
#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/mLocalization.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace {

QPointer<WNDCheckNew> &theWindow()
{
    static QPointer<WNDCheckNew> window;
    return window;
}

// The window's places are in device-independent pixels, and so are its text
// sizes: a point size grows by 4/3 on a 96-dpi desktop and would run off the
// buttons and labels laid out for it.
QLabel *label(QWidget *parent, const QString &text, bool bold, int pixelSize, bool multiLine)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // versions come from the feed
    l->setWordWrap(multiLine);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont f = l->font();
    f.setBold(bold);
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    l->setFont(f);
    return l;
}

QPushButton *button(QWidget *parent, const QString &caption, int pixelSize)
{
    auto *b = new QPushButton(caption, parent);
    b->setAutoDefault(false);
    if (pixelSize > 0) {
        QFont f = b->font();
        f.setPixelSize(pixelSize);
        b->setFont(f);
    }
    return b;
}

}  // namespace

WNDCheckNew *WNDCheckNew::Instance()
{
    if (!theWindow()) {
        theWindow() = new WNDCheckNew();
        theWindow()->Show();
    }
    return theWindow();
}

WNDCheckNew *WNDCheckNew::Existing()
{
    return theWindow();
}

WNDCheckNew::WNDCheckNew() : WindowMenuWindow(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    SetTitle(CheckVersionStrings::kSoftwareUpdate());
    setMinimumSize(kWidth, kHeight);
    setMaximumSize(32000, 32000);
    resize(kWidth, kHeight);

    auto *content = new QWidget(this);
    setCentralWidget(content);
    content->installEventFilter(this);

    Canvas1 = new cAppIcon(content);
    const QString name = App::instance().ApplicationName();
    StaticText1 = label(content, mLocalization::ReplacePlaceholders(CheckVersionStrings::kNewVersionAvailable(), {name}),
                        true, 0, false);
    // The running version now; the offered one when an offer arrives.
    TxtINfo = label(content,
                    mLocalization::ReplacePlaceholders(CheckVersionStrings::kWhichVersion(),
                                                       {QStringLiteral("^0"), OnOpenVersionCheck::RunningVersion()}),
                    false, 11, true);
    s1 = label(content, CheckVersionStrings::kReleaseNotes(), true, 11, false);

    EditField1 = new QPlainTextEdit(content);
    EditField1->setReadOnly(true);
    EditField1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    EditField1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EditField1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    EditField1->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = EditField1->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    EditField1->setPalette(pal);

    PBSkipThisVersion = button(content, CheckVersionStrings::kSkipThisVersion(), 0);
    PBRemindMeLater = button(content, CheckVersionStrings::kRemindMeLater(), 12);
    PBGetUpdate = button(content, CheckVersionStrings::kInstallUpdate(), 12);
    PBGetUpdate->setDefault(true);
    layoutControls(kWidth, kHeight);

    connect(PBGetUpdate, &QPushButton::clicked, this, [this] { PBGetUpdate_Action(); });
    connect(PBRemindMeLater, &QPushButton::clicked, this, [this] { PBRemindMeLater_Action(); });
    connect(PBSkipThisVersion, &QPushButton::clicked, this, [this] { PBSkipThisVersion_Action(); });
    // Return and Enter press Install Update wherever the focus is.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this] { PBGetUpdate_Action(); });
    }
    AddMenuHandler(QStringLiteral("FileCloseWindow"), [this] { return _FileCloseWindow_Action(); });
    // It opens centred on the screen of the window in front (WindowMenuWindow
    // places it).
}

void WNDCheckNew::layoutControls(int width, int height)
{
    // The notes grow both ways; the heading and the sentence widen; Skip keeps
    // to the bottom left, the other two buttons to the bottom right.
    const int dx = width - kWidth;
    const int dy = height - kHeight;
    Canvas1->setGeometry(20, 14, 64, 64);
    StaticText1->setGeometry(105, 14, 373 + dx, 18);
    TxtINfo->setGeometry(105, 41, 438 + dx, 32);
    s1->setGeometry(105, 78, 270, 20);
    EditField1->setGeometry(105, 100, 438 + dx, 195 + dy);
    PBSkipThisVersion->setGeometry(105, 309 + dy, 141, 20);
    PBRemindMeLater->setGeometry(278 + dx, 310 + dy, 135, 20);
    PBGetUpdate->setGeometry(425 + dx, 310 + dy, 118, 20);
}

bool WNDCheckNew::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        layoutControls(centralWidget()->width(), centralWidget()->height());
    return WindowMenuWindow::eventFilter(watched, event);
}

void WNDCheckNew::NewVersion(const QString &version, const QString &releaseNotes, const QString &moreInfo,
                             const QString &downloadURL, const QString &signature, qint64 downloadSize)
{
    pNewVersion = version;
    // Built anew for every offer, so a second offer names its own version.
    const QString sentence = mLocalization::ReplacePlaceholders(
        CheckVersionStrings::kWhichVersion(), {QStringLiteral("^0"), OnOpenVersionCheck::RunningVersion()});
    TxtINfo->setText(mLocalization::ReplacePlaceholders(sentence, {App::instance().ApplicationName() + u' ' + version}));
    EditField1->setPlainText(releaseNotes);
    pDownloadURL = downloadURL;
    pMoreInfo = moreInfo;
    pSignature = signature;
    pDownloadSize = downloadSize;
}

void WNDCheckNew::PBGetUpdate_Action()
{
    // Where this copy cannot update itself, the product page takes over and the
    // window stays, so the user may still postpone or skip the version.
    if (!UpdateInstaller::DownloadFolder() || !UpdateInstaller::WhyNotReplaceable().isEmpty()
        || !UpdateInstaller::TrashUsable()) {
        UpdatePrompts::ShowURL(pMoreInfo);
        return;
    }
    if (pDownloadURL.isEmpty()) {
        UpdatePrompts::ShowURL(pMoreInfo);
        close();
        return;
    }
    WNDDownloadUpdate::Instance()->GetFile(pDownloadURL, pMoreInfo, pSignature, pDownloadSize);
    close();
}

void WNDCheckNew::PBRemindMeLater_Action()
{
    close();
}

void WNDCheckNew::PBSkipThisVersion_Action()
{
    Preferences::SetBooleanValue(PreferenceKeys::SkipVersionPrefix + pNewVersion, true);
    close();
}

bool WNDCheckNew::_FileCloseWindow_Action()
{
    close();
    return true;
}
