#include "publish/WNDFTPUpload.h"

#include "controls/AddRemoveButtons.h"
#include "controls/TextFieldUndo.h"
#include "controls/WindowPlacement.h"
#include "controls/WrappingLabel.h"
#include "core/FileCommands.h"
#include "core/mLocalization.h"
#include "ftp/FTPModule.h"
#include "ftp/UploadFileAndCreateDirectory.h"
#include "mainwindow/WNDFinished.h"
#include "publish/FTPAccountList.h"
#include "publish/PublishPrompts.h"
#include "publish/ServerAddress.h"
#include "publish/mServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

QPointer<WNDFTPUpload> gWindow;

// The window's first height, and the status area below it: the status text
// starts at kStatusTop, kStatusWidth wide, with room for at least
// kStatusMinHeight of text and kStatusBottomMargin below it. A run shows the
// area by making the window at least kGrownHeight high; a longer text makes
// it taller still, as far as the screen allows.
constexpr int kFirstHeight = 358;
constexpr int kGrownHeight = kFirstHeight + 139;
constexpr int kStatusLeft = 201;
constexpr int kStatusTop = 411;
constexpr int kStatusWidth = 210;
constexpr int kStatusMinHeight = 66;
constexpr int kStatusBottomMargin = kGrownHeight - kStatusTop - kStatusMinHeight;
// Far more than any text of the program's own; only a status that carries a
// server's enormous reply at its end is cut, in that reply.
constexpr qsizetype kMaxStatusChars = 1000;
// A line of a run's summary: what went wrong with one item, ending in what
// the server said about it.
constexpr qsizetype kMaxSummaryLineChars = 500;

QLabel *label(const QString &text, QWidget *parent, const QRect &place, bool small = false)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(place);
    if (small) {
        QFont f = l->font();
        f.setPixelSize(11);
        l->setFont(f);
        l->setWordWrap(true);
    }
    return l;
}

TextFieldUndo *field(QWidget *parent, const QRect &place)
{
    auto *f = new TextFieldUndo(parent);
    f->setGeometry(place);
    return f;
}

QPushButton *button(const QString &caption, QWidget *parent, const QRect &place)
{
    auto *b = new QPushButton(caption, parent);
    b->setGeometry(place);
    b->setAutoDefault(false);
    QFont f = b->font();
    f.setPixelSize(12);
    b->setFont(f);
    return b;
}

QString replyText(const FTPResponsePtr &reply)
{
    return reply ? PublishPrompts::ServerWords(reply->Message()) : QString();
}

// A run's summary, each line of it cut short where it would run on past what
// can usefully be read (in the server's words at its end).
QString shortenedLines(const QString &summary)
{
    QStringList lines = summary.split(u'\n');
    for (QString &line : lines)
        line = PublishPrompts::Shortened(line, kMaxSummaryLineChars);
    return lines.join(u'\n');
}

// Why a file could not be sent: the server's code and text, or the reason
// alone for a failure of the client's own making (code 0).
QString failureReason(const FTPResponsePtr &reply)
{
    if (!reply)
        return QStringLiteral("the upload failed.");
    if (reply->Code() == 0)
        return reply->Message();
    return QStringLiteral("%1 %2").arg(reply->Code()).arg(PublishPrompts::ServerWords(reply->Message())).trimmed();
}

}  // namespace

WNDFTPUpload *WNDFTPUpload::Instance()
{
    if (!gWindow)
        gWindow = new WNDFTPUpload();
    return gWindow;
}

WNDFTPUpload *WNDFTPUpload::Existing()
{
    return gWindow;
}

void WNDFTPUpload::Install()
{
    WNDFinished::ShowPublishing = [](const std::optional<FolderItem> &folder, QWidget *parent, bool onlyModified,
                                     const std::vector<FolderItem> &files) {
        Instance()->ShowMe(folder, parent, onlyModified, files);
    };
}

WNDFTPUpload::WNDFTPUpload() : SmoothWindow(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    SetTitle(QStringLiteral("FTP Details"));
    SetMinimizeButton(false);
    SetZoomIcon(false);
    setFixedSize(438, kFirstHeight);
    mStore = new FTPAccountStore(Keyring, this);
    BuildControls();
    AddMenuHandler(QStringLiteral("FileCloseWindow"), [this] {
        close();
        return true;
    });
    connect(mStore, &FTPAccountStore::PasswordLoaded, this,
            [this](std::shared_ptr<FTPAccountItem> account) { PasswordLoaded(account); });
    // Quitting by any road stores the accounts as closing the window would.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        FTPupload->DisconnectFromServer();
        mySocket->DisconnectFromServer();
        StoreAccounts();
    });
}

