/*
 * Each entry point first runs Event_Initialize once, then asks the subclass hook for the operation
 * and records it as the last one handed out; the base hooks name none.
 */
#include "ftp/FTPSequence.h"

bool FTPSequence::NameIs(QStringView name) const
{
    return QStringView(myName).compare(name, Qt::CaseInsensitive) == 0;
}

void FTPSequence::Initialize()
{
    if (myInitialized)
        return;
    // Set before the hook, so a hook that reaches GetAction or ProcessAction does not run it
    // again.
    myInitialized = true;
    Event_Initialize();
}

FTPActionPtr FTPSequence::GetAction(FTPStatus &status)
{
    Initialize();
    myStarted = true;
    myAction = Event_StartSequence(status);
    return myAction;
}

bool FTPSequence::ProcessAction(FTPStatus &status, const FTPActionPtr &ended, FTPActionPtr &next)
{
    Initialize();
    FTPActionPtr candidate;
    // On false, next and myAction keep their old values.
    if (!Event_ActionCompleted(status, ended, candidate))
        return false;
    next = candidate;
    myAction = candidate;
    return true;
}

FTPActionPtr FTPSequence::Event_StartSequence(FTPStatus &)
{
    return nullptr;
}

bool FTPSequence::Event_ActionCompleted(FTPStatus &, const FTPActionPtr &, FTPActionPtr &)
{
    return false;
}
