#pragma once

// A scripted FTP server on 127.0.0.1 for what a real server will not do
// (hostile replies, stalls, early closes). It answers the usual commands with
// plain success unless the test's handler takes a line first, records every
// line it receives, and offers one passive data connection at a time. SIZE
// of a file stored in the session answers the bytes it received for it.
// Header-only, for every test folder that needs one.

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace testenv {

class FakeFtpServer : public QObject
{
public:
    // Takes a received line first; true when it answered it itself.
    using Handler = std::function<bool(FakeFtpServer &server, const QString &line)>;

    explicit FakeFtpServer(QByteArray greeting = "220 Fake server ready.\r\n")
        : m_greeting(std::move(greeting))
    {
        m_control.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_control, &QTcpServer::newConnection, this, [this]() {
            QTcpSocket *socket = m_control.nextPendingConnection();
            if (!socket)
                return;
            if (m_client) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            m_client = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this]() { onRead(); });
            if (!m_greeting.isEmpty())
                socket->write(m_greeting);
        });
    }

    quint16 port() const { return m_control.serverPort(); }

    Handler onCommand;
    // Bytes a LIST or RETR sends, and what a STOR received.
    QByteArray listing;
    QByteArray download;
    QByteArray uploaded;
    // Lines received, without their line ends.
    QStringList lines;
    bool dataAccepted = false;

    void reply(const QByteArray &bytes)
    {
        if (m_client)
            m_client->write(bytes);
    }

    void closeControl()
    {
        if (m_client) {
            m_client->flush();
            m_client->disconnectFromHost();
        }
    }

    // Listens for one data connection; returns its port.
    quint16 openPassive()
    {
        m_data.close();
        if (m_dataSocket) {
            m_dataSocket->abort();
            m_dataSocket->deleteLater();
        }
        m_dataSocket = nullptr;
        m_onData = nullptr;
        m_data.listen(QHostAddress::LocalHost, 0);
        QObject::disconnect(&m_data, nullptr, this, nullptr);
        QObject::connect(&m_data, &QTcpServer::newConnection, this, [this]() {
            m_dataSocket = m_data.nextPendingConnection();
            dataAccepted = true;
            QObject::connect(m_dataSocket, &QTcpSocket::readyRead, this,
                             [this]() { takeUpload(m_dataSocket->readAll()); });
            auto action = std::move(m_onData);
            m_onData = nullptr;
            if (action)
                action();
        });
        return m_data.serverPort();
    }

    static QByteArray passiveReply(quint16 port, const QByteArray &host = "127,0,0,1")
    {
        return "227 Entering Passive Mode (" + host + "," + QByteArray::number(port / 256) + ","
               + QByteArray::number(port % 256) + ").\r\n";
    }

    // Runs action once the data connection is there (at once when it is).
    void whenData(std::function<void()> action)
    {
        if (m_dataSocket) {
            action();
            return;
        }
        m_onData = std::move(action);
    }

    void sendData(const QByteArray &bytes)
    {
        if (m_dataSocket)
            m_dataSocket->write(bytes);
    }

    void closeData()
    {
        if (m_dataSocket) {
            m_dataSocket->flush();
            m_dataSocket->disconnectFromHost();
        }
    }

    QTcpSocket *dataSocket() const { return m_dataSocket; }

    // The plain answer to a line, for a handler that held the line back.
    void answer(const QString &line)
    {
        const QString word = line.section(u' ', 0, 0).toUpper();
        if (word == u"USER")
            reply("331 Password please.\r\n");
        else if (word == u"PASS")
            reply("230 Logged in.\r\n");
        else if (word == u"PWD")
            reply("257 \"/\" is the current directory.\r\n");
        else if (word == u"TYPE" || word == u"PORT")
            reply("200 OK.\r\n");
        else if (word == u"CWD")
            reply("250 OK.\r\n");
        else if (word == u"REST" || word == u"RNFR")
            reply("350 Go on.\r\n");
        else if (word == u"RNTO" || word == u"DELE" || word == u"RMD")
            reply("250 Done.\r\n");
        else if (word == u"MKD")
            reply("257 \"" + line.section(u' ', 1).toLatin1() + "\" created.\r\n");
        else if (word == u"SITE" || word == u"NOOP")
            reply("200 OK.\r\n");
        else if (word == u"SIZE")
            reply("213 " + QByteArray::number(m_stored.value(line.section(u' ', 1), download.size())) + "\r\n");
        else if (word == u"PASV")
            reply(passiveReply(openPassive()));
        else if (word == u"LIST" || word == u"RETR") {
            const QByteArray bytes = word == u"LIST" ? listing : download;
            reply("150 Here it comes.\r\n");
            whenData([this, bytes]() {
                sendData(bytes);
                closeData();
                reply("226 Transfer complete.\r\n");
            });
        } else if (word == u"STOR" || word == u"APPE") {
            reply("150 Send it.\r\n");
            whenData([this]() {
                QObject::connect(m_dataSocket, &QTcpSocket::disconnected, this, [this]() {
                    takeUpload(m_dataSocket->readAll());
                    reply("226 Stored.\r\n");
                });
            });
        } else if (word == u"ABOR")
            reply("226 Aborted.\r\n");
        else if (word == u"QUIT") {
            reply("221 Bye.\r\n");
            closeControl();
        } else
            reply("500 Unknown command.\r\n");
    }

private:
    void onRead()
    {
        m_buffer += m_client->readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            const QString text = QString::fromLatin1(line);
            lines << text;
            noteTransfer(text);
            if (onCommand && onCommand(*this, text))
                continue;
            answer(text);
            if (!m_client)
                return;
        }
    }

    // Which file the data connection's bytes go to: the one the last STOR
    // or APPE named (a STOR starts it anew, or at the offset of a REST
    // before it), none after any other transfer.
    void noteTransfer(const QString &line)
    {
        const QString word = line.section(u' ', 0, 0).toUpper();
        if (word == u"REST") {
            m_restart = line.section(u' ', 1).toLongLong();
            return;
        }
        if (word == u"STOR" || word == u"APPE") {
            m_storing = line.section(u' ', 1);
            if (word == u"STOR")
                m_stored.insert(m_storing, m_restart);
        } else if (word == u"RETR" || word == u"LIST" || word == u"NLST") {
            m_storing.clear();
        }
        m_restart = 0;
    }

    void takeUpload(const QByteArray &bytes)
    {
        uploaded += bytes;
        if (!m_storing.isEmpty())
            m_stored[m_storing] += bytes.size();
    }

    QTcpServer m_control;
    QTcpServer m_data;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_dataSocket;
    std::function<void()> m_onData;
    QByteArray m_greeting;
    QByteArray m_buffer;
    // The size of every file stored in this session (SIZE answers it).
    QString m_storing;
    qint64 m_restart = 0;
    QHash<QString, qint64> m_stored;
};

}  // namespace testenv
