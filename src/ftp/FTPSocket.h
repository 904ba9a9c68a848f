#pragma once

// The control connection of the FTP client. It logs in (in plain text, or
// with explicit TLS: AUTH TLS, then PBSZ 0 and PROT P before the user name),
// runs one operation (FTPAction) or one sequence of them (FTPSequence) at a
// time, writes their commands, joins the server's reply lines, consumes the
// replies to the commands it sends on its own account (TYPE, SIZE, PASV or
// PORT, REST, the PWD after a change of folder, ABOR), runs the data
// connection of every transfer and reports results through its signals.
// No transfer command goes out before the server has answered for its data
// connection: in passive mode the PASV is answered with an address first. A
// refused or unreadable answer fails the transfer with nothing sent (an
// upload leaves the server's copy as it was) and the session goes on. While
// a binary upload's size is checked, the PASV of the next transfer goes out
// too, when the running sequence says one follows
// (FTPSequence::TransferFollows), so that its answer comes with the size's;
// never while data still moves.
//
// Every signal is emitted after the connection has settled its own state,
// so a handler may start new work on the same connection (Perform, a
// request method, Login, Disconnect). A handler must not delete the
// connection; deleteLater() it instead.
//
// Certificates are verified against the host name. SetCaCertificates adds
// authorities to the system's; SetTrustedCertificate trusts one server
// certificate by its SHA-256 fingerprint (the user's choice, stored with the
// account). Nothing else relaxes the check. When the check fails the login
// fails before the user name is sent; CertificateRejected then tells so and
// PeerCertificateFingerprint gives the fingerprint to show the user.
//
// A queue (FTPQueue) performed here reports its operations through its own
// events; the connection raises only QueueCompleted with the queue at its
// end. A reply that ends the session (421, a broken reply, a failed TLS
// set-up) still lets the running sequence judge the failed operation (a
// queue records the reply, a job fails with it), then closes the connection
// and raises ProtocolError; no QueueCompleted follows then.
//
// TCPError codes: 22 the server could not be reached, 102 the connection
// dropped, 103 the host name is unknown, 105 address in use, 101 any other
// failure to open the connection.

#include "core/FolderItem.h"
#include "ftp/FTPAction.h"
#include "ftp/FTPCommand.h"
#include "ftp/FTPListing.h"
#include "ftp/FTPOperationEvents.h"
#include "ftp/FTPQueue.h"
#include "ftp/FTPReplyReader.h"
#include "ftp/FTPResponse.h"
#include "ftp/FTPSequence.h"
#include "ftp/FTPStatus.h"
#include "ftp/FTPTransfer.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslEllipticCurve>
#include <QSslError>
#include <QSslKey>
#include <QString>
#include <QTimer>

#include <optional>

class FTPTimer;
class QSslSocket;
class TransferSocket;

class FTPSocket : public QObject, private FTPOperationEvents
{
    Q_OBJECT
public:
    explicit FTPSocket(QObject *parent = nullptr);
    ~FTPSocket() override;

    // Starts a new session; a connected one is ended first (QUIT). An empty
    // user name logs in as "anonymous". LoggedIn or LoginFailed reports the
    // end; no other work is accepted until then.
    void Login(const QString &host, int port, const QString &user, const QString &password);
    void Login(const QString &host);
    void Login(const QString &host, const QString &user, const QString &password);

    // Starts one operation or sequence; ignored (no event) while busy,
    // logging in or not connected.
    void Perform(const FTPActionPtr &action);
    void Perform(const FTPSequencePtr &sequence);

    bool IsBusy() const { return myBusy; }
    bool IsIdle() const { return !myBusy; }
    bool IsConnected() const;
    bool UsingSequence() const { return mySequence != nullptr; }
    FTPSequencePtr CurrentSequence() const { return mySequence; }
    FTPActionPtr CurrentAction() const { return myAction; }
    bool IsLoggedIn() const { return myStatus && myStatus->LoggedIn(); }
    QString CurrentDirectory() const;
    // The session's shared values (nothing while closed).
    FTPStatusPtr Status() const { return myStatus; }

    bool UsePassive() const { return !myPort; }
    void SetUsePassive(bool passive) { myPort = !passive; }
    qint64 BufferSize() const { return myBufferSize; }
    void SetBufferSize(qint64 bytes) { myBufferSize = bytes; }
    // Seconds without any activity after which running work is given up.
    int Timeout() const { return myTimeout; }
    void SetTimeout(int seconds) { myTimeout = seconds; }
    // Charset of commands, replies and listings; ISO-8859-1 unless set.
    QString Encoding() const { return myEncoding; }
    void SetEncoding(const QString &charset);

