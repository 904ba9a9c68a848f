#pragma once

// Publishes a whole local site folder to a folder on an FTP server in one
// run: log in, make the typed folder absolute against the folder the server
// logs the user into (once: the listing, the clock probe and the upload
// queue all use that path), list it, measure the server clock's offset
// (FTPGMTOffset), then bring the server's copy up to date (UploadQueue).
//
// The connection turns the engine's events into a few of its own: status
// lines, byte counts for a progress bar, and the end of the run. Every run
// that SyncFolders starts ends in exactly one Done, which says whether
// everything was published and, when not, why; a run stopped by the owner
// (DisconnectFromServer) ends without one. The connection's own LoggedIn
// and LoginFailed signals report the login; Disconnected follows a time-out,
// a network error or a reply that ended the session.
//
// A file the server already holds is sent again when the listed size shows
// that the server's copy is not what the local file gives (cut short, or
// left by a failed upload); otherwise the PreventPublishFile handler
// decides, by default the publish rule (documents when the server's copy is
// older, nothing else). Where the listed minute (or day) holds the local
// file's date, the server's exact time of its copy is asked first. The
// probe's measure of the server's clock corrects both the listed and the
// exact times, to the second where the server gives exact times.

#include "core/FolderItem.h"
#include "ftp/FTPListItem.h"
#include "ftp/FTPSocket.h"
#include "publish/FTPGMTOffset.h"
#include "publish/UploadQueue.h"
#include "publish/messageSender.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FTPSync : public FTPSocket, public messageSender
{
    Q_OBJECT
public:
    // Whether a local file that the server holds (its entry's date already
    // corrected for the server's clock) is held back.
    using PublishQuestion = std::function<bool(const FolderItem &file, const FTPListItem &listed)>;

    explicit FTPSync(QObject *parent = nullptr);
    ~FTPSync() override;

    // The target folder as the user typed it, and the local site folder.
    QString remotePath;
    FolderItem LocalFolder;
    // Send every file, compare nothing. Read when the upload queue starts.
    bool doPublishAllFiles = false;

    // Starts a run; everything else happens in events. Set the time-out
    // (SetTimeout) and doPublishAllFiles first. The port is the server's.
    void SyncFolders(const QString &remote, const FolderItem &localFolder, const QString &host, const QString &user,
                     const QString &password, bool secure, int port);

    // The upload queue's reports and its question (see messageSender).
    bool SendMessage(const QVariant &message, const QVariant &item, const QVariant &detail) override;

    // Replaces the PreventPublishFile handler, asked about the files whose
    // listed size fits; an empty one sends every file. Where the publish
    // rule finds that the listed minute or day cannot decide, the handler
    // is asked with the server's exact time instead.
    void SetPreventPublishFile(PublishQuestion question) { myQuestion = std::move(question); }

    // The offset the probe measured in the current run, in hours (a
    // multiple of a quarter hour), or -5000 when it could not be measured.
    double GMTOffset() const { return myOffset; }
    // The server clock's offset to the second (local minus server, for the
    // times the server gives exactly), or nothing where the probe could
    // not measure it (the server does not answer MDTM).
    std::optional<qint64> ExactTimeOffset() const { return myExactOffset; }
    // The absolute remote folder of the current run (empty before login).
    const QString &RemoteFolder() const { return myRemoteFolder; }
    // What the last run could not publish, and what it left out on purpose.
    const QStringList &Failures() const { return myFailures; }
    const QStringList &Warnings() const { return myWarnings; }
    bool IsSyncing() const { return myState != State::Idle; }

    // Stops a run without a Done (the owner's Stop), then as the base.
    void DisconnectFromServer() override;

Q_SIGNALS:
    void UpdateStatus(const QString &text);
    // Bytes of one transfer step, or of a file held back.
    void UpdateProgress(qint64 bytes);
    void Disconnected();
    // The end of a run: succeeded only when nothing failed. summary says
    // why it failed, or names what was left out, and says how far the
    // server's clock is off where no time zone explains it; empty after a
    // clean run.
    void Done(bool succeeded, const QString &summary);

private:
    enum class State { Idle, Connecting, Listing, Probing, Syncing };

    void onLoggedIn();
    void onLoginFailed(const FTPResponsePtr &reply);
    void onListReceived(const FTPListingPtr &listing, bool allFiles);
    void onQueueCompleted(const FTPQueuePtr &queue);
    void onProtocolError(const FTPResponsePtr &reply);
    void onTimedOut(const FTPCommandPtr &command, const FTPResponsePtr &reply);
    void onTCPError(int code);
    void onTransferProgress(qint64 done, qint64 total, qint64 step);

    void StartQueue();
    void QueueFinished();
    // Ends the run: the status line (when given), Disconnected when the
    // session is gone, then Done with the status, the failures and the
    // warnings. statusCountsFailures: the status line heads the failures.
    void Finish(bool succeeded, const QString &status, bool disconnected, bool statusCountsFailures = false);

    State myState = State::Idle;
    quint64 myRun = 0;
    double myOffset = FTPGMTOffset::NotMeasured;
    std::optional<qint64> myExactOffset;
    // The sentence on a server clock that is off, for the run's summary.
    QString myClockNote;
    QString myRemoteFolder;
    FTPGMTOffsetPtr myProbe;
    UploadQueuePtr UQ;
    PublishQuestion myQuestion;
    QStringList myFailures;
    QStringList myWarnings;
};
