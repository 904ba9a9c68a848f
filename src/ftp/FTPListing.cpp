/*
 * Splits listing text into lines and keeps an FTPListItem for each line that reads as valid. The
 * filtering constructor and VisibleFiles/InvisibleFiles build new listings holding the same item
 * pointers, so a change to one item shows through all of them.
 */
#include "ftp/FTPListing.h"

FTPListing::FTPListing(const QString &path)
    : myPath(path)
{
}

FTPListing::FTPListing(const QString &path, const QString &text)
    : myPath(path)
{
    Parse(text);
}

// myValid is copied even when no item passes the filter, so a filtered listing can be valid with
// Count 0.
FTPListing::FTPListing(const FTPListing &other, bool visible)
    : myPath(other.myPath)
    , myText(other.myText)
    , myValid(other.myValid)
{
    for (const FTPListItemPtr &item : other.myItems)
        if (item->Visible() == visible)
            myItems.push_back(item);
}

void FTPListing::Parse(const QString &text)
{
    myItems.clear();
    myText = text;
    myValid = false;
    // With an empty base, RelativeToAbsolute gives "/" plus the name.
    const QString base = myPath.startsWith(u'/') ? myPath : QString();
    const qsizetype n = text.size();
    qsizetype start = 0;
    // The loop runs while start equals n, so text ending in a line break yields one last empty
    // line; it reads as invalid and is dropped.
    while (start <= n) {
        qsizetype end = start;
        while (end < n && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        auto item = std::make_shared<FTPListItem>(text.mid(start, end - start), base);
        if (item->IsValid()) {
            myItems.push_back(std::move(item));
            myValid = true;
        }
        if (end >= n)
            break;
        start = end + 1;
        // CR LF counts as one break: "a\r\n\r\nb" gives the lines "a", "" and "b".
        if (text.at(end) == u'\r' && start < n && text.at(start) == u'\n')
            ++start;
    }
}

FTPListItemPtr FTPListing::Item(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= myItems.size())
        return nullptr;
    return myItems[static_cast<size_t>(index)];
}

std::shared_ptr<FTPListing> FTPListing::VisibleFiles() const
{
    return std::make_shared<FTPListing>(*this, true);
}

std::shared_ptr<FTPListing> FTPListing::InvisibleFiles() const
{
    return std::make_shared<FTPListing>(*this, false);
}
