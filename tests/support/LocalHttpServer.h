#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the tests: each path has a canned
// answer (status, headers, body) or one made from the request, or fails in a
// chosen way (it stalls or closes after part of its body, or never answers).
// With a QSslServer it speaks HTTPS; TrustedTlsServer and UntrustedTlsServer
// make one with a self-made certificate. UnreachableServer is an address whose
// connection is never made, ClosedPort one whose connection is refused.

#include "support/TestEnv.h"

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
#include <QUrl>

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
    };
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    Mode mode = Complete;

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
            if (answer.mode == Answer::Silent)
                held.append(socket);
            else
                respond(socket, answer);
        });
    }

    static void respond(QTcpSocket *socket, const Answer &answer)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n"
                          "Content-Type: application/octet-stream\r\n"
                          "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n"
                          "Connection: close\r\n";
        for (const auto &header : answer.headers)
            head += header.first + ": " + header.second + "\r\n";
        head += "\r\n";
        switch (answer.mode) {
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

inline QSslServer *TrustedTlsServer()
{
    return SelfSignedTlsServer(true);
}

inline QSslServer *UntrustedTlsServer()
{
    return SelfSignedTlsServer(false);
}

}  // namespace testhttp