WNDFTPUpload::~WNDFTPUpload()
{
    if (gWindow == this)
        gWindow = nullptr;
}

void WNDFTPUpload::BuildControls()
{
    auto *content = new QWidget(this);
    setCentralWidget(content);

    StaticText2 = label(QStringLiteral("Server:"), content, QRect(202, 14, 100, 20));
    TXTServer = field(content, QRect(244, 32, 168, 22));
    StaticText3 = label(QStringLiteral("Username:"), content, QRect(202, 55, 100, 20));
    TXTName = field(content, QRect(202, 75, 210, 22));
    StaticText4 = label(QStringLiteral("Password:"), content, QRect(202, 101, 100, 20));
    TXTPass = field(content, QRect(202, 120, 210, 22));
    TXTPass->SetPassword(true);
    StaticText5 = label(QStringLiteral("Directory Path:"), content, QRect(202, 148, 160, 20));
    TXTDir = field(content, QRect(202, 170, 210, 22));
    StaticText6 = label(QStringLiteral("Enter the location of your HTML files on your FTP server or the location you "
                                       "would like the optimized files uploaded too."),
                        content, QRect(202, 199, 210, 57), true);
    BTNUpload = button(QStringLiteral("Upload"), content, QRect(326, 317, 89, 20));
    BTNUpload->setDefault(true);
    BTNUpload->setEnabled(false);
    PushButton2 = button(QStringLiteral("Cancel"), content, QRect(225, 317, 89, 20));
    BTNStop = button(QStringLiteral("Stop"), content, QRect(342, 374, 69, 20));
    BTNStop->setEnabled(false);
    PopProgress = new QProgressBar(content);
    PopProgress->setGeometry(201, 374, 129, 23);
    PopProgress->setRange(0, 100);
    PopProgress->setValue(0);
    PopProgress->setTextVisible(false);
    // What servers answer is shown as it came, never as markup, and every
    // word of it can be read: long names break where they must, and the area
    // scrolls when the screen is too small for the whole text.
    mStatusScroll = new QScrollArea(content);
    mStatusScroll->setFrameShape(QFrame::NoFrame);
    mStatusScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mStatusScroll->setWidgetResizable(false);
    mStatusScroll->viewport()->setAutoFillBackground(false);
    mStatusScroll->setGeometry(kStatusLeft, kStatusTop, kStatusWidth, kStatusMinHeight);
    TXTResponse = new WrappingLabel(QStringLiteral(":"));
    QFont small = TXTResponse->font();
    small.setPixelSize(11);
    TXTResponse->setFont(small);
    TXTResponse->setAutoFillBackground(false);
    mStatusScroll->setWidget(TXTResponse);
    FitStatusArea(false);
    StaticText8 = label(QStringLiteral("Status:"), content, QRect(50, 376, 100, 20));
    StaticText8->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Separator1 = new QFrame(content);
    Separator1->setFrameShape(QFrame::HLine);
    Separator1->setFrameShadow(QFrame::Sunken);
    Separator1->setGeometry(-4, 356, 452, 12);
    chkSecure = new QCheckBox(QStringLiteral("Secure FTP (FTP over SSL)"), content);
    chkSecure->setGeometry(202, 259, 210, 20);
    StaticText9 = label(QStringLiteral("ftp://"), content, QRect(202, 32, 41, 20));
    LSTAccounts = new FTPAccountList(content);
    LSTAccounts->setGeometry(20, 14, 162, 291);
    AddRemoveButtons1 = new AddRemoveButtons(content);
    AddRemoveButtons1->setGeometry(135, 317, 47, 21);
    LSTAccounts->AttachButtons(AddRemoveButtons1);
    chkUploadAllFiles = new QCheckBox(QStringLiteral("Publish All Files"), content);
    chkUploadAllFiles->setGeometry(202, 285, 210, 20);

    FTPupload = new FTPSocket(this);
    // Names travel in UTF-8, as the synchronising connection sends them, so
    // that both modes store a file under one and the same name.
    FTPupload->SetEncoding(QStringLiteral("UTF-8"));
    mySocket = new FTPSync(this);

    QWidget *order[] = {TXTServer, TXTName, TXTPass, TXTDir, BTNUpload, PushButton2,
                        BTNStop, chkSecure, LSTAccounts, AddRemoveButtons1, chkUploadAllFiles};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The fields and the selected account.
    connect(TXTServer, &TextFieldUndo::TextChange, this, [this] { TXTServer_TextChange(); });
    for (TextFieldUndo *f : {TXTServer, TXTName, TXTPass, TXTDir})
        connect(f, &TextFieldUndo::LostFocus, this, [this] { UpdateFTPItem(); });
    connect(chkSecure, &QCheckBox::clicked, this, [this] { UpdateFTPItem(); });
    connect(chkUploadAllFiles, &QCheckBox::clicked, this, [this] { UpdateFTPItem(); });
    connect(LSTAccounts, &FTPAccountList::AccountSelected, this,
            [this](std::shared_ptr<FTPAccountItem> account) { LSTAccounts_Selected(account); });
    connect(LSTAccounts, &FTPAccountList::AccountAdded, this,
            [this](std::shared_ptr<FTPAccountItem> account) { LSTAccounts_Added(account); });

    connect(BTNUpload, &QPushButton::clicked, this, [this] { BTNUpload_Action(); });
    connect(BTNStop, &QPushButton::clicked, this, [this] { BTNStop_Action(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Action(); });

    // The connection of the only-modified mode.
    connect(FTPupload, &FTPSocket::LoggedIn, this, [this] { FTPupload_LoggedIn(); });
    connect(FTPupload, &FTPSocket::LoginFailed, this,
            [this](const FTPResponsePtr &reply) { FTPupload_LoginFailed(reply); });
    connect(FTPupload, &FTPSocket::ListReceived, this, [this] { FTPupload_ListReceived(); });
    connect(FTPupload, &FTPSocket::QueueCompleted, this,
            [this](const FTPQueuePtr &queue) { FTPupload_QueueCompleted(queue); });
    connect(FTPupload, &FTPSocket::TransferProgress, this,
            [this](qint64, qint64, qint64 step) { FTPupload_TransferProgress(step); });
    connect(FTPupload, &FTPSocket::ProtocolError, this,
            [this](const FTPResponsePtr &reply) { FTPupload_ProtocolError(reply); });
    connect(FTPupload, &FTPSocket::TimedOut, this, [this] { FTPupload_TimedOut(); });
    connect(FTPupload, &FTPSocket::TCPError, this, [this](int code) { FTPupload_TCPError(code); });

    // The synchronising connection of the whole-folder mode; which files it
    // sends again is its own default, the publish rule.
    connect(mySocket, &FTPSync::UpdateStatus, this, [this](const QString &text) {
        if (mMode == Mode::WholeFolder)
            ShowStatus(text);
    });
    connect(mySocket, &FTPSync::UpdateProgress, this, [this](qint64 bytes) {
        if (mMode != Mode::WholeFolder)
            return;
        mProgress.Add(bytes);
        mProgress.Show(PopProgress);
    });
    connect(mySocket, &FTPSocket::LoggedIn, this, [this] { mySocket_LoggedIn(); });
    connect(mySocket, &FTPSocket::LoginFailed, this,
            [this](const FTPResponsePtr &reply) { mySocket_LoginFailed(reply); });
    connect(mySocket, &FTPSync::Disconnected, this, [this] { mySocket_Disconnected(); });
    connect(mySocket, &FTPSync::Done, this,
            [this](bool succeeded, const QString &summary) { mySocket_Done(succeeded, summary); });
}

void WNDFTPUpload::Open()
{
    LSTAccounts->SetAccounts(mStore->Load());
    mAccountsLoaded = true;
    // The account published with last, or the only one, is shown ready to
    // use; with several and none marked (an older settings file) the user
    // picks one.
    int row = -1;
    for (int i = 0; i < LSTAccounts->ListCount(); ++i) {
        if (const std::shared_ptr<FTPAccountItem> account = LSTAccounts->AccountAt(i); account && account->lastUsed) {
            row = i;
            break;
        }
    }
    if (row < 0 && LSTAccounts->ListCount() == 1)
        row = 0;
    if (row >= 0)
        LSTAccounts->SetListIndex(row);
}

// ============================================================ showing, closing

void WNDFTPUpload::ShowMe(const std::optional<FolderItem> &site, QWidget *, bool onlyModified,
                          const std::vector<FolderItem> &files)
{
    SiteFolder = site;
    onlyPublishModifiedFiles = onlyModified;
    allModifiedFiles.insert(allModifiedFiles.end(), files.begin(), files.end());
    chkUploadAllFiles->setVisible(!onlyModified);
    Show();
}

void WNDFTPUpload::ShowStatus(const QString &text)
{
    TXTResponse->setText(PublishPrompts::Shortened(text, kMaxStatusChars));
    FitStatusArea(false);
    mStatusScroll->verticalScrollBar()->setValue(0);
}

void WNDFTPUpload::StoreAccounts()
{
    // A window closed before it opened has no accounts to store: the
    // stored ones stay as they are.
    if (mAccountsStored || !mAccountsLoaded)
        return;
    mAccountsStored = true;
    mStore->Save(LSTAccounts->Accounts());
}

void WNDFTPUpload::closeEvent(QCloseEvent *event)
{
    // The connections end first, so that nothing they still report reaches
    // a window that is going away.
    mMode = Mode::None;
    FTPupload->DisconnectFromServer();
    mySocket->DisconnectFromServer();
    StoreAccounts();
    SmoothWindow::closeEvent(event);
    if (event->isAccepted() && gWindow == this)
        gWindow = nullptr;
}

void WNDFTPUpload::keyPressEvent(QKeyEvent *event)
{
    // "Cancel" is the cancel button (Escape), "Upload" the default one.
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        PushButton2->click();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (BTNUpload->isEnabled())
            BTNUpload->click();
        return;
    }
    SmoothWindow::keyPressEvent(event);
}

