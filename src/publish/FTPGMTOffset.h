#pragma once

// Measures how far the times in the server's listings are off from the
// local clock, to the quarter hour (time zones lie on :00, :15, :30 and
// :45): it stores a one-byte file with a fresh hidden
// name (".tz" and the time in seconds) in the target folder, lists the
// folder, takes the file's listed time from the local time at which the
// upload ended, and deletes the file again. The listing asks for hidden
// entries too ("LIST -a"), as most servers leave dot-files out of a plain
// one (a server that refuses "-a" gets a plain LIST, see ListAction); when
// a listing with "-a" does not hold the file, a plain listing is tried too,
// so that no folder is listed plainly twice. The file is deleted by its own
// exact path whether or not a listing showed it; nothing else is ever
// deleted.
//
// TimeOffsetInHours is NotMeasured until a measurement succeeds, and again
// when the file is not listed, has no date, the offset lies outside
// -14..+14 hours (no server clock or time zone is that far off; a listing
// that gives only a year, or a wrong year, is), or any step is refused.

#include "ftp/FTPQueue.h"

#include <QDateTime>
#include <QString>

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
    const QString &FileName() const { return myFileName; }
    // False when the server refused "LIST -a", or when it did not show the
    // file and a plain listing did (the server takes the option for a
    // name): listings are best asked without it.
    bool ListsHiddenEntries() const { return myListsHidden; }

    // The hours from listed to local, to the nearest quarter hour, or
    // NotMeasured when either is no date or the result lies outside the
    // plausible range.
    static double OffsetInHours(const QDateTime &local, const QDateTime &listed);

protected:
    void Event_FileComplete(const QString &remotePath, const std::optional<FolderItem> &file, const QByteArray &data,
                            bool customMode, bool isText, bool upload, bool resumed,
                            const QString &storedPath) override;
    void Event_ListReceived(const FTPListingPtr &listing, bool allFiles) override;
    void Event_ProtocolError(const FTPResponsePtr &reply) override;

private:
    enum class Step { Idle, Uploading, Listing, ListingPlain, Deleting, Finished };

    void ListPlain();
    void DeleteProbeFile();

    QString myFileName;
    QString myPath;
    QString myFilePath;
    QDateTime CurrentDate;
    double myOffset = NotMeasured;
    bool myListsHidden = true;
    Step myStep = Step::Idle;
};

using FTPGMTOffsetPtr = std::shared_ptr<FTPGMTOffset>;
