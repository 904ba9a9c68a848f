#include "ftp/TransferSocket.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpServer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes exactly one connection, from the expected peer; every other one is
// reset at once.
class SingleServer : public QTcpServer
{
public:
    SingleServer(const QHostAddress &peer, std::function<void(QSslSocket *)> accept, QObject *parent)
        : QTcpServer(parent)
        , myPeer(peer)
        , myAccept(std::move(accept))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)
            || !socket->peerAddress().isEqual(myPeer, QHostAddress::TolerantConversion)) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        close();
        myAccept(socket);
    }

private:
    QHostAddress myPeer;
    std::function<void(QSslSocket *)> myAccept;
};

}  // namespace

TransferSocket::TransferSocket(const FTPTransferPtr &transfer, qint64 bufferSize, const Security &security,
                               QObject *parent)
    : QObject(parent)
    , myTransfer(transfer)
    , myBufferSize(bufferSize > 0 ? bufferSize : 102400)
    , mySecurity(security)
{
}

TransferSocket::~TransferSocket()
{
    if (myPartOpen)
        myPart.close();
    releaseHeld();
}

QString TransferSocket::PartPath(const FolderItem &file)
{
    return file.path() + QStringLiteral(".part");
}

qint64 TransferSocket::PartSize(const FolderItem &file)
{
    struct stat st;
    if (::lstat(QFile::encodeName(PartPath(file)).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size;
}

void TransferSocket::adopt(QSslSocket *socket)
{
    mySocket = socket;
    socket->setParent(this);
    socket->setReadBufferSize(0);
    connect(socket, &QSslSocket::readyRead, this, &TransferSocket::onReadyRead);
    connect(socket, &QSslSocket::bytesWritten, this, &TransferSocket::fill);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &TransferSocket::fill);
    connect(socket, &QSslSocket::disconnected, this, &TransferSocket::onClosed);
    connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!myConnected) {
            // Never established: the server's reply decides.
            return;
        }
        if (mySecurity.enabled && !myReady) {
            unsecuredEnd(mySocket ? mySocket->errorString() : QString());
            return;
        }
        onClosed();
    });
    connect(socket, &QSslSocket::sslErrors, this, &TransferSocket::onSslErrors);
    connect(socket, &QSslSocket::encrypted, this, &TransferSocket::ready);
}

void TransferSocket::ConnectTo(const QHostAddress &address, quint16 port)
{
    auto *socket = new QSslSocket(this);
    adopt(socket);
    connect(socket, &QSslSocket::connected, this, &TransferSocket::onConnected);
    socket->connectToHost(address, port);
}

bool TransferSocket::Listen(const QHostAddress &local, const QHostAddress &peer)
{
    myServer = new SingleServer(
        peer,
        [this](QSslSocket *socket) {
            adopt(socket);
            onConnected();
        },
        this);
    return myServer->listen(local, 0);
}

quint16 TransferSocket::ListeningPort() const
{
    return myServer ? myServer->serverPort() : 0;
}

void TransferSocket::onConnected()
{
    myConnected = true;
    // The handshake starts now, while the server still reads the transfer
    // command: its first message waits for the server there, and the
    // server's answer comes with or right after its 1xx reply instead of
    // one round trip later. Data still waits for Start(). It starts from
    // the event loop, after the transfer command (queued on the control
    // connection before this connection was up) has left: setting up TLS
    // takes a while, which the server then spends on the command.
    if (!mySecurity.enabled)
        ready();
    else
        QMetaObject::invokeMethod(this, &TransferSocket::beginTls, Qt::QueuedConnection);
}

void TransferSocket::Start()
{
    if (myStarted)
        return;
    myStarted = true;
    if (!myConnected)
        return;
    if (!myUnsecuredEnd.isEmpty()) {
        notSecured(myUnsecuredEnd);
        return;
    }
    fill();
}

void TransferSocket::beginTls()
{
    if (myTlsBegun || !mySocket || myDone)
        return;
    myTlsBegun = true;
    mySocket->setSslConfiguration(mySecurity.configuration);
    mySocket->setPeerVerifyName(mySecurity.peerName);
    mySocket->startClientEncryption();
}

void TransferSocket::onSslErrors(const QList<QSslError> &errors)
{
    const QSslCertificate certificate = mySocket ? mySocket->peerCertificate() : QSslCertificate();
    if (!mySecurity.trustedFingerprint.isEmpty() && !certificate.isNull()
        && certificate.digest(QCryptographicHash::Sha256) == mySecurity.trustedFingerprint) {
        mySocket->ignoreSslErrors(errors);
        return;
    }
    QStringList reasons;
    for (const QSslError &error : errors)
        reasons << error.errorString();
    fail(QStringLiteral("The data connection's certificate could not be verified: ") + reasons.join(QStringLiteral("; ")),
         false);
}

