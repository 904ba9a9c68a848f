#pragma once

// The publishing window "FTP Details": the saved FTP accounts, the connection
// fields, and the run that sends the optimised site to the server, in one of
// two modes chosen by the end-of-run window:
// - only the files the last optimisation wrote, one at a time, each with the
//   remote folders it needs (FTPupload);
// - the whole site folder, synchronised with the server (mySocket).
//
// The accounts are copies of the stored ones, with their passwords in the
// desktop keyring (FTPAccountStore); closing the window stores them. The
// window opens with the account last published with selected (or the only
// one), and "+" starts a new account empty unless the fields belong to no
// account, in which case it takes them. Secure
// FTP is explicit TLS with the certificate checked; a certificate that fails
// the check can be trusted by its fingerprint, and that choice is kept with
// the account. A run that cannot publish everything says so: the files that
// failed stay for the next press of Upload, and one summary tells why. Stop
// ends the run, says how far it got and empties the progress bar.
//
// One window at a time (Instance).

#include "controls/SmoothWindow.h"
#include "core/FTPAccounts.h"
#include "core/FolderItem.h"
#include "ftp/FTPSocket.h"
#include "publish/ByteProgress.h"
#include "publish/FTPAccountStore.h"
#include "publish/FTPSync.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class AddRemoveButtons;
class FTPAccountList;
class PasswordKeyring;
class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class TextFieldUndo;
class UploadFileAndCreateDirectory;

class WNDFTPUpload : public SmoothWindow
{
    Q_OBJECT
public:
    // The open publishing window, or a new one (shown by ShowMe).
    static WNDFTPUpload *Instance();
    static WNDFTPUpload *Existing();
    ~WNDFTPUpload() override;

    // Lets the end-of-run window's "Publish to Server" open this window.
    static void Install();

    // Where the windows keep the passwords; nullptr: the desktop keyring.
    static inline std::shared_ptr<PasswordKeyring> Keyring;
    // The server's FTP port in both modes when the server field names none.
    // Servers listen on 21; tests point it at their own server.
    static inline int ServerPort = 21;

    // Takes the folder to publish, the mode and the files the last run wrote
    // (added to those not yet published), and brings the window to the front.
    void ShowMe(const std::optional<FolderItem> &site, QWidget *parent, bool onlyModified,
                const std::vector<FolderItem> &files);
    void ShowStatus(const QString &text);
    // Writes the fields into the selected account.
    void UpdateFTPItem();

    // The run's state.
    std::optional<FolderItem> SiteFolder;
    QString rootdir;
    bool OnlyPublishModifiedFiles() const { return onlyPublishModifiedFiles; }
    // The files still to send in the only-modified mode, sent from the end.
    const std::vector<FolderItem> &AllModifiedFiles() const { return allModifiedFiles; }

    // The handlers of the buttons.
    void BTNUpload_Action();
    void BTNStop_Action();
    void PushButton2_Action();

    QLabel *StaticText2 = nullptr;
    TextFieldUndo *TXTServer = nullptr;
    QLabel *StaticText3 = nullptr;
    TextFieldUndo *TXTName = nullptr;
    QLabel *StaticText4 = nullptr;
    TextFieldUndo *TXTPass = nullptr;
    QLabel *StaticText5 = nullptr;
    TextFieldUndo *TXTDir = nullptr;
    QLabel *StaticText6 = nullptr;
    QPushButton *BTNUpload = nullptr;
    QPushButton *PushButton2 = nullptr;  // "Cancel"
    QPushButton *BTNStop = nullptr;
    QProgressBar *PopProgress = nullptr;
    QLabel *TXTResponse = nullptr;  // a WrappingLabel, in a scroll area
    QLabel *StaticText8 = nullptr;
    QFrame *Separator1 = nullptr;
    QCheckBox *chkSecure = nullptr;
    QLabel *StaticText9 = nullptr;
    FTPAccountList *LSTAccounts = nullptr;
    AddRemoveButtons *AddRemoveButtons1 = nullptr;
    QCheckBox *chkUploadAllFiles = nullptr;

