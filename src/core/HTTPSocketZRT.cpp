#include "core/HTTPSocketZRT.h"

#include "core/FileCommands.h"

#include <QHash>
#include <QNetworkReply>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <curl/curl.h>

#if LIBCURL_VERSION_NUM < 0x075700
#error "libcurl 7.87 or later is needed: ending a transfer must not wait for its name lookup"
#endif

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes libcurl reads from the connection at a time.
constexpr long kReadChunk = 64 * 1024;
// Body bytes kept for dispatch at most; past them the transfer waits, so that
// a holder busy in a nested event loop does not make it buffer a fast
// server's whole answer.
constexpr qsizetype kMaxPendingBytes = 4 * kReadChunk;
// The status lines and headers of an answer, interim answers and the
// trailers of a chunked body included.
constexpr qint64 kMaxHeadBytes = 64 * 1024;
constexpr int kMaxHeaderFields = 200;

// OpenSSL's certificate verification results (X509_V_ERR_*), as
// CURLINFO_SSL_VERIFYRESULT reports them.
constexpr long kNoChainFault = 0;
constexpr long kUnspecified = 1;
constexpr long kIssuerUnknown = 2;
constexpr long kNotYetValid = 9;
constexpr long kExpired = 10;
constexpr long kSelfSigned = 18;
constexpr long kSelfSignedInChain = 19;
constexpr long kIssuerUnknownLocally = 20;
constexpr long kLeafUnverifiable = 21;
constexpr long kUntrusted = 27;
constexpr long kHostMismatch = 62;
constexpr long kAddressMismatch = 64;

bool curlStarted()
{
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return started;
}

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

// A header name is a token (RFC 9110, 5.1).
bool isToken(QByteArrayView name)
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

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "HTTP/1.x nnn", then nothing or a blank and the reason (RFC 9112, 4).
bool isHttp1StatusLine(QByteArrayView line)
{
    return line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) && line[8] == ' ' && isDigit(line[9])
           && isDigit(line[10]) && isDigit(line[11]) && (line.size() == 12 || line[12] == ' ');
}

// A run of decimal digits that fits well within 63 bits; -1 for anything else.
qint64 parseLength(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 15
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return text.toLongLong();
}

// A server's line as a reason may quote it: printable, and not too long.
QString quoted(QByteArrayView line)
{
    QString text = QString::fromLatin1(line.first(std::min<qsizetype>(line.size(), 60)));
    for (QChar &c : text)
        if (!c.isPrint())
            c = u'?';
    return text;
}

QString unreadable(const QString &why)
{
    return QStringLiteral("The server's answer could not be read: %1.").arg(why);
}

// A page past the bound it may take in memory.
QString tooLarge(qint64 bound)
{
    return QStringLiteral("The answer is larger than the %1 allowed.").arg(FileCommands::FormatFileSize(double(bound)));
}

QString headTooLarge()
{
    return unreadable(QStringLiteral("its head is larger than 64 K"));
}

// A line of the head (or of a chunked body's trailers) that is no header
// field; libcurl refuses some such lines before they are shown here.
QString noField(QByteArrayView line = {})
{
    return unreadable(line.isNull() ? QStringLiteral("a header line is no field")
                                    : QStringLiteral("a header line is no field (\"%1\")").arg(quoted(line)));
}

