#include "publish/FTPGMTOffset.h"

#include "ftp/FTPModule.h"
#include "ftp/UploadAction.h"
#include "publish/UploadQueue.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace {

constexpr qint64 kQuarterHour = 15 * 60;

// Division rounded to the nearest whole number, halves away from zero.
qint64 roundedDivision(qint64 value, qint64 divisor)
{
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

}  // namespace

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

std::optional<qint64> FTPGMTOffset::ExactOffset(qint64 sentMs, qint64 confirmedMs, QStringView mdtmReply)
{
    const std::optional<qint64> given = FTPModule::TimeFromResponse(mdtmReply);
    if (!given || sentMs <= 0 || confirmedMs < sentMs)
        return std::nullopt;
    // The server wrote the file at some moment between the two, and gives
    // that moment cut to its second: the middle of both spans is the best
    // guess, and whole seconds are what the comparison uses.
    // Where the two lie further apart than the second the reply gives, the
    // guess is the earliest moment instead: an unsure measure then makes the
    // server's copies look older, never newer, so that it sends a file
    // rather than holding an edit back.
    const qint64 written = confirmedMs - sentMs > 1000 ? sentMs : (sentMs + confirmedMs) / 2;
    return roundedDivision(written - (*given * 1000 + 500), 1000);
}

std::optional<qint64> FTPGMTOffset::ClockError(qint64 exactOffset, qint64 windowMs)
{
    // The measure is good to the probe's round trip and the second the
    // server's reply cuts off; a difference within that is no error.
    const qint64 tolerance = (std::max<qint64>(windowMs, 0) + 999) / 1000 + 1;
    // Some servers give exact times in their own zone: a difference of
    // whole quarter hours that a zone can have is explained by it.
    const qint64 zones = roundedDivision(exactOffset, kQuarterHour) * kQuarterHour;
    if (std::abs(zones) <= LargestOffsetHours * 3600 && std::abs(exactOffset - zones) <= tolerance)
        return std::nullopt;
    return exactOffset;
}

QString FTPGMTOffset::ClockErrorText(qint64 exactOffset)
{
    qint64 left = std::abs(exactOffset);
    const qint64 days = left / 86400;
    left %= 86400;
    const qint64 hours = left / 3600;
    left %= 3600;
    const qint64 minutes = left / 60;
    const qint64 seconds = left % 60;
    QStringList parts;
    const auto add = [&parts](qint64 count, const char *one, const char *many) {
        if (count > 0)
            parts << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
    };
    add(days, "day", "days");
    add(hours, "hour", "hours");
    add(minutes, "minute", "minutes");
    add(seconds, "second", "seconds");
    QString span = parts.takeLast();
    if (!parts.isEmpty())
        span = parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + span;
    // The offset is the local clock less the server's: positive when the
    // server's clock is behind.
    return QStringLiteral("The server's clock is %1 %2 this computer's clock. The dates of the files on the "
                          "server were read with that difference, so nothing needs to be done here; whoever runs "
                          "the server can set its clock right.")
        .arg(span, exactOffset > 0 ? QStringLiteral("behind") : QStringLiteral("ahead of"));
}

qint64 FTPGMTOffset::ListingOffset(qint64 exactOffset, const QDateTime &listed, qint64 exactUtcSeconds)
{
    // The listing gives the same moment as the exact time, cut to its
    // minute and in its own zone; the zones differ by whole quarter hours
    // and share the seconds.
    const qint64 listedMoment = listed.toSecsSinceEpoch() + exactUtcSeconds % 60;
    const qint64 zones = roundedDivision(listedMoment - exactUtcSeconds, kQuarterHour) * kQuarterHour;
    return exactOffset - zones;
}

qint64 FTPGMTOffset::ListingOffsetSeconds() const
{
    if (myListingOffset)
        return *myListingOffset;
    return static_cast<qint64>(std::llround(myOffset * 60 * 60));
}

void FTPGMTOffset::GetGMTOffset(const QString &path)
{
    CurrentDate = QDateTime::currentDateTime();
    myPath = path;
    SetFileName(QStringLiteral(".tz") + QString::number(CurrentDate.toSecsSinceEpoch()));
    myRefusedPath.clear();
    myOffset = NotMeasured;
    myListed = QDateTime();
    mySentMs = 0;
    myConfirmedMs = 0;
    myExactOffset.reset();
    myListingOffset.reset();
    myListedPrecision = 1;
    myListsHidden = true;
    myStep = Step::Uploading;
    UploadFile(QByteArray(" "), myFilePath, false, true);
}