    // Explicit TLS for the next Login.
    bool Secure() const { return mySecure; }
    void SetSecure(bool secure) { mySecure = secure; }
    void SetCaCertificates(const QList<QSslCertificate> &certificates) { myCaCertificates = certificates; }
    QByteArray TrustedCertificate() const { return myTrusted; }
    void SetTrustedCertificate(const QByteArray &sha256) { myTrusted = sha256; }
    // The key-exchange groups a data connection offers, given the key the
    // server used for it on the control connection: the server's group
    // first, so that a TLS 1.3 server is not asked to pick again (one round
    // trip and a key more for every transfer). Empty (the defaults) when the
    // key is not on a curve known here.
    static QList<QSslEllipticCurve> KeyExchangeGroups(const QSslKey &serverKey);
    // SHA-256 of the certificate the server showed in this session (empty
    // before TLS; Login clears it).
    QByteArray PeerCertificateFingerprint() const { return myPeerFingerprint; }
    // Why the last login failed, for an owner that offers the user a way on;
    // Login sets both back to false. LoginFailedSecuring: it failed while the
    // connection was being secured (AUTH TLS, PBSZ or PROT refused, or the
    // switch to TLS failed). CertificateRejected: the server showed a
    // certificate that failed the check and is not the trusted one;
    // PeerCertificateFingerprint names it.
    bool LoginFailedSecuring() const { return myLoginFailedSecuring; }
    bool CertificateRejected() const { return myCertificateRejected; }

    // Ends the session at once: QUIT when connected, then Close.
    virtual void Disconnect();
    // Closes the connection and clears the session; its late events are
    // ignored until the next Login.
    virtual void Close();

    // Requests: each builds one operation and performs it.
    virtual void ListFiles(const QString &path, bool allFiles);
    virtual void ListFiles(bool allFiles);
    // Stops the running operation (and the running sequence when all):
    // ABOR for a transfer under way, the data connection reset. AbortSuccess
    // follows once the server has answered for the stopped commands, or
    // when it has not within a few seconds (its late answers are dropped).
    virtual void Abort(bool all);
    virtual void SendCommand(const FTPCommandPtr &command, const QString &task = QString(),
                             const QString &status = QString());
    virtual void SendCommand(const QString &line, const QString &task = QString(), const QString &status = QString());
    // Reports ChangedDirectory at once when path is already the current one.
    virtual void ChangeDirectory(const QString &path);
    virtual void GetDirectory();
    virtual void ChangeToParent();
    virtual void CreateDirectory(const QString &path);
    virtual void Rename(const QString &oldPath, const QString &newPath);
    // A file (DELE), or with isDirectory a folder with all it holds (a
    // DeleteDirectory job).
    virtual void Delete(const QString &path, bool isDirectory);
    virtual void ChangePermissions(const QString &path, const QString &permissions);
    virtual void DisconnectFromServer();
    // Continues a download into file from the size of its "<file>.part".
    virtual void ResumeDownload(const QString &path, const FolderItem &file, bool customMode, bool isText);
    virtual void DownloadFile(const QString &path, const FolderItem &file, bool customMode, bool isText);
    // A download into memory from offset; FileComplete carries the bytes.
    virtual void ResumeDownload(const QString &path, qint64 offset, bool customMode, bool isText);
    virtual void ResumeUpload(const FolderItem &file, const QString &path, bool customMode, bool isText);
    virtual void ResumeUpload(const FolderItem &file, const QString &base, const QString &path, bool customMode,
                              bool isText);
    virtual void UploadFile(const FolderItem &file, const QString &path, bool customMode, bool isText);
    virtual void UploadFile(const FolderItem &file, const QString &base, const QString &path, bool customMode,
                            bool isText);
    // Folder trees (DownloadDirectory, UploadDirectory jobs). The local
    // folder of a download is made at once when missing, also when the
    // request is then dropped.
    virtual void DownloadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText);
    virtual void UploadFolder(const FolderItem &folder, const QString &path, bool customMode, bool isText);
    virtual void UploadFolder(const FolderItem &folder, const QString &base, const QString &path, bool customMode,
                              bool isText);
    virtual void UploadFile(const QByteArray &data, const QString &path, bool customMode, bool isText);
    virtual void UploadFile(const QByteArray &data, const QString &base, const QString &path, bool customMode,
                            bool isText);
    virtual void ResumeUpload(const QByteArray &data, const QString &path, bool customMode, bool isText);
    virtual void ResumeUpload(const QByteArray &data, const QString &base, const QString &path, bool customMode,
                              bool isText);

    // The inactivity timer ran out.
    virtual void TimesUp();
    // After TimedOut: one sentence on what the session was waiting for from
    // the server when its time ran out (the greeting, the secure set-up, the
    // reply to a command, data on a transfer, or a transfer's confirmation).
    const QString &TimeOutText() const { return myTimeOutText; }

