#pragma once

// One FTP operation: it names its first command, judges each reply the
// connection hands it, names the next command or declares itself over, and
// says whether it failed. Subclasses implement the three Event_ methods; the
// runner (FTPSocket, or a queue) calls GetCommand once and ProcessResponse for
// every reply, then reads Failed, Name, Result, LastCommand and the reply to
// report.
//
// Event_Initialize runs exactly once, before the first command is asked for:
// a concrete operation calls Initialize() at the start of its constructor so
// that Name and Task are set at once; GetCommand and ProcessResponse make sure
// of it otherwise.

#include "ftp/FTPCommand.h"
#include "ftp/FTPObject.h"
#include "ftp/FTPResponse.h"
#include "ftp/FTPStatus.h"

#include <QString>
#include <QVariant>

class FTPAction : public FTPObject
{
public:
    const QString &State() const { return myState; }
    void SetState(const QString &state) { myState = state; }

    // The first command (nothing: the operation waits for the server's next
    // reply, as the login waits for the greeting). statusText always receives
    // the operation's text for it, empty when it gave none.
    FTPCommandPtr GetCommand(FTPStatus &status, QString &statusText);

    // Hands one reply to the operation. True: send next (when it is not
    // nothing). False, or true without a command: the operation is over,
    // unless it awaits further replies (AwaitsReplies).
    bool ProcessResponse(FTPStatus &status, const FTPResponsePtr &reply, FTPCommandPtr &next, QString &statusText);

    // Questions asked without waiting for the answers to those before them:
    // after each command it writes and after each reply, the runner writes
    // what this gives until it gives nothing, and hands the replies over in
    // the order the commands went out. Only commands whose replies the
    // connection does not read itself may come from here (no transfer, no
    // change of folder, no TYPE, SIZE, PROT or PWD). Nothing by default.
    virtual FTPCommandPtr TakePipelined() { return nullptr; }
    // True while replies are still to come for commands written or still to
    // be taken: a reply that names no next command then does not end the
    // operation.
    virtual bool AwaitsReplies() const { return false; }

    // The fixed upper-case code of the operation's kind ("LIST", "UPLOAD").
    const QString &Name() const { return myName; }
    void SetName(const QString &name) { myName = name; }
    // True when Name is name, ignoring letter case.
    bool NameIs(QStringView name) const;

    bool Failed() const { return myFailed; }
    void SetFailed(bool failed) { myFailed = myFailed || failed; }
    // Marks the operation failed by reply (a server's refusal, or a reason of
    // the client's own, FTPResponse::Local). The first such reply is the one
    // reported, also when the operation sends a further command afterwards
    // (the change back to the folder it started in).
    void FailWith(const FTPResponsePtr &reply);
    // The reply to report a failure with: the one that failed the operation,
    // else the last reply it was given.
    FTPResponsePtr FailureResponse() const;

    const FTPCommandPtr &LastCommand() const { return myCommand; }
    const FTPResponsePtr &LastResponse() const { return myResponse; }

    // A text for people describing the whole operation ("Listing...").
    const QString &Task() const { return myTask; }
    void SetTask(const QString &task) { myTask = task; }

    const QVariant &Result() const { return myResult; }
    bool HasResult() const { return myResult.isValid(); }

    // The operation asks for the control connection to be switched to TLS
    // before its next command goes out (the login, after "234"). Reading
    // clears the request.
    bool TakeTlsRequest();

protected:
    FTPAction() = default;

    void Initialize();
    void SetResult(const QVariant &result) { myResult = result; }
    void RequestTls() { myTlsRequested = true; }

    virtual void Event_Initialize() {}
    virtual FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText);
    virtual bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                                   FTPCommandPtr &next, QString &statusText);

private:
    bool myFailed = false;
    FTPCommandPtr myCommand;
    QString myState;
    bool myInitialized = false;
    QString myName;
    FTPResponsePtr myResponse;
    FTPResponsePtr myFailure;
    QString myTask;
    QVariant myResult;
    bool myTlsRequested = false;
};

using FTPActionPtr = std::shared_ptr<FTPAction>;
