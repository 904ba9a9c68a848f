#include "ftp/ModificationTimesAction.h"

#include <algorithm>

ModificationTimesAction::ModificationTimesAction(const QStringList &paths, int window)
    : myPaths(paths)
    , myReplies(static_cast<size_t>(paths.size()))
    , myWindow(std::max(window, 1))
{
    Initialize();
}

void ModificationTimesAction::Event_Initialize()
{
    SetName(QStringLiteral("TIMES"));
    SetTask(QStringLiteral("Reading File Times..."));
}

FTPCommandPtr ModificationTimesAction::question()
{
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
    if (myRefused || mySent == 0 || mySent >= myPaths.size() || mySent - myAnswered >= myWindow)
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
    myReplies[static_cast<size_t>(myAnswered++)] = reply;
    if (!reply || reply->Code() != 213)
        myRefused = true;
    return AwaitsReplies();
}