// ============================================================ accounts and fields

void WNDFTPUpload::LSTAccounts_Selected(const std::shared_ptr<FTPAccountItem> &account)
{
    if (!account)
        return;  // no single row selected: the fields keep their text
    TXTServer->SetText(account->server);
    TXTName->SetText(account->login);
    TXTDir->SetText(account->directory);
    TXTPass->SetText(account->password);
    chkSecure->setChecked(account->secure);
}

void WNDFTPUpload::WriteFieldsInto(FTPAccountItem &account) const
{
    account.password = TXTPass->Text();
    account.login = TXTName->Text();
    account.server = TXTServer->Text();
    account.directory = TXTDir->Text();
    account.secure = chkSecure->isChecked();
}

void WNDFTPUpload::LSTAccounts_Added(const std::shared_ptr<FTPAccountItem> &account)
{
    // Fields that show another account are that account's: the new one
    // starts empty. With none selected they hold what the user typed for no
    // account yet, and the new account keeps it.
    if (LSTAccounts->SelectedAccount())
        return;
    WriteFieldsInto(*account);
}

void WNDFTPUpload::UpdateFTPItem()
{
    if (const std::shared_ptr<FTPAccountItem> account = LSTAccounts->SelectedAccount())
        WriteFieldsInto(*account);
}

