#include "ftp/FTPSocket.h"

#include "ftp/DeleteAction.h"
#include "ftp/DeleteDirectory.h"
#include "ftp/DirectoryAction.h"
#include "ftp/DownloadAction.h"
#include "ftp/DownloadDirectory.h"
#include "ftp/FTPModule.h"
#include "ftp/FTPTimer.h"
#include "ftp/ListAction.h"
#include "ftp/LoginAction.h"
#include "ftp/MakeAction.h"
#include "ftp/ParentAction.h"
#include "ftp/PathAction.h"
#include "ftp/PermissionsAction.h"
#include "ftp/RawAction.h"
#include "ftp/RenameAction.h"
#include "ftp/TransferSocket.h"
#include "ftp/UploadAction.h"
#include "ftp/UploadDirectory.h"
#include "platform/TextCodec.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslEllipticCurve>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {

const QString kAnonymousPassword = QStringLiteral("anonymous@example.com");

// How long a server has to answer a stop (ABOR) before the cut data
// connection is reset anyway and the stop counts as done.
constexpr int kStopAnswerMs = 3000;

// The error codes the publishing code knows, from Qt's socket errors.
int frameworkErrorCode(QAbstractSocket::SocketError error, bool wasConnected)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 22;
    case QAbstractSocket::RemoteHostClosedError:
        return 102;
    case QAbstractSocket::HostNotFoundError:
        return 103;
    case QAbstractSocket::AddressInUseError:
        return 105;
    default:
        return wasConnected ? 102 : 101;
    }
}

// Closes a control socket the connection no longer uses, when it is itself
// deleted. Being deleted with deleteLater(), it runs neither inside a signal
// of the socket nor in an event loop nested inside one, so the TLS code that
// emitted the signal never finds its socket closed or gone under it. A child
// of the socket: it goes with it when the socket goes first.
class ControlCloser : public QObject
{
public:
    ControlCloser(QSslSocket *socket, bool holdsCutData)
        : QObject(socket)
        , mySocket(socket)
        , myHoldsCutData(holdsCutData)
    {
    }

    ~ControlCloser() override
    {
        QSslSocket *socket = mySocket;
        if (!socket)
            return;
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
            return;
        }
        // Let a QUIT that is still queued go out before the close; the
        // deletion cuts a server that does not close its end in time.
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(5000, socket, [socket]() { socket->deleteLater(); });
        // A cut transfer's data connection goes with this socket, and its
        // reset must reach the server only after the server has had the
        // ABOR: closing our end now would end it at once. The server ends
        // the session itself once it has answered the ABOR and the QUIT.
        if (!myHoldsCutData)
            socket->disconnectFromHost();
    }

private:
    QPointer<QSslSocket> mySocket;
    bool myHoldsCutData = false;
};

QString visible(QString text)
{
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(QChar(0), QStringLiteral("\\0"));
    return text;
}

}  // namespace

FTPSocket::FTPSocket(QObject *parent)
    : QObject(parent)
{
    myStopAnswer.setSingleShot(true);
    connect(&myStopAnswer, &QTimer::timeout, this, &FTPSocket::StopUnanswered);
    Initialize();
}

FTPSocket::~FTPSocket()
{
    WillBeDestroyed = true;
    ClearProperties();
}

void FTPSocket::Initialize()
{
    WillBeDestroyed = false;
    ClearProperties();
    ++mySession;
    myStatus = std::make_shared<FTPStatus>();
    myTimer = new FTPTimer(this);
    if (myTimeout == 0)
        myTimeout = 60;
    if (myBufferSize <= 0)
        myBufferSize = 102400;
    myReader.SetEncoding(myEncoding);
}

void FTPSocket::ClearProperties()
{
    myAction.reset();
    myActionRunning = false;
    mySequence.reset();
    myStatus.reset();
    myCommand.reset();
    myResponse.reset();
    cachedResponse.reset();
    ForgetTransfer();
    if (myTimer) {
        myTimer->stop();
        myTimer->deleteLater();
        myTimer = nullptr;
    }
    myBusy = false;
    myLoggingIn = false;
    myAborted = false;
    myStopAnswer.stop();
    myAbortedAction.reset();
    myType.clear();
    myOutstanding = 0;
    mySwallow = 0;
    dropPassiveAhead();
    myDataTls = false;
    myTlsFailure.clear();
    myDataGroups.reset();
    myAfterTls.reset();
    myAfterTlsStatus.clear();
    myReader.Clear();
    if (QSslSocket *control = myControl) {
        myControl = nullptr;
        control->disconnect(this);
        // It outlives this object when that goes at once (a publishing
        // window closed mid-upload): the stop, the QUIT and a cut data
        // connection's reset still go out in their order. The closer below
        // bounds how long it stays.
        control->setParent(nullptr);
        // A data connection cut short goes with the control socket, once the
        // server has had the stop and the QUIT (or at its own time limit).
        TransferSocket *cut = myCutData;
        if (cut) {
            myCutData = nullptr;
            cut->setParent(control);
        }
        // Often we are inside one of the socket's own signals here (a reply,
        // an error, a failed TLS handshake), and the owner may go on to ask
        // the user something in a nested event loop: the socket is closed
        // only once all that has returned.
        (new ControlCloser(control, cut != nullptr))->deleteLater();
    }
    releaseCutDataSocket();
}

bool FTPSocket::IsConnected() const
{
    return myControl && myControl->state() == QAbstractSocket::ConnectedState;
}

QString FTPSocket::CurrentDirectory() const
{
    return myStatus ? myStatus->CurrentDirectory() : QString();
}

void FTPSocket::SetEncoding(const QString &charset)
{
    myEncoding = charset.isEmpty() || !platform::TextCodec::isKnown(charset) ? QStringLiteral("ISO-8859-1") : charset;
    myReader.SetEncoding(myEncoding);
}

// ---- session --------------------------------------------------------------

