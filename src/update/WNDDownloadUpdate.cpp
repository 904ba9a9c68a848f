/*
 * Runs one update attempt from download to install. GetFile checks the folder, address and
 * signature and starts the TimeOutSocket, whose progress, completion, timeout and error signals
 * drive the handlers below. A finished download must pass UpdateSignature::VerifyFile, and a ZIP
 * then goes to a ZipThread that extracts it into a staging folder and reports back through
 * SendMessage. The single-shot TMRDoUpdate then prepares the install and turns the main button
 * from cancel into install-and-relaunch. Each failure path ends in AskDownloadOnline, which drops
 * the staging folder, offers the product page and closes the window.
 */
#include "update/WNDDownloadUpdate.h"

#include "update/BetterProgressBar.h"
#include "update/CheckVersionStrings.h"
#include "update/TimeOutSocket.h"
#include "update/UpdateInstaller.h"
#include "update/UpdatePrompts.h"
#include "update/UpdateSignature.h"
#include "update/WebAddress.h"
#include "update/ZipArchive.h"
#include "update/ZipProgressWin.h"
#include "update/ZipThread.h"

#include "controls/MenuRouter.h"
#include "controls/cAppIcon.h"
#include "core/App.h"
#include "core/FileCommands.h"
#include "core/mLocalization.h"
#include "platform/MessagePrompt.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

#include <algorithm>

namespace {

// The QPointer empties itself when the window is deleted on close, so Instance builds a fresh
// window for the next attempt.
QPointer<WNDDownloadUpdate> &theWindow()
{
    static QPointer<WNDDownloadUpdate> window;
    return window;
}

// The downloaded file's extension, taken from the address's file name; only
// letters and digits count, so the name stays one plain name in its folder.
QString downloadExtension(const QString &address)
{
    const QString extension = FileCommands::ExtractExtension(QUrl(address).fileName());
    // An extension longer than 9 characters is dropped, not shortened.
    if (extension.size() > 9)
        return QString();
    // Only ASCII letters and digits pass: "zip" is kept, but an extension holding a dot, a dash or
    // an accented letter gives an empty result, and the file is saved without one.
    for (const QChar c : extension)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return QString();
    return extension;
}

}  // namespace

WNDDownloadUpdate *WNDDownloadUpdate::Instance()
{
    if (!theWindow()) {
        theWindow() = new WNDDownloadUpdate();
        theWindow()->Show();
    }
    return theWindow();
}

WNDDownloadUpdate *WNDDownloadUpdate::Existing()
{
    return theWindow();
}

WNDDownloadUpdate::WNDDownloadUpdate() : WindowMenuWindow(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A document window with a minimise button and no close box, not resizable.
    SetZoomIcon(false);
    // No close-button hint is given, so the window goes away only through the main button, Escape
    // or its own close calls.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(379, 111);
    SetTitle(mLocalization::ReplacePlaceholders(CheckVersionStrings::kUpdatingApp(), {App::instance().ApplicationName()}));

    auto *content = new QWidget(this);
    setCentralWidget(content);
    cAppIcon1 = new cAppIcon(content);
    cAppIcon1->setGeometry(20, 14, 64, 64);

    TXTLabel = new QLabel(CheckVersionStrings::kDownloadingUpdate(), content);
    TXTLabel->setGeometry(113, 14, 246, 20);
    TXTLabel->setTextFormat(Qt::PlainText);
    QFont bold = TXTLabel->font();
    bold.setBold(true);
    TXTLabel->setFont(bold);

    PBTransfer = new BetterProgressBar(content);
    PBTransfer->setGeometry(113, 39, 246, 20);
    PBTransfer->setTextVisible(false);
    // The bar shows 0 of 100 until the first progress report supplies real byte counts.
    PBTransfer->SetMaximum(100);
    PBTransfer->SetValue(0);

    txtTransfer = new QLabel(QStringLiteral("0b of 0b"), content);
    txtTransfer->setGeometry(113, 71, 154, 20);
    txtTransfer->setTextFormat(Qt::PlainText);

    PBMainButton = new QPushButton(CheckVersionStrings::kcancel(), content);
    PBMainButton->setGeometry(279, 71, 80, 20);
    PBMainButton->setAutoDefault(false);
    connect(PBMainButton, &QPushButton::clicked, this, [this] { PBMainButton_Action(); });
    // The main button is the cancel button; once it installs it is also the
    // default button.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape acts only while the button is visible, so once the install has begun and the button
    // is hidden it does nothing.
    connect(escape, &QShortcut::activated, this, [this] {
        if (PBMainButton->isVisible())
            PBMainButton_Action();
    });
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Return and Enter act only after TMRDoUpdate_Action has made the button the default,
            // so during the download and extraction they do nothing.
            if (PBMainButton->isVisible() && PBMainButton->isDefault())
                PBMainButton_Action();
        });
    }

    // The socket is a child of the window, so it is deleted with the window.
    HTTPGetFile = new TimeOutSocket(this);
    connect(HTTPGetFile, &TimeOutSocket::ReceiveProgress, this,
            [this](qint64 received, qint64 total, const QByteArray &) { HTTPGetFile_ReceiveProgress(received, total); });
    connect(HTTPGetFile, &TimeOutSocket::DownloadComplete, this,
            [this](const QString &, int, const InternetHeaders &, const FolderItem &file) {
                HTTPGetFile_DownloadComplete(file);
            });
    connect(HTTPGetFile, &TimeOutSocket::TimedOut, this, [this] { HTTPGetFile_TimedOut(); });
    connect(HTTPGetFile, &TimeOutSocket::Error, this, [this](int code) { HTTPGetFile_Error(code); });

    // Each "Uncompressed" report starts the timer once, and TMRDoUpdate_Action runs 100 ms later
    // from the event loop rather than inside SendMessage.
    TMRDoUpdate.setSingleShot(true);
    TMRDoUpdate.setInterval(kInstallDelayMs);
    connect(&TMRDoUpdate, &QTimer::timeout, this, [this] { TMRDoUpdate_Action(); });
}

