/*
 * Wraps the subclasses' Event_ hooks. Each entry point first makes sure Event_Initialize has run,
 * records the command sent and the reply seen, and copies a hook's next command and text out only
 * when the hook says to go on.
 */
#include "ftp/FTPAction.h"

void FTPAction::Initialize()
{
    if (myInitialized)
        return;
    myInitialized = true;
    Event_Initialize();
}

FTPCommandPtr FTPAction::GetCommand(FTPStatus &status, QString &statusText)
{
    Initialize();
    QString text;
    myCommand = Event_SendCommand(status, text);
    statusText = text;
    return myCommand;
}

bool FTPAction::ProcessResponse(FTPStatus &status, const FTPResponsePtr &reply, FTPCommandPtr &next,
                                QString &statusText)
{
    Initialize();
    FTPCommandPtr candidate;
    QString text;
    // The hook sees myCommand, the command this reply answers, before it is replaced.
    const bool goOn = Event_GotResponse(status, myCommand, reply, candidate, text);
    // Stored even when the action ends, so FailureResponse can fall back to it.
    myResponse = reply;
    // On false, next and statusText stay as the caller passed them, and myCommand keeps the
    // answered command.
    if (!goOn)
        return false;
    next = candidate;
    statusText = text;
    myCommand = candidate;
    return true;
}

bool FTPAction::NameIs(QStringView name) const
{
    return QStringView(myName).compare(name, Qt::CaseInsensitive) == 0;
}

void FTPAction::FailWith(const FTPResponsePtr &reply)
{
    myFailed = true;
    // Only the first non-null failing reply is kept; later calls still mark the action failed, and
    // a null reply leaves room for a later one.
    if (!myFailure)
        myFailure = reply;
}

FTPResponsePtr FTPAction::FailureResponse() const
{
    return myFailure ? myFailure : myResponse;
}

bool FTPAction::TakeTlsRequest()
{
    const bool requested = myTlsRequested;
    myTlsRequested = false;
    return requested;
}

FTPCommandPtr FTPAction::Event_SendCommand(FTPStatus &, QString &)
{
    // By default there is no first command, and the default response hook ends the operation on
    // any reply.
    return nullptr;
}

bool FTPAction::Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &, FTPCommandPtr &,
                                  QString &)
{
    return false;
}