void TransferSocket::ready()
{
    if (myReady)
        return;
    myReady = true;
    if (myTransfer->Upload())
        fill();
    else
        onReadyRead();
}

qint64 TransferSocket::pending() const
{
    if (!mySocket)
        return 0;
    return mySocket->bytesToWrite() + mySocket->encryptedBytesToWrite();
}

bool TransferSocket::openSource()
{
    if (myTransfer->UsingFile()) {
        mySource.setFileName(myTransfer->File()->path());
        if (!mySource.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("The file \"%1\" could not be read: %2")
                     .arg(myTransfer->File()->path(), mySource.errorString()),
                 false);
            return false;
        }
        mySourceSize = mySource.size();
        mySourcePos = qMin(qMax<qint64>(myTransfer->Offset(), 0), mySourceSize);
        if (mySourcePos > 0 && !mySource.seek(mySourcePos)) {
            fail(QStringLiteral("The file \"%1\" could not be read.").arg(myTransfer->File()->path()), false);
            return false;
        }
    } else {
        mySourceSize = myTransfer->Data().size();
        mySourcePos = qMin(qMax<qint64>(myTransfer->Offset(), 0), mySourceSize);
    }
    return true;
}

QByteArray TransferSocket::readChunk(bool &error)
{
    error = false;
    if (!myTransfer->UsingFile()) {
        const qint64 n = qMin(myBufferSize, mySourceSize - mySourcePos);
        QByteArray chunk = myTransfer->Data().mid(mySourcePos, n);
        mySourcePos += n;
        return chunk;
    }
    QByteArray chunk(static_cast<qsizetype>(myBufferSize), Qt::Uninitialized);
    const qint64 n = mySource.read(chunk.data(), myBufferSize);
    if (n < 0 || (n == 0 && mySourcePos < mySourceSize)) {
        error = true;
        return QByteArray();
    }
    mySourcePos += n;
    chunk.truncate(static_cast<qsizetype>(n));
    return chunk;
}

QByteArray TransferSocket::toNetworkLineEnds(QByteArray chunk)
{
    if (myTrailer && chunk.startsWith('\n'))
        chunk.remove(0, 1);
    myTrailer = chunk.endsWith('\r');
    const char *p = chunk.constData();
    const char *end = p + chunk.size();
    QByteArray out;
    out.reserve(chunk.size() + chunk.size() / 16 + 2);
    while (p < end) {
        const char *run = p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        out.append(run, p - run);
        if (p == end)
            break;
        out.append("\r\n", 2);
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        ++p;
    }
    return out;
}

void TransferSocket::fill()
{
    if (!myTransfer->Upload() || !myReady || !myStarted || myDone || !mySocket)
        return;
    if (!mySourceOpened) {
        mySourceOpened = true;
        if (!openSource())
            return;
    }
    const qint64 highWater = qMax<qint64>(4 * myBufferSize, 256 * 1024);
    while (!mySourceDone && pending() < highWater) {
        bool error = false;
        QByteArray chunk = readChunk(error);
        if (error) {
            fail(QStringLiteral("The file \"%1\" could not be read to its end.").arg(myTransfer->File()->path()),
                 false);
            return;
        }
        if (chunk.isEmpty()) {
            mySourceDone = true;
            mySource.close();
            break;
        }
        currentProgress += chunk.size();
        const qint64 step = chunk.size();
        if (myTransfer->IsText())
            chunk = toNetworkLineEnds(std::move(chunk));
        if (!chunk.isEmpty())
            mySocket->write(chunk);
        const QPointer<TransferSocket> self(this);
        Q_EMIT Progress(currentProgress, step);
        if (!self || myDone)
            return;
    }
    if (mySourceDone && pending() == 0 && !myClosing) {
        myClosing = true;
        holdConnection();
        // The TLS close goes out after the data; the socket then closes.
        mySocket->disconnectFromHost();
    }
}

void TransferSocket::holdConnection()
{
    const qintptr descriptor = mySocket ? mySocket->socketDescriptor() : -1;
    if (descriptor >= 0 && myHeld < 0)
        myHeld = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
}

void TransferSocket::stopSending()
{
    // The bytes handed to the system may still be on their way: a server
    // that is slow to read has not taken them yet. Closing the connection
    // now would turn anything the server sends meanwhile (a TLS 1.3 server
    // sends its session tickets once it gets round to the handshake's end)
    // into a reset that throws those bytes away, and the server would take
    // the cut for the end of the file. So only the end of the data follows
    // them; the connection closes once the server has answered for the
    // transfer (this object goes then).
    if (myHeld >= 0)
        ::shutdown(myHeld, SHUT_WR);
}