void FTPSocket::Login(const QString &host, int port, const QString &user, const QString &password)
{
    if (IsConnected())
        Disconnect();
    Initialize();
    myPeerFingerprint.clear();
    myCertificateRejected = false;
    myLoginFailedSecuring = false;
    myHost = host;
    const bool anonymous = user.isEmpty();
    myAction = std::make_shared<LoginAction>(anonymous ? QStringLiteral("anonymous") : user,
                                             anonymous ? kAnonymousPassword : password, mySecure);
    myActionRunning = true;
    myLoggingIn = true;
    StartTiming();
    const quint64 session = mySession;
    Q_EMIT ProgressChange(myAction->Task(), QStringLiteral("Opening Connection"));
    if (!alive(session))
        return;

    auto *control = new QSslSocket(this);
    myControl = control;
    connect(control, &QSslSocket::connected, this, &FTPSocket::onConnected);
    connect(control, &QSslSocket::readyRead, this, &FTPSocket::onReadyRead);
    connect(control, &QSslSocket::errorOccurred, this, &FTPSocket::onSocketError);
    connect(control, &QSslSocket::sslErrors, this, &FTPSocket::onSslErrors);
    connect(control, &QSslSocket::encrypted, this, &FTPSocket::onEncrypted);
    connect(control, &QSslSocket::bytesWritten, this, [this]() {
        if (!WillBeDestroyed)
            ResetTimer();
    });
    myOutstanding = 1;  // the greeting
    control->connectToHost(host, static_cast<quint16>(port));
}

void FTPSocket::Login(const QString &host)
{
    Login(host, 21, QStringLiteral("anonymous"), kAnonymousPassword);
}

void FTPSocket::Login(const QString &host, const QString &user, const QString &password)
{
    Login(host, 21, user, password);
}

void FTPSocket::Disconnect()
{
    StopTiming();
    if (myControl) {
        // Nothing the socket does from here on reaches this object, also not
        // an error that writing the QUIT itself raises.
        myControl->disconnect(this);
        const bool usable = myControl->mode() == QSslSocket::UnencryptedMode || myControl->isEncrypted();
        if (IsConnected() && usable) {
            // A transfer under way is stopped first: a server that waits for
            // its end before it quits would otherwise take the cut for one.
            const bool cut = transferUnderWay();
            if (cut)
                holdCutDataSocket();
            myControl->write(cut ? "ABOR\r\nQUIT\r\n" : "QUIT\r\n");
            myControl->flush();
        }
    }
    Close();
}

void FTPSocket::Close()
{
    WillBeDestroyed = true;
    ClearProperties();
    ++mySession;
}

void FTPSocket::DisconnectFromServer()
{
    Disconnect();
}

void FTPSocket::onConnected()
{
    if (!WillBeDestroyed)
        ResetTimer();
}

void FTPSocket::onReadyRead()
{
    if (WillBeDestroyed || !myControl)
        return;
    ResetTimer();
    myReader.Append(myControl->readAll());
    myReadAt = QDateTime::currentMSecsSinceEpoch();
    const quint64 session = mySession;
    while (alive(session)) {
        const FTPResponsePtr reply = myReader.Next();
        if (!reply)
            break;
        HandleResponse(reply);
    }
    if (alive(session) && myReader.error() != FTPReplyReader::Error::None)
        failFatal(FTPResponse::Local(myReader.ErrorText()));
}

void FTPSocket::onSocketError(QAbstractSocket::SocketError error)
{
    if (WillBeDestroyed || !myControl)
        return;
    if (!myTlsFailure.isEmpty() || error == QAbstractSocket::SslHandshakeFailedError
        || error == QAbstractSocket::SslInternalError || error == QAbstractSocket::SslInvalidUserDataError) {
        const QString reason = myTlsFailure.isEmpty()
                                   ? QStringLiteral("The secure connection could not be set up: ") + myControl->errorString()
                                   : myTlsFailure;
        failFatal(FTPResponse::Local(reason));
        return;
    }
    const int code = frameworkErrorCode(error, myControl->peerPort() != 0);
    Disconnect();
    Q_EMIT TCPError(code);
}

void FTPSocket::onSslErrors(const QList<QSslError> &errors)
{
    if (WillBeDestroyed || !myControl)
        return;
    const QSslCertificate certificate = myControl->peerCertificate();
    myPeerFingerprint = certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
    if (!myTrusted.isEmpty() && myPeerFingerprint == myTrusted) {
        myControl->ignoreSslErrors(errors);
        return;
    }
    myCertificateRejected = !certificate.isNull();
    QStringList reasons;
    for (const QSslError &e : errors)
        reasons << e.errorString();
    myTlsFailure = QStringLiteral("The server's certificate could not be verified: ") + reasons.join(QStringLiteral("; "));
}

void FTPSocket::onEncrypted()
{
    if (WillBeDestroyed || !myControl)
        return;
    ResetTimer();
    const QSslCertificate certificate = myControl->peerCertificate();
    myPeerFingerprint = certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
    const FTPCommandPtr next = myAfterTls;
    myAfterTls.reset();
    if (!next || !myAction)
        return;
    const FTPActionPtr action = myAction;
    const quint64 session = mySession;
    Q_EMIT ProgressChange(action->Task(), myAfterTlsStatus);
    if (!alive(session) || myAction != action)
        return;
    Send(next);
}

// ---- replies --------------------------------------------------------------

