#pragma once

// Logs a control connection in. It waits for the server's greeting (or
// restarts a session that is logged in with REIN), secures the connection
// when asked (AUTH TLS, then the switch to TLS, then PBSZ 0 and PROT P, all
// before the user name goes out), sends USER and PASS and asks for the
// current directory. A refusal at any step fails the login; a server that
// refuses AUTH TLS is never spoken to in plain text.

#include "ftp/FTPAction.h"

class LoginAction : public FTPAction
{
public:
    LoginAction(const QString &user, const QString &password, bool secure);

    bool Secure() const { return mySecure; }
    // True while the connection is being secured: from AUTH TLS through the
    // switch to TLS, PBSZ and PROT, until the user name goes out. A login
    // that failed tells by it whether the failure came while securing.
    bool Securing() const;

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    QString myUser;
    QString myPass;
    bool mySecure = false;
};
