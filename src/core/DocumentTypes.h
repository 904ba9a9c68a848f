#pragma once

// The kinds of items the application takes in (dropped or opened): folders,
// which are what it optimises, and items of any kind.

#include "core/FolderItem.h"

#include <QList>
#include <QString>

struct FileType
{
    QString Name;
    QString Extensions;
    QString MacType;
    QString MacCreator;

    // The item is of this type: "folders" takes folders only, "any" anything.
    bool Matches(const FolderItem &item) const;
};

namespace Documents {

// "folders": no extensions, type "fold", creator "MACS".
const FileType &folders();
// "any": no extensions, type "????", creator "????".
const FileType &any();
// Both, in that order.
QList<FileType> All();

}  // namespace Documents