void FTPSocket::HandleResponse(const FTPResponsePtr &reply)
{
    myResponse = reply;
    const int code = reply->Code();
    if (code >= 200)
        releaseCutDataSocket();  // the server has answered since the stop
    if (code == 421) {
        failFatal(reply);
        return;
    }
    if (code < 200) {
        // The server accepted a transfer command: data may flow now.
        if (myTransfer && myTransferWritten)
            myTransferAccepted = true;
        if (myTransfer && myTransferWritten && mySocket)
            mySocket->Start();
        return;
    }
    if (myOutstanding <= 0)
        return;  // nothing was asked: a late or stray reply is dropped
    --myOutstanding;
    if (mySwallow > 0) {
        --mySwallow;
        if (mySwallow == 0 && myAborted)
            AbortCompleted();
        return;
    }

    if (myPassiveAhead) {
        if (myRepliesBeforeAhead > 0) {
            --myRepliesBeforeAhead;
        } else {
            // The answer to the PASV asked ahead: the transfer that took it
            // hears it below; otherwise it is kept for the next one.
            const bool taken = myPassiveAsked == myPassiveAhead;
            const bool dropped = myAheadDropped;
            myPassiveAhead.reset();
            myAheadDropped = false;
            if (!taken) {
                if (code == 227 && !dropped)
                    myPassiveReady = reply;
                return;
            }
        }
    }
    if (myPassiveAsked) {
        // The answer to the PASV asked ahead, which the transfer waits for.
        myPassiveAsked.reset();
        PassiveAnswered(reply);
        return;
    }
    const FTPCommandPtr command = myCommand;
    if (!command) {
        ProcessResponse(reply);  // the greeting
        return;
    }
    if (command->Is(u"SIZE") && code == 213)
        mySize = FTPModule::SizeFromResponse(reply->Message());
    if (command->Is(u"TYPE") && code == 200)
        myType = command->Parameter().left(1).toUpper();
    if (command->Is(u"PROT") && code == 200)
        myDataTls = command->Parameter().compare(QStringLiteral("P"), Qt::CaseInsensitive) == 0;

    const bool changed = ((command->Is(u"CWD") || command->Is(u"XCWD")) && code == 250)
                         || (command->Is(u"CDUP") && (code == 200 || code == 250));
    if (changed) {
        // The server names the folder it is in now before the operation
        // hears of the change.
        cachedResponse = reply;
        sendInternal(QStringLiteral("PWD"), QString());
        return;
    }
    if ((command->Is(u"PWD") || command->Is(u"XPWD")) && code == 257)
        UpdateDirectory(FTPModule::DirectoryFromResponse(reply->Message()));

    if (command->Internal()) {
        if (command->Is(u"PASV")) {
            PassiveAnswered(reply);
        } else if (command->Is(u"PORT")) {
            if (code != 200) {
                failAction(NoDataConnection(reply));
                return;
            }
            dataChannelReady();
        } else if (command->Is(u"TYPE")) {
            if (code != 200) {
                failAction(reply);
                return;
            }
            PrepareTransfer();
        } else if (command->Is(u"SIZE")) {
            PrepareTransfer();
        } else if (command->Is(u"REST")) {
            if (code == 350) {
                writeTransfer();
            } else {
                // The operation judges the refusal as the transfer's reply;
                // a refusal that reads like a finished transfer must not pass
                // for one, as nothing was sent or received.
                ForgetTransfer();
                ProcessResponse(FTPResponse::TransferSucceeded(code)
                                    ? FTPResponse::Local(QStringLiteral("The server did not accept the restart: ")
                                                         + reply->Text())
                                    : reply);
            }
        } else if (command->Is(u"PWD")) {
            const FTPResponsePtr held = cachedResponse;
            cachedResponse.reset();
            if (held)
                ProcessResponse(held);
        }
        return;
    }

    if (myTransfer && myTransferWritten) {
        myTransfer->SetAnsweredAt(myReadAt);
        if (FTPResponse::TransferSucceeded(code) && !myCompleted) {
            // The data connection has not ended yet: the operation hears of
            // the end once both have come.
            myWaitingReply = reply;
            return;
        }
        finishTransferReply(reply);
        return;
    }
    ProcessResponse(reply);
}

void FTPSocket::ProcessResponse(const FTPResponsePtr &reply)
{
    if (!myAction || !myActionRunning)
        return;
    const FTPActionPtr action = myAction;
    const quint64 session = mySession;
    FTPCommandPtr next;
    QString text;
    const bool goOn = action->ProcessResponse(*myStatus, reply, next, text);
    if (!alive(session) || myAction != action)
        return;
    if (goOn && next) {
        if (action->TakeTlsRequest()) {
            if (!myControl) {
                failFatal(FTPResponse::Local(QStringLiteral("The connection was lost.")));
                return;
            }
            myAfterTls = next;
            myAfterTlsStatus = text;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setProtocol(QSsl::TlsV1_2OrLater);
            configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
            if (!myCaCertificates.isEmpty())
                configuration.addCaCertificates(myCaCertificates);
            configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
            myControl->setSslConfiguration(configuration);
            myControl->setPeerVerifyName(myHost);
            myControl->startClientEncryption();
            return;
        }
        Q_EMIT ProgressChange(action->Task(), text);
        if (!alive(session) || myAction != action)
            return;
        Send(next);
        writePipelined(action);
        askPassiveAhead(action);
        return;
    }
    if (goOn && action->AwaitsReplies()) {
        writePipelined(action);
        return;
    }
    NextAction(nullptr);
}

void FTPSocket::UpdateDirectory(const QString &path)
{
    if (!myStatus)
        return;
    myStatus->SetCurrentDirectory(FTPModule::RelativeToAbsolute(myStatus->CurrentDirectory(), path));
}

// ---- starting work and writing commands ------------------------------------

void FTPSocket::Perform(const FTPActionPtr &action)
{
    if (myBusy || myLoggingIn || !IsConnected() || !action)
        return;
    mySequence.reset();
    myBusy = true;
    startAction(action);
}

void FTPSocket::Perform(const FTPSequencePtr &sequence)
{
    if (myBusy || myLoggingIn || !IsConnected() || !sequence)
        return;
    myAction.reset();
    myActionRunning = false;
    mySequence = sequence;
    myBusy = true;
    const quint64 session = mySession;
    const FTPActionPtr first = sequence->GetAction(*myStatus);
    if (!alive(session) || mySequence != sequence)
        return;
    if (!first) {
        myBusy = false;
        return;
    }
    startAction(first);
}

void FTPSocket::startAction(const FTPActionPtr &action)
{
    myAction = action;
    myActionRunning = true;
    const quint64 session = mySession;
    QString text;
    const FTPCommandPtr command = action->GetCommand(*myStatus, text);
    if (!alive(session) || myAction != action)
        return;
    if (!command) {
        // An operation that failed before sending anything ends at once;
        // any other waits for the server's next reply.
        if (action->Failed())
            NextAction(nullptr);
        return;
    }
    Q_EMIT ProgressChange(action->Task(), text);
    if (!alive(session) || myAction != action)
        return;
    Send(command);
    writePipelined(action);
}