// This runs on close because of WA_DeleteOnClose. SendMessage clears mThread before closing, so a
// cancelled extraction's folder is still discarded here.
WNDDownloadUpdate::~WNDDownloadUpdate()
{
    // A running extraction still writes into the staging folder; it is left
    // to it.
    if (!mThread)
        discardStaging();
}

void WNDDownloadUpdate::GetFile(const QString &address, const QString &productPage, const QString &signature,
                                qint64 statedSize)
{
    // The product page is stored before any check, so AskDownloadOnline can offer it even when
    // nothing is downloaded.
    downloadURL = productPage;
    if (address.isEmpty())
        return;
    // Once a download is done, this attempt goes on to its end undisturbed.
    if (mDownloaded)
        return;
    mSignature = signature;
    // A negative stated size counts as not stated.
    mStatedSize = std::max<qint64>(statedSize, 0);
    QString why;
    const std::optional<FolderItem> folder = UpdateInstaller::DownloadFolder(&why);
    if (!folder) {
        AskDownloadOnline(why);
        return;
    }
    // Strict parsing with secureOnly refuses an http, file or hostless address before any request
    // is made.
    if (!IsWebAddress(QUrl(address, QUrl::StrictMode), true)) {
        AskDownloadOnline(QStringLiteral("The update's address is not a secure (https) address."));
        return;
    }
    if (signature.trimmed().isEmpty()) {
        AskDownloadOnline(QStringLiteral("The update is not signed, so it cannot be trusted."));
        return;
    }
    const QString extension = downloadExtension(address);
    const QString name = App::instance().ApplicationName() + u' ' + CheckVersionStrings::kDownload()
                         + (extension.isEmpty() ? QString() : u'.' + extension);
    // A stated size only ever tightens the ceiling: a feed that states an
    // enormous size must not lift the bound on an endless download.
    HTTPGetFile->SetMaxBytes(mStatedSize > 0 ? std::min(mStatedSize, DownloadCeiling) : DownloadCeiling);
    // With the byte limit above, a stated 80 MB gives a limit of 80 MB, while a stated 2 GB or
    // none gives 512 MB. The rate check gives up a download whose pace over RateWindowMs could not
    // finish it within two hours.
    HTTPGetFile->SetRateCheck(RateWindowMs, kLongestDownloadMs);
    // The file is named after the application plus the download word, e.g. "… .zip" for an address
    // ending in App.zip, inside the download folder.
    HTTPGetFile->Get(address, folder->child(name), kConnectTimeOutMs);
}

void WNDDownloadUpdate::HTTPGetFile_ReceiveProgress(qint64 received, qint64 total)
{
    // A known total drives a proportional bar and "x of y" text: 3 MB of 12 MB sets maximum 12 MB
    // and value 3 MB.
    if (total > 0) {
        PBTransfer->SetMaximum(total);
        PBTransfer->SetValue(received);
        txtTransfer->setText(FileCommands::FormatFileSize(double(received)) + u' ' + CheckVersionStrings::kOf() + u' '
                             + FileCommands::FormatFileSize(double(total)));
    } else {
        PBTransfer->SetMaximum(0);  // a size the server did not state: a busy bar
        txtTransfer->setText(FileCommands::FormatFileSize(double(received)));
    }
    // How fast it goes, once that can be told.
    if (const qint64 rate = HTTPGetFile->BytesPerSecond(); rate >= 0)
        TXTLabel->setText(CheckVersionStrings::kDownloadingUpdate() + u' ' + TimeOutSocket::RateText(double(rate))
                          + QStringLiteral("/s"));
}

