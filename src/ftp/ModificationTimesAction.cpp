/*
 * Sends MDTM for each path: the first through Event_SendCommand, the rest through TakePipelined
 * while the unanswered lines fit the window. Event_GotResponse pairs each reply with the oldest
 * unanswered question. mySent and myAnswered index myPaths and myReplies, and myBytesOut is what
 * the window is checked against.
 */
#include "ftp/ModificationTimesAction.h"

#include <algorithm>

ModificationTimesAction::ModificationTimesAction(const QStringList &paths, int windowBytes)
    : myPaths(paths)
    , myReplies(static_cast<size_t>(paths.size()))
    , myWindowBytes(std::max(windowBytes, 1))
{
    Initialize();
}

int ModificationTimesAction::lineBytes(int index) const
{
    // "MDTM ", the path in UTF-8 (the widest the connection may use), CR LF.
    return 7 + static_cast<int>(myPaths.at(index).toUtf8().size());
}

void ModificationTimesAction::Event_Initialize()
{
    SetName(QStringLiteral("TIMES"));
    SetTask(QStringLiteral("Reading File Times..."));
}

FTPCommandPtr ModificationTimesAction::question()
{
    myBytesOut += lineBytes(mySent);
    return std::make_shared<FTPCommand>(QStringLiteral("MDTM"), myPaths.at(mySent++));
}

FTPCommandPtr ModificationTimesAction::Event_SendCommand(FTPStatus &, QString &statusText)
{
    if (myPaths.isEmpty()) {
        FailWith(FTPResponse::Local(QStringLiteral("No file was named to ask the time of.")));
        return nullptr;
    }
    statusText = QStringLiteral("Asking for the times of %1 files").arg(myPaths.size());
    return question();
}

FTPCommandPtr ModificationTimesAction::TakePipelined()
{
    // mySent of 0 leaves the first question to Event_SendCommand. With a 2048 window, 2040 bytes
    // out and a 13-byte line next, 2053 is over the window, so nothing goes until a reply frees
    // room.
    if (myRefused || mySent == 0 || mySent >= myPaths.size() || myBytesOut + lineBytes(mySent) > myWindowBytes)
        return nullptr;
    return question();
}

bool ModificationTimesAction::AwaitsReplies() const
{
    return myAnswered < mySent || (!myRefused && mySent < myPaths.size());
}

bool ModificationTimesAction::Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &reply,
                                                FTPCommandPtr &, QString &)
{
    if (myAnswered >= mySent)
        return false;  // nothing was asked that this could answer
    // Replies come in send order, so this one answers the oldest open question, and its bytes
    // leave the window.
    myBytesOut -= lineBytes(myAnswered);
    myReplies[static_cast<size_t>(myAnswered++)] = reply;
    if (UnknownCommand(reply))
        myRefused = true;
    return AwaitsReplies();
}

bool ModificationTimesAction::UnknownCommand(const FTPResponsePtr &reply)
{
    // A reply the connection could not read at all says nothing of one file.
    const int code = reply ? reply->Code() : 0;
    // A missing reply counts as code 0 and stops further questions.
    return code == 500 || code == 502 || code == 0;
}