void FTPSocket::writePipelined(const FTPActionPtr &action)
{
    while (myAction == action && myActionRunning && !WillBeDestroyed) {
        const FTPCommandPtr more = action->TakePipelined();
        if (!more)
            return;
        if (std::dynamic_pointer_cast<FTPTransfer>(more)) {
            failAction(FTPResponse::Local(
                QStringLiteral("The transfer \"%1\" cannot be asked ahead of other replies.").arg(more->Text())));
            return;
        }
        Send(more);
    }
}

void FTPSocket::Send(const FTPCommandPtr &command)
{
    ResetTimer();
    if (!command)
        return;
    if (!command->IsSafe()) {
        failAction(FTPResponse::Local(
            QStringLiteral("The command \"%1\" holds a line break or a NUL character and was not sent.")
                .arg(visible(command->Text()))));
        return;
    }
    if (!platform::TextCodec::encode(command->WireText(), myEncoding)) {
        failAction(FTPResponse::Local(
            QStringLiteral("The command \"%1\" cannot be written in the connection's character set %2.")
                .arg(command->Text(), myEncoding)));
        return;
    }
    myCommand = command;
    if (auto transfer = std::dynamic_pointer_cast<FTPTransfer>(command)) {
        myTransfer = transfer;
        myTransferWritten = false;
        PrepareTransfer();
        return;
    }
    // A data connection asked ahead serves only a transfer that comes next.
    forgetPassiveAhead();
    QString refusal;
    if (!write(command, &refusal))
        failAction(FTPResponse::Local(refusal));
}

bool FTPSocket::write(const FTPCommandPtr &command, QString *refusal)
{
    const std::optional<QByteArray> bytes = platform::TextCodec::encode(command->WireText(), myEncoding);
    if (!myControl || !bytes) {
        if (refusal)
            *refusal = QStringLiteral("The command \"%1\" could not be sent.").arg(command->Text());
        return false;
    }
    myCommand = command;
    myControl->write(*bytes + "\r\n");
    ++myOutstanding;
    ResetTimer();
    return true;
}

void FTPSocket::sendInternal(const QString &word, const QString &parameter)
{
    write(std::make_shared<FTPCommand>(word, parameter, true), nullptr);
}

// ---- the end of work -------------------------------------------------------

void FTPSocket::NextAction(const FTPResponsePtr &reply)
{
    ForgetTransfer();
    ResetTimer();
    if (!myAction)
        return;
    const FTPActionPtr action = myAction;
    myActionRunning = false;
    const quint64 session = mySession;

    if (mySequence) {
        const FTPSequencePtr sequence = mySequence;
        FTPActionPtr next;
        const bool goOn = sequence->ProcessAction(*myStatus, action, next);
        if (!alive(session) || mySequence != sequence)
            return;
        if (goOn && next) {
            startAction(next);
            return;
        }
        myStatus->SetTransferOffset(0);
        myStatus->SetTransferMax(0);
        myBusy = false;
        mySequence.reset();
        ReportSequenceEnd(sequence);
        Q_EMIT OperationCompleted(sequence);
        return;
    }

    myStatus->SetTransferOffset(0);
    myStatus->SetTransferMax(0);
    myBusy = false;
    const bool login = action->NameIs(u"LOGIN");
    if (login)
        myLoggingIn = false;
    if (action->Failed()) {
        const FTPResponsePtr failure = reply ? reply : action->FailureResponse();
        if (login) {
            noteLoginFailure(action);
            Disconnect();
            Q_EMIT LoginFailed(failure);
        } else {
            Q_EMIT ProtocolError(failure);
        }
    } else {
        ReportSuccess(*action, CurrentDirectory());
    }
    Q_EMIT OperationCompleted(action);
}

void FTPSocket::Event_LoggedIn()
{
    Q_EMIT LoggedIn();
}

void FTPSocket::Event_FileComplete(const QString &remotePath, const std::optional<FolderItem> &file,
                                   const QByteArray &data, bool customMode, bool isText, bool upload, bool resumed,
                                   const QString &storedPath)
{
    Q_EMIT FileComplete(remotePath, file, data, customMode, isText, upload, resumed, storedPath);
}

void FTPSocket::Event_ListReceived(const FTPListingPtr &listing, bool allFiles)
{
    Q_EMIT ListReceived(listing, allFiles);
}

void FTPSocket::Event_ChangedDirectory(const QString &directory, bool toParent)
{
    Q_EMIT ChangedDirectory(directory, toParent);
}

void FTPSocket::Event_GotDirectory(const QString &directory)
{
    Q_EMIT GotDirectory(directory);
}

void FTPSocket::Event_DirectoryCreated(const QString &path)
{
    Q_EMIT DirectoryCreated(path);
}

void FTPSocket::Event_RenameSuccess(const QString &oldPath, const QString &newPath)
{
    Q_EMIT RenameSuccess(oldPath, newPath);
}

void FTPSocket::Event_CustomSuccess(const FTPCommandPtr &command, const FTPResponsePtr &reply)
{
    Q_EMIT CustomSuccess(command, reply);
}

void FTPSocket::Event_DeleteSuccess(const QString &path, bool isDirectory)
{
    Q_EMIT DeleteSuccess(path, isDirectory);
}

void FTPSocket::Event_DirectoryComplete(const QString &remotePath, const FolderItem &localFolder, bool customMode,
                                        bool isText, bool upload)
{
    Q_EMIT DirectoryComplete(remotePath, localFolder, customMode, isText, upload);
}

void FTPSocket::Event_QueueCompleted(const FTPQueuePtr &queue)
{
    Q_EMIT QueueCompleted(queue);
}

void FTPSocket::JobFailed(const FTPResponsePtr &reply)
{
    Q_EMIT ProtocolError(reply);
}

