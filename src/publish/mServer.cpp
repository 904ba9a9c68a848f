/*
 * Turns a connection's error code into the sentence shown to the user. Each known code has its own
 * fixed sentence, and any other code falls back to its number.
 */
#include "publish/mServer.h"

namespace mServer {

QString ReturnSocketError(int32_t code)
{
    switch (code) {
    case 22:
        return QStringLiteral("Error 22: Could not connect to server. Check server address and try again.");
    case 100:
        return QStringLiteral("Could not initialize drivers. Make sure Open Transport is installed and up to date.");
    case 101:
        return QStringLiteral("Error opening connection.");
    case 102:
        return QStringLiteral("Connection dropped.");
    case 103:
        return QStringLiteral("Domain for address not found. Make sure your server address is correct and that you "
                              "are connected to the Intenet.");
    case 105:
        return QStringLiteral("Address in use.");
    case 107:
        return QStringLiteral("Invalid port specified. Make sure you have the privilages to bind it.");
    case 301:
        return QStringLiteral("The url has been moved permanently to a new location.");
    case 302:
        return QStringLiteral("The url has been moved temporarily to a new location.");
    case 403:
        return QStringLiteral("You do not have authorization to access this URL.");
    case 404:
        return QStringLiteral("The requested URL could not be found.");
    case 500:
        return QStringLiteral("Internal server error. The server encountered an unexpected condition which prevented "
                              "it from fulfilling the request.");
    case 10002:
        return QStringLiteral("Excluded by filter");
    // An unlisted code, such as 7 or -1, comes back as its decimal text ("7", "-1"), so the caller
    // always gets a non-empty string to show.
    default:
        return QString::number(code);
    }
}

}  // namespace mServer
