#include "publish/FTPGMTOffset.h"

#include "ftp/FTPModule.h"
#include "publish/UploadQueue.h"

#include <cmath>

FTPGMTOffset::FTPGMTOffset()
{
    SetName(QStringLiteral("GMTOFFSET"));
}

double FTPGMTOffset::OffsetInHours(const QDateTime &local, const QDateTime &listed)
{
    if (!local.isValid() || !listed.isValid())
        return NotMeasured;
    // Time zones lie on quarter hours (+5:30, +5:45, -9:30): the measured
    // difference goes to the nearest quarter hour, so that a listing in
    // such a zone is not read half an hour wrong.
    // Listings give whole minutes: the local clock is cut to its minute too,
    // or its seconds would add up to a minute to every measurement.
    QDateTime localMinute = local;
    localMinute.setTime(QTime(local.time().hour(), local.time().minute()));
    const double quarters = std::round(static_cast<double>(listed.secsTo(localMinute)) / 900.0);
    const double hours = quarters / 4.0;
    if (std::abs(hours) > LargestOffsetHours)
        return NotMeasured;
    return hours;
}

void FTPGMTOffset::GetGMTOffset(const QString &path)
{
    CurrentDate = QDateTime::currentDateTime();
    myFileName = QStringLiteral(".tz") + QString::number(CurrentDate.toSecsSinceEpoch());
    myPath = path;
    myFilePath = FTPModule::RelativeToAbsolute(path, myFileName);
    myOffset = NotMeasured;
    myListsHidden = true;
    myStep = Step::Uploading;
    UploadFile(QByteArray(" "), myFilePath, false, true);
}

void FTPGMTOffset::DeleteProbeFile()
{
    myStep = Step::Deleting;
    Delete(myFilePath, false);
}

void FTPGMTOffset::Event_FileComplete(const QString &, const std::optional<FolderItem> &, const QByteArray &, bool,
                                      bool, bool, bool, const QString &)
{
    if (myStep != Step::Uploading)
        return;
    CurrentDate = QDateTime::currentDateTime();
    myStep = Step::Listing;
    // Most servers leave dot-files out of a plain listing; "-a" lists them.
    ListFiles(myPath, true);
}

void FTPGMTOffset::ListPlain()
{
    myStep = Step::ListingPlain;
    ListFiles(myPath, false);
}

void FTPGMTOffset::Event_ListReceived(const FTPListingPtr &listing, bool allFiles)
{
    if (myStep != Step::Listing && myStep != Step::ListingPlain)
        return;
    const FTPListItemPtr entry = listing ? UploadQueue::FindListed(*listing, myFileName) : nullptr;
    if (!entry && myStep == Step::Listing && allFiles) {
        // A server that takes "-a" for a name lists nothing (or that name).
        // One that refused the option has given the plain listing already.
        ListPlain();
        return;
    }
    // A plain listing served where the server refused "-a", or where only
    // the plain one showed the file: folders are best listed without it.
    if (!allFiles && (entry || myStep == Step::Listing))
        myListsHidden = false;
    myOffset = entry ? OffsetInHours(CurrentDate, entry->LastModified()) : NotMeasured;
    DeleteProbeFile();
}

void FTPGMTOffset::Event_ProtocolError(const FTPResponsePtr &)
{
    myOffset = NotMeasured;
    // A refused upload may still have left part of the file behind.
    if (myStep == Step::Uploading || myStep == Step::Listing || myStep == Step::ListingPlain)
        DeleteProbeFile();
    else
        myStep = Step::Finished;
}
