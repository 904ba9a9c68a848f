#pragma once

// Measures how far the times the server gives are off from the local clock.
// It stores a one-byte file with a fresh hidden name (".tz" and the time in
// seconds) in the target folder, lists the folder, asks the file's exact
// time (MDTM), and deletes the file again. A server that refuses to store
// that name (some hosts forbid names that begin with a dot) gets the same
// name without its dot; the refused name is deleted too at the end, in case
// its upload left part of a file behind.
//
// Two measures come of it:
// - The listing's offset to the quarter hour (time zones lie on :00, :15,
//   :30 and :45): the file's listed time against the local time at which
//   its upload ended. TimeOffsetInHours.
// - The server clock's offset to the second: the file was written between
//   the moment its upload command went out and the moment the server
//   confirmed it, both on the local clock, and the server's exact time of
//   it says when that was on the server's clock. A server clock a few
//   seconds or minutes off (its zone aside) is then corrected too, in the
//   listing's times and in the exact times of the site's files, down to
//   that round trip and the whole second the server gives. Where the round
//   trip is longer than that second, the earliest moment is taken, so that
//   an unsure measure makes the server's copies look older rather than
//   newer: a file is then sent rather than an edit held back.
//
// The listing asks for hidden entries too ("LIST -a"), as most servers leave
// dot-files out of a plain one (a server that refuses "-a" gets a plain
// LIST, see ListAction); when a listing with "-a" does not hold the file, a
// plain listing is tried too, so that no folder is listed plainly twice.
// The file is deleted by its own exact path whether or not a listing showed
// it; nothing else is ever deleted.
//
// TimeOffsetInHours is NotMeasured until a measurement succeeds, and again
// when the file is not listed, has no date, or any step but the exact time
// is refused. An offset outside -14..+14 hours (no time zone is that far
// off) counts only where the server gave the file's exact time and listed
// it to the minute: a server clock days off is then read to the second like
// any other; a listing that gives only the day, or a wrong year, is not. A
// server that does not answer MDTM with a time for the file leaves the exact
// measure unknown: it does not give exact times.

#include "ftp/FTPQueue.h"

#include <QDateTime>
#include <QString>

#include <optional>

class FTPGMTOffset : public FTPQueue
{
public:
    static constexpr double NotMeasured = -5000;
    static constexpr int LargestOffsetHours = 14;

    FTPGMTOffset();

    // Queues the upload into path, an absolute folder. The connection then
    // performs the probe.
    void GetGMTOffset(const QString &path);

    // Local time minus the server's listed time in hours, a multiple of a
    // quarter hour (positive when the listing is behind), or NotMeasured.
    double TimeOffsetInHours() const { return myOffset; }
    // What to add to a listed time (read as a local date) to have it on the
    // local clock, in seconds: to the second where the server gave the
    // file's exact time, else the quarter hours above (-5000 hours when not
    // measured).
    qint64 ListingOffsetSeconds() const;
    // What to add to a time the server gives exactly (MDTM, read as UTC) to
    // have it on the local clock; nothing when the server did not give the
    // probe's exact time, or the listing's offset was not measured.
    std::optional<qint64> ExactOffsetSeconds() const { return myExactOffset; }
    // The exact offset, when no time zone explains it (it is not within
    // the measure's own uncertainty of whole quarter hours of at most 14
    // hours): the server's clock is off by that much. Nothing otherwise.
    std::optional<qint64> ClockErrorSeconds() const;
    const QString &FileName() const { return myFileName; }
    // False when the server refused "LIST -a", or when it did not show the
    // file and a plain listing did (the server takes the option for a
    // name): listings are best asked without it.
    bool ListsHiddenEntries() const { return myListsHidden; }

    // The hours from listed to local, to the nearest quarter hour, or
    // NotMeasured when either is no date or the result lies outside the
    // plausible range.
    static double OffsetInHours(const QDateTime &local, const QDateTime &listed);

    // The local clock minus the server's, in whole seconds, from a file the
    // server wrote between sentMs and confirmedMs (local, ms since the
    // epoch) and its reply to MDTM for it (read as UTC); nothing when the
    // reply holds no time.
    static std::optional<qint64> ExactOffset(qint64 sentMs, qint64 confirmedMs, QStringView mdtmReply);
    // What to add to a listed time to have it on the local clock, given the
    // exact offset and the same file's listed time and exact time: the
    // exact offset, less the whole quarter hours by which the listing's
    // zone differs from the exact time's.
    static qint64 ListingOffset(qint64 exactOffset, const QDateTime &listed, qint64 exactUtcSeconds);
    // The exact offset when no zone explains it, given how long the probe's
    // upload took to be confirmed (windowMs); see ClockErrorSeconds.
    static std::optional<qint64> ClockError(qint64 exactOffset, qint64 windowMs);
    // One sentence saying how far the server's clock is off, from an exact
    // offset (local minus server, in seconds).
    static QString ClockErrorText(qint64 exactOffset);

protected:
    void Event_FileComplete(const QString &remotePath, const std::optional<FolderItem> &file, const QByteArray &data,
                            bool customMode, bool isText, bool upload, bool resumed,
                            const QString &storedPath) override;
    void Event_OperationCompleted(const FTPObjectPtr &item) override;
    void Event_ListReceived(const FTPListingPtr &listing, bool allFiles) override;
    void Event_CustomSuccess(const FTPCommandPtr &command, const FTPResponsePtr &reply) override;
    void Event_DeleteSuccess(const QString &path, bool isDirectory) override;
    void Event_ProtocolError(const FTPResponsePtr &reply) override;

private:
    enum class Step { Idle, Uploading, Listing, ListingPlain, Dating, Deleting, Clearing, Finished };

    void SetFileName(const QString &name);
    void ListPlain();
    void DeleteProbeFile();
    // Deletes the file whose name was refused, if any, once the probe's
    // own file is gone; what the server answers changes no measure.
    void DeleteRefusedFile();

    QString myFileName;
    QString myPath;
    QString myFilePath;
    // The hidden name's path when the server refused to store it.
    QString myRefusedPath;
    QDateTime CurrentDate;
    double myOffset = NotMeasured;
    QDateTime myListed;
    int myListedPrecision = 1;
    qint64 mySentMs = 0;
    qint64 myConfirmedMs = 0;
    std::optional<qint64> myExactOffset;
    std::optional<qint64> myListingOffset;
    bool myListsHidden = true;
    Step myStep = Step::Idle;
};

using FTPGMTOffsetPtr = std::shared_ptr<FTPGMTOffset>;
