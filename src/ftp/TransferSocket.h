#pragma once

// The data connection of one FTP transfer. In passive mode it connects to the
// port the server named (on the control connection's peer); in active mode it
// listens and takes one connection, only from that peer.
//
// TLS is negotiated as soon as the connection is up, while the server still
// reads the transfer command; no data goes over it before the server has
// accepted that command (its 1xx reply, Start()). An upload reads its file
// once, keeps several chunks queued on the socket and, once every byte has
// left the program (written, encrypted and handed to the system), ends with
// the TLS close and then stops sending; the connection itself stays open
// until this object goes (after the server's final reply), so that nothing
// the server sends meanwhile turns its close into a reset.
// A download goes straight into "<file>.part" (kept open; FileWritten after
// every buffer size of bytes); Commit() puts the part file in place of the
// file once the server has confirmed the transfer. A download without a file
// keeps everything in memory, up to 64 MiB.
//
// Text mode: an upload sends every line end (CR LF, CR, LF) as CR LF; a
// download turns CR LF into LF. A CR at the end of one chunk is held back
// until the next one shows whether an LF follows, so no line end is doubled
// or lost at a boundary.

#include "ftp/FTPTransfer.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>

class QSslSocket;
class QTcpServer;

class TransferSocket : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxMemoryBytes = 64 * 1024 * 1024;

    struct Security
    {
        bool enabled = false;
        QSslConfiguration configuration;
        QString peerName;
        // SHA-256 of a certificate the user chose to trust despite errors.
        QByteArray trustedFingerprint;
    };

    TransferSocket(const FTPTransferPtr &transfer, qint64 bufferSize, const Security &security,
                   QObject *parent = nullptr);
    ~TransferSocket() override;

    // The part file a download into file writes first. A fresh download
    // makes it anew (whatever had that name, a link included, is removed
    // first); a resumed one continues it only when it is a plain file of its
    // own. Nothing is ever written through a link.
    static QString PartPath(const FolderItem &file);
    // Where a resumed download into file starts: the size of its part file,
    // 0 without one (or when it is not a plain file).
    static qint64 PartSize(const FolderItem &file);

    void ConnectTo(const QHostAddress &address, quint16 port);
    // Listens on local for one connection from peer; false when it cannot.
    bool Listen(const QHostAddress &local, const QHostAddress &peer);
    quint16 ListeningPort() const;

    // The server accepted the transfer command: an upload starts sending.
    void Start();

    // Cuts the connection (a reset, unless the transfer had completed, so
    // that the server sees an error and not a complete upload). Its events
    // are no longer heard; the socket itself closes when this object is
    // deleted (deleteLater()), never inside one of its own signals. Received
    // bytes already written stay in the part file for a later resume.
    void Abort();

    // A download into a file: the part file replaces the file. False, with
    // the reason, when that cannot be done; the old file is then untouched.
    bool Commit(QString &error);

Q_SIGNALS:
    // done: bytes of this connection so far; step: bytes of this report.
    void Progress(qint64 done, qint64 step);
    // The transfer has ended; data is the content of a download into memory.
    void Completed(const QByteArray &data);
    // A buffer has been written to the part file.
    void FileWritten();
    // A local failure (a file that cannot be read or written, TLS that does
    // not verify, too much data for memory). fatal: the session cannot go on.
    void Failed(const QString &reason, bool fatal);

private:
    void adopt(QSslSocket *socket);
    void onConnected();
    void onReadyRead();
    void onClosed();
    void onSslErrors(const QList<QSslError> &errors);
    void beginTls();
    void ready();
    void fill();
    void take(const char *data, qint64 size);
    bool openPart();
    bool createPart(QString &error);
    bool writePart(const char *data, qint64 size);
    void finish();
    // A download or listing the server has ended: our end closes too.
    void closeReceived();
    void fail(const QString &reason, bool fatal);
    // Stops hearing the socket and, unless the transfer completed, makes its
    // close a reset.
    void reset();
    // A handle of our own on the upload's connection, taken before the
    // socket closes, so that the connection outlives the socket's close.
    void holdConnection();
    // The socket has closed: the held connection stops sending (the end of
    // the data follows the bytes still on their way) but stays open.
    void stopSending();
    void releaseHeld();
    // A protected connection that ended or failed before its TLS was up.
    void unsecuredEnd(const QString &why);
    void notSecured(const QString &why);
    qint64 pending() const;
    bool openSource();
    QByteArray readChunk(bool &error);
    QByteArray toNetworkLineEnds(QByteArray chunk);

    FTPTransferPtr myTransfer;
    qint64 myBufferSize;
    Security mySecurity;
    QPointer<QSslSocket> mySocket;
    QTcpServer *myServer = nullptr;

    bool myConnected = false;  // TCP up
    bool myReady = false;      // TCP up, and TLS too when asked for
    bool myStarted = false;    // the server accepted the command
    QString myUnsecuredEnd;    // why a protected connection ended before it was secured
    bool myTlsBegun = false;
    bool myDone = false;       // Completed or Failed reported
    bool myCompleted = false;  // Completed reported: the connection ended well
    bool myClosing = false;
    qint64 currentProgress = 0;
    // The upload's connection past the socket's close (see holdConnection).
    int myHeld = -1;

    // Upload.
    QFile mySource;
    bool mySourceOpened = false;
    qint64 mySourcePos = 0;
    qint64 mySourceSize = 0;
    bool mySourceDone = false;
    bool myTrailer = false;  // the last chunk read ended with CR

    // Download.
    QByteArray myChunk;   // reused for every read
    QByteArray myBuffer;  // a download into memory
    qint64 myUnreported = 0;  // bytes written to the part file since the last FileWritten
    bool myHeldCR = false;
    QFile myPart;
    bool myPartOpen = false;
    // The part file this transfer made or opened, so that the commit
    // renames that very file and nothing put in its place.
    QString myPartPath;
    quint64 myPartDevice = 0;
    quint64 myPartInode = 0;
};