void FTPSocket::Event_PermissionsChanged(const QString &path, const QString &permissions)
{
    Q_EMIT PermissionsChanged(path, permissions);
}

void FTPSocket::failAction(const FTPResponsePtr &reply)
{
    if (!myAction || !myActionRunning)
        return;
    if (transferUnderWay()) {
        // Stop the transfer on the server too, so that it never keeps a cut
        // upload as complete; its replies are dropped.
        holdCutDataSocket();
        sendInternal(QStringLiteral("ABOR"), QString());
    }
    mySwallow = myOutstanding;
    dropPassiveAhead();  // its answer is among those dropped
    cachedResponse.reset();
    myAction->FailWith(reply);
    NextAction(reply);
}

void FTPSocket::failFatal(const FTPResponsePtr &reply)
{
    const FTPActionPtr action = myActionRunning ? myAction : nullptr;
    const FTPSequencePtr sequence = mySequence;
    const bool login = myLoggingIn;
    if (login)
        noteLoginFailure(myAction);
    if (action)
        action->FailWith(reply);
    if (sequence && action && myStatus) {
        // The sequence still judges its failed operation (a queue records
        // the reply, a job fails with it); what it would run next is
        // dropped, as the connection ends here.
        myActionRunning = false;
        const quint64 session = mySession;
        FTPActionPtr dropped;
        sequence->ProcessAction(*myStatus, action, dropped);
        if (!alive(session))
            return;
    }
    Disconnect();
    if (login) {
        Q_EMIT LoginFailed(reply);
    } else {
        Q_EMIT ProtocolError(reply);
    }
    if (sequence)
        Q_EMIT OperationCompleted(sequence);
    else if (action)
        Q_EMIT OperationCompleted(action);
}

void FTPSocket::noteLoginFailure(const FTPActionPtr &login)
{
    const auto action = std::dynamic_pointer_cast<LoginAction>(login);
    myLoginFailedSecuring = action && action->Securing();
}

// ---- transfers ---------------------------------------------------------------

void FTPSocket::PrepareTransfer()
{
    if (!myTransfer)
        return;
    const FTPTransferPtr transfer = myTransfer;
    dropDataSocket();
    // Offsets count bytes: a text transfer, whose line ends change on the
    // way, cannot be continued.
    if ((transfer->Restart() || transfer->Is(u"APPE")) && transfer->IsText()) {
        failAction(FTPResponse::Local(QStringLiteral("A transfer in text mode cannot be continued; only binary transfers can.")));
        return;
    }
    const QString type = transfer->IsText() ? QStringLiteral("A") : QStringLiteral("I");
    if (myType.compare(type, Qt::CaseInsensitive) != 0) {
        sendInternal(QStringLiteral("TYPE"), type);
        return;
    }
    if (!mySize && (transfer->Is(u"RETR") || transfer->Is(u"APPE")) && !triedSize) {
        triedSize = true;
        sendInternal(QStringLiteral("SIZE"), transfer->Parameter());
        return;
    }
    if (transfer->Is(u"APPE")) {
        if (!mySize) {
            // Appending without knowing where the server's copy ends would
            // send the whole file again.
            failAction(FTPResponse::Local(
                QStringLiteral("The size of the file on the server is not known, so the upload cannot be continued.")));
            return;
        }
        if (transfer->Offset() == 0)
            transfer->SetOffset(*mySize);
    }
    if (transfer->Upload())
        mySize = transfer->UsingFile() ? QFileInfo(transfer->File()->path()).size() : transfer->Data().size();

    if (!myPort) {
        // The transfer command goes out only once the server has said where
        // its data connection waits. A server that could not open one takes
        // the command all the same: some empty the file it names, some wait
        // for a connection that never comes and answer the next commands
        // out of turn.
        if (const FTPResponsePtr ready = myPassiveReady) {
            // Asked while the last transfer ended, and answered already.
            myPassiveReady.reset();
            PassiveAnswered(ready);
            return;
        }
        if (myPassiveAhead && myRepliesBeforeAhead == 0) {
            // Asked while the last transfer ended; its answer comes next.
            myPassiveAsked = myPassiveAhead;
            return;
        }
        forgetPassiveAhead();
        sendInternal(QStringLiteral("PASV"), QString());
        return;
    }
    bool ipv4 = false;
    const quint32 address = myControl ? myControl->localAddress().toIPv4Address(&ipv4) : 0;
    if (!ipv4) {
        failAction(FTPResponse::Local(QStringLiteral("Active mode needs an IPv4 connection to the server.")));
        return;
    }
    TransferSocket *data = newDataSocket();
    if (!data->Listen(myControl->localAddress(), myControl->peerAddress())) {
        failAction(FTPResponse::Local(QStringLiteral("No local port could be opened for the data connection.")));
        return;
    }
    const quint16 port = data->ListeningPort();
    sendInternal(QStringLiteral("PORT"), QStringLiteral("%1,%2,%3,%4,%5,%6")
                                             .arg(address >> 24)
                                             .arg((address >> 16) & 255)
                                             .arg((address >> 8) & 255)
                                             .arg(address & 255)
                                             .arg(port / 256)
                                             .arg(port % 256));
}

void FTPSocket::askPassiveAhead(const FTPActionPtr &action)
{
    // Only while a binary upload's size is checked: its transfer is over
    // on the server (it answered), so the question is read in turn, and the
    // next upload in the same folder can use the answer as it starts.
    const auto upload = std::dynamic_pointer_cast<UploadAction>(action);
    if (myPort || !upload || myAction != action || !myActionRunning || upload->State() != u"CHECK" || !mySequence
        || !mySequence->TransferFollows()
        || myPassiveAhead || myPassiveReady || mySwallow > 0 || myAborted || !myControl)
        return;
    const std::optional<QByteArray> bytes = platform::TextCodec::encode(QStringLiteral("PASV"), myEncoding);
    if (!bytes)
        return;
    myPassiveAhead = std::make_shared<FTPCommand>(QStringLiteral("PASV"), QString(), true);
    myRepliesBeforeAhead = myOutstanding;
    myControl->write(*bytes + "\r\n");
    ++myOutstanding;
}