QString certificateReason(long verifyResult, const QString &host, const QString &detail)
{
    switch (verifyResult) {
    case kExpired:
        return QStringLiteral("The server's certificate has expired, so the secure connection was refused. (Should "
                              "this computer's date be wrong, setting it right may help.)");
    case kNotYetValid:
        return QStringLiteral("The server's certificate is not valid yet, so the secure connection was refused. "
                              "(Should this computer's date be wrong, setting it right may help.)");
    case kSelfSigned:
        return QStringLiteral("The server's certificate is self-signed: no authority that this computer trusts "
                              "vouches for it, so the secure connection was refused.");
    case kIssuerUnknown:
    case kSelfSignedInChain:
    case kIssuerUnknownLocally:
    case kLeafUnverifiable:
    case kUntrusted:
        return QStringLiteral("The server's certificate was issued by an authority that this computer does not "
                              "trust, so the secure connection was refused.");
    case kNoChainFault:
    case kUnspecified:
        // The chain passed; libcurl's own check of the name did not.
        if (!detail.contains(u"name", Qt::CaseInsensitive))
            break;
        [[fallthrough]];
    case kHostMismatch:
    case kAddressMismatch:
        return QStringLiteral("The server's certificate is not for the name \"%1\", so the secure connection was "
                              "refused.")
            .arg(host);
    default:
        break;
    }
    return QStringLiteral("The server's certificate was not accepted (%1), so the secure connection was refused.")
        .arg(detail);
}

}  // namespace

// libcurl's handles and what drives them: a socket notifier for each socket
// it watches, and its timer.
struct HTTPSocketZRT::Curl
{
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    explicit Curl(HTTPSocketZRT *owner) : owner(owner)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, owner, [owner] { owner->drive(CURL_SOCKET_TIMEOUT, 0); });
        if (!curlStarted())
            return;
        multi = curl_multi_init();
        if (!multi)
            return;
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Curl::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Curl::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }

    ~Curl()
    {
        endTransfer();
        if (multi)
            curl_multi_cleanup(multi);
        // The notifiers are the owner's children and go with it.
    }

    void endTransfer()
    {
        if (easy) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        curl_slist_free_all(headers);
        headers = nullptr;
    }

    void watch(curl_socket_t socket, int what)
    {
        if (what == CURL_POLL_REMOVE) {
            const auto found = watches.find(socket);
            if (found == watches.end())
                return;
            // Possibly from within the notifier's own signal: never deleted there.
            for (QSocketNotifier *notifier : {found->read, found->write}) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
            watches.erase(found);
            return;
        }
        Watch &w = watches[socket];
        const auto make = [this, socket](QSocketNotifier::Type type, int event) {
            auto *notifier = new QSocketNotifier(socket, type, owner);
            QObject::connect(notifier, &QSocketNotifier::activated, owner,
                             [owner = owner, socket, event] { owner->drive(socket, event); });
            return notifier;
        };
        if (!w.read)
            w.read = make(QSocketNotifier::Read, CURL_CSELECT_IN);
        if (!w.write)
            w.write = make(QSocketNotifier::Write, CURL_CSELECT_OUT);
        w.read->setEnabled(what & CURL_POLL_IN);
        w.write->setEnabled(what & CURL_POLL_OUT);
    }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
    {
        static_cast<Curl *>(self)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM *, long ms, void *self)
    {
        QTimer &timer = static_cast<Curl *>(self)->timer;
        if (ms < 0)
            timer.stop();
        else
            timer.start(int(std::min<long>(ms, 24L * 3600 * 1000)));
        return 0;
    }

    // libcurl's callbacks for the transfer: each only notes what it sees.
    static size_t onHeader(char *data, size_t size, size_t count, void *owner)
    {
        const size_t bytes = size * count;
        return static_cast<HTTPSocketZRT *>(owner)->takeHeadLine(QByteArrayView(data, qsizetype(bytes))) ? bytes : 0;
    }

    static size_t onWrite(char *data, size_t size, size_t count, void *owner)
    {
        return static_cast<HTTPSocketZRT *>(owner)->takeBody(data, size * count);
    }

    static int onProgress(void *owner, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded)
    {
        auto *self = static_cast<HTTPSocketZRT *>(owner);
        self->m_uploadTotal = uploadTotal;
        self->m_uploaded = uploaded;
        return 0;
    }

    // A socket is made once the server's name is known.
    static int onSocketMade(void *owner, curl_socket_t, curlsocktype)
    {
        static_cast<HTTPSocketZRT *>(owner)->m_sawAddress = true;
        return CURL_SOCKOPT_OK;
    }

    // Whether the server took the TCP connection is told by the socket, as
    // libcurl closes it: it notes the time of a connection only once its TLS
    // handshake is done.
    static int onSocketClosed(void *owner, curl_socket_t socket)
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) == 0)
            static_cast<HTTPSocketZRT *>(owner)->m_sawPeer = true;
        return ::close(socket);
    }

    static int onConnected(void *owner, char *, char *, int, int)
    {
        static_cast<HTTPSocketZRT *>(owner)->m_sawConnection = true;
        return CURL_PREREQFUNC_OK;
    }

    HTTPSocketZRT *owner;
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    QTimer timer;
    QHash<curl_socket_t, Watch> watches;
    char error[CURL_ERROR_SIZE] = {};
};

