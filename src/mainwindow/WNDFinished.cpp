/*
 * Builds the end-of-run export window and keeps at most one instance in gFinished: Instance makes
 * it on the first call, and closing it forgets it. ShowMe fills the saved-bytes line and the
 * publish checkbox's caption from their ^n templates and the main window's run results, then shows
 * the window. The toolbar chooses between page 1 (publishing) and page 2 (the enclosing folder),
 * and Next acts on the current page through the RevealFolder and ShowPublishing hooks when they
 * are installed. The only-modified choice is read from the preferences in Open and written back
 * when the window first closes.
 */
#include "mainwindow/WNDFinished.h"

#include "controls/cPrefsToolbar.h"
#include "core/FileCommands.h"
#include "core/GeneralAppMethods.h"
#include "core/Preferences.h"
#include "core/Resources.h"
#include "mainwindow/BundlePictures.h"
#include "mainwindow/ReviewWindows.h"
#include "mainwindow/WNDMain.h"
#include "platform/MessagePrompt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>

namespace {

// QPointer also turns null by itself once the window has been deleted.
QPointer<WNDFinished> gFinished;

const QString kOnlyModifiedKey = QStringLiteral("FTP_OnlyPublishModifiedFiles");

// Plain text keeps a name or a count from being read as markup; small gives an 11-pixel font.
QLabel *label(const QString &text, QWidget *parent, bool small, bool multiLine)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(multiLine);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (small) {
        QFont f = l->font();
        f.setPixelSize(11);
        l->setFont(f);
    }
    return l;
}

void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

// Replaces the first occurrence of placeholder in text.
QString replaceFirst(QString text, const QString &placeholder, const QString &value)
{
    // An absent placeholder leaves the text unchanged, as when a template has already been filled.
    const int at = text.indexOf(placeholder);
    if (at >= 0)
        text.replace(at, placeholder.size(), value);
    return text;
}

}  // namespace

WNDFinished *WNDFinished::Instance()
{
    if (!gFinished) {
        // The window is parented to the main window and opened once, here, when the instance is
        // made.
        gFinished = new WNDFinished(WNDMain::Existing());
        gFinished->EnsureOpened();
    }
    return gFinished;
}

WNDFinished *WNDFinished::Existing()
{
    return gFinished;
}

WNDFinished::WNDFinished(QWidget *parent) : WindowMenuWindow(parent)
{
    // The window is deleted on close, which is why closeEvent forgets gFinished.
    setAttribute(Qt::WA_DeleteOnClose);
    SetTitle(QStringLiteral("Export Website"));
    // A sheet of the main window: kept out of the Window menu, shown in front
    // of the main window as a dialog of its own.
    SetFrame(SheetFrame);
    SetMinimizeButton(false);
    SetZoomIcon(false);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Every child below is placed at fixed coordinates within this 360 x 285 area.
    setFixedSize(360, 285);

    auto *content = new QWidget(this);
    setCentralWidget(content);

    cPrefsToolbar1 = new cPrefsToolbar(content);
    cPrefsToolbar1->setGeometry(0, 0, 360, 68);

    txtOptimizedSize = label(QStringLiteral("Trevalon saved you ^0. ^1 of ^2 files were optimized in this run."),
                             content, true, true);
    txtOptimizedSize->setGeometry(20, 81, 320, 30);
    setTextColour(txtOptimizedSize, Qt::black);

    PagePanel1 = new QStackedWidget(content);
    PagePanel1->setGeometry(0, 114, 360, 119);
    // The empty page 0 makes toolbar item i show page i + 1.
    PagePanel1->addWidget(new QWidget(PagePanel1));  // page 0 is not used

    // Page 1: publishing. Positions below are the window's less the panel's top.
    auto *publish = new QWidget(PagePanel1);
    StaticText3 = label(QStringLiteral("Upload your website to your FTP server:"), publish, false, false);
    StaticText3->setGeometry(20, 123 - 114, 334, 20);
    // ShowMe fills in ^0 and ^1.
    chkFTPOnlyModifiedFiles = new QCheckBox(QStringLiteral("Publish optimized files only (^0 of ^1)"), publish);
    chkFTPOnlyModifiedFiles->setGeometry(20, 155 - 114, 320, 20);
    Label1 = label(QStringLiteral("This option will publish all files since your last optimization, NOT your last "
                                  "publish time. NOTE: Deselect this option if not all pages appear on your server "
                                  "and publish again."),
                   publish, true, true);
    Label1->setGeometry(42, 177 - 114, 298, 56);
    setTextColour(Label1, QColor(0x787878));
    PagePanel1->addWidget(publish);

    // Page 2: the enclosing folder.
    auto *reveal = new QWidget(PagePanel1);
    StaticText6 = label(QStringLiteral("Open your optimized website's enclosing folder."), reveal, false, false);
    StaticText6->setGeometry(20, 123 - 114, 334, 20);
    PagePanel1->addWidget(reveal);

    PushButton3 = new QPushButton(QStringLiteral("Report..."), content);
    PushButton3->setGeometry(20, 245, 80, 20);
    PushButton3->setAutoDefault(false);
    PBCancel = new QPushButton(QStringLiteral("Close"), content);
    PBCancel->setGeometry(168, 245, 80, 20);
    PBCancel->setAutoDefault(false);
    PBNext = new QPushButton(QStringLiteral("Next"), content);
    PBNext->setGeometry(260, 245, 80, 20);
    // Next is the default button; neither of the other two becomes the default when it has focus.
    PBNext->setDefault(true);
    PBNext->setAutoDefault(true);

    connect(PBNext, &QPushButton::clicked, this, [this] { PBNext_Action(); });
    connect(PBCancel, &QPushButton::clicked, this, [this] { PBCancel_Action(); });
    connect(PushButton3, &QPushButton::clicked, this, [this] { PushButton3_Action(); });
    connect(cPrefsToolbar1, &cPrefsToolbar::Open, this, [this] { cPrefsToolbar1_Open(); });
    connect(cPrefsToolbar1, &cPrefsToolbar::ItemSelected, this,
            [this](int index, const QString &title, bool byUser) { cPrefsToolbar1_ItemSelected(index, title, byUser); });
    // The toolbar builds its items now, while the window is still hidden.
    cPrefsToolbar1->EnsureOpened();
}