void WNDFTPUpload::PasswordLoaded(const std::shared_ptr<FTPAccountItem> &account)
{
    // The keyring answered after the account was shown: the field shows the
    // password unless the user has typed one meanwhile.
    if (account && account == LSTAccounts->SelectedAccount() && TXTPass->Text().isEmpty())
        TXTPass->SetText(account->password);
}

void WNDFTPUpload::TXTServer_TextChange()
{
    // While a run is under way Upload stays off, whatever account is shown.
    BTNUpload->setEnabled(!mRunning && !TXTServer->Text().isEmpty());
}

void WNDFTPUpload::EnableControls(bool enable)
{
    mRunning = !enable;
    BTNUpload->setEnabled(enable && !TXTServer->Text().isEmpty());
    BTNStop->setEnabled(!enable);
    for (TextFieldUndo *f : {TXTDir, TXTName, TXTPass, TXTServer})
        f->setEnabled(enable);
}

// ============================================================ the run

void WNDFTPUpload::FitStatusArea(bool mayShrink)
{
    const int textHeight = std::max(kStatusMinHeight, TXTResponse->heightForWidth(kStatusWidth));
    // Until a run shows the status area, the window keeps its first height.
    if (height() >= kGrownHeight) {
        int wanted = kStatusTop + textHeight + kStatusBottomMargin;
        // No taller than the screen; there the text scrolls.
        if (const QScreen *shownOn = screen()) {
            const QMargins frame = WindowPlacement::FrameMargins(this);
            wanted = std::min(wanted, shownOn->availableGeometry().height() - frame.top() - frame.bottom());
        }
        wanted = std::max(wanted, kGrownHeight);
        if (wanted > height() || (mayShrink && wanted < height())) {
            setFixedSize(width(), wanted);
            // A window that grew past the screen's bottom edge moves up.
            if (isVisible())
                WindowPlacement::KeepOnScreens(this);
        }
    }
    const int room = std::max(kStatusMinHeight, height() - kStatusTop - kStatusBottomMargin);
    if (textHeight <= room) {
        mStatusScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mStatusScroll->setGeometry(kStatusLeft, kStatusTop, kStatusWidth, textHeight);
    } else {
        // The scroll bar goes beside the text, which keeps its width.
        mStatusScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        const int bar = mStatusScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mStatusScroll);
        mStatusScroll->setGeometry(kStatusLeft, kStatusTop, kStatusWidth + bar, room);
    }
    TXTResponse->resize(kStatusWidth, textHeight);
}