void FTPSocket::forgetPassiveAhead()
{
    myPassiveReady.reset();
    // An answer still to come is dropped as it comes, in its turn.
    if (myPassiveAhead && myPassiveAsked != myPassiveAhead)
        myAheadDropped = true;
}

void FTPSocket::dropPassiveAhead()
{
    myPassiveAhead.reset();
    myRepliesBeforeAhead = 0;
    myAheadDropped = false;
    myPassiveReady.reset();
}

QList<QSslEllipticCurve> FTPSocket::KeyExchangeGroups(const QSslKey &serverKey)
{
    if (serverKey.isNull() || serverKey.algorithm() != QSsl::Ec)
        return {};
    // The named curve's object identifier, as it stands in the key's DER form.
    struct Named
    {
        const char *name;
        QByteArrayView oid;
    };
    static const Named named[] = {
        {"prime256v1", QByteArrayView("\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07", 10)},
        {"secp384r1", QByteArrayView("\x06\x05\x2b\x81\x04\x00\x22", 7)},
        {"secp521r1", QByteArrayView("\x06\x05\x2b\x81\x04\x00\x23", 7)},
    };
    const QByteArray der = serverKey.toDer();
    const Named *chosen = nullptr;
    for (const Named &curve : named) {
        if (der.contains(curve.oid)) {
            chosen = &curve;
            break;
        }
    }
    if (!chosen)
        return {};
    // The server's choice first, then the usual ones, so that a server
    // that prefers another group can still pick it.
    QList<QSslEllipticCurve> groups;
    for (const char *name : {chosen->name, "X25519", "prime256v1", "X448", "secp521r1", "secp384r1"}) {
        const QSslEllipticCurve curve = QSslEllipticCurve::fromShortName(QString::fromLatin1(name));
        if (curve.isValid() && !groups.contains(curve))
            groups.append(curve);
    }
    return groups;
}

void FTPSocket::PassiveAnswered(const FTPResponsePtr &reply)
{
    if (reply->Code() != 227) {
        failAction(NoDataConnection(reply));
        return;
    }
    if (PassiveConnect(reply))
        dataChannelReady();
}

FTPResponsePtr FTPSocket::NoDataConnection(const FTPResponsePtr &reply) const
{
    const bool unreadable = reply->Code() == 227;
    if (!myTransfer || !myTransfer->Upload()) {
        return unreadable ? FTPResponse::Local(QStringLiteral("The server's passive reply could not be read: ")
                                               + reply->Text())
                          : reply;
    }
    // The program's words first: a summary that cuts a long reply short
    // keeps what happened to the file.
    return FTPResponse::Local(
        QStringLiteral("The server %1, so nothing was sent and any copy already on the server is kept as it was "
                       "(%2).")
            .arg(unreadable ? QStringLiteral("gave a data connection address that could not be read")
                            : QStringLiteral("refused a data connection for it"),
                 reply->Text()));
}

bool FTPSocket::PassiveConnect(const FTPResponsePtr &reply)
{
    static const QRegularExpression sixNumbers(
        QStringLiteral("(?<![\\d,])(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})(?![\\d,])"));
    const QRegularExpressionMatch match = sixNumbers.match(reply->Message());
    bool valid = match.hasMatch();
    int numbers[6] = {};
    for (int i = 0; valid && i < 6; ++i) {
        numbers[i] = match.captured(i + 1).toInt();
        valid = numbers[i] <= 255;
    }
    const int port = numbers[4] * 256 + numbers[5];
    if (!valid || port == 0 || !myControl) {
        // The transfer command has not gone out: the server still waits for
        // a command, and the next data connection asked for replaces this one.
        failAction(NoDataConnection(reply));
        return false;
    }
    // The data connection goes to the server this connection talks to,
    // whatever address the reply names.
    newDataSocket()->ConnectTo(myControl->peerAddress(), static_cast<quint16>(port));
    return true;
}

TransferSocket *FTPSocket::newDataSocket()
{
    TransferSocket::Security security;
    security.enabled = myDataTls;
    if (myDataTls && myControl) {
        // The data connection resumes the control connection's session, so
        // it speaks that session's protocol version (offering TLS 1.3 to a
        // server that spoke 1.2 costs a key share that is never used) and
        // offers first the group the server chose for it.
        security.configuration = myControl->sslConfiguration();
        const QSsl::SslProtocol version = myControl->sessionProtocol();
        if (version == QSsl::TlsV1_2 || version == QSsl::TlsV1_3)
            security.configuration.setProtocol(version);
        // Only a TLS 1.3 hello carries a key share. The key's form is read
        // once a session: Qt makes it through PEM text.
        if (version == QSsl::TlsV1_3 && !myDataGroups)
            myDataGroups = KeyExchangeGroups(security.configuration.ephemeralServerKey());
        if (version == QSsl::TlsV1_3 && !myDataGroups->isEmpty() && security.configuration.ellipticCurves().isEmpty())
            security.configuration.setEllipticCurves(*myDataGroups);
        security.peerName = myHost;
        security.trustedFingerprint = myTrusted;
    }
    auto *data = new TransferSocket(myTransfer, myBufferSize, security, this);
    connect(data, &TransferSocket::Progress, this, &FTPSocket::UpdateTransfer);
    connect(data, &TransferSocket::Completed, this, &FTPSocket::TransferCompleted);
    connect(data, &TransferSocket::FileWritten, this, &FTPSocket::UpdateFile);
    connect(data, &TransferSocket::Failed, this, [this](const QString &reason, bool fatal) {
        if (fatal)
            failFatal(FTPResponse::Local(reason));
        else
            failAction(FTPResponse::Local(reason));
    });
    mySocket = data;
    myCompleted = false;
    myData.clear();
    return data;
}

void FTPSocket::dataChannelReady()
{
    if (!myTransfer)
        return;
    myOffset = myTransfer->Offset();
    if (myTransfer->Restart()) {
        // REST goes right before the command it applies to.
        sendInternal(QStringLiteral("REST"), QString::number(myTransfer->Offset()));
        return;
    }
    writeTransfer();
}

