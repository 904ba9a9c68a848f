#pragma once

// The HTTP transfer under both requests of the software update: one GET whose
// answer goes into memory (PageReceived) or into a file (DownloadComplete).
//
// - A connect time-out: when no connection (its TLS handshake included) is
//   made within the given time, the request is dropped and TimedOut is raised.
// - Once connected, an inactivity time-out: when the server sends nothing (of
//   the head or the body) for InactivityTimeout() milliseconds the request
//   ends with Error(kStalled).
// - Once connected, a bound on the answer's head: when its head is not whole
//   within HeadTimeout() milliseconds, however its bytes trickle in, the
//   request ends with Error(kTooSlow).
// - An optional limit on the whole request's time (SetTimeLimit), redirects
//   included, and an optional rate check (SetRateCheck) that ends a transfer
//   too slow to finish in reasonable time; both end with Error(kTooSlow).
// - Redirects (300, 301, 302, 303, 307, 308) are followed here, each hop with a
//   fresh connect time-out: the Location is resolved against the address of the
//   hop that sent it, at most kMaxRedirects hops, only to http or https, and
//   never from https to http. The holder sees only the final answer.
// - An answer with status 400 or above (or a 3xx that is no usable redirect) is
//   no answer: it ends with Error(kHTTPStatusError) as soon as its headers are
//   in, its body unread, and HTTPStatus() tells the status; a download leaves
//   no file behind.
// - A size limit (SetMaxBytes): an answer that announces, or delivers, more
//   bytes than that ends with Error(kTooLarge) as soon as it is known; a
//   download leaves no file behind.
//
// Every request ends with exactly one of PageReceived, DownloadComplete, Error
// or TimedOut, unless the holder ends it first (Disconnect, Close, another Get,
// CloseZRT). ErrorReason() says in words why the last request failed. Delete
// the object with deleteLater when doing so from one of its own signals.

#include "core/FolderItem.h"
#include "core/HTTPSocketZRT.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <utility>

class TimeOutSocket : public QObject
{
    Q_OBJECT
public:
    // Codes of Error besides the QNetworkReply::NetworkError values.
    static constexpr int kDownloadFileError = HTTPSocketZRT::kDownloadFileError;  // the file cannot be written
    static constexpr int kHTTPStatusError = -2;     // the server answered with an error status
    static constexpr int kRedirectError = -3;       // too many redirects, or one that is refused
    static constexpr int kStalled = -4;             // connected, but nothing arrived in time
    static constexpr int kUnsupportedAddress = -5;  // not an http or https address
    static constexpr int kTooLarge = HTTPSocketZRT::kTooLarge;  // the answer passes the size limit
    static constexpr int kTooSlow = -7;             // past the time limit, or too slow to finish

    static constexpr int kMaxRedirects = 10;
    // The slowest rate the rate check lets an answer of unknown length go on
    // at, in bytes a second: how long such an answer will take cannot be
    // told, and below this even a small update takes most of a day.
    static constexpr qint64 kSlowestRateOfUnknownLength = 1024;
    static constexpr int kDefaultInactivityTimeoutMs = 30000;
    // A head is a few hundred bytes, at most 64 K: a working server sends it
    // at once, and even a slow link carries it in a few seconds. It gets as
    // long as a server may stay wholly silent, so that a head trickled in a
    // byte at a time ends no later than one never sent.
    static constexpr int kDefaultHeadTimeoutMs = 30000;

    explicit TimeOutSocket(QObject *parent = nullptr);
    ~TimeOutSocket() override;

    // Starts a GET of url; into file unless it is null, else into memory. With
    // timeOutMs > 0 a connect time-out of that many milliseconds guards the
    // connection (and each redirect's). A request under way ends without
    // events. May be called from within this socket's own signals.
    void Get(const QString &url, const FolderItem &file, int timeOutMs);

    // The most bytes an answer's body may hold; 0 or less: no limit. Applies
    // to the requests started afterwards.
    qint64 MaxBytes() const { return m_maxBytes; }
    void SetMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

    int InactivityTimeout() const { return m_inactivityMs; }
    void SetInactivityTimeout(int ms) { m_inactivityMs = ms; }
    // The most an answer's head may take from the connection on (each
    // redirect's anew); 0 or less: no bound.
    int HeadTimeout() const { return m_headMs; }
    void SetHeadTimeout(int ms) { m_headMs = ms; }