void WNDFTPUpload::GrowForStatus()
{
    // The status area lies below the window's first height; the window shows
    // it, as tall as the present text needs.
    if (height() < kGrownHeight) {
        setFixedSize(width(), kGrownHeight);
        // On a low screen the area would open below its bottom edge.
        if (isVisible())
            WindowPlacement::KeepOnScreens(this);
    }
    FitStatusArea(true);
}

void WNDFTPUpload::PrepareSecurity(FTPSocket *socket)
{
    socket->SetSecure(chkSecure->isChecked());
    const std::shared_ptr<FTPAccountItem> account = LSTAccounts->SelectedAccount();
    socket->SetTrustedCertificate(account ? account->trustedCertificateSHA256 : mTrustedWithoutAccount);
}

void WNDFTPUpload::BTNUpload_Action()
{
    // A field being edited gives its text to the selected account first.
    QWidget *focused = focusWidget();
    const bool fieldHadFocus = focused == TXTServer || focused == TXTName || focused == TXTPass || focused == TXTDir;
    if (focused)
        focused->clearFocus();
    if (fieldHadFocus)
        UpdateFTPItem();

    // "host:port" as hosting panels show it; port 21 (ServerPort) otherwise.
    const ServerAddress::Parsed address = ServerAddress::Parse(TXTServer->Text(), ServerPort);
    GrowForStatus();
    mLoginStatus.clear();
    if (!address.ok()) {
        QApplication::beep();
        ShowStatus(address.error);
        PublishPrompts::Tell(this, QStringLiteral("The server address is not valid."), address.error);
        return;
    }
    // The account to show when the window opens next.
    if (const std::shared_ptr<FTPAccountItem> used = LSTAccounts->SelectedAccount()) {
        for (const std::shared_ptr<FTPAccountItem> &account : LSTAccounts->Accounts())
            account->lastUsed = false;
        used->lastUsed = true;
    }
    if (onlyPublishModifiedFiles)
        StartOnlyModified(address.host, address.port);
    else
        StartWholeFolder(address.host, address.port);
}

void WNDFTPUpload::BTNStop_Action()
{
    if (mMode == Mode::OnlyModified) {
        FTPupload->DisconnectFromServer();
        InterruptOnlyModified();
    } else if (mMode == Mode::WholeFolder) {
        mySocket->DisconnectFromServer();  // ends the run without a Done
    }
    mMode = Mode::None;
    EnableControls(true);
    // How far the run got, in the bytes the bar counted (in the whole-site
    // mode these include the files found up to date); the bar starts empty
    // for the next press.
    if (mProgress.Total() > 0) {
        ShowStatus(QStringLiteral("Publishing stopped after %1 of %2. Press Upload to publish the rest.")
                       .arg(FileCommands::FormatFileSize(double(mProgress.Done())),
                            FileCommands::FormatFileSize(double(mProgress.Total()))));
    } else {
        ShowStatus(QStringLiteral("Publishing stopped. Press Upload to publish the rest."));
    }
    mProgress.Restart();
    mProgress.Show(PopProgress);
}

