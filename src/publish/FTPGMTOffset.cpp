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
    const double hours = std::round(static_cast<double>(listed.secsTo(local)) / 3600.0);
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
    ListFiles(myPath, false);
}

void FTPGMTOffset::Event_ListReceived(const FTPListingPtr &listing, bool)
{
    if (myStep != Step::Listing)
        return;
    const FTPListItemPtr entry = listing ? UploadQueue::FindListed(*listing, myFileName) : nullptr;
    myOffset = entry ? OffsetInHours(CurrentDate, entry->LastModified()) : NotMeasured;
    DeleteProbeFile();
}

void FTPGMTOffset::Event_ProtocolError(const FTPResponsePtr &reply)
{
    if (myStep == Step::Uploading && reply && reply->Code() == 250) {
        // A store that ended in "completed" rather than 226 (see UploadQueue).
        Event_FileComplete(myFilePath, std::nullopt, QByteArray(), false, false, true, false, myFilePath);
        return;
    }
    myOffset = NotMeasured;
    // A refused upload may still have left part of the file behind.
    if (myStep == Step::Uploading || myStep == Step::Listing)
        DeleteProbeFile();
    else
        myStep = Step::Finished;
}