void WNDDownloadUpdate::HTTPGetFile_DownloadComplete(const FolderItem &file)
{
    // This is set before any check, so a later GetFile on this window is ignored even when the
    // download turns out unusable.
    mDownloaded = true;
    if (!FileCommands::FileIsOK(file)) {
        AskDownloadOnline(QStringLiteral("The downloaded file cannot be found."));
        return;
    }
    // Nothing downloaded is unpacked or handed on before it has passed this.
    QString error;
    // The signature comes from the feed and the key from UpdateInstaller. A failing file is
    // deleted, so it is never extracted or revealed.
    if (!UpdateSignature::VerifyFile(file.path(), mSignature, UpdateInstaller::TrustedKey(), &error)) {
        QFile::remove(file.path());
        AskDownloadOnline(QStringLiteral("The downloaded update failed its signature check: ") + error);
        return;
    }
    // The extension is lower-cased, so "ZIP" and "Dmg" take the same paths as their lower-case
    // forms.
    const QString extension = FileCommands::ExtractExtension(std::optional<FolderItem>(file)).toLower();
    if (extension == u"zip") {
        TXTLabel->setText(CheckVersionStrings::kExtractingUpdate());
        // Maximum 0 turns the bar into a busy indicator for the extraction.
        PBTransfer->SetMaximum(0);
        UnZip(file);
        return;
    }
    // A disk image gets an extra instruction and then falls through to the reveal like any other
    // file.
    if (extension == u"dmg")
        platform::showMessage(
            QStringLiteral("Please quit this version of Trevalon before installing the update."),
            QStringLiteral("Your update has been downloaded and you should see a disk image on your desktop. To install "
                           "the update you must first quit this application and then drag the new version from the "
                           "disk image to your Applications folder."));
    // Left to the user: shown in the file manager, never opened from here.
    UpdatePrompts::Reveal(file);
    close();
}

void WNDDownloadUpdate::HTTPGetFile_TimedOut()
{
    // What ran out of time (the name's lookup, the connection, the TLS
    // handshake) comes first: the general words cannot tell.
    const QStringList parts = CheckVersionStrings::kTimoutWhileDownloading().split(QStringLiteral("\r\r"));
    // For "A\r\rB\r\rC" the heading is A and the explanation B and C. A socket reason R becomes
    // "R\n\nB\n\nC".
    QStringList explanation = parts.mid(1);
    if (const QString reason = HTTPGetFile->ErrorReason(); !reason.isEmpty())
        explanation.prepend(reason);
    platform::showMessage(parts.value(0), explanation.join(QStringLiteral("\n\n")));
    close();
}

void WNDDownloadUpdate::HTTPGetFile_Error(int code)
{
    // Only a size overrun gets its own wording, and every other error passes the socket's reason
    // on.
    if (code != TimeOutSocket::kTooLarge) {
        AskDownloadOnline(HTTPGetFile->ErrorReason());
        return;
    }
    const QString limit = FileCommands::FormatFileSize(double(HTTPGetFile->MaxBytes()));
    // This is true when the stated size set the limit. A stated 80 MB under a 512 MB ceiling gives
    // MaxBytes 80 MB and the feed wording, while a stated size of 0 or one above the ceiling gives
    // the general wording.
    const bool statedSizeBound = mStatedSize > 0 && HTTPGetFile->MaxBytes() == mStatedSize;
    AskDownloadOnline(statedSizeBound
                          ? QStringLiteral("The download is larger than the %1 that the update feed states, so it was "
                                           "stopped and nothing of it was kept.")
                                .arg(limit)
                          : QStringLiteral("The download is larger than %1, more than any update of this program "
                                           "should be, so it was stopped and nothing of it was kept.")
                                .arg(limit));
}

