/*
 * An action with two states. Event_SendCommand starts with CWD, or goes straight to LIST when the
 * session is already in the folder. Event_GotResponse moves from CWD to LIST, retries LIST once
 * without -a when it is refused, and stores the parsed listing as Result.
 */
#include "ftp/ListAction.h"

#include "ftp/FTPModule.h"
#include "ftp/FTPTransfer.h"

ListAction::ListAction(const QString &path, bool allFiles)
{
    Initialize();
    myPath = path;
    myAll = allFiles;
    // myName only feeds the status text; an empty name gives the generic "Transferring List".
    myName = FTPModule::NameFromPath(path);
}

void ListAction::Event_Initialize()
{
    SetTask(QStringLiteral("Listing..."));
    SetName(QStringLiteral("LIST"));
}

FTPListingPtr ListAction::Listing() const
{
    return Result().value<FTPListingPtr>();
}

FTPCommandPtr ListAction::listCommand() const
{
    // The parameter is empty unless hidden entries are asked for.
    return std::make_shared<FTPTransfer>(QStringLiteral("LIST"), myAll ? QStringLiteral("-a") : QString());
}

QString ListAction::listStatus() const
{
    return myName.isEmpty() ? QStringLiteral("Transferring List") : QStringLiteral("Transferring ") + FTPModule::Quote(myName);
}

FTPCommandPtr ListAction::Event_SendCommand(FTPStatus &status, QString &statusText)
{
    // This is an exact string comparison: a path naming the current folder in another form still
    // gets a CWD.
    if (myPath.isEmpty() || myPath == status.CurrentDirectory()) {
        SetState(QStringLiteral("LIST"));
        statusText = listStatus();
        return listCommand();
    }
    SetState(QStringLiteral("CWD"));
    statusText = QStringLiteral("Changing Directories");
    return std::make_shared<FTPCommand>(QStringLiteral("CWD"), myPath);
}

bool ListAction::Event_GotResponse(FTPStatus &status, const FTPCommandPtr &, const FTPResponsePtr &reply,
                                   FTPCommandPtr &next, QString &statusText)
{
    const int code = reply ? reply->Code() : 0;
    // CWD must answer 250; any other reply, or no reply (code 0), fails the action.
    if (State() == u"CWD") {
        if (code != 250) {
            FailWith(reply);
            return false;
        }
        SetState(QStringLiteral("LIST"));
        statusText = listStatus();
        next = listCommand();
        return true;
    }
    // Clearing myAll limits this retry to one: a second refusal falls through to the failure
    // below.
    if (myAll && (code == 450 || (code >= 500 && code < 600))) {
        // A server that does not take the option refuses it as bad syntax
        // (501), or takes "-a" for a name it cannot find (450 or 550): the
        // plain listing is what it can give.
        myAll = false;
        statusText = listStatus();
        next = listCommand();
        return true;
    }
    if (!FTPResponse::TransferSucceeded(code)) {
        FailWith(reply);
        return false;
    }
    // The listing is named by status.CurrentDirectory rather than myPath, so it carries the
    // directory as the server reported it.
    SetResult(QVariant::fromValue(std::make_shared<FTPListing>(status.CurrentDirectory(), reply->DataText())));
    return false;
}