Q_SIGNALS:
    void TCPError(int code);
    void ProtocolError(const FTPResponsePtr &reply);
    void OperationCompleted(const FTPObjectPtr &work);
    void LoggedIn();
    void LoginFailed(const FTPResponsePtr &reply);
    void ProgressChange(const QString &task, const QString &status);
    void TransferProgress(qint64 done, qint64 total, qint64 step);
    void TimedOut(const FTPCommandPtr &lastCommand, const FTPResponsePtr &lastReply);
    // storedPath: see FTPOperationEvents::Event_FileComplete.
    void FileComplete(const QString &remotePath, const std::optional<FolderItem> &file, const QByteArray &data,
                      bool customMode, bool isText, bool upload, bool resumed, const QString &storedPath);
    void FileUpdated(const QString &remotePath, const std::optional<FolderItem> &file, bool customMode, bool isText,
                     bool resumed);
    void AbortSuccess();
    void CustomSuccess(const FTPCommandPtr &command, const FTPResponsePtr &reply);
    void ChangedDirectory(const QString &directory, bool toParent);
    void GotDirectory(const QString &directory);
    void ListReceived(const FTPListingPtr &listing, bool allFiles);
    void DirectoryCreated(const QString &path);
    void RenameSuccess(const QString &oldPath, const QString &newPath);
    void DeleteSuccess(const QString &path, bool isDirectory);
    void DirectoryComplete(const QString &remotePath, const FolderItem &localFolder, bool customMode, bool isText,
                           bool upload);
    void QueueCompleted(const FTPQueuePtr &queue);
    void PermissionsChanged(const QString &path, const QString &permissions);

