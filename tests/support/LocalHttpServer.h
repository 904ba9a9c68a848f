#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the tests: each path has a canned
// answer (status, headers, body) or one made from the request, or fails in a
// chosen way (it stalls or closes after part of its body, never answers,
// sends bytes of its own as they are, or drips its head, its body or bytes of
// its own a byte at a time). With a QSslServer it speaks HTTPS;
// TrustedTlsServer and UntrustedTlsServer make one with a self-made
// certificate, TlsServerWith one with a certificate of ftp_server.py's,
// OldTlsServer a server that offers nothing newer than TLS 1.0.
// UnreachableServer is an address whose connection is never made, ClosedPort
// one whose connection is refused.

#include "support/TestEnv.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testhttp {

struct Answer
{
    enum Mode {
        Complete,  // the whole answer, then the connection closes
        Stall,     // the headers and half the body, then nothing more
        Cut,       // the headers and half the body, then the connection closes
        Silent,    // the request is read and not answered (see answerHeld)
        Raw,       // body is the whole answer, head included, sent as it is; then the close
        RawHeld,   // as Raw, but the connection is held (see resetHeld)
        DripHead,  // the head a byte every dripMs, then the body; then the close
        DripBody,  // the head and a byte of the body, then a byte every dripMs; then the close
        RawDrip,   // body is the whole answer: its first dripFrom bytes, then a byte every dripMs; then the close
    };
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    Mode mode = Complete;
    int dripMs = 40;
    int dripBytes = 1;          // DripBody: the body bytes sent every dripMs
    qsizetype dripFrom = 0;     // RawDrip: the bytes sent at once
    bool statesLength = true;   // false: no Content-Length, the close ends the body

    static Answer redirect(int status, const QByteArray &location)
    {
        Answer answer;
        answer.status = status;
        answer.body = "moved";
        answer.headers.append({"Location", location});
        return answer;
    }
};

class LocalHttpServer : public QObject
{
public:
    // An answer made from the request's head (its request line and headers).
    using Responder = std::function<Answer(const QByteArray &head)>;

    explicit LocalHttpServer(QTcpServer *server = nullptr) : m_server(server ? server : new QTcpServer(this))
    {
        m_server->setParent(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
    }

    void route(const QByteArray &path, const Answer &answer)
    {
        m_routes.insert(path, [answer](const QByteArray &) { return answer; });
    }
    void route(const QByteArray &path, Responder responder) { m_routes.insert(path, std::move(responder)); }

    QUrl url(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return QUrl(scheme + QStringLiteral("://127.0.0.1:") + QString::number(m_server->serverPort()) + path);
    }
    QString address(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return url(path, scheme).toString();
    }

    // Answers the requests held so far (those given a Silent answer).
    void answerHeld(const Answer &answer)
    {
        const QList<QTcpSocket *> sockets = std::exchange(held, {});
        for (QTcpSocket *socket : sockets)
            respond(socket, answer);
    }

    // Ends the connections held so far with a TCP reset.
    void resetHeld()
    {
        const QList<QTcpSocket *> sockets = std::exchange(held, {});
        for (QTcpSocket *socket : sockets) {
            const linger now{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            socket->abort();
        }
    }

    // The paths requested so far, in order.
    QList<QByteArray> requested;
    // The connections of requests that are not answered.
    QList<QTcpSocket *> held;
    // Connections that have closed.
    int closedConnections = 0;

private:
    void accept(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++closedConnections;
            held.removeAll(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            const QByteArray path = head.split(' ').value(1);
            requested.append(path);
            const auto route = m_routes.constFind(path);
            const Answer answer = route != m_routes.constEnd() ? (*route)(head) : Answer{404, "not here", {}};
            if (answer.mode == Answer::Silent || answer.mode == Answer::RawHeld)
                held.append(socket);
            if (answer.mode != Answer::Silent)
                respond(socket, answer);
        });
    }

    static void respond(QTcpSocket *socket, const Answer &answer)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
        // A type of the answer's own replaces the default one.
        if (std::none_of(answer.headers.begin(), answer.headers.end(),
                         [](const auto &h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; }))
            head += "Content-Type: application/octet-stream\r\n";
        if (answer.statesLength)
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto &header : answer.headers)
            head += header.first + ": " + header.second + "\r\n";
        head += "\r\n";
        switch (answer.mode) {
        case Answer::Raw:
        case Answer::RawHeld:
            socket->write(answer.body);
            socket->flush();
            if (answer.mode == Answer::Raw)
                socket->disconnectFromHost();
            return;
        case Answer::DripHead:
        case Answer::DripBody:
        case Answer::RawDrip: {
            const bool raw = answer.mode == Answer::RawDrip;
            const QByteArray all = raw ? answer.body : head + answer.body;
            // RawDrip drips like DripBody, from its own point on.
            const bool body = answer.mode != Answer::DripHead;
            auto at = std::make_shared<qsizetype>(raw    ? std::min(answer.dripFrom, all.size())
                                                  : body ? std::min(head.size() + 1, all.size())
                                                         : 0);
            socket->write(all.left(*at));
            auto *drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket,
                             [socket, drip, all, at, body, headSize = head.size(), bytes = answer.dripBytes] {
                // Once the head is out, DripHead sends the rest at once.
                const qsizetype step = !body && *at >= headSize ? all.size() - *at : std::max(1, bytes);
                socket->write(all.mid(*at, step));
                *at += step;
                if (*at >= all.size()) {
                    drip->stop();
                    socket->disconnectFromHost();
                }
            });
            drip->start(answer.dripMs);
            return;
        }
        case Answer::Stall:
        case Answer::Cut:
            socket->write(head + answer.body.left(answer.body.size() / 2));
            socket->flush();
            if (answer.mode == Answer::Cut)
                socket->disconnectFromHost();
            return;
        default:
            socket->write(head + answer.body);
            socket->disconnectFromHost();
        }
    }

    QTcpServer *m_server;
    QHash<QByteArray, Responder> m_routes;
};

