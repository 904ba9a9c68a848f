#pragma once

// Asks the server the exact modification time of several files (MDTM, RFC
// 3659) without waiting for each answer: up to a window of questions are
// on their way at once and the answers come back in their order, so a
// folder's files cost about one round trip instead of one each.
//
// The first answer other than 213 is taken as the server's word on the
// question: nothing more is asked, and only the answers to what was already
// sent are awaited. The operation itself fails only where the connection
// fails it (an unanswered or lost session); the caller reads Replies.

#include "ftp/FTPAction.h"

#include <QStringList>

#include <vector>

class ModificationTimesAction : public FTPAction
{
public:
    // paths must not be empty.
    explicit ModificationTimesAction(const QStringList &paths, int window = 128);

    const QStringList &Paths() const { return myPaths; }
    // The reply for each path, in the order of Paths; nothing for a path
    // that was not asked (after a refusal).
    const std::vector<FTPResponsePtr> &Replies() const { return myReplies; }
    // An answer other than 213 came: the server does not give these times.
    bool Refused() const { return myRefused; }

    FTPCommandPtr TakePipelined() override;
    bool AwaitsReplies() const override;

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    FTPCommandPtr question();

    QStringList myPaths;
    std::vector<FTPResponsePtr> myReplies;
    int myWindow = 1;
    int mySent = 0;
    int myAnswered = 0;
    bool myRefused = false;
};
