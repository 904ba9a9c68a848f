/*
 * A state machine driven by State(). The state is empty until the reply to the greeting or REIN.
 * After that, each accepted reply picks the next command through step, which also records the
 * command word as the new state. Event_SendCommand speaks first only when the session is already
 * logged in: it sends REIN and clears LoggedIn before any reply arrives.
 */
#include "ftp/LoginAction.h"

LoginAction::LoginAction(const QString &user, const QString &password, bool secure)
{
    Initialize();
    myUser = user;
    myPass = password;
    mySecure = secure;
}

bool LoginAction::Securing() const
{
    const QString &state = State();
    // Exactly the three securing states count; from USER on, the connection is past securing.
    return state == u"AUTH" || state == u"PBSZ" || state == u"PROT";
}

void LoginAction::Event_Initialize()
{
    SetName(QStringLiteral("LOGIN"));
    SetTask(QStringLiteral("Logging In..."));
}

FTPCommandPtr LoginAction::Event_SendCommand(FTPStatus &status, QString &statusText)
{
    // Returning no command leaves the first move to the server's greeting, whose reply then
    // arrives with an empty state.
    if (!status.LoggedIn())
        return nullptr;
    status.SetLoggedIn(false);
    statusText = QStringLiteral("Initializing session");
    return std::make_shared<FTPCommand>(QStringLiteral("REIN"), QString());
}

bool LoginAction::Event_GotResponse(FTPStatus &status, const FTPCommandPtr &, const FTPResponsePtr &reply,
                                    FTPCommandPtr &next, QString &statusText)
{
    const int code = reply ? reply->Code() : 0;
    const QString state = State();
    auto step = [&](const QString &word, const QString &parameter, const char *text) {
        next = std::make_shared<FTPCommand>(word, parameter);
        statusText = QString::fromLatin1(text);
        SetState(word);
        return true;
    };
    auto sendUser = [&]() { return step(QStringLiteral("USER"), myUser, "Sending Username"); };

    // The empty state is the reply to the greeting or to REIN; its code is not checked here.
    if (state.isEmpty())
        return mySecure ? step(QStringLiteral("AUTH"), QStringLiteral("TLS"), "Securing Connection") : sendUser();

    if (state == u"AUTH") {
        if (code != 234) {
            FailWith(reply);
            return false;
        }
        // The connection switches to TLS before PBSZ goes out.
        RequestTls();
        return step(QStringLiteral("PBSZ"), QStringLiteral("0"), "Securing Connection");
    }
    if (state == u"PBSZ") {
        if (code != 200) {
            FailWith(reply);
            return false;
        }
        return step(QStringLiteral("PROT"), QStringLiteral("P"), "Securing Connection");
    }
    if (state == u"PROT") {
        if (code != 200) {
            FailWith(reply);
            return false;
        }
        return sendUser();
    }
    if (state == u"USER") {
        // 230 to USER means the server accepted the user without a password, so the action ends
        // here.
        if (code == 230)
            return false;
        if (code != 331) {
            FailWith(reply);
            return false;
        }
        return step(QStringLiteral("PASS"), myPass, "Sending Password");
    }
    if (state == u"PASS") {
        if (code != 230) {
            FailWith(reply);
            return false;
        }
        return step(QStringLiteral("PWD"), QString(), "Getting Directory");
    }
    // The reply to PWD: the connection has already recorded the directory.
    status.SetLoggedIn(true);
    return false;
}