void TransferSocket::releaseHeld()
{
    if (myHeld < 0)
        return;
    if (myCompleted) {
        // What the server sent meanwhile (its session tickets, its own TLS
        // close) is read first, so that the close stays a normal one. A few
        // kilobytes at most come; a server that keeps sending is not waited
        // for (the transfer is already confirmed).
        char buffer[16384];
        for (int reads = 0; reads < 64 && ::recv(myHeld, buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++reads) {
        }
    }
    ::close(myHeld);
    myHeld = -1;
}

void TransferSocket::onReadyRead()
{
    if (myTransfer->Upload() || !mySocket || myDone)
        return;
    if (mySecurity.enabled && !myReady)
        return;
    // One buffer serves every read: no allocation per arrival.
    if (myChunk.isEmpty())
        myChunk.resize(256 * 1024);
    while (mySocket && !myDone) {
        const qint64 n = mySocket->read(myChunk.data(), myChunk.size());
        if (n <= 0)
            break;
        take(myChunk.constData(), n);
    }
}

void TransferSocket::take(const char *data, qint64 size)
{
    // Progress counts the bytes as they came, before any line-end change.
    const qint64 step = size;
    currentProgress += step;
    QByteArray converted;
    if (myTransfer->IsText()) {
        if (myHeldCR)
            converted.append('\r');
        converted.append(data, size);
        myHeldCR = converted.endsWith('\r');
        if (myHeldCR)
            converted.chop(1);
        converted.replace("\r\n", "\n");
        data = converted.constData();
        size = converted.size();
    }
    if (myTransfer->UsingFile()) {
        if (!writePart(data, size))
            return;
    } else {
        myBuffer.append(data, size);
        if (myBuffer.size() > kMaxMemoryBytes) {
            fail(QStringLiteral("The download is larger than the 64 MiB a download into memory may hold."), true);
            return;
        }
    }
    Q_EMIT Progress(currentProgress, step);
}

bool TransferSocket::openPart()
{
    QString error;
    if (createPart(error))
        return true;
    fail(error, false);
    return false;
}

bool TransferSocket::createPart(QString &error)
{
    if (myPartOpen)
        return true;
    const QString path = PartPath(*myTransfer->File());
    const QByteArray native = QFile::encodeName(path);
    const auto refuse = [&error, &path](const QString &why) {
        error = QStringLiteral("The file \"%1\" could not be written: %2").arg(path, why);
        return false;
    };
    const auto systemError = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    int fd = -1;
    if (myTransfer->Restart()) {
        // Only a plain file of its own is continued: a link, or a file with
        // another name elsewhere, could lead the bytes out of the folder.
        // O_NONBLOCK keeps a FIFO under that name from stopping the program.
        fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0)
            return refuse(errno == ELOOP ? QStringLiteral("it is a link.") : systemError());
    } else {
        // A fresh download makes the part file anew. Whatever has its name
        // is removed first (a link itself, never what it points to), and the
        // file is created only when nothing has taken the name meanwhile.
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            return refuse(systemError());
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return refuse(systemError());
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return refuse(QStringLiteral("it is not a plain file of its own."));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    myPartPath = path;
    if (!myPart.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(myPart.errorString());
    }
    myPartDevice = static_cast<quint64>(st.st_dev);
    myPartInode = static_cast<quint64>(st.st_ino);
    myPartOpen = true;
    return true;
}

bool TransferSocket::writePart(const char *data, qint64 size)
{
    if (!openPart())
        return false;
    if (size > 0 && myPart.write(data, size) != size) {
        fail(QStringLiteral("The file \"%1\" could not be written: %2").arg(myPartPath, myPart.errorString()),
             false);
        return false;
    }
    myUnreported += size;
    if (myUnreported >= myBufferSize) {
        myUnreported = 0;
        const QPointer<TransferSocket> self(this);
        Q_EMIT FileWritten();
        return self && !myDone;
    }
    return true;
}

void TransferSocket::onClosed()
{
    if (myDone)
        return;
    if (myConnected && mySecurity.enabled && !myReady) {
        unsecuredEnd(QStringLiteral("the server closed it first."));
        return;
    }
    if (myTransfer->Upload()) {
        // The end of an upload is our own close; an early close by the
        // server is judged by its reply.
        if (mySourceDone && myClosing) {
            myDone = true;
            myCompleted = true;
            stopSending();
            Q_EMIT Completed(QByteArray());
        }
        return;
    }
    if (!myConnected)
        return;
    finish();
}

void TransferSocket::finish()
{
    if (mySocket && (!mySecurity.enabled || myReady)) {
        onReadyRead();
        if (myDone)
            return;
    }
    if (myHeldCR) {
        myHeldCR = false;
        if (myTransfer->UsingFile()) {
            if (!writePart("\r", 1))
                return;
        } else {
            myBuffer.append('\r');
        }
    }
    if (myTransfer->UsingFile()) {
        if (!openPart())
            return;
        if (myUnreported > 0) {
            myUnreported = 0;
            const QPointer<TransferSocket> self(this);
            Q_EMIT FileWritten();
            if (!self || myDone)
                return;
        }
    }
    myDone = true;
    myCompleted = true;
    // The server has ended the data; many servers (pure-ftpd, vsftpd) then
    // wait for the client to end the connection too before they confirm the
    // transfer, so our end closes at once, not when the reply has come. Not
    // inside the socket's own signal, which may be what brought us here.
    QMetaObject::invokeMethod(this, &TransferSocket::closeReceived, Qt::QueuedConnection);
    Q_EMIT Completed(myTransfer->UsingFile() ? QByteArray() : myBuffer);
}

void TransferSocket::closeReceived()
{
    // Our own TLS close goes first where the server's has not come yet; once
    // it has, Qt ends the connection without one (it takes the session as
    // shut down), which the servers accept as the client's close.
    if (mySocket && mySocket->state() != QAbstractSocket::UnconnectedState)
        mySocket->disconnectFromHost();
}

void TransferSocket::unsecuredEnd(const QString &why)
{
    if (myStarted) {
        notSecured(why);
        return;
    }
    // Before the server has accepted the command, a server that refuses it
    // may well drop the connection it had opened: its reply tells why, and
    // only when it accepts the command after all is this a failure.
    if (myUnsecuredEnd.isEmpty())
        myUnsecuredEnd = why.isEmpty() ? QStringLiteral("the connection ended first.") : why;
}

void TransferSocket::notSecured(const QString &why)
{
    // Bytes that came in the clear over a connection that was to be
    // protected are not what the server meant to send (nor safe to take):
    // the transfer fails, and the local file stays as it was.
    fail(QStringLiteral("The data connection could not be secured: ") + why, false);
}

void TransferSocket::fail(const QString &reason, bool fatal)
{
    if (myDone)
        return;
    myDone = true;
    reset();
    Q_EMIT Failed(reason, fatal);
}

void TransferSocket::reset()
{
    if (mySocket)
        mySocket->disconnect(this);
    if (myCompleted)
        return;
    // A close with a zero linger time sends a reset instead of a normal
    // end, so a server can tell a cut upload from a complete one. The close
    // itself comes with the deletion of this object: closing a socket inside
    // one of its own signals would pull its state away under the code that
    // emitted it. A held connection is the same one: the option holds for
    // both handles.
    const qintptr descriptor = mySocket ? mySocket->socketDescriptor() : -1;
    const int handle = descriptor >= 0 ? static_cast<int>(descriptor) : myHeld;
    if (handle >= 0) {
        const struct linger now = {1, 0};
        ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
}

void TransferSocket::Abort()
{
    myDone = true;
    if (myServer)
        myServer->close();
    reset();
    // What has come stays in the part file for a later resume.
    if (myPartOpen) {
        myPart.close();
        myPartOpen = false;
    }
    mySource.close();
}

bool TransferSocket::Commit(QString &error)
{
    if (!myTransfer->UsingFile() || myTransfer->Upload())
        return true;
    myDone = true;
    // Nothing came: the file is empty.
    if (!myPartOpen && !createPart(error))
        return false;
    myPart.close();
    myPartOpen = false;
    if (myPart.error() != QFileDevice::NoError) {
        error = QStringLiteral("The file \"%1\" could not be written: %2").arg(myPartPath, myPart.errorString());
        return false;
    }
    // Only the file this transfer wrote takes the file's place, not a link
    // or another file put under the part file's name meanwhile.
    struct stat st;
    if (::lstat(QFile::encodeName(myPartPath).constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || static_cast<quint64>(st.st_dev) != myPartDevice || static_cast<quint64>(st.st_ino) != myPartInode) {
        error = QStringLiteral("The file \"%1\" was replaced while it was being written; \"%2\" was left as it was.")
                    .arg(myPartPath, myTransfer->File()->path());
        return false;
    }
    // rename() replaces the old file in one step: a reader sees the old
    // file or the new one, never a mixture.
    if (std::rename(QFile::encodeName(myPartPath).constData(),
                    QFile::encodeName(myTransfer->File()->path()).constData())
        != 0) {
        error = QStringLiteral("The downloaded file could not be put in place of \"%1\": %2")
                    .arg(myTransfer->File()->path(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