void WNDDownloadUpdate::UnZip(const FolderItem &file)
{
    // The archive is opened here, so a damaged file is reported before any staging folder is made.
    auto archive = std::make_unique<ZipArchive>();
    if (!archive->Open(file.path())) {
        AskDownloadOnline(archive->ErrorMessage());
        return;
    }
    // Any staging folder from an earlier extraction is dropped, so only this attempt's folder is
    // kept.
    discardStaging();
    QString why;
    mStaging = UpdateInstaller::NewStagingFolder(&why);
    if (!mStaging) {
        AskDownloadOnline(why);
        return;
    }
    // Decompress takes the archive and writes into the staging folder. While mThread is set, the
    // destructor leaves that folder alone.
    mThread = new ZipThread;
    mThread->Decompress(std::move(archive), *mStaging, this);
}

bool WNDDownloadUpdate::SendMessage(const QString &message, const QVariant &payload)
{
    // This is cleared first: after the report no extraction writes into staging, so close and the
    // destructor may discard it.
    mThread.clear();
    // A cancel pressed during extraction ends here once the thread reports, whatever the report
    // says.
    if (mCancelled) {
        close();
        return false;
    }
    if (message.compare(QLatin1String("Uncompressed"), Qt::CaseInsensitive) == 0) {
        const FolderItem item = payload.value<FolderItem>();
        // A null item leaves finalFile empty for the FileIsOK check in TMRDoUpdate_Action.
        finalFile = item.isNull() ? std::nullopt : std::optional<FolderItem>(item);
        TMRDoUpdate.start();
    } else if (message.compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0) {
        AskDownloadOnline(QString());
    }
    return false;
}

void WNDDownloadUpdate::TMRDoUpdate_Action()
{
    // These fill the bar, undoing the busy state set for the extraction.
    PBTransfer->SetMaximum(1);
    PBTransfer->SetValue(1);
    if (!FileCommands::FileIsOK(finalFile)) {
        AskDownloadOnline(QString());
        return;
    }
    QString why;
    // If Prepare fails, the staging folder is still owned here, and AskDownloadOnline discards it.
    if (!UpdateInstaller::Prepare(*finalFile, &why)) {
        AskDownloadOnline(why);
        return;
    }
    mStaging.reset();  // the installer has it now

    TXTLabel->setText(CheckVersionStrings::kReadytoInstall());
    // The button is widened, relabelled and made the default, and PBMainButton_Action tells this
    // role from cancel by its caption.
    PBMainButton->setGeometry(195, 71, 165, 20);
    PBMainButton->setText(CheckVersionStrings::kinstallandRelaunch());
    PBMainButton->setDefault(true);
    txtTransfer->hide();
}

void WNDDownloadUpdate::PBMainButton_Action()
{
    // The button's role is read from its caption, which is kcancel until TMRDoUpdate_Action
    // relabels it.
    if (PBMainButton->text().compare(CheckVersionStrings::kcancel(), Qt::CaseInsensitive) == 0) {
        // This stops any transfer still running, even when the cancel comes during extraction.
        HTTPGetFile->Close();
        if (mThread && mThread->ProgressWindow()) {
            // The extraction stops first; its report then closes this window.
            mCancelled = true;
            // The window is hidden, not closed, because it must live until SendMessage sees
            // mCancelled and closes it.
            hide();
            mThread->ProgressWindow()->reject();
            return;
        }
        close();
        return;
    }
    // The button is hidden so a second press, Return or Enter cannot start another quit.
    PBMainButton->hide();
    if (QuitApplication) {
        QuitApplication();
        return;
    }
    // Without a hook, the FileQuit menu command quits just as the user's own Quit would. Only when
    // no such item exists does the application quit directly.
    if (MenuItem *quit = MenuRouter::FindItem(QStringLiteral("FileQuit")))
        MenuRouter::Dispatch(quit);
    else
        QCoreApplication::quit();
}

void WNDDownloadUpdate::AskDownloadOnline(const QString &detail)
{
    // This runs first, so no half-prepared staging folder outlives a failed attempt.
    discardStaging();
    UpdatePrompts::Question question;
    question.message = QStringLiteral(
        "The application can not be installed, would you like to download the update from our website?");
    question.explanation = QStringLiteral("You can download the update from our website instead of updating from "
                                          "within the Application. None of your data will be overwritten.");
    // An empty detail, as the extraction's "Error" report passes, leaves only the general
    // explanation.
    if (!detail.isEmpty())
        question.explanation += QStringLiteral("\n\n") + detail;
    if (UpdatePrompts::Ask(this, question) == UpdatePrompts::Action)
        UpdatePrompts::ShowURL(downloadURL);
    // The window closes whatever the answer was, so each failure ends the attempt.
    close();
}

void WNDDownloadUpdate::discardStaging()
{
    // reset runs in every case, so a repeated call does nothing more.
    if (mStaging)
        UpdateInstaller::DiscardStagingFolder(*mStaging);
    mStaging.reset();
}