void WNDFinished::Open()
{
    // When the choice has never been stored, it starts unchecked.
    chkFTPOnlyModifiedFiles->setChecked(Preferences::BooleanValue(kOnlyModifiedKey, false));
}

void WNDFinished::cPrefsToolbar1_Open()
{
    const bool retina = GeneralAppMethods::ScalingFactorWithin(devicePixelRatioF()) > 1;
    if (retina) {
        const auto publish = BundlePictures::idisk2x();
        const auto reveal = BundlePictures::harddrive2x();
        // A missing double-resolution picture still adds the item, with an empty image.
        cPrefsToolbar1->AddItem(QStringLiteral("Publish to Server"), publish ? *publish : QImage());
        cPrefsToolbar1->AddItem(QStringLiteral("Open Enclosing Folder"), reveal ? *reveal : QImage());
    } else {
        cPrefsToolbar1->AddItem(QStringLiteral("Publish to Server"), Resources::GetPNGPicture(QStringLiteral("upload32.png")));
        cPrefsToolbar1->AddItem(QStringLiteral("Open Enclosing Folder"), Resources::GetPNGPicture(QStringLiteral("reveal.png")));
    }
    // Page 1, publishing, shows first.
    PagePanel1->setCurrentIndex(1);
}

void WNDFinished::cPrefsToolbar1_ItemSelected(int index, const QString &, bool)
{
    // Item index i shows page i + 1: index 1 shows page 2, while -1 or an index past the last page
    // changes nothing.
    if (index + 1 >= 1 && index + 1 < PagePanel1->count())
        PagePanel1->setCurrentIndex(index + 1);
}