void WNDFTPUpload::PushButton2_Action()
{
    close();
}

void WNDFTPUpload::TellLater(const QString &headline, const QString &explanation, bool thenClose)
{
    // A message box runs an event loop of its own. Asked for from inside a
    // connection's handler, that loop would run the queued events of the
    // very socket whose signal is still under way: the box waits until the
    // handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this, headline, explanation, thenClose]() {
            PublishPrompts::Tell(this, headline, explanation);
            if (thenClose)
                close();
        },
        Qt::QueuedConnection);
}

void WNDFTPUpload::ShowSuccessAndClose(const QString &leftOut)
{
    QString explanation = QStringLiteral("Your optimized files have been published and your site will now load "
                                         "faster for your visitors.");
    if (!leftOut.isEmpty())
        explanation += QStringLiteral("\n\n") + leftOut;
    TellLater(QStringLiteral("Your files have been successfully published to your server."), explanation, true);
}

bool WNDFTPUpload::HandleLoginFailure(FTPSocket *socket, const FTPResponsePtr &reply)
{
    const QString message = replyText(reply);
    mLoginStatus = message;
    const QByteArray seen = socket->PeerCertificateFingerprint();
    if (socket->CertificateRejected() && seen.size() == 32) {
        ShowStatus(message);
        // This press's run is over. The question is asked once the failed
        // session's handlers have returned (its socket still has events on
        // the way, and the question's event loop would run them inside
        // them); a new session starts only after the answer.
        mMode = Mode::None;
        QMetaObject::invokeMethod(
            this, [this, message, seen]() { AskTrustAndRetry(message, seen); }, Qt::QueuedConnection);
        return true;
    }
    if (socket->LoginFailedSecuring() && reply && reply->Code() != 0) {
        mLoginStatus = QStringLiteral("The server refused a secure connection (%1 %2). Ask your hosting provider "
                                      "whether it offers FTP over TLS.")
                           .arg(reply->Code())
                           .arg(message);
        ShowStatus(mLoginStatus);
        return false;
    }
    if (reply && (reply->Code() == 530 || reply->Code() == 430)) {
        // Not logged in (530), or an invalid user name or password (430):
        // the server's own words, often "Authentication failed.", say what
        // went wrong but not what to do, so they come in brackets.
        QString said = QStringLiteral("%1 %2").arg(reply->Code()).arg(message).trimmed();
        if (said.endsWith(u'.'))
            said.chop(1);
        mLoginStatus = QStringLiteral("The server refused the user name or password (%1). Check them in FTP Details "
                                      "and try again.")
                           .arg(said);
        ShowStatus(mLoginStatus);
        return false;
    }
    ShowStatus(message);
    return false;
}

void WNDFTPUpload::AskTrustAndRetry(const QString &reason, const QByteArray &fingerprint)
{
    if (PublishPrompts::AskTrust(this, PublishPrompts::CertificateQuestion{mServer, reason, fingerprint})) {
        if (const std::shared_ptr<FTPAccountItem> account = LSTAccounts->SelectedAccount())
            account->trustedCertificateSHA256 = fingerprint;
        else
            mTrustedWithoutAccount = fingerprint;
        BTNUpload_Action();
        return;
    }
    QApplication::beep();
    EnableControls(true);
}

// ------------------------------------------------------------ only-modified mode

void WNDFTPUpload::StartOnlyModified(const QString &server, int port)
{
    mFailedFiles.clear();
    mFailures.clear();
    mJob.reset();
    mCurrent.reset();
    if (allModifiedFiles.empty()) {
        UploadNextModifiedFile();
        return;
    }
    qint64 total = 0;
    for (const FolderItem &file : allModifiedFiles) {
        if (file.exists())
            total += file.size();
    }
    mProgress.Start(total);
    mProgress.Show(PopProgress);

    PrepareSecurity(FTPupload);
    // An empty field stays empty until the login: it names the folder the
    // server puts the user in, as for the whole site.
    rootdir = TXTDir->Text();
    if (!rootdir.isEmpty() && !rootdir.endsWith(u'/'))
        rootdir.append(u'/');
    mMode = Mode::OnlyModified;
    mServer = server;
    mKnownFolders = std::make_shared<QSet<QString>>();
    FTPupload->Login(server, port, TXTName->Text(), TXTPass->Text());
}

