/*
 * Checks the mode locally, then sends SITE CHMOD with the mode and the path as one argument, and
 * fails unless the reply is 200.
 */
#include "ftp/PermissionsAction.h"

namespace {

// Exactly three or four characters, each 0 to 7: "755" and "0644" pass, while "75" and "789" fail.
bool isOctalMode(const QString &mode)
{
    if (mode.size() != 3 && mode.size() != 4)
        return false;
    for (QChar c : mode)
        if (c < u'0' || c > u'7')
            return false;
    return true;
}

}  // namespace

PermissionsAction::PermissionsAction(const QString &path, const QString &permissions)
{
    Initialize();
    myPath = path;
    myPermissions = permissions;
}

void PermissionsAction::Event_Initialize()
{
    SetName(QStringLiteral("CHMOD"));
    SetTask(QStringLiteral("Changing Permissions..."));
}

FTPCommandPtr PermissionsAction::Event_SendCommand(FTPStatus &, QString &statusText)
{
    // The check runs at send time, not in the constructor, so a bad mode fails before any command
    // goes out.
    if (!isOctalMode(myPermissions)) {
        FailWith(FTPResponse::Local(QStringLiteral("The permissions must be three or four octal digits, not \"%1\".")
                                        .arg(myPermissions)));
        return nullptr;
    }
    statusText = QStringLiteral("Sending Command");
    // The argument is the mode, a space, then the path as given, e.g. "644 /www/index.html".
    return std::make_shared<FTPCommand>(QStringLiteral("SITE CHMOD"), myPermissions + u' ' + myPath);
}

bool PermissionsAction::Event_GotResponse(FTPStatus &, const FTPCommandPtr &, const FTPResponsePtr &reply,
                                          FTPCommandPtr &, QString &)
{
    if (!reply || reply->Code() != 200)
        FailWith(reply);
    return false;
}