QString InternetHeaders::Value(const QString &name) const
{
    const QByteArray wanted = name.toLatin1();
    for (const auto &pair : m_pairs)
        if (pair.first.compare(wanted, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(pair.second);
    return QString();
}

HTTPSocketZRT::HTTPSocketZRT(QObject *parent) : QObject(parent), m_curl(std::make_unique<Curl>(this)) {}

HTTPSocketZRT::~HTTPSocketZRT()
{
    if (!WillBeDestroyed)
        HTTPSocketZRT::CloseZRT();
    m_curl.reset();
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
        failLater(kDownloadFileError, QStringLiteral("The downloaded file could not be written."));
        return;
    }
    begin(url, QByteArrayLiteral("GET"), QByteArray(), std::move(out), file);
}

void HTTPSocketZRT::Post(const QUrl &url, const QByteArray &body)
{
    begin(url, QByteArrayLiteral("POST"), body);
}

void HTTPSocketZRT::begin(const QUrl &url, const QByteArray &method, const QByteArray &body,
                          std::unique_ptr<QSaveFile> file, const FolderItem &fileItem)
{
    dropReply();
    m_file = std::move(file);
    m_fileItem = fileItem;
    m_errorReason.clear();
    m_serverReached = false;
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
    dropConnection();
    m_inHead = false;
    m_headBytes = 0;
    m_status = 0;
    m_headers.clear();
    m_total = -1;
    m_taken = 0;
    m_received = 0;
    m_page.clear();
    m_uploaded = 0;
    m_uploadTotal = 0;
    m_uploadReported = 0;

    if (!isWebScheme(m_url)) {
        failLater(QNetworkReply::ProtocolUnknownError,
                  QStringLiteral("\"%1\" is not an http or https address.").arg(m_url.toString()));
        return;
    }
    CURL *easy = m_curl->multi ? curl_easy_init() : nullptr;
    if (!easy) {
        failLater(QNetworkReply::UnknownNetworkError, QStringLiteral("The HTTP library could not be started."));
        return;
    }
    m_curl->easy = easy;
    m_curl->error[0] = '\0';

    curl_easy_setopt(easy, CURLOPT_URL, m_url.toEncoded().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, where each new address is checked.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // libcurl looks names up on a thread of its own; ending a transfer would
    // wait for that thread, and a lost lookup takes glibc seconds a try. The
    // thread is left to end by itself instead: it holds copies of what it
    // needs and frees them itself, and glibc's own time-outs end it.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Curl::onSocketMade);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Curl::onSocketClosed);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 0L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_TRANSFER_ENCODING, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (isSecure(m_url)) {
        // Authorities this process added to Qt's default configuration (on
        // Linux it names none of the system's own, which libcurl finds
        // itself) are trusted here too.
        QByteArray added;
        for (const QSslCertificate &certificate : QSslConfiguration::defaultConfiguration().caCertificates())
            added += certificate.toPem();
        if (!added.isEmpty()) {
            curl_blob blob{added.data(), size_t(added.size()), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadChunk);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_curl->error);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Curl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Curl::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Curl::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Curl::onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    if (m_connectTimeoutMs > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    if (!m_file && m_requestMaxPageBytes > 0)
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_requestMaxPageBytes));

    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_slist *headers = nullptr;
    bool typeGiven = false;
    for (const auto &header : std::as_const(m_requestHeaders)) {
        headers = curl_slist_append(headers, QByteArray(header.first + ": " + header.second).constData());
        typeGiven = typeGiven || header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    headers = curl_slist_append(headers, "Accept-Encoding: identity");
    headers = curl_slist_append(headers, "Connection: close");
    if (m_method == "POST") {
        if (!typeGiven)
            headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, m_body.constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    m_curl->headers = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (m_credentials) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_credentials->first.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_credentials->second.toUtf8().constData());
    }
    // libcurl starts on its timer, after this call has returned.
    if (curl_multi_add_handle(m_curl->multi, easy) != CURLM_OK) {
        m_curl->endTransfer();
        failLater(QNetworkReply::UnknownNetworkError, QStringLiteral("The HTTP library could not be started."));
    }
}

bool HTTPSocketZRT::takeHeadLine(QByteArrayView line)
{
    m_headBytes += line.size();
    if (m_headBytes > kMaxHeadBytes)
        return refuse(QNetworkReply::ProtocolFailure, headTooLarge());
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (m_headDone)
        return true;  // a trailer of a chunked body: bounded, and of no use here
    if (!m_inHead) {
        // The status line, which libcurl has read already: "HTTP/1.1 200 OK".
        // libcurl also takes an HTTP/2 or HTTP/3 status line on this HTTP/1.1
        // connection, and frames what follows as HTTP/1.1 would: no such
        // answer is read.
        if (!isHttp1StatusLine(line))
            return refuse(QNetworkReply::ProtocolFailure,
                          unreadable(QStringLiteral("its status line (\"%1\") is not that of an HTTP/1.x answer")
                                         .arg(quoted(line))));
        m_inHead = true;
        m_headers.clear();
        m_status = QByteArray(line.data(), line.size()).split(' ').value(1).toInt();
        return true;
    }
    if (line.isEmpty()) {
        m_inHead = false;
        if (m_status < 200) {
            // An interim answer (100 Continue, 103 Early Hints); the real one follows.
            m_headers.clear();
            return true;
        }
        if (!checkFraming())
            return false;
        m_headDone = true;
        return true;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the field before it. libcurl frames the
        // body by a field's first line alone, so a framing field that goes on
        // would be read one way here and another way there.
        if (m_headers.isEmpty())
            return refuse(QNetworkReply::ProtocolFailure, noField(line));
        const QByteArray &name = m_headers.last().first;
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
            || name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            return refuse(QNetworkReply::ProtocolFailure,
                          unreadable(QStringLiteral("its %1 field goes on over more than one line")
                                         .arg(QString::fromLatin1(name))));
        m_headers.last().second += ' ' + QByteArray(line.data(), line.size()).trimmed();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || !isToken(line.first(colon)))
        return refuse(QNetworkReply::ProtocolFailure, noField(line));
    if (m_headers.size() >= kMaxHeaderFields)
        return refuse(QNetworkReply::ProtocolFailure,
                      unreadable(QStringLiteral("it has more than %1 header fields").arg(kMaxHeaderFields)));
    m_headers.append({line.first(colon).toByteArray(), QByteArray(line.sliced(colon + 1).data(), line.size() - colon - 1).trimmed()});
    return true;
}

bool HTTPSocketZRT::checkFraming()
{
    // How the body is delimited (RFC 9112, 6.3), as libcurl will read it.
    m_total = -1;
    if (m_status == 204 || m_status == 304)
        return true;
    const QList<QByteArray> codings = headerValues(m_headers, "Transfer-Encoding");
    if (!codings.isEmpty()) {
        // libcurl would pass any other coding on undecoded, or take the
        // chunks' framing for the body.
        if (codings.size() == 1 && codings.first().compare("chunked", Qt::CaseInsensitive) == 0)
            return true;
        return refuse(QNetworkReply::ProtocolFailure,
                      unreadable(QStringLiteral("it is sent in the transfer coding \"%1\", which this program does "
                                                "not decode")
                                     .arg(quoted(codings.join(", ")))));
    }
    const QList<QByteArray> lengths = headerValues(m_headers, "Content-Length");
    if (lengths.isEmpty())
        return true;
    const qint64 length = parseLength(lengths.first());
    const bool agreed = std::all_of(lengths.begin(), lengths.end(),
                                    [&](const QByteArray &other) { return parseLength(other) == length; });
    if (length < 0 || !agreed)
        return refuse(QNetworkReply::ProtocolFailure,
                      unreadable(QStringLiteral("its Content-Length is not one valid length")));
    m_total = length;
    return true;
}

size_t HTTPSocketZRT::takeBody(const char *data, size_t size)
{
    if (m_pending.size() >= kMaxPendingBytes) {
        m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (!m_file && m_requestMaxPageBytes > 0 && m_taken + qint64(size) > m_requestMaxPageBytes) {
        refuse(kTooLarge, tooLarge(m_requestMaxPageBytes));
        return 0;
    }
    m_taken += qint64(size);
    m_pending.append(data, qsizetype(size));
    return size;
}

bool HTTPSocketZRT::refuse(int code, const QString &reason)
{
    if (!m_refusal)
        m_refusal = std::make_pair(code, reason);
    return false;
}

void HTTPSocketZRT::drive(qintptr socket, int events)
{
    if (!m_curl->multi)
        return;
    if (events & CURL_CSELECT_IN)
        m_sawBytes = true;
    int running = 0;
    curl_multi_socket_action(m_curl->multi, curl_socket_t(socket), events, &running);
    dispatch();
}

void HTTPSocketZRT::dispatch()
{
    // A handler may run a nested event loop, in which libcurl goes on; the
    // call that is already passing events on takes up what it sees then.
    if (m_dispatching)
        return;
    m_dispatching = true;
    QPointer<HTTPSocketZRT> self(this);
    while (self && dispatchStep()) {
    }
    if (self)
        m_dispatching = false;
}

bool HTTPSocketZRT::dispatchStep()
{
    if (!m_curl->easy)
        return false;
    const quint64 hop = m_generation;
    if (m_sawConnection && !m_connectedSent) {
        m_connectedSent = true;
        if (!WillBeDestroyed)
            Q_EMIT Connected();
        return true;
    }
    if (std::exchange(m_sawBytes, false)) {
        if (!WillBeDestroyed)
            Q_EMIT Activity();
        return true;
    }
    if (m_uploaded > m_uploadReported) {
        m_uploadReported = m_uploaded;
        if (WillBeDestroyed)
            return true;
        QPointer<HTTPSocketZRT> self(this);
        if (SendProgress(m_uploaded, m_uploadTotal - m_uploaded) && self && isLive(hop))
            dropReply();
        return true;
    }
    if (m_headDone && !m_headHandled) {
        m_headHandled = true;
        headComplete();
        return true;
    }
    if (!m_pending.isEmpty()) {
        deliver(std::exchange(m_pending, QByteArray()));
        return true;
    }
    if (m_paused) {
        // Whatever libcurl held back may arrive from within this call. Should
        // it be refused (past the page's bound), libcurl drops it and would go
        // on as if it had been taken: the transfer ends here instead.
        m_paused = false;
        if (const CURLcode result = curl_easy_pause(m_curl->easy, CURLPAUSE_CONT); result != CURLE_OK)
            transferDone(result);
        return true;
    }
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_curl->multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_curl->easy) {
            transferDone(message->data.result);
            return true;
        }
    }
    return false;
}

