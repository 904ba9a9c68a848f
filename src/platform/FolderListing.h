#pragma once

// Reading a folder as the file system holds it. Unlike QDir this also reports
// the items whose names are not valid in the file-name encoding (UTF-8 here):
// Qt cannot carry such a name, so it leaves those items out without a word,
// while a listing must at least say that they are there.

#include <QByteArray>
#include <QString>

#include <vector>

namespace platform {

struct FolderEntry
{
    QString name;           // the name; for an undecodable one, its lossy form
    QString path;           // folder + "/" + name
    bool nameValid = true;  // false: the name's bytes are not valid UTF-8; path reaches nothing
    bool isFolder = false;  // only set for an undecodable name (a real folder, not a link)
    QByteArray rawName;     // the name's bytes as the file system holds them
};

struct FolderListing
{
    std::vector<FolderEntry> entries;  // in the file system's order, without "." and ".."
    int error = 0;                     // errno of opening or reading the folder, 0 when it could be read
    QString errorText() const;         // the system's text for error
};

FolderListing ListFolder(const QString &folder);

// Whether the folder can be read (listed). On failure *why gets the system's
// text for the reason.
bool CanReadFolder(const QString &folder, QString *why = nullptr);

// A name's bytes for people: printable ASCII and valid UTF-8 as they are,
// every other byte as \xHH ("bad\xFF.html").
QString EscapedFileName(const QByteArray &rawName);

// What the site list and the run say of an item whose name is not valid UTF-8.
QString UndecodableNameError(const FolderEntry &entry);

}  // namespace platform
