#pragma once

// A parsed directory listing: the listed folder's path, the text as it came,
// and one FTPListItem per valid line, in the order of the lines. Listings
// derived from one another share their item objects.

#include "ftp/FTPListItem.h"

#include <QString>

#include <memory>
#include <vector>

class FTPListing
{
public:
    FTPListing() = default;
    explicit FTPListing(const QString &path);
    FTPListing(const QString &path, const QString &text);
    // A listing holding the items of other whose Visible equals visible.
    FTPListing(const FTPListing &other, bool visible);
    FTPListing(const FTPListing &other) = default;
    FTPListing &operator=(const FTPListing &other) = default;

    const QString &Path() const { return myPath; }
    // The items keep the paths they were read with.
    void SetPath(const QString &path) { myPath = path; }

    // Replaces the items by those read from text (lines end with CR LF, CR or
    // LF). An item's base is Path when it begins with "/", else empty.
    void Parse(const QString &text);

    const QString &Text() const { return myText; }
    int Count() const { return static_cast<int>(myItems.size()); }
    // The item at index (from 0); nothing for an index out of range.
    FTPListItemPtr Item(int index) const;

    std::shared_ptr<FTPListing> VisibleFiles() const;
    std::shared_ptr<FTPListing> InvisibleFiles() const;

    // At least one line gave a valid item.
    bool IsValid() const { return myValid; }

    operator QString() const { return myPath; }

private:
    std::vector<FTPListItemPtr> myItems;
    QString myPath;
    QString myText;
    bool myValid = false;
};

using FTPListingPtr = std::shared_ptr<FTPListing>;
