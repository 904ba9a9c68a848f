#pragma once

// The program's HTTP client. Once CloseZRT has run, none of its events reaches
// a handler any more, also none from a request still under way; an object that
// nobody closed that way is closed by its destructor, one that was is not
// closed again. Certificate checks are those of Qt's defaults and stay on.
//
// Events reach holders as signals; the two events that answer (SendProgress,
// AuthenticationRequired) go to virtual methods that subclasses override, whose
// default asks the optional handler functions.

#include "core/FolderItem.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QAuthenticator;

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

    explicit HTTPSocketZRT(QObject *parent = nullptr);
    ~HTTPSocketZRT() override;

    // Requests. One request at a time: a new one ends the one under way
    // without its events. The page goes to PageReceived; a download into a
    // file is written safely (nothing is left of a failed download) and
    // reported by DownloadComplete.
    void Get(const QUrl &url);
    void Get(const QUrl &url, const FolderItem &file);
    void Post(const QUrl &url, const QByteArray &body);
    // Header sent with the next requests (e.g. "Content-Type").
    void SetRequestHeader(const QString &name, const QString &value);
    void ClearRequestHeaders();
    // Follows redirects (on by default); only HTTPS to HTTPS or HTTP, never to
    // a weaker scheme.
    void SetFollowRedirects(bool follow) { m_followRedirects = follow; }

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
    // complete answer from the server), or kDownloadFileError; an answer with
    // an HTTP error status (404, 500 ...) arrives as a page instead.
    void Error(int code);

public:
    // Handlers for the two answering events, used by the default methods below.
    std::function<bool(qint64 bytesSent, qint64 bytesLeft)> onSendProgress;
    std::function<bool(const InternetHeaders &headers, QString &userName, QString &password)> onAuthenticationRequired;

protected:
    // Answer true to cancel the request under way.
    virtual bool SendProgress(qint64 bytesSent, qint64 bytesLeft);
    // Fill in the name and password and answer true to send them; false lets
    // the request end with the server's 401 answer.
    virtual bool AuthenticationRequired(const InternetHeaders &headers, QString &userName, QString &password);

    bool WillBeDestroyed = false;

private:
    void send();
    void start(QNetworkReply *reply);
    bool retryWithCredentials(const InternetHeaders &headers);
    void finishReply(QNetworkReply *reply);
    void dropReply();
    void onAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QNetworkRequest m_request;
    bool m_isPost = false;
    QByteArray m_body;
    // A 401 answer is held back until the handler has been asked for
    // credentials; the request is sent once more with them.
    bool m_holding401 = false;
    bool m_authRetried = false;
    std::optional<std::pair<QString, QString>> m_credentials;
    QList<QPair<QByteArray, QByteArray>> m_requestHeaders;
    QByteArray m_page;
    std::unique_ptr<QSaveFile> m_file;
    FolderItem m_fileItem;
    bool m_connectedSent = false;
    bool m_headersSent = false;
    bool m_followRedirects = true;
};