void FTPGMTOffset::SetFileName(const QString &name)
{
    myFileName = name;
    myFilePath = FTPModule::RelativeToAbsolute(myPath, name);
}

void FTPGMTOffset::DeleteProbeFile()
{
    myStep = Step::Deleting;
    Delete(myFilePath, false);
}

void FTPGMTOffset::DeleteRefusedFile()
{
    if (myRefusedPath.isEmpty()) {
        myStep = Step::Finished;
        return;
    }
    myStep = Step::Clearing;
    Delete(std::exchange(myRefusedPath, QString()), false);
}

void FTPGMTOffset::Event_DeleteSuccess(const QString &, bool)
{
    if (myStep == Step::Deleting)
        DeleteRefusedFile();
    else if (myStep == Step::Clearing)
        myStep = Step::Finished;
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

void FTPGMTOffset::Event_OperationCompleted(const FTPObjectPtr &item)
{
    // The upload's moments: when its command went out, when it was confirmed.
    if (const auto upload = std::dynamic_pointer_cast<UploadAction>(item)) {
        mySentMs = upload->StoreSentAt();
        myConfirmedMs = upload->StoreConfirmedAt();
    }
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
    if (!entry || !entry->LastModified().isValid()) {
        myOffset = NotMeasured;
        DeleteProbeFile();
        return;
    }
    // Further off than any zone (a clock days off, a listing that gives
    // only the day) the listing alone is not read; the exact time, asked
    // whatever the listing shows, may still tell where its times lie.
    myOffset = OffsetInHours(CurrentDate, entry->LastModified());
    myListed = entry->LastModified();
    myListedPrecision = entry->DatePrecision();
    myStep = Step::Dating;
    SendCommand(std::make_shared<FTPCommand>(QStringLiteral("MDTM"), myFilePath),
                QStringLiteral("Asking for the time of a file"));
}

void FTPGMTOffset::Event_CustomSuccess(const FTPCommandPtr &, const FTPResponsePtr &reply)
{
    if (myStep != Step::Dating)
        return;
    // Any other answer: the server does not give exact times.
    if (reply && reply->Code() == 213) {
        myExactOffset = ExactOffset(mySentMs, myConfirmedMs, reply->Message());
        const std::optional<qint64> given = FTPModule::TimeFromResponse(reply->Message());
        // A listed minute places the exact time in the listing's zone,
        // however far off; a listed day does not.
        if (myExactOffset && given && myListedPrecision <= 60) {
            myListingOffset = ListingOffset(*myExactOffset, myListed, *given);
            if (myOffset == NotMeasured)
                myOffset = static_cast<double>(roundedDivision(*myListingOffset, kQuarterHour)) / 4.0;
        }
        // Without the listing's offset the exact one has nothing to
        // correct: every listed time is unknown.
        if (myOffset == NotMeasured)
            myExactOffset.reset();
    }
    DeleteProbeFile();
}

std::optional<qint64> FTPGMTOffset::ClockErrorSeconds() const
{
    if (!myExactOffset || myOffset == NotMeasured)
        return std::nullopt;
    return ClockError(*myExactOffset, myConfirmedMs - mySentMs);
}

void FTPGMTOffset::Event_ProtocolError(const FTPResponsePtr &)
{
    const Step step = myStep;
    if (step == Step::Clearing) {
        // Mostly the server says there is no such file.
        myStep = Step::Finished;
        return;
    }
    if (step == Step::Uploading && myRefusedPath.isEmpty() && myFileName.startsWith(u'.')) {
        myRefusedPath = myFilePath;
        SetFileName(myFileName.mid(1));
        UploadFile(QByteArray(" "), myFilePath, false, true);
        return;
    }
    myExactOffset.reset();
    myListingOffset.reset();
    // The question of the exact time failing leaves the listing's measure.
    if (step != Step::Dating)
        myOffset = NotMeasured;
    // A refused upload may still have left part of the file behind.
    if (step == Step::Uploading || step == Step::Listing || step == Step::ListingPlain || step == Step::Dating)
        DeleteProbeFile();
    else
        DeleteRefusedFile();
}