void WNDFTPUpload::FTPupload_LoggedIn()
{
    if (mMode != Mode::OnlyModified)
        return;
    ShowStatus(mLocalization::kFTPLoggedIn());
    EnableControls(false);
    // The folder as typed, taken from where the server put the user, so
    // that the listing and every upload name one and the same folder.
    rootdir = FTPModule::RelativeToAbsolute(FTPupload->CurrentDirectory(), rootdir);
    if (!rootdir.startsWith(u'/'))
        rootdir.prepend(u'/');
    FTPupload->ListFiles(rootdir, false);
}

void WNDFTPUpload::FTPupload_LoginFailed(const FTPResponsePtr &reply)
{
    if (mMode != Mode::OnlyModified)
        return;
    mMode = Mode::None;
    if (HandleLoginFailure(FTPupload, reply))
        return;
    QApplication::beep();
    EnableControls(true);
}

void WNDFTPUpload::FTPupload_ListReceived()
{
    // Only the listing of the remote folder comes here: it shows the folder
    // can be entered.
    if (mMode != Mode::OnlyModified || mJob)
        return;
    UploadNextModifiedFile();
}

QString WNDFTPUpload::ShownPath(const FolderItem &file) const
{
    return SiteFolder && !SiteFolder->isNull() ? QDir(SiteFolder->path()).relativeFilePath(file.path()) : file.path();
}

void WNDFTPUpload::UploadNextModifiedFile()
{
    const FolderItem site = SiteFolder.value_or(FolderItem());
    while (!allModifiedFiles.empty()) {
        const FolderItem entry = allModifiedFiles.back();
        allModifiedFiles.pop_back();
        if (!entry.exists()) {
            // It cannot be sent again either: reported, not kept.
            mFailures << ShownPath(entry) + QStringLiteral(": the file no longer exists.");
            continue;
        }
        ShowStatus(QStringLiteral("Uploading: ") + entry.name());
        auto job = std::make_shared<UploadFileAndCreateDirectory>();
        job->SetKnownFolders(mKnownFolders);
        if (!job->UploadFile(rootdir, site, entry)) {
            mFailures << ShownPath(entry) + QStringLiteral(": ") + failureReason(job->Result().value<FTPResponsePtr>());
            continue;
        }
        mCurrent = entry;
        mJob = job;
        FTPupload->Perform(std::static_pointer_cast<FTPSequence>(job));
        return;
    }
    FinishOnlyModified();
}

void WNDFTPUpload::FTPupload_QueueCompleted(const FTPQueuePtr &queue)
{
    if (mMode != Mode::OnlyModified || !mJob || queue != mJob)
        return;
    const std::shared_ptr<UploadFileAndCreateDirectory> job = std::move(mJob);
    if (job->Failed() && mCurrent) {
        mFailures << ShownPath(*mCurrent) + QStringLiteral(": ")
                         + failureReason(job->Result().value<FTPResponsePtr>());
        mFailedFiles.push_back(*mCurrent);
    }
    mCurrent.reset();
    UploadNextModifiedFile();
}

void WNDFTPUpload::FTPupload_TransferProgress(qint64 step)
{
    if (mMode != Mode::OnlyModified || !mJob)
        return;
    mProgress.Add(step);
    mProgress.Show(PopProgress);
}

void WNDFTPUpload::FTPupload_ProtocolError(const FTPResponsePtr &reply)
{
    if (mMode != Mode::OnlyModified)
        return;
    QApplication::beep();
    ShowStatus(replyText(reply)
               + QStringLiteral(". Press the upload button to continue publishing from where you left off"));
    // The run cannot go on: the remote folder could not be entered, or the
    // server ended the session.
    FTPupload->DisconnectFromServer();
    InterruptOnlyModified();
    EnableControls(true);
}

void WNDFTPUpload::FTPupload_TimedOut()
{
    if (mMode != Mode::OnlyModified)
        return;
    QApplication::beep();
    // What the server left unanswered, then what to do.
    ShowStatus(FTPupload->TimeOutText() + u' ' + mLocalization::kFTPTimedOut());
    InterruptOnlyModified();
    EnableControls(true);
}

