#pragma once

// One line of a directory listing read into a record: name, absolute remote
// path, kind, size, modification date, and for the Unix form permissions,
// owner, group, link count and link target. Two line forms are read: the
// Unix long form ("drwxr-xr-x 2 web users 4096 Mar 5 14:07 images") and the
// DOS form ("01-15-09 03:45PM <DIR> images").
//
// The item's date is its own object: LastModified gives it by reference, so
// a caller that shifts it (the publishing code corrects the server's clock
// that way) changes what every later reader sees, through every listing that
// shares the item. A date the line gives but that cannot exist (a 31st of
// April, an hour 25) is no date: LastModified is then invalid.

#include <QDateTime>
#include <QString>

#include <memory>

class FTPListItem
{
public:
    FTPListItem();
    FTPListItem(const QString &line, const QString &base);

    // Reads the line anew; the date object is kept until the line's date is
    // read.
    void Parse(const QString &line, const QString &base);

    const QString &Name() const { return myName; }
    const QString &Path() const { return myPath; }
    const QString &Owner() const { return myOwner; }
    const QString &Group() const { return myGroup; }
    const QString &Permissions() const { return myPermissions; }
    // "File", "Directory", "Link", or empty for any other kind.
    const QString &Type() const { return myType; }
    const QString &Text() const { return myText; }
    const QString &LinksTo() const { return myLink; }
    const QString &Base() const { return myBase; }
    qint64 Size() const { return mySize; }
    // The line gave the size as a number (Size is 0 otherwise, and for a
    // DOS folder).
    bool HasSize() const { return myHasSize; }
    int Count() const { return myCount; }

    QDateTime &LastModified() { return myDate; }
    const QDateTime &LastModified() const { return myDate; }
    // How many seconds the date stands for: the line gives a time to the
    // minute (60), or for an entry months away from today only its day
    // (86400); the copy may have been written at any moment inside that
    // span. 1 for a date known to the second.
    int DatePrecision() const { return myDatePrecision; }
    void SetDatePrecision(int seconds) { myDatePrecision = seconds; }

    bool IsValid() const { return myValid; }
    bool IsDirectory() const;
    bool IsFile() const;
    bool IsLink() const;
    bool IsAbsolute() const { return myPath.startsWith(u'/'); }
    // The name does not begin with "." (an empty name counts as visible).
    bool Visible() const { return !myName.startsWith(u'.'); }

    void SetBase(const QString &base) { myBase = base; }
    void SetPath(const QString &path) { myPath = path; }
    void SetName(const QString &name) { myName = name; }

    operator QString() const { return myPath; }

private:
    void ClearProperties();
    void UnixListing(const QString &line);
    void DOSListing(const QString &line);
    void Finish();

    QString myPath;
    QString myName;
    QString myOwner;
    QString myGroup;
    qint64 mySize = 0;
    bool myHasSize = false;
    QString myPermissions;
    QDateTime myDate;
    int myDatePrecision = 1;
    int myCount = 0;
    bool myValid = false;
    QString myType;
    QString myText;
    QString myBase;
    QString myLink;
};

using FTPListItemPtr = std::shared_ptr<FTPListItem>;
