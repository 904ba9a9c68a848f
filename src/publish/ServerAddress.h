#pragma once

// The server field of the publishing window, read into a host and a port.
// Hosting panels show the address as "host:port"; an IPv6 address goes in
// brackets when a port follows ("[2001:db8::1]:2121"). Without a port the
// given default is taken. A leading "http://" is dropped.

#include <QString>

namespace ServerAddress {

struct Parsed
{
    QString host;   // without brackets
    int port = 0;
    QString error;  // empty when the text could be read
    bool ok() const { return error.isEmpty(); }
};

// Reads typed (blanks around it ignored). A port that is not a whole number
// from 1 to 65535, an empty host, or brackets that hold no IPv6 address give
// an error text for the user and no host.
Parsed Parse(const QString &typed, int defaultPort);

}  // namespace ServerAddress
