#pragma once

// The program's HTTP client. Once CloseZRT has run, none of its events reaches
// a handler any more, also none from a request still under way; an object that
// nobody closed that way is closed by its destructor, one that was is not
// closed again.
//
// Requests go through libcurl's multi interface, driven from this thread's
// event loop (a socket notifier for each socket libcurl watches and one
// timer), so that every byte of an answer passes through here and can be
// bounded: Qt's own HTTP layer keeps the whole body of a 401 or 407 answer out
// of sight while it looks for a login, however long that body runs. libcurl
// frames the body (a Content-Length, chunks, or the server's close, where a
// reset or a cut is an error) and checks the server's certificate and name
// against the system's trusted authorities (and any this process added to
// Qt's default TLS configuration), TLS 1.2 or later. What it lets through is
// refused here as the head arrives: a status line that is not HTTP/1.x, a
// line that is no header field (a token, a colon, the value), a
// Transfer-Encoding other than a lone "chunked" (no other coding is decoded),
// Content-Length fields that disagree, either of the two folded onto a
// further line, a head past 64 KiB or 200 fields. An
// answer whose head the connection's close cuts short is no answer. Each
// request has a connection of its own, speaks HTTP/1.1 over http or https
// only, asks for an unencoded body, and goes through no proxy (the
// environment's proxy settings are not used either, so a 407 can only come
// from the server's side).
//
// Events reach holders as signals; the two events that answer (SendProgress,
// AuthenticationRequired) go to virtual methods that subclasses override, whose
// default asks the optional handler functions. No event is raised from within
// libcurl: what its callbacks see is kept and passed on once it has returned,
// so a handler may end the request, start another, or run a nested event loop.

#include "core/FolderItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSaveFile>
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

    // The most the connection of each request (and of each redirect it
    // follows) may take to be made, the TLS handshake included; 0 or less:
    // libcurl's own limit. When it runs out the request ends with
    // Error(QNetworkReply::TimeoutError) before Connected, and ErrorReason
    // names what was not done in time: the name's lookup, the connection or
    // the TLS handshake. Applies to the requests started afterwards. No call
    // ever waits for a name's lookup: ending a request leaves a lookup under
    // way to end by itself.
    void SetConnectTimeout(int ms) { m_connectTimeoutMs = ms; }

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

    // Why the last request failed, in words ("" while none has failed since
    // the last request began).
    QString ErrorReason() const { return m_errorReason; }
    // The last request that ran out of its connection time made its TCP
    // connection (only the TLS handshake was not completed): the server, not
    // the way to it, was at fault.
    bool ServerReached() const { return m_serverReached; }

Q_SIGNALS:
    // The connection is made (the TLS handshake done); once per request.
    void Connected();
    // The server sent something (of the head or the body).
    void Activity();
    void HeadersReceived(const InternetHeaders &headers, int httpStatus);
    void PageReceived(const QString &url, int httpStatus, const InternetHeaders &headers, const QByteArray &content);
    void DownloadComplete(const QString &url, int httpStatus, const InternetHeaders &headers, const FolderItem &file);
    void ReceiveProgress(qint64 bytesReceived, qint64 totalBytes, const QByteArray &newData);
    // code: the QNetworkReply::NetworkError of a transport failure (no
    // complete answer from the server), kDownloadFileError or kTooLarge; an
    // answer with an HTTP error status (404, 500 ...) arrives as a page
    // instead. ErrorReason says why.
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
    struct Curl;
    friend struct Curl;

    void begin(const QUrl &url, const QByteArray &method, const QByteArray &body,
               std::unique_ptr<QSaveFile> file = nullptr, const FolderItem &fileItem = FolderItem());
    void startHop();
    // What libcurl's callbacks report, kept for dispatch.
    bool takeHeadLine(QByteArrayView line);
    bool checkFraming();
    size_t takeBody(const char *data, size_t size);
    bool refuse(int code, const QString &reason);
    // Runs libcurl on a socket (or on its timer), then passes on what it saw.
    void drive(qintptr socket, int events);
    void dispatch();
    bool dispatchStep();
    void headComplete();
    void followRedirect(const QByteArray &location);
    void deliver(QByteArray data);
    void transferDone(int result);
    void finish();
    void fail(int code, const QString &reason);
    void failLater(int code, const QString &reason);
    void dropConnection();
    void dropReply();
    // The request under way still is the one of hop (no handler ended it).
    bool isLive(quint64 hop) const;

    std::unique_ptr<Curl> m_curl;
    QList<QPair<QByteArray, QByteArray>> m_requestHeaders;
    bool m_followRedirects = true;
    qint64 m_maxPageBytes = kDefaultMaxPageBytes;
    int m_connectTimeoutMs = 0;
    QString m_errorReason;
    bool m_serverReached = false;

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

    // Counts hops and drops, so that late events of an earlier one do nothing.
    quint64 m_generation = 0;
    bool m_dispatching = false;

    // What libcurl's callbacks saw of the hop under way and dispatch has not
    // yet passed on.
    bool m_sawConnection = false;
    bool m_sawAddress = false;
    bool m_sawPeer = false;
    bool m_sawBytes = false;
    qint64 m_uploaded = 0;
    qint64 m_uploadTotal = 0;
    qint64 m_uploadReported = 0;
    bool m_headDone = false;
    bool m_headHandled = false;
    QByteArray m_pending;
    bool m_paused = false;
    std::optional<std::pair<int, QString>> m_refusal;

    // The answer being read.
    bool m_inHead = false;
    qint64 m_headBytes = 0;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_total = -1;
    qint64 m_taken = 0;
    qint64 m_received = 0;
    QByteArray m_page;
};
