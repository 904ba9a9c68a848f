#pragma once

// Asks the server the exact modification time of several files (MDTM, RFC
// 3659) without waiting for each answer: questions of up to a window of
// bytes are on their way at once and the answers come back in their order,
// so a folder's files cost a round trip or a few instead of one each.
//
// The window is counted in bytes and kept well under the few kilobytes in
// which servers read their commands: a server that reads one secure record
// only in part, then waits for the connection to bring more, would
// otherwise never see the questions left in that record.
//
// Any other answer speaks for its own file alone (one that cannot be read,
// or that was deleted since it was listed): the others are still asked, all
// of them. Only an answer that the server does not know the command (500,
// 502) speaks for the server: nothing more is asked then, and only the
// answers to what was already sent are awaited. The operation itself fails
// only where the connection fails it (an unanswered or lost session); the
// caller reads Replies.

#include "ftp/FTPAction.h"

#include <QStringList>

#include <vector>

class ModificationTimesAction : public FTPAction
{
public:
    // paths must not be empty. windowBytes bounds the command lines on
    // their way at once (one is always sent).
    explicit ModificationTimesAction(const QStringList &paths, int windowBytes = 2048);

    const QStringList &Paths() const { return myPaths; }
    // The reply for each path, in the order of Paths; nothing for a path
    // that was not asked (after the server said it does not know MDTM).
    const std::vector<FTPResponsePtr> &Replies() const { return myReplies; }
    // The server answered that it does not know the command (500, 502): it
    // gives no exact times.
    bool Refused() const { return myRefused; }
    // Whether a reply says that the server does not know the command, as
    // opposed to a refusal for one file.
    static bool UnknownCommand(const FTPResponsePtr &reply);

    FTPCommandPtr TakePipelined() override;
    bool AwaitsReplies() const override;

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    FTPCommandPtr question();

    // The bytes of the question about paths[index] on the wire.
    int lineBytes(int index) const;

    QStringList myPaths;
    std::vector<FTPResponsePtr> myReplies;
    int myWindowBytes = 1;
    int myBytesOut = 0;
    int mySent = 0;
    int myAnswered = 0;
    bool myRefused = false;
};
