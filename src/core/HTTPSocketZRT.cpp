#include "core/HTTPSocketZRT.h"

#include <QNetworkReply>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>

namespace {

// Bytes taken from the connection at a time; also the most that the socket
// reads ahead of the parser, so that a holder busy in a nested event loop does
// not make it buffer a fast server's whole answer.
constexpr qint64 kReadChunk = 64 * 1024;
// The status line and headers of an answer, interim answers included; and
// apart from them the trailers of a chunked body.
constexpr qint64 kMaxHeadBytes = 64 * 1024;
constexpr int kMaxHeaderFields = 200;
// A chunk's size line, extensions included.
constexpr qint64 kMaxChunkLine = 4 * 1024;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isSecure(const QUrl &url)
{
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

// The QNetworkReply::NetworkError that Qt's own HTTP layer reports for a
// socket error, so that holders see the same codes as before.
int networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        return QNetworkReply::TemporaryNetworkFailureError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// A header name is a token (RFC 9110, 5.1).
bool isToken(const QByteArray &name)
{
    static const QByteArray marks = "!#$%&'*+-.^_`|~";
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || marks.contains(c);
    });
}

// Every value of the named header, a list-valued one split at its commas.
QList<QByteArray> headerValues(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    QList<QByteArray> values;
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            for (const QByteArray &part : header.second.split(','))
                values.append(part.trimmed());
    return values;
}

// A run of decimal or hexadecimal digits that fits well within 63 bits; -1
// for anything else.
qint64 parseCount(const QByteArray &text, int base)
{
    if (text.isEmpty() || text.size() > 15)
        return -1;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(base == 16 && hex))
            return -1;
    }
    return text.toLongLong(nullptr, base);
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

HTTPSocketZRT::HTTPSocketZRT(QObject *parent) : QObject(parent) {}

HTTPSocketZRT::~HTTPSocketZRT()
{
    if (!WillBeDestroyed)
        HTTPSocketZRT::CloseZRT();
}

void HTTPSocketZRT::SetRequestHeader(const QString &name, const QString &value)
{
    const QByteArray field = name.toLatin1();
    const QByteArray text = value.toUtf8();
    // A line break would let the value write headers of its own; the
    // request's framing and its connection are this client's.
    const bool breaksHead = !isToken(field) || text.contains('\r') || text.contains('\n') || text.contains('\0');
    bool ownField = false;
    for (const char *own : {"Host", "Content-Length", "Transfer-Encoding", "Connection"})
        ownField = ownField || field.compare(own, Qt::CaseInsensitive) == 0;
    if (!breaksHead && !ownField)
        m_requestHeaders.append({field, text});
}

void HTTPSocketZRT::ClearRequestHeaders()
{
    m_requestHeaders.clear();
}

void HTTPSocketZRT::Get(const QUrl &url)
{
    begin(url, QByteArrayLiteral("GET"), QByteArray());
}

