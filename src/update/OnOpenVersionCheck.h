#pragma once

// The update check as the application runs it: at start-up (silent unless a
// newer version that the user has not skipped is found) and from the Help
// menu (every outcome is shown, a failure with its reason, a connection that
// is not made in time included; a skipped version is offered again). A
// newer version goes to the new-version window; the time of every check that
// ends with Finished is kept under "Last_Update_Check".
//
// The feed lives on the maker's web server, the address the crash reporter
// uses too. It is read over HTTPS only; while no such address is set, no check
// runs. Each check deletes itself once its request has ended.

#include "update/MacPADVersionCheckSocket.h"

#include <QString>
#include <QStringList>

class OnOpenVersionCheck : public MacPADVersionCheckSocket
{
    Q_OBJECT
public:
    explicit OnOpenVersionCheck(QObject *parent = nullptr);

    // No message box when no newer version exists or when the check fails.
    bool SurpressMessages = false;
    // Offer a newer version even when the user chose to skip it.
    bool AlwaysCheckForNewVersion = false;

    // The feed's address: "pads/trevalonPAD.plist" below the maker's server
    // setting, when that is an https address; "" otherwise.
    static QString FeedAddress();
    // The running version, as the update compares it.
    static QString RunningVersion();
    // Seconds since 1 January 1904, the count that "Last_Update_Check" holds.
    static double TotalSecondsNow();

    // The two entry points; nothing is started (nullptr) while no server is set.
    static OnOpenVersionCheck *StartAtLaunch();
    static OnOpenVersionCheck *StartFromMenu();

    // The first address ending in ".zip", else the first ending in ".dmg"
    // (without regard to case), else "".
    static QString PickDownloadURL(const QStringList &urls);

private:
    static OnOpenVersionCheck *start(bool silent, bool always);
    void onFinished(int code);
    void showFailure(const QString &what);
};