    // The connection of the only-modified mode.
    FTPSocket *FTPupload = nullptr;
    // The connection that synchronises the whole site folder.
    FTPSync *mySocket = nullptr;

protected:
    WNDFTPUpload();

    void Open() override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Mode { None, OnlyModified, WholeFolder };

    void BuildControls();
    void EnableControls(bool enable);
    void GrowForStatus();
    // Sizes the status area to its text, the window with it (as far as the
    // screen allows; mayShrink: also back down to the grown height).
    void FitStatusArea(bool mayShrink);
    void PrepareSecurity(FTPSocket *socket);
    void StoreAccounts();
    // The connection fields, as they stand, into account.
    void WriteFieldsInto(FTPAccountItem &account) const;

    void LSTAccounts_Selected(const std::shared_ptr<FTPAccountItem> &account);
    void LSTAccounts_Added(const std::shared_ptr<FTPAccountItem> &account);
    void PasswordLoaded(const std::shared_ptr<FTPAccountItem> &account);
    void TXTServer_TextChange();

    // Only-modified mode.
    // A file of the run as the user knows it: its path below the site folder.
    QString ShownPath(const FolderItem &file) const;
    void StartOnlyModified(const QString &server, int port);
    void UploadNextModifiedFile();
    void FTPupload_LoggedIn();
    void FTPupload_LoginFailed(const FTPResponsePtr &reply);
    void FTPupload_ListReceived();
    void FTPupload_QueueCompleted(const FTPQueuePtr &queue);
    void FTPupload_TransferProgress(qint64 step);
    void FTPupload_ProtocolError(const FTPResponsePtr &reply);
    void FTPupload_TimedOut();
    void FTPupload_TCPError(int code);
    // The run stops: the file under way and those that failed go back to
    // the files still to send.
    void InterruptOnlyModified();
    void FinishOnlyModified();

    // Whole-folder mode.
    void StartWholeFolder(const QString &server, int port);
    void mySocket_LoggedIn();
    void mySocket_LoginFailed(const FTPResponsePtr &reply);
    void mySocket_Disconnected();
    void mySocket_Done(bool succeeded, const QString &summary);

    // A login that failed: a certificate the user may trust (asked once the
    // failed session's handler has returned; the press starts again when it
    // is trusted), a server that refused TLS, or any other refusal. Answers
    // whether the question takes over the end of the run.
    bool HandleLoginFailure(FTPSocket *socket, const FTPResponsePtr &reply);
    void AskTrustAndRetry(const QString &reason, const QByteArray &fingerprint);
    // The success message (with what was left out on purpose), then the
    // window closes.
    void ShowSuccessAndClose(const QString &leftOut = QString());
    // A message box, shown from the event loop after the present handler
    // has returned; thenClose: the window closes when it is answered.
    void TellLater(const QString &headline, const QString &explanation, bool thenClose);

    QScrollArea *mStatusScroll = nullptr;
    bool onlyPublishModifiedFiles = false;
    std::vector<FolderItem> allModifiedFiles;

    FTPAccountStore *mStore = nullptr;
    bool mAccountsLoaded = false;
    bool mAccountsStored = false;

    Mode mMode = Mode::None;
    bool mRunning = false;        // logged in, the fields disabled
    QString mServer;              // the cleaned server name of this press
    QString mLoginStatus;         // why the login of this press failed
    ByteProgress mProgress;
    // A certificate trusted for this window while no account is selected.
    QByteArray mTrustedWithoutAccount;

    // The only-modified run: the job under way and its file, the files that
    // failed in this run (in the order they were taken) with their reasons,
    // and the remote folders known to exist in this session.
    std::shared_ptr<UploadFileAndCreateDirectory> mJob;
    std::optional<FolderItem> mCurrent;
    std::vector<FolderItem> mFailedFiles;
    QStringList mFailures;
    std::shared_ptr<QSet<QString>> mKnownFolders;
};