void FTPSocket::writeTransfer()
{
    if (!myTransfer)
        return;
    QString refusal;
    if (!write(myTransfer, &refusal)) {
        failAction(FTPResponse::Local(refusal));
        return;
    }
    myTransfer->SetWrittenAt(QDateTime::currentMSecsSinceEpoch());
    myTransferWritten = true;
}

void FTPSocket::UpdateTransfer(qint64 done, qint64 step)
{
    ResetTimer();
    if (!myStatus)
        return;
    const qint64 max = myStatus->TransferMax();
    if (max > 0)
        Q_EMIT TransferProgress(done + myStatus->TransferOffset() + myOffset, max, step);
    else
        Q_EMIT TransferProgress(done + myOffset, mySize.value_or(0), step);
}

void FTPSocket::TransferCompleted(const QByteArray &data)
{
    ResetTimer();
    if (myAborted || !myTransfer)
        return;
    myData = data;
    myCompleted = true;
    if (myWaitingReply) {
        const FTPResponsePtr reply = myWaitingReply;
        myWaitingReply.reset();
        finishTransferReply(reply);
    }
}

void FTPSocket::finishTransferReply(FTPResponsePtr reply)
{
    if (myCompleted && myTransfer)
        reply->SetData(myData, myTransfer->IsText() ? myEncoding : QString());
    if (FTPResponse::TransferSucceeded(reply->Code()) && mySocket) {
        QString error;
        if (!mySocket->Commit(error))
            reply = FTPResponse::Local(error);
    }
    ForgetTransfer();
    ProcessResponse(reply);
}

void FTPSocket::UpdateFile()
{
    if (auto download = std::dynamic_pointer_cast<DownloadAction>(myAction))
        Q_EMIT FileUpdated(download->Path(), download->File(), download->CustomMode(), download->IsText(),
                           download->Resumed());
}

void FTPSocket::ForgetTransfer()
{
    mySize.reset();
    myOffset = 0;
    triedSize = false;
    myWaitingReply.reset();
    myCompleted = false;
    myData.clear();
    myTransfer.reset();
    myTransferWritten = false;
    myTransferAccepted = false;
    myPassiveAsked.reset();
    dropDataSocket();
}

void FTPSocket::dropDataSocket()
{
    if (TransferSocket *data = mySocket) {
        mySocket = nullptr;
        data->disconnect(this);
        data->Abort();
        data->deleteLater();
    }
}

void FTPSocket::holdCutDataSocket()
{
    TransferSocket *data = mySocket;
    if (!data)
        return;
    mySocket = nullptr;
    data->disconnect(this);
    data->Abort();
    releaseCutDataSocket();
    myCutData = data;
    QTimer::singleShot(kStopAnswerMs, data, &QObject::deleteLater);
}

void FTPSocket::releaseCutDataSocket()
{
    if (TransferSocket *data = myCutData) {
        myCutData = nullptr;
        data->deleteLater();
    }
}

void FTPSocket::Abort(bool all)
{
    if (!myBusy) {
        Q_EMIT AbortSuccess();
        return;
    }
    myAborted = true;
    myAbortedAction = myActionRunning ? myAction : nullptr;
    if (myAbortedAction)
        myAbortedAction->FailWith(FTPResponse::Local(QStringLiteral("The operation was stopped.")));
    myAction.reset();
    myActionRunning = false;
    if (all)
        mySequence.reset();
    const bool cut = transferUnderWay();  // forgotten just below
    if (cut)
        holdCutDataSocket();
    ForgetTransfer();
    cachedResponse.reset();
    if (cut)
        sendInternal(QStringLiteral("ABOR"), QString());
    // The replies still owed belong to the stopped work.
    mySwallow = myOutstanding;
    dropPassiveAhead();  // its answer is among those dropped
    if (mySwallow == 0) {
        AbortCompleted();
        return;
    }
    // A server that does not answer the stop in its time (or answers with
    // lines that are no reply) does not hold the connection until the
    // session's time-out: the stop is done then. Replies it still owes are
    // dropped when they come, so none reaches the next operation.
    myStopAnswer.start(kStopAnswerMs);
}

void FTPSocket::StopUnanswered()
{
    if (WillBeDestroyed || !myAborted)
        return;
    releaseCutDataSocket();
    AbortCompleted();
}

void FTPSocket::AbortCompleted()
{
    myStopAnswer.stop();
    myAborted = false;
    myBusy = mySequence != nullptr;
    const quint64 session = mySession;
    Q_EMIT AbortSuccess();
    if (!alive(session))
        return;
    // A sequence that was kept goes on: it hears of the stopped operation as
    // a failed one and chooses what comes next.
    const FTPActionPtr stopped = myAbortedAction;
    myAbortedAction.reset();
    if (mySequence && myBusy && stopped && !myActionRunning) {
        myAction = stopped;
        NextAction(nullptr);
    }
}

// ---- inactivity ----------------------------------------------------------

void FTPSocket::StartTiming()
{
    if (myTimer && myTimeout > 0)
        myTimer->Start(myTimeout);
}

void FTPSocket::StopTiming()
{
    if (myTimer)
        myTimer->Stop();
}

void FTPSocket::TimesUp()
{
    if (WillBeDestroyed)
        return;
    if (myAborted) {
        // The server never answered for the stopped commands.
        mySwallow = 0;
        myOutstanding = 0;
        AbortCompleted();
        return;
    }
    if (!myBusy && !myLoggingIn)
        return;
    const FTPCommandPtr command = myCommand;
    const FTPResponsePtr reply = myResponse;
    myTimeOutText = describeWait();
    Disconnect();
    Q_EMIT TimedOut(command, reply);
}