// A port on 127.0.0.1 that nobody listens on: a connection there is refused.
inline quint16 ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A listening socket whose accept queue is full, so that a further connection
// attempt waits for the kernel's SYN retries: a connection that is never made.
class UnreachableServer
{
public:
    UnreachableServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
        testenv::spin(200);
    }
    ~UnreachableServer()
    {
        for (int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }
    quint16 port = 0;

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
};

// An HTTPS server socket with a self-made certificate for 127.0.0.1, which
// this test process trusts from then on when trusted is set. Null when no
// certificate can be made.
inline QSslServer *SelfSignedTlsServer(bool trusted)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty() || !QSslSocket::supportsSsl())
        return nullptr;
    const QString dir = testenv::makeDir(QStringLiteral("tls"));
    QProcess make;
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                         QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                         dir + QStringLiteral("/cert.pem")});
    if (!make.waitForFinished(120000) || make.exitCode() != 0)
        return nullptr;
    const QSslCertificate certificate(testenv::readFile(dir + QStringLiteral("/cert.pem")));

    if (trusted) {
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        trust.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trust);
    }

    auto *server = new QSslServer;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(QSslKey(testenv::readFile(dir + QStringLiteral("/key.pem")), QSsl::Rsa));
    server->setSslConfiguration(config);
    return server;
}

// An HTTPS server socket that shows the certificate (and uses the key) of
// pemFile, one of those ftp_server.py --make-certs writes; with trust, the
// authority in trust (ca.pem, say) is trusted by this process from then on.
inline QSslServer *TlsServerWith(const QString &pemFile, const QString &trust = QString())
{
    if (!QSslSocket::supportsSsl())
        return nullptr;
    const QByteArray pem = testenv::readFile(pemFile);
    const QList<QSslCertificate> chain = QSslCertificate::fromData(pem, QSsl::Pem);
    const QSslKey key(pem, QSsl::Ec);
    if (chain.isEmpty() || key.isNull())
        return nullptr;
    if (!trust.isEmpty()) {
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificates(QSslCertificate::fromData(testenv::readFile(trust), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(trusted);
    }
    auto *server = new QSslServer;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    server->setSslConfiguration(config);
    return server;
}

// A server that offers nothing newer than TLS 1.0 (old_tls_server.py beside
// this file, run by /usr/bin/python3) with the certificate in pemFile; port
// is 0 when it could not be started.
class OldTlsServer
{
public:
    explicit OldTlsServer(const QString &pemFile)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(TREVALON_SOURCE_DIR "/tests/support/old_tls_server.py"), pemFile});
        QByteArray out;
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && !out.contains('\n')) {
            if (!m_process.waitForReadyRead(1000) && m_process.state() == QProcess::NotRunning)
                break;
            out += m_process.readAllStandardOutput();
        }
        if (out.startsWith("PORT "))
            port = quint16(out.mid(5).trimmed().toUInt());
    }
    ~OldTlsServer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    quint16 port = 0;

private:
    QProcess m_process;
};

inline QSslServer *TrustedTlsServer()
{
    return SelfSignedTlsServer(true);
}

inline QSslServer *UntrustedTlsServer()
{
    return SelfSignedTlsServer(false);
}

}  // namespace testhttp
