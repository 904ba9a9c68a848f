#include "update/TimeOutSocket.h"

#include "update/WebAddress.h"

#include "core/FileCommands.h"

#include <QNetworkReply>

namespace {

bool isRedirectStatus(int status)
{
    switch (status) {
    case 300:
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

// A time as a reason states it: "2 hours", "5 minutes", "30 seconds".
QString duration(qint64 ms)
{
    if (ms >= 2 * 3600 * 1000)
        return QStringLiteral("%1 hours").arg(ms / (3600 * 1000));
    if (ms >= 2 * 60 * 1000)
        return QStringLiteral("%1 minutes").arg(ms / (60 * 1000));
    return ms == 1000 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(QString::number(ms / 1000.0));
}

// A number with at most two decimals, without trailing zeros: "1.96", "2.5", "3".
QString twoDecimals(double value)
{
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// How much a too slow server was sending: "only 1.96 K", "less than 1 b".
QString sending(double bytesPerSecond)
{
    const QString rate = TimeOutSocket::RateText(bytesPerSecond);
    return bytesPerSecond < 1.0 ? rate : QStringLiteral("only ") + rate;
}

}  // namespace

TimeOutSocket::TimeOutSocket(QObject *parent) : QObject(parent)
{
    // Redirects are followed here, where each hop is checked, and answers are
    // bounded here, in words of this socket's own.
    m_http.SetFollowRedirects(false);
    m_http.SetMaxPageBytes(0);
    m_inactivityTimer.setSingleShot(true);
    m_limitTimer.setSingleShot(true);
    connect(&m_inactivityTimer, &QTimer::timeout, this, [this] {
        fail(kStalled, QStringLiteral("The server stopped sending for %1 seconds.").arg(m_inactivityMs / 1000.0));
    });
    m_headTimer.setSingleShot(true);
    connect(&m_headTimer, &QTimer::timeout, this, [this] {
        fail(kTooSlow, QStringLiteral("The server took the request but did not send the head of its answer within %1.")
                           .arg(duration(m_headMs)));
    });
    connect(&m_limitTimer, &QTimer::timeout, this, [this] {
        fail(kTooSlow, QStringLiteral("The server did not send the whole answer within %1.").arg(duration(m_timeLimitMs)));
    });
    connect(&m_rateTimer, &QTimer::timeout, this, &TimeOutSocket::measureRate);
    connect(&m_http, &HTTPSocketZRT::Connected, this, &TimeOutSocket::onConnected);
    // Bytes of the head count as much as those of the body.
    connect(&m_http, &HTTPSocketZRT::Activity, this, [this] {
        if (m_hopLive && m_inactivityTimer.isActive())
            m_inactivityTimer.start(m_inactivityMs);
        if (m_clock.isValid())
            m_lastActivityMs = m_clock.elapsed();
    });
    connect(&m_http, &HTTPSocketZRT::HeadersReceived, this, &TimeOutSocket::onHeaders);
    connect(&m_http, &HTTPSocketZRT::ReceiveProgress, this, &TimeOutSocket::onProgress);
    connect(&m_http, &HTTPSocketZRT::PageReceived, this, &TimeOutSocket::onPage);
    connect(&m_http, &HTTPSocketZRT::DownloadComplete, this, &TimeOutSocket::onDownload);
    connect(&m_http, &HTTPSocketZRT::Error, this, &TimeOutSocket::onError);
}

TimeOutSocket::~TimeOutSocket()
{
    if (!WillBeDestroyed)
        CloseZRT();
}

void TimeOutSocket::Get(const QString &url, const FolderItem &file, int timeOutMs)
{
    endRequest();
    m_file = file;
    m_timeOutMs = timeOutMs;
    m_redirects = 0;
    m_connectedReported = false;
    m_errorReason.clear();
    m_unreachable = false;
    m_status = 0;
    m_requestMaxBytes = m_maxBytes;
    m_received = 0;
    m_total = -1;
    m_rate = -1;
    if (m_timeLimitMs > 0)
        m_limitTimer.start(m_timeLimitMs);
    const QUrl address(url);
    if (!IsWebAddress(address)) {
        failLater(kUnsupportedAddress, QStringLiteral("\"%1\" is not an http or https address.").arg(url));
        return;
    }
    startHop(address);
}

bool TimeOutSocket::IsConnected() const
{
    return m_hopLive && m_http.IsConnected();
}

void TimeOutSocket::Disconnect()
{
    endRequest();
}

void TimeOutSocket::Close()
{
    endRequest();
}

void TimeOutSocket::CloseZRT()
{
    WillBeDestroyed = true;
    endRequest();
    m_http.CloseZRT();
}

void TimeOutSocket::SetRateCheck(int windowMs, qint64 finishWithinMs)
{
    m_rateWindowMs = windowMs;
    m_finishWithinMs = finishWithinMs;
}

void TimeOutSocket::mTimeOut()
{
    endRequest();
    // A connection made whose TLS handshake the server did not complete is
    // the server's doing, not the way to it.
    m_unreachable = !m_http.ServerReached();
    if (!WillBeDestroyed)
        Q_EMIT TimedOut();
}

void TimeOutSocket::endRequest()
{
    ++m_generation;
    m_hopLive = false;
    m_inactivityTimer.stop();
    m_headTimer.stop();
    m_limitTimer.stop();
    m_rateTimer.stop();
    m_clock.invalidate();
    m_http.Disconnect();
}

void TimeOutSocket::startHop(const QUrl &url)
{
    m_url = url;
    m_hopLive = true;
    m_inactivityTimer.stop();
    m_headTimer.stop();
    m_http.SetConnectTimeout(m_timeOutMs);
    if (m_file.isNull())
        m_http.Get(url);
    else
        m_http.Get(url, m_file);
}

void TimeOutSocket::fail(int code, const QString &reason)
{
    endRequest();
    m_errorReason = reason;
    m_unreachable = code == QNetworkReply::HostNotFoundError || code == QNetworkReply::TemporaryNetworkFailureError
                    || code == QNetworkReply::NetworkSessionFailedError;
    if (!WillBeDestroyed)
        Q_EMIT Error(code);
}

bool TimeOutSocket::failTooLarge(qint64 bytes, bool announced)
{
    if (m_requestMaxBytes <= 0 || bytes <= m_requestMaxBytes)
        return false;
    const QString limit = FileCommands::FormatFileSize(double(m_requestMaxBytes));
    fail(kTooLarge, announced ? QStringLiteral("The server announced %1 bytes, more than the %2 allowed; nothing was "
                                               "transferred.")
                                    .arg(bytes)
                                    .arg(limit)
                              : QStringLiteral("The server sent more than the %1 allowed; the transfer was stopped "
                                               "and nothing was kept.")
                                    .arg(limit));
    return true;
}

void TimeOutSocket::failLater(int code, const QString &reason)
{
    // Outcomes always arrive as events, after the call that started the
    // request has returned.
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation, code, reason] {
        if (generation == m_generation)
            fail(code, reason);
    });
}

void TimeOutSocket::onConnected()
{
    if (!m_hopLive)
        return;
    if (m_inactivityMs > 0)
        m_inactivityTimer.start(m_inactivityMs);
    if (m_headMs > 0)
        m_headTimer.start(m_headMs);
    if (m_connectedReported || WillBeDestroyed)
        return;
    m_connectedReported = true;
    Q_EMIT Connected();
}

void TimeOutSocket::onHeaders(const InternetHeaders &headers, int status)
{
    if (!m_hopLive)
        return;
    m_headTimer.stop();
    m_status = status;
    if (status >= 300) {
        // Neither a redirect's body nor an error page is the answer. The hop is
        // dropped now and settled on the next turn of the event loop, after
        // whatever its socket still reports from this call has been ignored.
        const quint64 generation = ++m_generation;
        m_hopLive = false;
        m_inactivityTimer.stop();
        m_http.Disconnect();
        QTimer::singleShot(0, this, [this, generation, headers, status] {
            if (generation == m_generation && !WillBeDestroyed)
                settleAnswer(headers, status);
        });
        return;
    }
    // An answer that announces more than the limit is not waited for.
    bool lengthStated = false;
    const qint64 length = headers.Value(QStringLiteral("Content-Length")).trimmed().toLongLong(&lengthStated);
    if (lengthStated && failTooLarge(length, true))
        return;
    if (m_inactivityMs > 0)
        m_inactivityTimer.start(m_inactivityMs);
    if (m_rateWindowMs > 0) {
        m_clock.start();
        m_lastActivityMs = 0;
        m_lastBodyMs = 0;
        m_samples = {{0, 0}};
        m_rateTimer.start(std::max(50, m_rateWindowMs / 10));
    }
    if (!WillBeDestroyed)
        Q_EMIT HeadersReceived(headers, status);
}

void TimeOutSocket::settleAnswer(const InternetHeaders &headers, int status)
{
    if (status == 401 || status == 407) {
        // No login is ever given here; the answer's body was not read.
        fail(kHTTPStatusError, status == 401
                                   ? QStringLiteral("The server refused access: it asked for a login (status 401).")
                                   : QStringLiteral("The server refused access: a proxy asked for a login (status 407)."));
        return;
    }
    if (!isRedirectStatus(status)) {
        fail(kHTTPStatusError, QStringLiteral("The server answered with status %1.").arg(status));
        return;
    }
    const QString location = headers.Value(QStringLiteral("Location")).trimmed();
    if (location.isEmpty()) {
        fail(kRedirectError, QStringLiteral("The server answered with status %1 but named no new address.").arg(status));
        return;
    }
    const QUrl next = m_url.resolved(QUrl(location));
    if (!IsWebAddress(next)) {
        fail(kRedirectError, QStringLiteral("The server redirected to \"%1\", which is not an http or https address.")
                                 .arg(location));
        return;
    }
    if (m_url.scheme().compare(u"https", Qt::CaseInsensitive) == 0
        && next.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
        fail(kRedirectError,
             QStringLiteral("The server redirected from a secure address to an insecure one (%1).").arg(next.toString()));
        return;
    }
    if (m_redirects >= kMaxRedirects) {
        fail(kRedirectError, QStringLiteral("The server redirected more than %1 times.").arg(kMaxRedirects));
        return;
    }
    ++m_redirects;
    ++m_generation;
    startHop(next);
}

void TimeOutSocket::onProgress(qint64 received, qint64 total, const QByteArray &data)
{
    if (!m_hopLive)
        return;
    // Checked as the bytes arrive, so that an endless answer grows neither
    // the memory nor the file beyond the limit.
    if (failTooLarge(received, false))
        return;
    m_received = received;
    m_total = total;
    if (m_clock.isValid())
        m_lastBodyMs = m_clock.elapsed();
    if (m_inactivityMs > 0)
        m_inactivityTimer.start(m_inactivityMs);
    if (!WillBeDestroyed)
        Q_EMIT ReceiveProgress(received, total, data);
}

void TimeOutSocket::measureRate()
{
    const qint64 now = m_clock.elapsed();
    m_samples.emplace_back(now, m_received);
    // The oldest sample kept is the newest one at least a window old.
    while (m_samples.size() > 1 && now - m_samples[1].first >= m_rateWindowMs)
        m_samples.pop_front();
    const auto [since, from] = m_samples.front();
    const qint64 span = now - since;
    const qint64 bytes = m_received - from;
    if (span <= 0)
        return;
    const double rate = double(bytes) * 1000.0 / double(span);
    m_rate = qint64(rate);
    if (span < m_rateWindowMs)
        return;
    // Bytes that keep coming after the body's last one are no part of it (the
    // framing of chunks, trailers): an answer whose body has stopped but that
    // does not end is not measured by its rate. A window without any byte is
    // left to the inactivity time-out.
    const bool bodyStopped = m_lastActivityMs > m_lastBodyMs && now - m_lastBodyMs >= m_rateWindowMs / 2;
    if (bytes == 0 && !bodyStopped)
        return;
    bool tooSlow = false;
    QString why;
    if (m_total <= 0) {
        // Without a stated length the size limit is no estimate of the rest
        // (an update is mostly far smaller): only a crawl is stopped.
        tooSlow = rate < double(kSlowestRateOfUnknownLength);
        why = QStringLiteral("The server was sending %1 a second and did not say how much it would send; at that "
                             "rate the transfer would not finish in reasonable time, so it was stopped.")
                  .arg(sending(rate));
    } else {
        const qint64 rest = m_total - m_received;
        tooSlow = rest > 0 && (bytes == 0 || double(rest) * double(span) / double(bytes) > double(m_finishWithinMs));
        why = QStringLiteral("The server was sending %1 a second; at that rate the transfer would not finish "
                             "within %2, so it was stopped.")
                  .arg(sending(rate), duration(m_finishWithinMs));
    }
    if (bodyStopped && (tooSlow || bytes == 0)) {
        const QString quiet = duration(std::max<qint64>(1000, (now - m_lastBodyMs) / 1000 * 1000));
        fail(kTooSlow, m_received > 0 ? QStringLiteral("The server sent %1 of its answer, then nothing more of it for %2 "
                                                       "but did not end the answer either, so the transfer was stopped.")
                                            .arg(FileCommands::FormatFileSize(double(m_received)), quiet)
                                      : QStringLiteral("The server sent the head of its answer, then none of its body "
                                                       "for %1 but did not end the answer either, so the transfer was "
                                                       "stopped.")
                                            .arg(quiet));
        return;
    }
    if (tooSlow)
        fail(kTooSlow, why);
}

QString TimeOutSocket::RateText(double bytesPerSecond)
{
    if (bytesPerSecond < 1.0)
        return QStringLiteral("less than 1 b");
    if (bytesPerSecond < 1024.0)
        return QString::number(qint64(bytesPerSecond)) + QStringLiteral(" b");
    if (bytesPerSecond < 1024.0 * 1024.0)
        return twoDecimals(bytesPerSecond / 1024.0) + QStringLiteral(" K");
    if (bytesPerSecond < 1024.0 * 1024.0 * 1024.0)
        return twoDecimals(bytesPerSecond / (1024.0 * 1024.0)) + QStringLiteral(" MB");
    return twoDecimals(bytesPerSecond / (1024.0 * 1024.0 * 1024.0)) + QStringLiteral(" GB");
}

// The client reports an answer's head before its body and every byte of the
// body before its end, so an answer that arrives here has passed onHeaders
// (status and stated size) and onProgress (size) already.
void TimeOutSocket::onPage(const QString &url, int status, const InternetHeaders &headers, const QByteArray &content)
{
    if (!m_hopLive)
        return;
    endRequest();
    if (!WillBeDestroyed)
        Q_EMIT PageReceived(url, status, headers, content);
}

void TimeOutSocket::onDownload(const QString &url, int status, const InternetHeaders &headers, const FolderItem &file)
{
    if (!m_hopLive)
        return;
    endRequest();
    if (!WillBeDestroyed)
        Q_EMIT DownloadComplete(url, status, headers, file);
}

void TimeOutSocket::onError(int code)
{
    if (!m_hopLive)
        return;
    // The client's only limit on time is the connection's.
    if (code == QNetworkReply::TimeoutError) {
        m_errorReason = m_http.ErrorReason();
        mTimeOut();
        return;
    }
    fail(code, m_http.ErrorReason());
}
