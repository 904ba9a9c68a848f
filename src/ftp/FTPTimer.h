#pragma once

// The inactivity timer of a control connection: single-shot, restarted on
// every sign of life of the session; when it runs out it tells the connection.

#include <QTimer>

class FTPSocket;

class FTPTimer : public QTimer
{
    Q_OBJECT
public:
    explicit FTPTimer(FTPSocket *socket);

    // Restarts the countdown with the full period.
    void Start(double seconds);
    void Stop() { stop(); }

private:
    FTPSocket *mySocket;
};
