/*
 * Reads the server field into a host and a port, and returns either both or an error text for the
 * user. Bracketed IPv6, unbracketed IPv6, and "host:port" forms are each checked on their own
 * path.
 */
#include "publish/ServerAddress.h"

#include <QHostAddress>

namespace ServerAddress {

namespace {

Parsed failed(const QString &why)
{
    Parsed result;
    result.error = why;
    return result;
}

// A port as typed after the ":": digits only, 1 to 65535.
bool readPort(const QString &text, int &port)
{
    // At most five digits are read before toInt, so no overflow occurs; "00021" is read as 21.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    port = text.toInt();
    return port >= 1 && port <= 65535;
}

QString badPort(const QString &typed, const QString &port)
{
    return QStringLiteral("The port \"%1\" in the server \"%2\" is not valid. Give the server alone (port 21 is "
                          "used), or the server, a colon and a port number from 1 to 65535, as in "
                          "\"ftp.example.com:2121\".")
        .arg(port, typed);
}

}  // namespace

Parsed Parse(const QString &typed, int defaultPort)
{
    QString text = typed.trimmed();
    if (text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
        text.remove(0, 7);
    if (text.isEmpty())
        return failed(QStringLiteral("Enter the name or address of your FTP server."));

    Parsed result;
    result.port = defaultPort;
    // For example, "[2001:db8::1]:2121" gives host "2001:db8::1" and port 2121. A missing "]", or
    // a non-IPv6 address inside the brackets, fails.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        const QString inside = close < 0 ? QString() : text.mid(1, close - 1);
        QHostAddress address;
        if (close < 0 || !address.setAddress(inside) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return failed(QStringLiteral("The server \"%1\" is not valid: brackets hold an IPv6 address, as in "
                                         "\"[2001:db8::1]:2121\".")
                              .arg(typed.trimmed()));
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':') || !readPort(rest.mid(1), result.port))
                return failed(badPort(typed.trimmed(), rest.startsWith(u':') ? rest.mid(1) : rest));
        }
        result.host = inside;
        return result;
    }

    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        result.host = text;
        return result;
    }
    // For example, "2001:db8::1" is kept whole and gets the default port.
    if (text.indexOf(u':', colon + 1) >= 0) {
        // More than one colon: an IPv6 address without brackets, which
        // cannot carry a port.
        QHostAddress address;
        if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return failed(QStringLiteral("The server \"%1\" is not valid. Give an IPv6 address with a port in "
                                         "brackets, as in \"[2001:db8::1]:2121\".")
                              .arg(typed.trimmed()));
        result.host = text;
        return result;
    }
    // For example, "ftp.example.com:2121" gives that host and port 2121, while ":21" fails for
    // want of a host.
    const QString host = text.left(colon);
    if (host.isEmpty())
        return failed(QStringLiteral("The server \"%1\" names no host before its port.").arg(typed.trimmed()));
    if (!readPort(text.mid(colon + 1), result.port))
        return failed(badPort(typed.trimmed(), text.mid(colon + 1)));
    result.host = host;
    return result;
}

}  // namespace ServerAddress
