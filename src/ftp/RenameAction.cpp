/*
 * Runs the two-step rename: Event_SendCommand sends RNFR and records that state, and
 * Event_GotResponse sends RNTO after a 350, then accepts only 250.
 */
#include "ftp/RenameAction.h"

#include "ftp/FTPModule.h"

RenameAction::RenameAction(const QString &oldPath, const QString &newPath)
{
    Initialize();
    OldPath = oldPath;
    NewPath = newPath;
}

void RenameAction::Event_Initialize()
{
    SetName(QStringLiteral("RENAME"));
    SetTask(QStringLiteral("Renaming Item..."));
}

FTPCommandPtr RenameAction::Event_SendCommand(FTPStatus &, QString &statusText)
{
    // Set before the reply can arrive, since Event_GotResponse branches on it.
    SetState(QStringLiteral("RNFR"));
    statusText = QStringLiteral("Renaming From ") + FTPModule::Quote(OldPath);
    return std::make_shared<FTPCommand>(QStringLiteral("RNFR"), OldPath);
}

bool RenameAction::Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &reply,
                                     FTPCommandPtr &next, QString &statusText)
{
    const int code = reply ? reply->Code() : 0;
    // Only a 350 answering RNFR continues.
    if (State() == u"RNFR" && code == 350) {
        SetState(QStringLiteral("RNTO"));
        statusText = QStringLiteral("Renaming To ") + FTPModule::Quote(NewPath);
        next = std::make_shared<FTPCommand>(QStringLiteral("RNTO"), NewPath);
        return true;
    }
    // Any other pair fails, e.g. 550 to RNFR or 350 to RNTO; a missing reply counts as code 0.
    if (State() != u"RNTO" || code != 250)
        FailWith(reply);
    return false;
}
