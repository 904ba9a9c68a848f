#pragma once

// The base of everything that hands the control connection a series of
// operations, one at a time, choosing each next one only after the previous
// one has ended (the queue and the directory-tree jobs). The sequence itself
// decides nothing: a subclass's Event_StartSequence names the first
// operation and Event_ActionCompleted each next one.
//
// Event_Initialize runs exactly once: a subclass constructor that stores its
// own values first calls Initialize() afterwards; GetAction and ProcessAction
// make sure of it otherwise.

#include "ftp/FTPAction.h"
#include "ftp/FTPObject.h"
#include "ftp/FTPStatus.h"

#include <QString>
#include <QVariant>

class FTPSequence : public FTPObject
{
public:
    // The kind code ("QUEUE", "DELETE", "DOWNLOAD", "UPLOAD").
    const QString &Name() const { return myName; }
    void SetName(const QString &name) { myName = name; }
    bool NameIs(QStringView name) const;

    // Free text kept for the owner; the FTP engine neither sets nor reads it.
    const QString &State() const { return myState; }
    void SetState(const QString &state) { myState = state; }

    // The first operation (nothing: there is no work).
    FTPActionPtr GetAction(FTPStatus &status);

    // Called after each operation of the sequence has ended, failed or not.
    // True: run next (when it is not nothing). False, or true without an
    // operation: the sequence is over.
    bool ProcessAction(FTPStatus &status, const FTPActionPtr &ended, FTPActionPtr &next);

    // The operation handed out last.
    const FTPActionPtr &LastAction() const { return myAction; }

    const QVariant &Result() const { return myResult; }
    bool HasResult() const { return myResult.isValid(); }

    bool Failed() const { return myFailed; }
    void SetFailed(bool failed) { myFailed = failed; }

    bool HasStarted() const { return myStarted; }

    // Whether the operation after the running one is known to be a transfer
    // in the folder the session is in: the connection may then ask for its
    // data connection while the running one ends. False by default.
    virtual bool TransferFollows() const { return false; }

protected:
    FTPSequence() = default;

    void Initialize();
    void SetResult(const QVariant &result) { myResult = result; }

    virtual void Event_Initialize() {}
    virtual FTPActionPtr Event_StartSequence(FTPStatus &status);
    virtual bool Event_ActionCompleted(FTPStatus &status, const FTPActionPtr &ended, FTPActionPtr &next);

    FTPActionPtr myAction;

private:
    bool myInitialized = false;
    QVariant myResult;
    bool myFailed = false;
    QString myName;
    QString myState;
    bool myStarted = false;
};

using FTPSequencePtr = std::shared_ptr<FTPSequence>;