QString FTPSocket::describeWait() const
{
    const QString seconds = myTimeout == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(myTimeout);
    if (!myControl || myControl->state() != QAbstractSocket::ConnectedState)
        return QStringLiteral("The server did not take the connection within %1.").arg(seconds);
    if (myControl->mode() != QSslSocket::UnencryptedMode && !myControl->isEncrypted())
        return QStringLiteral("The server did not finish setting up the secure connection within %1.")
            .arg(seconds);
    if (!myCommand)
        return QStringLiteral("The server did not send its greeting within %1.").arg(seconds);
    if (myPassiveAsked)
        return QStringLiteral("The server did not answer %1 within %2.")
            .arg(FTPModule::Quote(myPassiveAsked->Text()), seconds);
    if (myTransfer && myTransferWritten && myTransferAccepted) {
        const QString transfer = FTPModule::Quote(myTransfer->Text());
        if (myCompleted)
            return QStringLiteral("The server did not confirm the transfer %1 within %2 after its data had ended.")
                .arg(transfer, seconds);
        if (myTransfer->Upload())
            return QStringLiteral("The server took no data of the transfer %1 for %2.").arg(transfer, seconds);
        return QStringLiteral("The server sent no data on the transfer %1 for %2.").arg(transfer, seconds);
    }
    return QStringLiteral("The server did not answer %1 within %2.")
        .arg(FTPModule::Quote(myCommand->Text()), seconds);
}

// ---- requests ------------------------------------------------------------

void FTPSocket::ListFiles(const QString &path, bool allFiles)
{
    Perform(std::make_shared<ListAction>(path, allFiles));
}

void FTPSocket::ListFiles(bool allFiles)
{
    ListFiles(QString(), allFiles);
}

void FTPSocket::SendCommand(const FTPCommandPtr &command, const QString &task, const QString &status)
{
    if (!command)
        return;
    Perform(std::make_shared<RawAction>(command, task, status));
}

void FTPSocket::SendCommand(const QString &line, const QString &task, const QString &status)
{
    if (line.trimmed().isEmpty())
        return;
    auto command = std::make_shared<FTPCommand>();
    command->Parse(line);
    SendCommand(command, task, status);
}

void FTPSocket::ChangeDirectory(const QString &path)
{
    if (FTPModule::MatchDirectory(path, CurrentDirectory())) {
        Q_EMIT ChangedDirectory(path, false);
        return;
    }
    Perform(std::make_shared<DirectoryAction>(path));
}

void FTPSocket::GetDirectory()
{
    Perform(std::make_shared<PathAction>());
}

void FTPSocket::ChangeToParent()
{
    Perform(std::make_shared<ParentAction>());
}

void FTPSocket::CreateDirectory(const QString &path)
{
    Perform(std::make_shared<MakeAction>(path));
}

void FTPSocket::Rename(const QString &oldPath, const QString &newPath)
{
    Perform(std::make_shared<RenameAction>(oldPath, newPath));
}

void FTPSocket::Delete(const QString &path, bool isDirectory)
{
    if (isDirectory)
        Perform(std::make_shared<DeleteDirectory>(path));
    else
        Perform(std::make_shared<DeleteAction>(path, false));
}

void FTPSocket::DownloadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText)
{
    Perform(std::make_shared<::DownloadDirectory>(path, folder, customMode, isText));
}

void FTPSocket::UploadFolder(const FolderItem &folder, const QString &path, bool customMode, bool isText)
{
    Perform(std::make_shared<UploadDirectory>(path, folder, customMode, isText));
}

void FTPSocket::UploadFolder(const FolderItem &folder, const QString &base, const QString &path, bool customMode,
                             bool isText)
{
    UploadFolder(folder, FTPModule::RelativeToAbsolute(base, path), customMode, isText);
}

void FTPSocket::ChangePermissions(const QString &path, const QString &permissions)
{
    Perform(std::make_shared<PermissionsAction>(path, permissions));
}

void FTPSocket::ResumeDownload(const QString &path, const FolderItem &file, bool customMode, bool isText)
{
    Perform(std::make_shared<DownloadAction>(path, file, customMode, isText, true, TransferSocket::PartSize(file)));
}

void FTPSocket::DownloadFile(const QString &path, const FolderItem &file, bool customMode, bool isText)
{
    Perform(std::make_shared<DownloadAction>(path, file, customMode, isText, false, 0));
}

void FTPSocket::ResumeDownload(const QString &path, qint64 offset, bool customMode, bool isText)
{
    Perform(std::make_shared<DownloadAction>(path, std::nullopt, customMode, isText, true, offset));
}

void FTPSocket::ResumeUpload(const FolderItem &file, const QString &path, bool customMode, bool isText)
{
    Perform(std::make_shared<UploadAction>(path, file, QByteArray(), customMode, isText, true));
}

void FTPSocket::ResumeUpload(const FolderItem &file, const QString &base, const QString &path, bool customMode,
                             bool isText)
{
    ResumeUpload(file, FTPModule::RelativeToAbsolute(base, path), customMode, isText);
}

void FTPSocket::UploadFile(const FolderItem &file, const QString &path, bool customMode, bool isText)
{
    Perform(std::make_shared<UploadAction>(path, file, QByteArray(), customMode, isText, false));
}

void FTPSocket::UploadFile(const FolderItem &file, const QString &base, const QString &path, bool customMode,
                           bool isText)
{
    UploadFile(file, FTPModule::RelativeToAbsolute(base, path), customMode, isText);
}

void FTPSocket::UploadFile(const QByteArray &data, const QString &path, bool customMode, bool isText)
{
    Perform(std::make_shared<UploadAction>(path, std::nullopt, data, customMode, isText, false));
}

void FTPSocket::UploadFile(const QByteArray &data, const QString &base, const QString &path, bool customMode,
                           bool isText)
{
    UploadFile(data, FTPModule::RelativeToAbsolute(base, path), customMode, isText);
}

void FTPSocket::ResumeUpload(const QByteArray &data, const QString &path, bool customMode, bool isText)
{
    Perform(std::make_shared<UploadAction>(path, std::nullopt, data, customMode, isText, true));
}

void FTPSocket::ResumeUpload(const QByteArray &data, const QString &base, const QString &path, bool customMode,
                             bool isText)
{
    ResumeUpload(data, FTPModule::RelativeToAbsolute(base, path), customMode, isText);
}
