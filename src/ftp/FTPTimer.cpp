/*
 * A single-shot countdown owned by its control connection, which calls TimesUp when it runs out.
 */
#include "ftp/FTPTimer.h"

#include "ftp/FTPSocket.h"

FTPTimer::FTPTimer(FTPSocket *socket)
    : QTimer(socket)
    , mySocket(socket)
{
    setSingleShot(true);
    connect(this, &QTimer::timeout, this, [this]() {
        stop();
        if (mySocket)
            mySocket->TimesUp();
    });
}

void FTPTimer::Start(double seconds)
{
    stop();
    const double ms = seconds * 1000.0;
    // QTimer takes whole milliseconds in an int, so the interval is capped. For example, 3e6
    // seconds is 3e9 ms, which becomes 2147483647 ms.
    setInterval(ms >= 2147483647.0 ? 2147483647 : static_cast<int>(ms));
    start();
}