void WNDFTPUpload::FTPupload_TCPError(int code)
{
    if (mMode != Mode::OnlyModified)
        return;
    ShowStatus(mServer::ReturnSocketError(code));
    InterruptOnlyModified();
    EnableControls(true);
}

void WNDFTPUpload::InterruptOnlyModified()
{
    mMode = Mode::None;
    mJob.reset();
    // Sent again first at the next press: the failed files in the order
    // they were taken, then the one that was under way.
    if (mCurrent)
        allModifiedFiles.push_back(*mCurrent);
    mCurrent.reset();
    allModifiedFiles.insert(allModifiedFiles.end(), mFailedFiles.rbegin(), mFailedFiles.rend());
    mFailedFiles.clear();
    mFailures.clear();
}

void WNDFTPUpload::FinishOnlyModified()
{
    mMode = Mode::None;
    FTPupload->DisconnectFromServer();
    if (mFailures.isEmpty()) {
        ShowSuccessAndClose();
        return;
    }
    const qsizetype failed = mFailures.size();
    const QString shown = PublishPrompts::ItemLines(mFailures);
    const bool retry = !mFailedFiles.empty();
    InterruptOnlyModified();  // the failed files wait for the next press
    EnableControls(true);
    QApplication::beep();
    const QString headline = failed == 1 ? QStringLiteral("1 file could not be published.")
                                         : QStringLiteral("%1 files could not be published.").arg(failed);
    ShowStatus(retry ? headline + QStringLiteral(" Press Upload to send again what failed.") : headline);
    TellLater(headline, shown, false);
}

// ------------------------------------------------------------ whole-folder mode

void WNDFTPUpload::StartWholeFolder(const QString &server, int port)
{
    if (!SiteFolder || !FileCommands::FileIsOK(*SiteFolder)) {
        QApplication::beep();
        return;
    }
    ShowStatus(QStringLiteral("Calculating Folder Size..."));
    if (const std::optional<qint64> bytes = ByteProgress::FolderBytes(*SiteFolder)) {
        mProgress.Start(*bytes);
        mProgress.Show(PopProgress);
    }
    mySocket->SetTimeout(120);
    mySocket->doPublishAllFiles = chkUploadAllFiles->isChecked();
    PrepareSecurity(mySocket);
    mMode = Mode::WholeFolder;
    mServer = server;
    mySocket->SyncFolders(TXTDir->Text(), *SiteFolder, server, TXTName->Text(), TXTPass->Text(),
                          chkSecure->isChecked(), port);
}

void WNDFTPUpload::mySocket_LoggedIn()
{
    if (mMode != Mode::WholeFolder)
        return;
    mProgress.Restart();
    mProgress.Show(PopProgress);
    EnableControls(false);
}

void WNDFTPUpload::mySocket_LoginFailed(const FTPResponsePtr &reply)
{
    if (mMode != Mode::WholeFolder)
        return;
    // The run's own end (its status line and Done) follows; a login tried
    // again starts a new run, which drops it.
    if (HandleLoginFailure(mySocket, reply))
        return;
    EnableControls(true);
}

void WNDFTPUpload::mySocket_Disconnected()
{
    if (mMode == Mode::WholeFolder)
        EnableControls(true);
}

void WNDFTPUpload::mySocket_Done(bool succeeded, const QString &summary)
{
    if (mMode != Mode::WholeFolder)
        return;
    mMode = Mode::None;
    mySocket->DisconnectFromServer();
    if (succeeded) {
        // What the run left out on purpose (links, special files) is named.
        ShowSuccessAndClose(shortenedLines(summary));
        return;
    }
    QApplication::beep();
    EnableControls(true);
    // A refused login keeps the window's own account of it.
    if (!mLoginStatus.isEmpty()) {
        ShowStatus(mLoginStatus);
        return;
    }
    // Items that failed or were left out are listed once; a run that ended
    // on its connection says why in the status line alone.
    if (!mySocket->Failures().isEmpty() || !mySocket->Warnings().isEmpty()) {
        const qsizetype lineEnd = summary.indexOf(u'\n');
        const QString headline = lineEnd < 0 ? summary : summary.left(lineEnd);
        TellLater(PublishPrompts::Shortened(headline, kMaxStatusChars),
                  lineEnd < 0 ? QString() : shortenedLines(summary.mid(lineEnd + 1).trimmed()), false);
    }
}