void HTTPSocketZRT::Get(const QUrl &url, const FolderItem &file)
{
    dropReply();
    auto out = std::make_unique<QSaveFile>(file.path());
    if (file.isNull() || !out->open(QIODevice::WriteOnly)) {
        QTimer::singleShot(0, this, [this, hop = m_generation] {
            if (hop == m_generation && !WillBeDestroyed)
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
    begin(url, QByteArrayLiteral("POST"), body);
}

void HTTPSocketZRT::begin(const QUrl &url, const QByteArray &method, const QByteArray &body)
{
    dropReply();
    m_requestUrl = url;
    m_url = url;
    m_method = method;
    m_body = body;
    m_requestMaxPageBytes = m_maxPageBytes;
    m_redirects = 0;
    m_authRetried = false;
    m_credentials.reset();
    m_connectedSent = false;
    startHop();
}

void HTTPSocketZRT::startHop()
{
    dropConnection(false);
    const quint64 hop = m_generation;
    m_stage = Stage::StatusLine;
    m_headBytes = 0;
    m_status = 0;
    m_headers.clear();
    m_framing = Framing::None;
    m_left = 0;
    m_total = -1;
    m_received = 0;
    m_page.clear();
    m_headSize = 0;
    m_written = 0;
    m_peerClosed = false;

    if (!isWebScheme(m_url)) {
        QTimer::singleShot(0, this, [this, hop] {
            if (hop == m_generation)
                fail(QNetworkReply::ProtocolUnknownError);
        });
        return;
    }
    auto *socket = new QSslSocket(this);
    m_socket = socket;
    socket->setReadBufferSize(kReadChunk);
    socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    const bool secure = isSecure(m_url);
    if (secure)
        connect(socket, &QSslSocket::encrypted, this, [this, hop] {
            if (isLive(hop))
                sendRequest();
        });
    else
        connect(socket, &QAbstractSocket::connected, this, [this, hop] {
            if (isLive(hop))
                sendRequest();
        });
    connect(socket, &QIODevice::readyRead, this, [this, hop] {
        if (isLive(hop))
            pump();
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, hop] {
        if (!isLive(hop))
            return;
        m_peerClosed = true;
        pump();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, hop](QAbstractSocket::SocketError error) {
        if (isLive(hop))
            onSocketError(error);
    });
    connect(socket, &QIODevice::bytesWritten, this, [this, hop](qint64 bytes) {
        if (isLive(hop))
            onBytesWritten(bytes);
    });
    // Started from the event loop, so that not even a failure that the socket
    // knows at once is reported from within Get.
    const QString host = m_url.host(QUrl::FullyEncoded);
    const quint16 port = quint16(m_url.port(secure ? 443 : 80));
    QTimer::singleShot(0, socket, [socket, host, port, secure] {
        if (secure)
            socket->connectToHostEncrypted(host, port);
        else
            socket->connectToHost(host, port);
    });
}

void HTTPSocketZRT::sendRequest()
{
    const bool secure = isSecure(m_url);
    QByteArray target = m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_url.port() != -1 && m_url.port() != (secure ? 443 : 80))
        host += ':' + QByteArray::number(m_url.port());

    QByteArray head = m_method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool agentGiven = false;
    bool typeGiven = false;
    for (const auto &header : std::as_const(m_requestHeaders)) {
        head += header.first + ": " + header.second + "\r\n";
        agentGiven = agentGiven || header.first.compare("User-Agent", Qt::CaseInsensitive) == 0;
        typeGiven = typeGiven || header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!agentGiven)
        head += "User-Agent: Mozilla/5.0\r\n";
    head += "Accept-Encoding: identity\r\nConnection: close\r\n";
    if (m_credentials)
        head += "Authorization: Basic " + (m_credentials->first + u':' + m_credentials->second).toUtf8().toBase64()
                + "\r\n";
    if (m_method == "POST") {
        if (!typeGiven)
            head += "Content-Type: application/x-www-form-urlencoded\r\n";
        head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    }
    head += "\r\n";
    m_headSize = head.size();
    m_written = 0;
    m_socket->write(head + m_body);

    if (m_connectedSent || WillBeDestroyed)
        return;
    m_connectedSent = true;
    Q_EMIT Connected();
}

void HTTPSocketZRT::onBytesWritten(qint64 bytes)
{
    m_written += bytes;
    if (m_body.isEmpty() || WillBeDestroyed)
        return;
    const qint64 sent = std::clamp<qint64>(m_written - m_headSize, 0, m_body.size());
    if (sent == 0)
        return;
    const quint64 hop = m_generation;
    QPointer<HTTPSocketZRT> self(this);
    if (SendProgress(sent, m_body.size() - sent) && self && isLive(hop))
        dropReply();
}

void HTTPSocketZRT::onSocketError(QAbstractSocket::SocketError error)
{
    // The server's close ends an answer that runs until then; whether the
    // answer is complete is for the parser to say once it has read the rest.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        m_peerClosed = true;
        pump();
        return;
    }
    fail(networkError(error));
}

bool HTTPSocketZRT::IsConnected() const
{
    return m_socket != nullptr;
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

void HTTPSocketZRT::pump()
{
    // A holder's handler may run a nested event loop, in which the socket
    // reports again; the call that is already reading goes on with it.
    if (m_pumping) {
        m_pumpAgain = true;
        return;
    }
    m_pumping = true;
    QPointer<HTTPSocketZRT> self(this);
    const quint64 hop = m_generation;
    while (self && isLive(hop)) {
        if (step())
            continue;
        const QByteArray more = m_socket->read(kReadChunk);
        if (!more.isEmpty()) {
            m_in.remove(0, m_at);
            m_at = 0;
            m_in += more;
            continue;
        }
        if (m_peerClosed)
            endOfStream();
        break;
    }
    if (!self)
        return;
    m_pumping = false;
    if (std::exchange(m_pumpAgain, false) && m_socket)
        QTimer::singleShot(0, this, [this, next = m_generation] {
            if (isLive(next))
                pump();
        });
}

HTTPSocketZRT::Line HTTPSocketZRT::takeLine(QByteArray *line, qint64 room)
{
    const qsizetype end = m_in.indexOf('\n', m_at);
    if (end < 0)
        return m_in.size() - m_at > room ? Line::TooLong : Line::NeedMore;
    const qsizetype length = end + 1 - m_at;
    if (length > room)
        return Line::TooLong;
    *line = m_in.mid(m_at, end - m_at);
    if (line->endsWith('\r'))
        line->chop(1);
    m_at = end + 1;
    if (m_stage == Stage::StatusLine || m_stage == Stage::HeaderLine || m_stage == Stage::Trailer)
        m_headBytes += length;
    return Line::Taken;
}

bool HTTPSocketZRT::step()
{
    switch (m_stage) {
    case Stage::Body:
    case Stage::ChunkData: {
        const qint64 available = m_in.size() - m_at;
        if (available == 0)
            return false;
        const qint64 take = m_framing == Framing::UntilClose ? available : std::min(available, m_left);
        QByteArray data;
        if (m_at == 0 && take == m_in.size()) {
            data = std::exchange(m_in, QByteArray());
        } else {
            data = m_in.mid(m_at, take);
            m_at += take;
        }
        if (m_framing != Framing::UntilClose)
            m_left -= take;
        const quint64 hop = m_generation;
        QPointer<HTTPSocketZRT> self(this);
        deliver(std::move(data));
        if (!self || !isLive(hop) || m_left > 0)
            return true;
        if (m_framing == Framing::Length)
            finish();
        else if (m_framing == Framing::Chunked)
            m_stage = Stage::ChunkEnd;
        return true;
    }
    default:
        return lineStep(m_stage);
    }
}

bool HTTPSocketZRT::lineStep(Stage stage)
{
    const bool inHead = stage == Stage::StatusLine || stage == Stage::HeaderLine || stage == Stage::Trailer;
    QByteArray line;
    switch (takeLine(&line, inHead ? kMaxHeadBytes - m_headBytes : kMaxChunkLine)) {
    case Line::NeedMore:
        return false;
    case Line::TooLong:
        fail(QNetworkReply::ProtocolFailure);
        return true;
    case Line::Taken:
        break;
    }

    switch (stage) {
    case Stage::StatusLine: {
        // "HTTP/1.1 200 OK": the version, a blank, three digits, then a blank
        // and the reason, or nothing.
        const bool shaped = line.size() >= 12 && line.startsWith("HTTP/1.") && line.at(8) == ' '
                            && (line.size() == 12 || line.at(12) == ' ');
        const qint64 status = shaped ? parseCount(line.mid(9, 3), 10) : -1;
        if (status < 100 || status > 599) {
            fail(QNetworkReply::ProtocolFailure);
            return true;
        }
        m_status = int(status);
        m_stage = Stage::HeaderLine;
        return true;
    }
    case Stage::HeaderLine: {
        if (line.isEmpty()) {
            headComplete();
            return true;
        }
        if (line.startsWith(' ') || line.startsWith('\t')) {
            // A folded line continues the header before it.
            if (!m_headers.isEmpty())
                m_headers.last().second += ' ' + line.trimmed();
            return true;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return true;  // not a header; passed over, as browsers do
        if (m_headers.size() >= kMaxHeaderFields) {
            fail(QNetworkReply::ProtocolFailure);
            return true;
        }
        m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        return true;
    }
    case Stage::ChunkSize: {
        const qsizetype extension = line.indexOf(';');
        const qint64 size = parseCount((extension < 0 ? line : line.left(extension)).trimmed(), 16);
        if (size < 0) {
            fail(QNetworkReply::ProtocolFailure);
        } else if (size == 0) {
            m_stage = Stage::Trailer;
            m_headBytes = 0;
        } else {
            m_left = size;
            m_stage = Stage::ChunkData;
        }
        return true;
    }
    case Stage::ChunkEnd:
        if (line.isEmpty())
            m_stage = Stage::ChunkSize;
        else
            fail(QNetworkReply::ProtocolFailure);
        return true;
    case Stage::Trailer:
        if (line.isEmpty())
            finish();
        return true;
    default:
        return true;
    }
}

void HTTPSocketZRT::headComplete()
{
    if (m_status < 200) {
        // An interim answer (100 Continue, 103 Early Hints): the real one
        // follows on the same connection. Nothing here asks to switch protocols.
        if (m_status == 101) {
            fail(QNetworkReply::ProtocolFailure);
            return;
        }
        m_status = 0;
        m_headers.clear();
        m_stage = Stage::StatusLine;
        return;
    }

    // How the body is delimited (RFC 9112, 6.3).
    const QList<QByteArray> codings = headerValues(m_headers, "Transfer-Encoding");
    const QList<QByteArray> lengths = headerValues(m_headers, "Content-Length");
    if (m_status == 204 || m_status == 304) {
        m_framing = Framing::None;
    } else if (!codings.isEmpty()) {
        m_framing = codings.last().compare("chunked", Qt::CaseInsensitive) == 0 ? Framing::Chunked : Framing::UntilClose;
    } else if (!lengths.isEmpty()) {
        const qint64 length = parseCount(lengths.first(), 10);
        const bool agreed = std::all_of(lengths.begin(), lengths.end(),
                                        [&](const QByteArray &other) { return parseCount(other, 10) == length; });
        if (length < 0 || !agreed) {
            fail(QNetworkReply::ProtocolFailure);
            return;
        }
        m_framing = Framing::Length;
        m_left = length;
    } else {
        m_framing = Framing::UntilClose;
    }

    if (m_followRedirects && isRedirectStatus(m_status)) {
        const QByteArray location = InternetHeaders(m_headers).Value(QStringLiteral("Location")).toLatin1().trimmed();
        if (!location.isEmpty()) {
            followRedirect(location);
            return;
        }
    }

    const quint64 hop = m_generation;
    QPointer<HTTPSocketZRT> self(this);
    if (m_status == 401 && !m_authRetried && !WillBeDestroyed) {
        // Asked at once: the body of an answer that is sent again with
        // credentials is of no use, and is not waited for.
        QString userName;
        QString password;
        const bool retry = AuthenticationRequired(InternetHeaders(m_headers), userName, password);
        if (!self || !isLive(hop))
            return;
        if (retry && !WillBeDestroyed) {
            m_authRetried = true;
            m_credentials = std::make_pair(userName, password);
            startHop();
            return;
        }
    }

    // This is the answer.
    m_total = m_framing == Framing::Length ? m_left : -1;
    if (!WillBeDestroyed) {
        Q_EMIT HeadersReceived(InternetHeaders(m_headers), m_status);
        if (!self || !isLive(hop))
            return;
    }
    if (!m_file && m_requestMaxPageBytes > 0 && m_framing == Framing::Length && m_left > m_requestMaxPageBytes) {
        fail(kTooLarge);
        return;
    }
    switch (m_framing) {
    case Framing::None:
        finish();
        return;
    case Framing::Length:
        if (m_left == 0)
            finish();
        else
            m_stage = Stage::Body;
        return;
    case Framing::Chunked:
        m_stage = Stage::ChunkSize;
        return;
    case Framing::UntilClose:
        m_stage = Stage::Body;
        return;
    }
}

void HTTPSocketZRT::followRedirect(const QByteArray &location)
{
    const QUrl next = m_url.resolved(QUrl::fromEncoded(location));
    if (!isWebScheme(next)) {
        fail(QNetworkReply::ProtocolUnknownError);
        return;
    }
    if (isSecure(m_url) && !isSecure(next)) {
        fail(QNetworkReply::InsecureRedirectError);
        return;
    }
    if (m_redirects >= kMaxRedirects) {
        fail(QNetworkReply::TooManyRedirectsError);
        return;
    }
    ++m_redirects;
    // As browsers do: a 303 is fetched, and so is a 301 or 302 of a form.
    if (m_status == 303 || ((m_status == 301 || m_status == 302) && m_method == "POST")) {
        m_method = QByteArrayLiteral("GET");
        m_body.clear();
    }
    m_url = next;
    m_authRetried = false;
    m_credentials.reset();
    startHop();
}

void HTTPSocketZRT::deliver(QByteArray data)
{
    const quint64 hop = m_generation;
    if (m_file) {
        if (m_file->write(data) != data.size()) {
            fail(kDownloadFileError);
            return;
        }
    } else {
        m_page += data;
    }
    m_received += data.size();
    if (!WillBeDestroyed) {
        QPointer<HTTPSocketZRT> self(this);
        Q_EMIT ReceiveProgress(m_received, m_total, data);
        if (!self || !isLive(hop))
            return;
    }
    if (!m_file && m_requestMaxPageBytes > 0 && m_received > m_requestMaxPageBytes)
        fail(kTooLarge);
}

void HTTPSocketZRT::endOfStream()
{
    if (m_stage == Stage::Body && m_framing == Framing::UntilClose)
        finish();
    else
        fail(QNetworkReply::RemoteHostClosedError);
}

void HTTPSocketZRT::finish()
{
    // Everything of this request is settled before any handler runs: a handler
    // may start another request, close the socket or delete it.
    dropConnection(true);
    std::unique_ptr<QSaveFile> file = std::move(m_file);
    const FolderItem fileItem = std::exchange(m_fileItem, FolderItem());
    const QByteArray page = std::exchange(m_page, QByteArray());
    const InternetHeaders headers(m_headers);
    const int status = m_status;
    const QString url = m_requestUrl.toString();

    if (file) {
        const bool written = file->commit();
        file.reset();
        if (WillBeDestroyed)
            return;
        if (!written)
            Q_EMIT Error(kDownloadFileError);
        else
            Q_EMIT DownloadComplete(url, status, headers, fileItem);
        return;
    }
    if (!WillBeDestroyed)
        Q_EMIT PageReceived(url, status, headers, page);
}

void HTTPSocketZRT::fail(int code)
{
    dropReply();
    if (!WillBeDestroyed)
        Q_EMIT Error(code);
}

void HTTPSocketZRT::dropConnection(bool graceful)
{
    ++m_generation;
    m_in.clear();
    m_at = 0;
    QSslSocket *socket = m_socket;
    m_socket = nullptr;
    if (!socket)
        return;
    disconnect(socket, nullptr, this, nullptr);
    if (graceful)
        socket->disconnectFromHost();
    else
        socket->abort();
    socket->deleteLater();
}

void HTTPSocketZRT::dropReply()
{
    dropConnection(false);
    m_file.reset();  // an uncommitted download leaves nothing behind
    m_fileItem = FolderItem();
    m_page.clear();
}
