#pragma once

// A server on 127.0.0.1 (HTTP, or HTTPS when given a QSslServer) whose answer
// to every request is status 200 with a body that does not end: no
// Content-Length, piece after piece, for as long as the client reads. It stops
// by itself once it has sent ownLimit bytes on one connection, so that a test
// of a client that never stops still ends.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace updatetest {

class EndlessServer : public QObject
{
public:
    explicit EndlessServer(qint64 ownLimit, QTcpServer *server = nullptr)
        : m_ownLimit(ownLimit), m_server(server ? server : new QTcpServer(this))
    {
        m_server->setParent(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
    }

    QString address(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return scheme + QStringLiteral("://127.0.0.1:") + QString::number(m_server->serverPort()) + path;
    }

    // Body bytes handed to the connections so far, all together.
    qint64 sent = 0;
    // Connections that the client closed, and those this server ended itself
    // at its own limit.
    int closedByClient = 0;
    int stoppedByItself = 0;

private:
    void accept(QTcpSocket *socket)
    {
        auto request = std::make_shared<QByteArray>();
        auto *pump = new QTimer(socket);
        auto mine = std::make_shared<qint64>(0);
        auto done = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, done] {
            if (!*done)
                ++closedByClient;
            *done = true;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [socket, request, pump] {
            *request += socket->readAll();
            if (pump->isActive() || !request->contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            pump->start(1);
        });
        // Keeps a little queued for the client, never the whole body at once.
        connect(pump, &QTimer::timeout, this, [this, socket, pump, mine, done] {
            static const QByteArray piece(64 * 1024, 'x');
            while (!*done && socket->state() == QAbstractSocket::ConnectedState
                   && socket->bytesToWrite() < 4 * piece.size()) {
                if (*mine >= m_ownLimit) {
                    *done = true;
                    ++stoppedByItself;
                    pump->stop();
                    socket->disconnectFromHost();
                    return;
                }
                const qint64 written = socket->write(piece);
                if (written <= 0)
                    return;
                *mine += written;
                sent += written;
            }
        });
    }

    qint64 m_ownLimit;
    QTcpServer *m_server;
};

}  // namespace updatetest