    // The most a whole request may take, its redirects included; 0 or less:
    // no limit. Applies to the requests started afterwards.
    void SetTimeLimit(int ms) { m_timeLimitMs = ms; }
    // Once an answer's body is under way, its rate is measured over the last
    // windowMs; when at that rate the rest of it up to its stated length
    // would take longer than finishWithinMs, or an answer that states no
    // length comes slower than kSlowestRateOfUnknownLength, the transfer
    // ends. A window without a byte is left to the inactivity time-out.
    // windowMs 0 or less: no rate check. Read when an answer's head arrives.
    void SetRateCheck(int windowMs, qint64 finishWithinMs);
    // The body's rate over the last window (or since it began, when that is
    // shorter), in bytes a second; -1 before it can be told.
    qint64 BytesPerSecond() const { return m_rate; }
    // A rate in bytes a second as the program shows sizes, without the
    // "a second" or "/s": "512 b", "1.96 K", "2.5 MB"; below one byte a
    // second "less than 1 b".
    static QString RateText(double bytesPerSecond);

    // A request is under way.
    bool IsConnected() const;
    // Ends the request under way; none of its events follows.
    void Disconnect();
    void Close();
    // Ends the request and reports nothing any more, also no time-out.
    void CloseZRT();

    // Why the last request failed, in words ("" after a success).
    QString ErrorReason() const { return m_errorReason; }
    // The last request failed before it reached the server (its name not
    // found or not looked up in time, its network unreachable, no connection
    // within the time-out): the user's own connection may be the cause. A
    // server that took the connection but did not complete the TLS handshake
    // in time is not unreachable.
    bool ServerUnreachable() const { return m_unreachable; }
    // The HTTP status of the last answer received (0 before any).
    int HTTPStatus() const { return m_status; }

Q_SIGNALS:
    void Connected();
    void TimedOut();
    void Error(int code);
    void HeadersReceived(const InternetHeaders &headers, int httpStatus);
    void ReceiveProgress(qint64 bytesReceived, qint64 totalBytes, const QByteArray &newData);
    void PageReceived(const QString &url, int httpStatus, const InternetHeaders &headers, const QByteArray &content);
    void DownloadComplete(const QString &url, int httpStatus, const InternetHeaders &headers, const FolderItem &file);

protected:
    // The connect time-out ran out: drop the request and report TimedOut,
    // unless the socket is being closed for good.
    void mTimeOut();

    bool WillBeDestroyed = false;

private:
    void startHop(const QUrl &url);
    void fail(int code, const QString &reason);
    // Ends the request with kTooLarge when bytes pass the limit; true then.
    bool failTooLarge(qint64 bytes, bool announced);
    void failLater(int code, const QString &reason);
    void settleAnswer(const InternetHeaders &headers, int status);
    void endRequest();
    void measureRate();

    void onConnected();
    void onHeaders(const InternetHeaders &headers, int status);
    void onProgress(qint64 received, qint64 total, const QByteArray &data);
    void onPage(const QString &url, int status, const InternetHeaders &headers, const QByteArray &content);
    void onDownload(const QString &url, int status, const InternetHeaders &headers, const FolderItem &file);
    void onError(int code);

    HTTPSocketZRT m_http;
    QTimer m_inactivityTimer;
    QTimer m_headTimer;
    QTimer m_limitTimer;
    QTimer m_rateTimer;
    int m_inactivityMs = kDefaultInactivityTimeoutMs;
    int m_headMs = kDefaultHeadTimeoutMs;
    int m_timeOutMs = 0;
    int m_timeLimitMs = 0;
    int m_rateWindowMs = 0;
    qint64 m_finishWithinMs = 0;
    qint64 m_maxBytes = 0;
    qint64 m_requestMaxBytes = 0;  // the limit of the request under way

    // The request under way: its target file, the address of its current hop
    // and the number of redirects followed so far.
    FolderItem m_file;
    QUrl m_url;
    int m_redirects = 0;
    bool m_connectedReported = false;
    // Events of the current hop are passed on; false once it has been settled
    // (answer, failure, redirect) or dropped, so late events of it are ignored.
    bool m_hopLive = false;
    // Counts requests and drops, so that a deferred step of an earlier one
    // does nothing.
    quint64 m_generation = 0;

    // The body under way: bytes received, its stated length (-1: none), and
    // (time, bytes received) samples over the last rate window.
    qint64 m_received = 0;
    qint64 m_total = -1;
    QElapsedTimer m_clock;
    std::deque<std::pair<qint64, qint64>> m_samples;
    qint64 m_rate = -1;
    // When (on m_clock) the server last sent anything, and the last byte of
    // the body: bytes after the body's last are framing or trailers.
    qint64 m_lastActivityMs = 0;
    qint64 m_lastBodyMs = 0;

    QString m_errorReason;
    bool m_unreachable = false;
    int m_status = 0;
};