private:
    void Initialize();
    void ClearProperties();
    bool alive(quint64 session) const { return mySession == session && !WillBeDestroyed; }

    void onConnected();
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError> &errors);
    void onEncrypted();

    void HandleResponse(const FTPResponsePtr &reply);
    void ProcessResponse(const FTPResponsePtr &reply);
    void startAction(const FTPActionPtr &action);
    // Writes the questions the running action asks ahead (TakePipelined).
    void writePipelined(const FTPActionPtr &action);
    // Writes a command, or hands a transfer command to the preparation. A
    // command that may not be sent fails the running operation with the
    // reason.
    void Send(const FTPCommandPtr &command);
    bool write(const FTPCommandPtr &command, QString *refusal);
    void sendInternal(const QString &word, const QString &parameter);
    void UpdateDirectory(const QString &path);

    void NextAction(const FTPResponsePtr &reply);

    // The success events of single operations, as signals.
    void Event_LoggedIn() override;
    void Event_FileComplete(const QString &remotePath, const std::optional<FolderItem> &file, const QByteArray &data,
                            bool customMode, bool isText, bool upload, bool resumed,
                            const QString &storedPath) override;
    void Event_ListReceived(const FTPListingPtr &listing, bool allFiles) override;
    void Event_ChangedDirectory(const QString &directory, bool toParent) override;
    void Event_GotDirectory(const QString &directory) override;
    void Event_DirectoryCreated(const QString &path) override;
    void Event_RenameSuccess(const QString &oldPath, const QString &newPath) override;
    void Event_CustomSuccess(const FTPCommandPtr &command, const FTPResponsePtr &reply) override;
    void Event_DeleteSuccess(const QString &path, bool isDirectory) override;
    void Event_PermissionsChanged(const QString &path, const QString &permissions) override;
    void Event_DirectoryComplete(const QString &remotePath, const FolderItem &localFolder, bool customMode,
                                 bool isText, bool upload) override;
    void Event_QueueCompleted(const FTPQueuePtr &queue) override;
    void JobFailed(const FTPResponsePtr &reply) override;
    void failAction(const FTPResponsePtr &reply);
    void failFatal(const FTPResponsePtr &reply);
    // Records, before LoginFailed, how far the failed login had come.
    void noteLoginFailure(const FTPActionPtr &login);

    void PrepareTransfer();
    // After a binary upload's end, while its size is checked: asks for the
    // next transfer's data connection at once when the running sequence
    // says a transfer follows, so that its answer comes with the size's.
    void askPassiveAhead(const FTPActionPtr &action);
    // What was asked ahead no longer serves: its answer, still to come, is
    // dropped in its turn.
    void forgetPassiveAhead();
    // Forgets what was asked ahead, when its answer is among the replies
    // dropped anyway (a failed or stopped operation).
    void dropPassiveAhead();
    // The answer to the PASV of the transfer under way: its data connection
    // is made and its command goes out, or it fails with nothing sent.
    void PassiveAnswered(const FTPResponsePtr &reply);
    // Why the transfer under way failed when the server gave it no data
    // connection (reply: the refusal, or a passive reply that could not be
    // read); for an upload it says that nothing was sent.
    FTPResponsePtr NoDataConnection(const FTPResponsePtr &reply) const;
    void dataChannelReady();
    void writeTransfer();
    bool PassiveConnect(const FTPResponsePtr &reply);
    TransferSocket *newDataSocket();
    void UpdateTransfer(qint64 done, qint64 step);
    void TransferCompleted(const QByteArray &data);
    void UpdateFile();
    void finishTransferReply(FTPResponsePtr reply);
    void ForgetTransfer();
    // Cuts the data connection, if any; its late events are not heard.
    void dropDataSocket();
    // The data connection of a transfer being stopped (ABOR): no longer
    // heard, it sends nothing more and its close will be a reset, but it
    // stays open until the server has answered since the stop (at most a
    // few seconds), so that a server that reads the data connection before
    // the control connection sees the stop while the transfer is still open
    // and never takes the cut for a normal end.
    void holdCutDataSocket();
    // Whether a transfer's command has gone out and its data is still moving
    // (no final reply yet): ending it now must stop it on the server too.
    bool transferUnderWay() const { return myTransfer && myTransferWritten && !myWaitingReply; }
    void releaseCutDataSocket();
    // The server has not answered a stop in its time.
    void StopUnanswered();
    void AbortCompleted();

    // What the session is waiting for from the server, as a sentence.
    QString describeWait() const;
    void StartTiming();
    void StopTiming();
    void ResetTimer() { StartTiming(); }

    FTPActionPtr myAction;
    bool myActionRunning = false;
    FTPSequencePtr mySequence;
    FTPStatusPtr myStatus;
    QString myHost;
    bool myBusy = false;
    bool myLoggingIn = false;
    FTPCommandPtr myCommand;
    QPointer<TransferSocket> mySocket;
    QPointer<TransferSocket> myCutData;
    FTPTransferPtr myTransfer;
    bool myTransferWritten = false;
    bool myTransferAccepted = false;  // the server's 1xx reply to it came
    // The PASV asked ahead that the transfer under way waits for, until its
    // answer has come.
    FTPCommandPtr myPassiveAsked;
    // A PASV written for the next transfer while the last one ends (see
    // askPassiveAhead), until its answer has come; the final replies owed
    // before it; and its answer, kept for that transfer.
    FTPCommandPtr myPassiveAhead;
    int myRepliesBeforeAhead = 0;
    bool myAheadDropped = false;
    FTPResponsePtr myPassiveReady;
    bool myPort = false;
    std::optional<qint64> mySize;
    qint64 myOffset = 0;
    QString myType;
    qint64 myBufferSize = 102400;
    QByteArray myData;
    FTPTimer *myTimer = nullptr;
    int myTimeout = 60;
    FTPResponsePtr myResponse;
    bool triedSize = false;
    bool myAborted = false;
    FTPActionPtr myAbortedAction;
    QTimer myStopAnswer;
    bool myCompleted = false;
    // The transfer's final reply, held until its data connection has ended.
    FTPResponsePtr myWaitingReply;
    FTPResponsePtr cachedResponse;
    QString myEncoding = QStringLiteral("ISO-8859-1");
    QString myTimeOutText;
    bool WillBeDestroyed = false;

    QPointer<QSslSocket> myControl;
    FTPReplyReader myReader;
    quint64 mySession = 0;
    // When the replies being handled were read (ms since the epoch).
    qint64 myReadAt = 0;
    // Final replies still owed by the server for the commands written, and
    // how many of them belong to work that was stopped and are dropped.
    int myOutstanding = 0;
    int mySwallow = 0;

    bool mySecure = false;
    bool myDataTls = false;
    QList<QSslCertificate> myCaCertificates;
    QByteArray myTrusted;
    // The key-exchange groups data connections offer in this session, once known.
    std::optional<QList<QSslEllipticCurve>> myDataGroups;
    QByteArray myPeerFingerprint;
    bool myCertificateRejected = false;
    bool myLoginFailedSecuring = false;
    QString myTlsFailure;
    FTPCommandPtr myAfterTls;
    QString myAfterTlsStatus;
};
