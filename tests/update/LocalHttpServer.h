#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the update's tests: each path has
// a canned answer (status, headers, body), or stalls after part of its body,
// or never answers. With a QSslServer it speaks HTTPS; TrustedTlsServer makes
// one whose certificate this test process trusts.

#include "support/TestEnv.h"

#include <QCoreApplication>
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
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace updatetest {

// Runs the event loop until the condition holds or a generous limit passes.
inline bool waitFor(const std::function<bool()> &condition, int limitMs = 30000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

inline void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

struct Answer
{
    enum Mode {
        Complete,  // the whole answer, then the connection closes
        Stall,     // the headers and half the body, then nothing more
        Silent,    // the request is read and never answered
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
    explicit LocalHttpServer(QTcpServer *server = nullptr) : m_server(server ? server : new QTcpServer(this))
    {
        m_server->setParent(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
    }

    void route(const QByteArray &path, const Answer &answer) { m_routes.insert(path, answer); }

    QUrl url(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return QUrl(scheme + QStringLiteral("://127.0.0.1:") + QString::number(m_server->serverPort()) + path);
    }
    QString address(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return url(path, scheme).toString();
    }

    // The paths requested so far, in order.
    QList<QByteArray> requested;

private:
    void accept(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray path = buffer->left(end).split(' ').value(1);
            buffer->clear();
            requested.append(path);
            answer(socket, m_routes.value(path, Answer{404, "not here", {}, Answer::Complete}));
        });
    }

    static void answer(QTcpSocket *socket, const Answer &answer)
    {
        if (answer.mode == Answer::Silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n"
                          "Content-Type: application/octet-stream\r\n"
                          "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n"
                          "Connection: close\r\n";
        for (const auto &header : answer.headers)
            head += header.first + ": " + header.second + "\r\n";
        head += "\r\n";
        if (answer.mode == Answer::Stall) {
            socket->write(head + answer.body.left(answer.body.size() / 2));
            socket->flush();
            return;
        }
        socket->write(head + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer *m_server;
    QHash<QByteArray, Answer> m_routes;
};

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
        spin(200);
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

// An HTTPS server socket whose self-made certificate (for 127.0.0.1) this
// test process trusts from now on. Null when no certificate can be made.
inline QSslServer *TrustedTlsServer()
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

    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusted);

    auto *server = new QSslServer;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(QSslKey(testenv::readFile(dir + QStringLiteral("/key.pem")), QSsl::Rsa));
    server->setSslConfiguration(config);
    return server;
}

}  // namespace updatetest
