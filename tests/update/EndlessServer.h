#pragma once

// A server on 127.0.0.1 (HTTP, or HTTPS when given a QSslServer) whose answer
// to every request is a body that does not end: no Content-Length, piece after
// piece, for as long as the client reads. The status is 200 unless answerWith
// names another (a 401 with its challenge, say). It stops by itself once it
// has sent ownLimit bytes on one connection, so that a test of a client that
// never stops still ends.
//
// PeakMemory tells how far this process's resident memory rose while such a
// body was being answered.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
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

    // The status (code and words) and the extra headers of every answer.
    void answerWith(const QByteArray &status, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        m_head = "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
        for (const auto &header : headers)
            m_head += header.first + ": " + header.second + "\r\n";
        m_head += "\r\n";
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
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request, pump] {
            *request += socket->readAll();
            if (pump->isActive() || !request->contains("\r\n\r\n"))
                return;
            socket->write(m_head);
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
    QByteArray m_head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
};

// How far the resident memory of this process rises from the moment it is
// made: the kernel's peak mark (VmHWM) is brought down to the present use
// first, so an earlier peak does not count.
class PeakMemory
{
public:
    PeakMemory()
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
        m_start = read("VmRSS:");
    }
    // Bytes that the peak lies above the use at the start.
    qint64 rise() const { return read("VmHWM:") - m_start; }

private:
    static qint64 read(const QByteArray &field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
        return 0;
    }

    qint64 m_start = 0;
};

}  // namespace updatetest
