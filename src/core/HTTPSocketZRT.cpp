#include "core/HTTPSocketZRT.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// An answer that the server completed, whatever its status: the request
// reached the server and its page (a 404 page, a 401 page ...) is delivered.
// Everything else is a transport failure.
bool isServerAnswer(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return code == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

}  // namespace

QString InternetHeaders::Value(const QString &name) const
{
    const QByteArray wanted = name.toLatin1();
    for (const auto &pair : m_pairs)
        if (pair.first.compare(wanted, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(pair.second);
    return QString();
}

HTTPSocketZRT::HTTPSocketZRT(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::authenticationRequired, this, &HTTPSocketZRT::onAuthentication);
}

HTTPSocketZRT::~HTTPSocketZRT()
{
    if (!WillBeDestroyed)
        HTTPSocketZRT::CloseZRT();
}

void HTTPSocketZRT::SetRequestHeader(const QString &name, const QString &value)
{
    m_requestHeaders.append({name.toLatin1(), value.toUtf8()});
}

void HTTPSocketZRT::ClearRequestHeaders()
{
    m_requestHeaders.clear();
}

namespace {

QNetworkRequest makeRequest(const QUrl &url, bool followRedirects, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    return request;
}

}  // namespace

void HTTPSocketZRT::Get(const QUrl &url)
{
    dropReply();
    m_request = makeRequest(url, m_followRedirects, m_requestHeaders);
    m_isPost = false;
    m_body.clear();
    m_authRetried = false;
    m_credentials.reset();
    send();
}

void HTTPSocketZRT::Get(const QUrl &url, const FolderItem &file)
{
    dropReply();
    auto out = std::make_unique<QSaveFile>(file.path());
    if (file.isNull() || !out->open(QIODevice::WriteOnly)) {
        QTimer::singleShot(0, this, [this] {
            if (!WillBeDestroyed)
                Q_EMIT Error(kDownloadFileError);
        });
        return;
    }
    Get(url);
    m_file = std::move(out);
    m_fileItem = file;
}

void HTTPSocketZRT::Post(const QUrl &url, const QByteArray &body)
{
    dropReply();
    m_request = makeRequest(url, m_followRedirects, {});
    m_request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    for (const auto &header : std::as_const(m_requestHeaders))
        m_request.setRawHeader(header.first, header.second);
    m_isPost = true;
    m_body = body;
    m_authRetried = false;
    m_credentials.reset();
    send();
}

void HTTPSocketZRT::send()
{
    if (!m_authRetried) {
        // A new request (not the retry of one with credentials).
        m_connectedSent = false;
        m_headersSent = false;
    }
    start(m_isPost ? m_manager->post(m_request, m_body) : m_manager->get(m_request));
}

bool HTTPSocketZRT::IsConnected() const
{
    return m_reply && m_reply->isRunning();
}

void HTTPSocketZRT::Disconnect()
{
    dropReply();
}

void HTTPSocketZRT::Close()
{
    dropReply();
}

void HTTPSocketZRT::CloseZRT()
{
    // First: whatever the disconnection and the close still cause reaches no
    // handler.
    WillBeDestroyed = true;
    if (IsConnected())
        Disconnect();
    Close();
}

bool HTTPSocketZRT::SendProgress(qint64 bytesSent, qint64 bytesLeft)
{
    return onSendProgress ? onSendProgress(bytesSent, bytesLeft) : false;
}

bool HTTPSocketZRT::AuthenticationRequired(const InternetHeaders &headers, QString &userName, QString &password)
{
    return onAuthenticationRequired ? onAuthenticationRequired(headers, userName, password) : false;
}

void HTTPSocketZRT::dropReply()
{
    m_file.reset();  // an uncommitted download leaves nothing behind
    m_fileItem = FolderItem();
    m_page.clear();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void HTTPSocketZRT::start(QNetworkReply *reply)
{
    m_reply = reply;
    m_holding401 = false;

    connect(reply, &QNetworkReply::requestSent, this, [this] {
        if (m_connectedSent || WillBeDestroyed)
            return;
        m_connectedSent = true;
        Q_EMIT Connected();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (m_headersSent || WillBeDestroyed || !status.isValid())
            return;
        const int code = status.toInt();
        if (m_followRedirects && code >= 300 && code < 400)
            return;
        if (code == 401 && !m_authRetried) {
            m_holding401 = true;
            return;
        }
        m_headersSent = true;
        Q_EMIT HeadersReceived(InternetHeaders(reply->rawHeaderPairs()), code);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const QByteArray data = reply->readAll();
        if (m_holding401) {
            m_page += data;
            return;
        }
        if (m_file) {
            if (m_file->write(data) != data.size()) {
                dropReply();
                if (!WillBeDestroyed)
                    Q_EMIT Error(kDownloadFileError);
                return;
            }
        } else {
            m_page += data;
        }
        if (WillBeDestroyed || data.isEmpty())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 received = m_file ? m_file->size() : m_page.size();
        Q_EMIT ReceiveProgress(received, length.isValid() ? length.toLongLong() : -1, data);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (WillBeDestroyed || total <= 0)
            return;
        if (SendProgress(sent, total - sent))
            dropReply();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishReply(reply); });
}

bool HTTPSocketZRT::retryWithCredentials(const InternetHeaders &headers)
{
    QString userName;
    QString password;
    if (!AuthenticationRequired(headers, userName, password) || WillBeDestroyed)
        return false;
    m_authRetried = true;
    m_credentials = std::make_pair(userName, password);
    m_page.clear();
    send();
    return true;
}

void HTTPSocketZRT::finishReply(QNetworkReply *reply)
{
    if (reply != m_reply)
        return;
    const QByteArray rest = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const InternetHeaders headers(reply->rawHeaderPairs());
    const QString url = m_request.url().toString();
    const bool held = m_holding401;

    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();

    const bool answered = isServerAnswer(error) && status.isValid();
    if (answered && held && !WillBeDestroyed && retryWithCredentials(headers))
        return;

    // Everything of this request is settled before any handler runs: a handler
    // may start another request, close the socket or delete it.
    std::unique_ptr<QSaveFile> file = std::move(m_file);
    const FolderItem fileItem = m_fileItem;
    m_fileItem = FolderItem();
    QByteArray page = std::move(m_page);
    m_page.clear();

    if (!answered) {
        file.reset();
        if (!WillBeDestroyed)
            Q_EMIT Error(static_cast<int>(error == QNetworkReply::NoError ? QNetworkReply::ProtocolFailure : error));
        return;
    }
    QPointer<HTTPSocketZRT> self(this);
    if (held && !WillBeDestroyed) {
        // The held-back answer is reported the way any other is.
        if (!m_headersSent) {
            m_headersSent = true;
            Q_EMIT HeadersReceived(headers, status.toInt());
        }
        if (self && !WillBeDestroyed && !page.isEmpty())
            Q_EMIT ReceiveProgress(page.size(), page.size(), page);
        if (!self)
            return;
    }
    if (file) {
        const bool written = (!held || file->write(page) == page.size()) && file->write(rest) == rest.size()
                             && file->commit();
        file.reset();
        if (WillBeDestroyed)
            return;
        if (!written)
            Q_EMIT Error(kDownloadFileError);
        else
            Q_EMIT DownloadComplete(url, status.toInt(), headers, fileItem);
        return;
    }
    page += rest;
    if (!WillBeDestroyed)
        Q_EMIT PageReceived(url, status.toInt(), headers, page);
}

void HTTPSocketZRT::onAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // Only the retry of a request whose 401 answer the handler accepted
    // carries credentials, and only once: wrong ones end with the 401 page.
    if (reply != m_reply || WillBeDestroyed || !m_credentials)
        return;
    authenticator->setUser(m_credentials->first);
    authenticator->setPassword(m_credentials->second);
    m_credentials.reset();
}
