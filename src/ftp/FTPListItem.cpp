/*
 * Reads one line of a directory listing into an FTPListItem. Parse clears the record, keeps the
 * line and base, and picks a reader by the first character. A Unix type letter or "-" goes to
 * UnixListing, and "0" or "1" (the first digit of a two-digit month) goes to DOSListing; anything
 * else leaves the item invalid. Each reader fills the name, kind, size and date. Finish then makes
 * the path absolute against the base and marks the item valid only when a name was found.
 */
#include "ftp/FTPListItem.h"

#include "ftp/FTPModule.h"

#include <QDate>
#include <QList>
#include <QTime>

#include <array>
#include <limits>

namespace {

// IsDirectory, IsFile and IsLink compare the type against these words, ignoring case.
const QString kFile = QStringLiteral("File");
const QString kDirectory = QStringLiteral("Directory");
const QString kLink = QStringLiteral("Link");

// The leading whole decimal number of text; 0 when it has none and -1 when
// it does not fit (so that a date made from it is no date).
qint64 leadingNumber(QStringView text)
{
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        // (max - 9) / 10 is the largest value that can still take one more digit without overflow,
        // so a run of 20 digits returns -1.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool allDigits(QStringView text)
{
    // An empty token is not a number, so a run of blanks never counts as a size or day.
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// 1 to 12 for a month's short English name (any letter case), else 0.
int monthNumber(QStringView token)
{
    static const std::array<QString, 12> names = {
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    // The length test rejects "Janu" or "Ja" before any comparison.
    if (token.size() != 3)
        return 0;
    for (int i = 0; i < 12; ++i)
        if (token.compare(names[static_cast<size_t>(i)], Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// A local date and time from its fields, or no date when they cannot exist.
QDateTime makeDate(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute)
{
    // The ranges are checked on qint64 before the int casts, so -1 from leadingNumber or a huge
    // value cannot wrap into a valid field.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23
        || minute < 0 || minute > 59)
        return QDateTime();
    const QDate date(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
    // QDate rejects days the month lacks, such as April 31 or February 29 in a common year.
    if (!date.isValid())
        return QDateTime();
    return QDateTime(date, QTime(static_cast<int>(hour), static_cast<int>(minute)), Qt::LocalTime);
}

}  // namespace

// ClearProperties never touches myDate, so a line without a readable date leaves this construction
// time, or the previous date, in place.
FTPListItem::FTPListItem()
    : myDate(QDateTime::currentDateTime())
{
}

FTPListItem::FTPListItem(const QString &line, const QString &base)
    : FTPListItem()
{
    Parse(line, base);
}

bool FTPListItem::IsDirectory() const
{
    return myType.compare(kDirectory, Qt::CaseInsensitive) == 0;
}

bool FTPListItem::IsFile() const
{
    return myType.compare(kFile, Qt::CaseInsensitive) == 0;
}

bool FTPListItem::IsLink() const
{
    return myType.compare(kLink, Qt::CaseInsensitive) == 0;
}

void FTPListItem::ClearProperties()
{
    myPath.clear();
    myName.clear();
    myOwner.clear();
    myGroup.clear();
    mySize = 0;
    myHasSize = false;
    myPermissions.clear();
    myCount = 0;
    myValid = false;
    myType.clear();
    myText.clear();
    myBase.clear();
    myLink.clear();
}

void FTPListItem::Parse(const QString &line, const QString &base)
{
    ClearProperties();
    myBase = base;
    myText = line;
    if (line.isEmpty())
        return;
    const QChar first = line.at(0).toLower();
    // The first character is lowered first, so "D" and "L" are accepted as well.
    if (QStringView(u"bcdlps-").contains(first))
        UnixListing(line);
    else if (first == u'0' || first == u'1')
        DOSListing(line);
}

void FTPListItem::UnixListing(const QString &line)
{
    // Splitting on single blanks keeps empty tokens for runs of blanks; the field loops skip them,
    // but the name keeps them, so "a  b" is joined back as "a  b".
    const QList<QStringView> tokens = QStringView(line).split(u' ');
    const qsizetype n = tokens.size();

    // The month that starts the date: the first month name that follows a
    // size and is followed by a day, so that an owner or group called "Dec"
    // is not taken for it; failing that, the first month name of the line.
    qsizetype anchor = -1;
    qsizetype firstMonth = -1;
    // Worked example: in "-rw-r--r-- 1 Dec users 512 Dec 5 2020 x", the first "Dec" follows "1"
    // but is followed by "users", so it is skipped; the second follows "512" and is followed by
    // "5", so it becomes the anchor.
    for (qsizetype i = 0; i < n && anchor < 0; ++i) {
        if (monthNumber(tokens[i]) == 0)
            continue;
        if (firstMonth < 0)
            firstMonth = i;
        if (i == 0 || !allDigits(tokens[i - 1]))
            continue;
        for (qsizetype j = i + 1; j < n; ++j) {
            if (tokens[j].isEmpty())
                continue;
            if (allDigits(tokens[j]) && tokens[j].size() <= 2)
                anchor = i;
            break;
        }
    }
    if (anchor < 0)
        anchor = firstMonth;
    // With no month name, or a month as the first token, there is no size before it; Finish is not
    // reached and the item stays invalid.
    if (anchor <= 0)
        return;

    const qint64 size = leadingNumber(tokens[anchor - 1]);
    mySize = size < 0 ? 0 : size;
    // "12K" gives Size 12 but HasSize false, since the whole token is not digits.
    myHasSize = size >= 0 && allDigits(tokens[anchor - 1]);

    // The fields before the size are read in order, each nonempty token advancing this state.
    enum class Field { Permissions, Count, Owner, Group };
    Field field = Field::Permissions;
    for (qsizetype i = 0; i < anchor - 1; ++i) {
        const QStringView token = tokens[i];
        if (token.isEmpty())
            continue;
        switch (field) {
        case Field::Permissions: {
            myPermissions = token.toString();
            const QChar kind = token.at(0).toLower();
            if (kind == u'-')
                myType = kFile;
            else if (kind == u'd')
                myType = kDirectory;
            else if (kind == u'l')
                myType = kLink;
            field = Field::Count;
            break;
        }
        // When a non-digit token stands where the link count would be, it is taken as the owner
        // unless it is "folder" or starts with "["; those are skipped, and the next token still
        // fills the owner.
        case Field::Count:
            field = Field::Owner;
            if (allDigits(token)) {
                const qint64 count = leadingNumber(token);
                myCount = count < 0 || count > std::numeric_limits<int>::max() ? 0 : static_cast<int>(count);
            } else if (token.compare(u"folder", Qt::CaseInsensitive) != 0 && !token.startsWith(u'[')) {
                myOwner = token.toString();
                field = Field::Group;
            }
            break;
        case Field::Owner:
            myOwner = token.toString();
            field = Field::Group;
            break;
        // The state stays on Group, so the last token before the size wins.
        case Field::Group:
            myGroup = token.toString();
            break;
        }
    }

    const QDateTime now = QDateTime::currentDateTime();
    enum class Step { Day, TimeOrYear, Name };
    Step step = Step::Day;
    const int month = monthNumber(tokens[anchor]);
    qint64 day = 0;
    QStringList nameParts;
    for (qsizetype i = anchor + 1; i < n; ++i) {
        const QStringView token = tokens[i];
        // Once the time or year is read, every remaining token, empty ones included, belongs to
        // the name.
        if (step == Step::Name) {
            nameParts.append(token.toString());
            continue;
        }
        if (token.isEmpty())
            continue;
        if (step == Step::Day) {
            day = leadingNumber(token);
            step = Step::TimeOrYear;
            continue;
        }
        // A time token carries no year, so the current year is assumed and then corrected below.
        qint64 year = now.date().year();
        qint64 hour = 0;
        qint64 minute = 0;
        const qsizetype colon = token.indexOf(u':');
        if (colon >= 0) {
            hour = leadingNumber(token.left(colon));
            minute = leadingNumber(token.mid(colon + 1));
            // A listing shows the time instead of the year for dates within
            // the last months; a month after the present one is last year's.
            if (now.date().month() < month)
                --year;
        } else {
            year = leadingNumber(token);
        }
        // When the line ends before a time or year token, this step never runs and the item keeps
        // its earlier date.
        myDate = makeDate(year, month, day, hour, minute);
        // A time gives the date to the minute; a year alone only gives the day, 86400 seconds.
        myDatePrecision = colon >= 0 ? 60 : 24 * 60 * 60;
        step = Step::Name;
    }

    myName = nameParts.join(u' ');
    if (IsLink()) {
        // Only links are split: "a -> b" gives name "a" and target "b"; 4 is the length of " -> ".
        const qsizetype arrow = myName.indexOf(QStringLiteral(" -> "));
        if (arrow >= 0) {
            myLink = myName.mid(arrow + 4);
            myName.truncate(arrow);
        }
    }
    Finish();
}

void FTPListItem::DOSListing(const QString &line)
{
    // Four fields: date, time, size or <DIR>, and the name, which is the
    // rest of the line as it stands (Windows names may hold blanks).
    QStringView rest(line);
    // Each call skips leading whitespace, takes the following run of non-space characters and
    // moves rest past it.
    auto takeField = [&rest]() {
        qsizetype start = 0;
        while (start < rest.size() && rest.at(start).isSpace())
            ++start;
        qsizetype end = start;
        while (end < rest.size() && !rest.at(end).isSpace())
            ++end;
        const QStringView field = rest.mid(start, end - start);
        rest = rest.mid(end);
        return field;
    };
    const QStringView date = takeField();
    QStringView time = takeField();
    const QStringView sizeField = takeField();
    qsizetype nameStart = 0;
    while (nameStart < rest.size() && rest.at(nameStart).isSpace())
        ++nameStart;
    const QStringView name = rest.mid(nameStart).trimmed();

    // A folder keeps Size 0 and HasSize false; the marker is matched in any letter case.
    if (sizeField.compare(u"<DIR>", Qt::CaseInsensitive) == 0) {
        myType = kDirectory;
    } else {
        myType = kFile;
        const qint64 size = leadingNumber(sizeField);
        mySize = size < 0 ? 0 : size;
        myHasSize = size >= 0 && allDigits(sizeField);
    }
    myName = name.toString();

    const QList<QStringView> parts = date.split(u'-');
    const qint64 month = parts.size() > 0 ? leadingNumber(parts[0]) : 0;
    const qint64 day = parts.size() > 1 ? leadingNumber(parts[1]) : 0;
    qint64 year = parts.size() > 2 ? leadingNumber(parts[2]) : 0;
    // Two-digit years pivot at 50: "09" becomes 2009 and "98" becomes 1998. A -1 from an
    // overflowing year is left alone, so it gives no date.
    if (year >= 0 && year < 50)
        year += 2000;
    if (year >= 0 && year < 1000)
        year += 1900;

    int marker = 0;  // 1 AM, 2 PM
    if (time.size() >= 2) {
        const QStringView last = time.right(2);
        if (last.compare(u"AM", Qt::CaseInsensitive) == 0)
            marker = 1;
        else if (last.compare(u"PM", Qt::CaseInsensitive) == 0)
            marker = 2;
        if (marker)
            time.chop(2);
    }
    const qsizetype colon = time.indexOf(u':');
    // A time without a colon gives hour and minute -1, which makeDate turns into no date.
    qint64 hour = colon < 0 ? -1 : leadingNumber(time.left(colon));
    const qint64 minute = colon < 0 ? -1 : leadingNumber(time.mid(colon + 1));
    // Converts 12-hour times: "12:30AM" gives hour 0, "03:45PM" gives 15, and "13:00PM" gives -1,
    // which is no date. Without AM or PM, the hour is read as 24-hour.
    if (marker != 0 && (hour < 1 || hour > 12)) {
        hour = -1;
    } else if (marker == 1 && hour == 12) {
        hour = 0;
    } else if (marker == 2 && hour != 12) {
        hour += 12;
    }
    myDate = makeDate(year, month, day, hour, minute);
    myDatePrecision = 60;
    Finish();
}

void FTPListItem::Finish()
{
    // A nameless item stays invalid, and FTPListing drops it.
    if (myName.isEmpty())
        return;
    // The link target is resolved against the same base as the name; ".." stays as text.
    if (!myLink.isEmpty())
        myLink = FTPModule::RelativeToAbsolute(myBase, myLink);
    myPath = FTPModule::RelativeToAbsolute(myBase, myName);
    myValid = true;
}
