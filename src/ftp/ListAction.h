#pragma once

// Lists one remote folder: a CWD into it when the session is not there, then
// LIST over a data connection. Its Result is the parsed FTPListing, whose path
// is the session's directory as the server reported it.

#include "ftp/FTPAction.h"
#include "ftp/FTPListing.h"

class ListAction : public FTPAction
{
public:
    // An empty path lists the session's current folder; allFiles lists
    // hidden entries too ("LIST -a"), or, where the server refuses the
    // option (a 450 or 5xx reply), what a plain LIST gives; AllFiles() is
    // then false.
    ListAction(const QString &path, bool allFiles);

    const QString &Path() const { return myPath; }
    void SetPath(const QString &path) { myPath = path; }
    bool AllFiles() const { return myAll; }
    void SetAllFiles(bool all) { myAll = all; }

    // The Result as a listing (nothing before a successful end).
    FTPListingPtr Listing() const;

protected:
    void Event_Initialize() override;
    FTPCommandPtr Event_SendCommand(FTPStatus &status, QString &statusText) override;
    bool Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                           FTPCommandPtr &next, QString &statusText) override;

private:
    FTPCommandPtr listCommand() const;
    QString listStatus() const;

    QString myPath;
    bool myAll = false;
    QString myName;
};

Q_DECLARE_METATYPE(FTPListingPtr)
