#pragma once

// The program's HTTP client. Once CloseZRT has run, none of its events reaches
// a handler any more, also none from a request still under way; an object that
// nobody closed that way is closed by its destructor, one that was is not
// closed again.
//
// It speaks HTTP/1.1 itself over one connection per request (TLS for https,
// with the peer's certificate and name checked against the system's trusted
// authorities), so that every byte of an answer passes through it and can be
// bounded: Qt's own HTTP layer keeps the whole body of a 401 or 407 answer out
// of sight while it looks for a login, however long that body runs. Bodies come
// with a Content-Length, in chunks or until the server closes; the request
// asks for them unencoded.
//
// Events reach holders as signals; the two events that answer (SendProgress,
// AuthenticationRequired) go to virtual methods that subclasses override, whose
// default asks the optional handler functions.

#include "core/FolderItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSaveFile>
#include <QSslSocket>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Response headers in the order the server sent them; names compare without
// regard to letter case.
class InternetHeaders
{
public:
    InternetHeaders() = default;
    explicit InternetHeaders(QList<QPair<QByteArray, QByteArray>> pairs) : m_pairs(std::move(pairs)) {}

    // The first value of the named header, or "".
    QString Value(const QString &name) const;
    int Count() const { return static_cast<int>(m_pairs.size()); }
    const QList<QPair<QByteArray, QByteArray>> &pairs() const { return m_pairs; }

private:
    QList<QPair<QByteArray, QByteArray>> m_pairs;
};

class HTTPSocketZRT : public QObject
{
    Q_OBJECT
public:
    // The code Error reports when a download's file cannot be written.
    static constexpr int kDownloadFileError = -1;
    // The code Error reports when a page held in memory passes MaxPageBytes.
    static constexpr int kTooLarge = -6;
    static constexpr qint64 kDefaultMaxPageBytes = 1024 * 1024;
    // Redirects followed for one request at most.
    static constexpr int kMaxRedirects = 50;

    explicit HTTPSocketZRT(QObject *parent = nullptr);
    ~HTTPSocketZRT() override;

    // Requests. One request at a time: a new one ends the one under way
    // without its events. The page goes to PageReceived; a download into a
    // file is written safely (nothing is left of a failed download) and
    // reported by DownloadComplete.
    void Get(const QUrl &url);
    void Get(const QUrl &url, const FolderItem &file);
    void Post(const QUrl &url, const QByteArray &body);
    // Header sent with the next requests (e.g. "Content-Type"). A name or
    // value that would break the request's head is not sent.
    void SetRequestHeader(const QString &name, const QString &value);
    void ClearRequestHeaders();
    // Follows redirects (on by default); only HTTPS to HTTPS or HTTP, never to
    // a weaker scheme.
    void SetFollowRedirects(bool follow) { m_followRedirects = follow; }

    // The most body bytes a page held in memory may take (0 or less: no
    // limit); an answer that states or sends more ends with Error(kTooLarge).
    // Applies to the requests started afterwards. A download into a file is
    // bounded by its caller.
    qint64 MaxPageBytes() const { return m_maxPageBytes; }
    void SetMaxPageBytes(qint64 bytes) { m_maxPageBytes = bytes; }

    // A request is under way.
    bool IsConnected() const;
    // Ends the request under way (its remaining events are dropped). Unlike
    // CloseZRT the object stays open: later requests report their events.
    virtual void Disconnect();
    virtual void Close();

    // Shuts the socket down for good: no event is passed on afterwards. A
    // subclass that replaces it calls it from its own destructor when
    // WillBeDestroyed is still false (a base destructor cannot reach it).
    virtual void CloseZRT();

Q_SIGNALS:
    void Connected();
    void HeadersReceived(const InternetHeaders &headers, int httpStatus);
    void PageReceived(const QString &url, int httpStatus, const InternetHeaders &headers, const QByteArray &content);
    void DownloadComplete(const QString &url, int httpStatus, const InternetHeaders &headers, const FolderItem &file);
    void ReceiveProgress(qint64 bytesReceived, qint64 totalBytes, const QByteArray &newData);
    // code: the QNetworkReply::NetworkError of a transport failure (no
    // complete answer from the server), kDownloadFileError or kTooLarge; an
    // answer with an HTTP error status (404, 500 ...) arrives as a page instead.
    void Error(int code);

public:
    // Handlers for the two answering events, used by the default methods below.
    std::function<bool(qint64 bytesSent, qint64 bytesLeft)> onSendProgress;
    std::function<bool(const InternetHeaders &headers, QString &userName, QString &password)> onAuthenticationRequired;

protected:
    // Answer true to cancel the request under way.
    virtual bool SendProgress(qint64 bytesSent, qint64 bytesLeft);
    // Asked when a 401 answer's headers arrive. Fill in the name and password
    // and answer true to send the request once more with them (as Basic
    // credentials); false lets the 401 answer arrive as the page.
    virtual bool AuthenticationRequired(const InternetHeaders &headers, QString &userName, QString &password);

    bool WillBeDestroyed = false;

private:
    // How the body of the answer under way is delimited.
    enum class Framing { None, Length, Chunked, UntilClose };
    // What the parser waits for next.
    enum class Stage { StatusLine, HeaderLine, Body, ChunkSize, ChunkData, ChunkEnd, Trailer };
    enum class Line { Taken, NeedMore, TooLong };

    void begin(const QUrl &url, const QByteArray &method, const QByteArray &body);
    void startHop();
    void sendRequest();
    void onBytesWritten(qint64 bytes);
    void onSocketError(QAbstractSocket::SocketError error);
    void pump();
    bool step();
    Line takeLine(QByteArray *line, qint64 room);
    bool lineStep(Stage stage);
    void headComplete();
    void followRedirect(const QByteArray &location);
    void deliver(QByteArray data);
    void endOfStream();
    void finish();
    void fail(int code);
    void dropConnection(bool graceful);
    void dropReply();
    // The request under way still is the one of hop (no handler ended it).
    bool isLive(quint64 hop) const { return hop == m_generation && m_socket; }

    QList<QPair<QByteArray, QByteArray>> m_requestHeaders;
    bool m_followRedirects = true;
    qint64 m_maxPageBytes = kDefaultMaxPageBytes;

    // The request as the holder made it, and the hop under way.
    QUrl m_requestUrl;
    QUrl m_url;
    QByteArray m_method;
    QByteArray m_body;
    qint64 m_requestMaxPageBytes = 0;
    int m_redirects = 0;
    bool m_authRetried = false;
    std::optional<std::pair<QString, QString>> m_credentials;
    std::unique_ptr<QSaveFile> m_file;
    FolderItem m_fileItem;
    bool m_connectedSent = false;

    // The connection of the hop under way; one per hop, closed with it.
    QPointer<QSslSocket> m_socket;
    // Counts hops and drops, so that late events of an earlier one do nothing.
    quint64 m_generation = 0;
    qint64 m_headSize = 0;
    qint64 m_written = 0;
    bool m_peerClosed = false;
    bool m_pumping = false;
    bool m_pumpAgain = false;

    // The answer being read.
    Stage m_stage = Stage::StatusLine;
    // Bytes read from the connection; those before m_at have been parsed.
    QByteArray m_in;
    qsizetype m_at = 0;
    qint64 m_headBytes = 0;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    Framing m_framing = Framing::None;
    qint64 m_left = 0;
    qint64 m_total = -1;
    qint64 m_received = 0;
    QByteArray m_page;
};