void WNDFinished::ShowMe(const std::optional<FolderItem> &outputFolder, qint64, qint64 bytesSaved,
                         qint64 filesOptimized, qint64 filesListed, QWidget *)
{
    // myFolder is the folder that Next later reveals or publishes.
    myFolder = outputFolder;
    QString line = txtOptimizedSize->text();
    line = replaceFirst(line, QStringLiteral("^0"), FileCommands::FormatFileSize(double(bytesSaved)));
    // The optimized count never reads higher than the listed count: 12 optimized with 10 listed
    // reads "10 of 10".
    line = replaceFirst(line, QStringLiteral("^1"), QString::number(std::min(filesOptimized, filesListed)));
    line = replaceFirst(line, QStringLiteral("^2"), QString::number(filesListed));
    txtOptimizedSize->setText(line);

    const WNDMain *main = WNDMain::Existing();
    // Counted like the listed files: the server rules (".htaccess") and the
    // ".well-known" files that the run copies without a list row are
    // published, but not counted here. Only a ".well-known" folder inside the
    // output folder counts, so the place is taken relative to it: the output
    // folder may itself lie below a folder of that name.
    qint64 written = 0;
    if (main) {
        // Without an output folder, each file's full path is searched instead.
        const std::optional<QDir> root = myFolder ? std::optional<QDir>(myFolder->path()) : std::nullopt;
        written = std::count_if(main->modifiedFiles.begin(), main->modifiedFiles.end(), [&root](const FolderItem &file) {
            if (file.name() == QLatin1String(".htaccess"))
                return false;
            const QString place = root ? QLatin1Char('/') + root->relativeFilePath(file.path()) : file.path();
            return !place.contains(QLatin1String("/.well-known/"));
        });
    }
    QString caption = chkFTPOnlyModifiedFiles->text();
    caption = replaceFirst(caption, QStringLiteral("^0"), QString::number(written));
    caption = replaceFirst(caption, QStringLiteral("^1"), QString::number(filesListed));
    chkFTPOnlyModifiedFiles->setText(caption);
    // A sheet: it opens in front of the main window, its parent, just below
    // the title bar (WindowMenuWindow places it).
    Show();
}

void WNDFinished::PBNext_Action()
{
    // On page 2, Next reveals the folder, through the RevealFolder hook when it is set, and then
    // closes the window.
    if (PagePanel1->currentIndex() == 2) {
        if (RevealFolder)
            RevealFolder(myFolder);
        else
            FileCommands::RevealInFinder(myFolder);
        close();
        return;
    }
    // Without the publishing hook, the window stays open after the message.
    if (!ShowPublishing) {
        platform::showMessage(QStringLiteral("Publishing is not available yet."),
                              QStringLiteral("This version of Trevalon cannot publish to a server. Use \"Open "
                                             "Enclosing Folder\" to reach the optimized website."));
        return;
    }
    // The window is hidden while the publishing hook runs with this window as its argument, and
    // closed once the hook returns.
    hide();
    const WNDMain *main = WNDMain::Existing();
    // A copy of the main window's list, or an empty one when there is no main window.
    const std::vector<FolderItem> files = main ? main->modifiedFiles : std::vector<FolderItem>();
    ShowPublishing(myFolder, this, chkFTPOnlyModifiedFiles->isChecked(), files);
    close();
}

void WNDFinished::PBCancel_Action()
{
    close();
}

void WNDFinished::PushButton3_Action()
{
    const WNDMain *main = WNDMain::Existing();
    // The report needs the hook, a main window and that window's Reporter; if any one is missing,
    // the same message is shown.
    if (!ReviewWindows::ShowReport || !main || !main->Reporter) {
        platform::showMessage(QStringLiteral("The report is not available yet."),
                              QStringLiteral("This version of Trevalon cannot show the optimization report."));
        return;
    }
    ReviewWindows::ShowReport(main->Reporter);
}

void WNDFinished::keyPressEvent(QKeyEvent *event)
{
    // "Close" is the cancel button (Escape, Ctrl+.), "Next" the default one.
    const int key = event->key();
    // Escape, or the period key with Ctrl, clicks Close.
    if (key == Qt::Key_Escape || (key == Qt::Key_Period && (event->modifiers() & Qt::ControlModifier))) {
        PBCancel->click();
        return;
    }
    // Both the main Return key and the keypad Enter click Next.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        PBNext->click();
        return;
    }
    WindowMenuWindow::keyPressEvent(event);
}

void WNDFinished::closeEvent(QCloseEvent *event)
{
    // However the window closes, the choice is kept (in memory; the settings
    // file is written at quit).
    if (!mStored) {
        // mStored limits the write to the first close event this window receives.
        mStored = true;
        Preferences::SetBooleanValue(kOnlyModifiedKey, chkFTPOnlyModifiedFiles->isChecked());
    }
    WindowMenuWindow::closeEvent(event);
    // A closed window is gone (it is deleted later): the next reference makes
    // a fresh one.
    if (event->isAccepted() && gFinished == this)
        gFinished = nullptr;
}