void HTTPSocketZRT::transferDone(int result)
{
    // Whatever this client refused ends the request, however libcurl ended.
    if (m_refusal) {
        const auto refusal = *m_refusal;
        fail(refusal.first, refusal.second);
        return;
    }
    // libcurl takes a connection closed within the head, with no length
    // stated, for an answer without a body; it was cut short.
    if (result == CURLE_OK && m_headDone) {
        finish();
        return;
    }
    CURL *easy = m_curl->easy;
    QString detail = QString::fromUtf8(m_curl->error).trimmed();
    if (detail.isEmpty())
        detail = QString::fromUtf8(curl_easy_strerror(CURLcode(result)));
    long osError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        fail(QNetworkReply::HostNotFoundError, QStringLiteral("The server's name (%1) was not found.").arg(m_url.host()));
        return;
    case CURLE_COULDNT_CONNECT:
        if (osError == ECONNREFUSED)
            fail(QNetworkReply::ConnectionRefusedError, QStringLiteral("The server refused the connection."));
        else
            fail(QNetworkReply::TemporaryNetworkFailureError,
                 QStringLiteral("The server could not be reached (%1).").arg(detail));
        return;
    case CURLE_OPERATION_TIMEDOUT: {
        // The only limit on time set here is the connection's: the name's
        // lookup, the TCP connection and the TLS handshake together. Which of
        // them ran out tells whose fault it may be.
        m_serverReached = m_sawPeer;
        const QString within = m_connectTimeoutMs > 0
                                   ? QStringLiteral("within %1 seconds").arg(QString::number(m_connectTimeoutMs / 1000.0))
                                   : QStringLiteral("in time");
        if (!m_sawAddress)
            fail(QNetworkReply::TimeoutError,
                 QStringLiteral("The server's name (%1) could not be looked up %2.").arg(m_url.host(), within));
        else if (!m_serverReached)
            fail(QNetworkReply::TimeoutError, QStringLiteral("No connection to the server was made %1.").arg(within));
        else
            fail(QNetworkReply::TimeoutError,
                 QStringLiteral("The server took the connection but did not complete the secure handshake %1.")
                     .arg(within));
        return;
    }
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verifyResult = 0;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        fail(QNetworkReply::SslHandshakeFailedError, certificateReason(verifyResult, m_url.host(), detail));
        return;
    }
    case CURLE_SSL_CONNECT_ERROR:
        // OpenSSL's words when the server offers nothing newer than TLS 1.1.
        if (detail.contains(u"unsupported protocol", Qt::CaseInsensitive)
            || detail.contains(u"alert protocol version", Qt::CaseInsensitive)) {
            fail(QNetworkReply::SslHandshakeFailedError,
                 QStringLiteral("The server offers only an outdated secure protocol (older than TLS 1.2), so no "
                                "secure connection was made."));
            return;
        }
        [[fallthrough]];
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        fail(QNetworkReply::SslHandshakeFailedError,
             QStringLiteral("The secure connection could not be made (%1).").arg(detail));
        return;
    case CURLE_OK:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        fail(QNetworkReply::RemoteHostClosedError,
             QStringLiteral("The server closed the connection before the answer was complete."));
        return;
    case CURLE_RECV_ERROR:
        // A reset cuts the answer short; anything else libcurl could not read.
        if (osError == ECONNRESET)
            fail(QNetworkReply::RemoteHostClosedError,
                 QStringLiteral("The connection was reset before the answer was complete."));
        else if (detail.contains(u"out of memory", Qt::CaseInsensitive))
            fail(QNetworkReply::ProtocolFailure, headTooLarge());  // libcurl's bound on trailers
        else
            fail(QNetworkReply::ProtocolFailure, unreadable(detail));
        return;
    case CURLE_OUT_OF_MEMORY:
        // libcurl's bound on one line of a head, which it words so.
        if (m_connectedSent && !m_headDone) {
            fail(QNetworkReply::ProtocolFailure, headTooLarge());
            return;
        }
        break;
    case CURLE_BAD_FUNCTION_ARGUMENT:
        // How libcurl refuses a line of an answer's head (or trailers) that is
        // no field before the line reaches this client.
        if (m_inHead || m_headDone) {
            fail(QNetworkReply::ProtocolFailure, noField());
            return;
        }
        break;
    case CURLE_SEND_ERROR:
        fail(QNetworkReply::RemoteHostClosedError,
             QStringLiteral("The connection was broken off while the request was sent (%1).").arg(detail));
        return;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // no HTTP answer at all (HTTP/0.9 is not taken)
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP_RETURNED_ERROR:
        fail(QNetworkReply::ProtocolFailure, unreadable(detail));
        return;
    case CURLE_FILESIZE_EXCEEDED:
        fail(kTooLarge, tooLarge(m_requestMaxPageBytes));
        return;
    default:
        break;
    }
    fail(QNetworkReply::UnknownNetworkError, QStringLiteral("The transfer failed (%1).").arg(detail));
}

bool HTTPSocketZRT::IsConnected() const
{
    return m_curl->easy != nullptr;
}

bool HTTPSocketZRT::isLive(quint64 hop) const
{
    return hop == m_generation && m_curl->easy;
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

void HTTPSocketZRT::headComplete()
{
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
    if (!WillBeDestroyed)
        Q_EMIT HeadersReceived(InternetHeaders(m_headers), m_status);
}

void HTTPSocketZRT::followRedirect(const QByteArray &location)
{
    const QUrl next = m_url.resolved(QUrl::fromEncoded(location));
    if (!isWebScheme(next)) {
        fail(QNetworkReply::ProtocolUnknownError,
             QStringLiteral("The server redirected to \"%1\", which is not an http or https address.")
                 .arg(quoted(location)));
        return;
    }
    if (isSecure(m_url) && !isSecure(next)) {
        fail(QNetworkReply::InsecureRedirectError,
             QStringLiteral("The server redirected from a secure address to an insecure one (%1).").arg(next.toString()));
        return;
    }
    if (m_redirects >= kMaxRedirects) {
        fail(QNetworkReply::TooManyRedirectsError,
             QStringLiteral("The server redirected more than %1 times.").arg(kMaxRedirects));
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
    if (m_file) {
        if (m_file->write(data) != data.size()) {
            fail(kDownloadFileError, QStringLiteral("The downloaded file could not be written."));
            return;
        }
    } else {
        m_page += data;
    }
    m_received += data.size();
    if (!WillBeDestroyed)
        Q_EMIT ReceiveProgress(m_received, m_total, data);
}

void HTTPSocketZRT::finish()
{
    // Everything of this request is settled before any handler runs: a handler
    // may start another request, close the socket or delete it.
    dropConnection();
    std::unique_ptr<QSaveFile> file = std::move(m_file);
    const FolderItem fileItem = std::exchange(m_fileItem, FolderItem());
    const QByteArray page = std::exchange(m_page, QByteArray());
    const InternetHeaders headers(m_headers);
    const int status = m_status;
    const QString url = m_requestUrl.toString();

    if (file) {
        const bool written = file->commit();
        file.reset();
        if (!written)
            m_errorReason = QStringLiteral("The downloaded file could not be written.");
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

void HTTPSocketZRT::failLater(int code, const QString &reason)
{
    // Outcomes arrive as events, after the call that started the request.
    QTimer::singleShot(0, this, [this, hop = m_generation, code, reason] {
        if (hop == m_generation)
            fail(code, reason);
    });
}

void HTTPSocketZRT::fail(int code, const QString &reason)
{
    dropReply();
    m_errorReason = reason;
    if (!WillBeDestroyed)
        Q_EMIT Error(code);
}

void HTTPSocketZRT::dropConnection()
{
    ++m_generation;
    m_curl->endTransfer();
    m_pending.clear();
    m_paused = false;
    m_sawConnection = false;
    m_sawAddress = false;
    m_sawPeer = false;
    m_sawBytes = false;
    m_headDone = false;
    m_headHandled = false;
    m_refusal.reset();
}

void HTTPSocketZRT::dropReply()
{
    dropConnection();
    m_file.reset();  // an uncommitted download leaves nothing behind
    m_fileItem = FolderItem();
    m_page.clear();
}
