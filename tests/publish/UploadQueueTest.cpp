#include "publish/UploadQueue.h"

#include <gtest/gtest.h>

namespace {

QString unixLine(const QString &kind, const QString &name)
{
    return kind + QStringLiteral("rw-r--r--   1 web  web   10 Mar  5 14:07 ") + name + QStringLiteral("\r\n");
}

}  // namespace

TEST(UploadQueueTest, FindsTheListedFileByExactNameThenByASingleCaseTwin)
{
    struct Case
    {
        const char *name;
        QString listing;
        QString local;
        QString found;  // empty: no match
    };
    const QString file = QStringLiteral("-");
    const QString folder = QStringLiteral("d");
    const QString link = QStringLiteral("l");
    const std::vector<Case> cases = {
        {"exact", unixLine(file, "a.html") + unixLine(file, "b.html"), "b.html", "b.html"},
        {"one twin in other case", unixLine(file, "index.html"), "Index.html", "index.html"},
        {"exact beats a twin", unixLine(file, "INDEX.HTML") + unixLine(file, "Index.html"), "Index.html",
         "Index.html"},
        {"two twins, no exact", unixLine(file, "INDEX.HTML") + unixLine(file, "index.html"), "Index.html", ""},
        {"a folder of that name", unixLine(folder, "a.html"), "a.html", ""},
        {"a link of that name", unixLine(link, "a.html -> b.html"), "a.html", ""},
        {"a folder twin does not make a file twin ambiguous", unixLine(folder, "A.HTML") + unixLine(file, "a.Html"),
         "a.html", "a.Html"},
        {"absent", unixLine(file, "a.html"), "b.html", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FTPListing listing(QStringLiteral("/www"), c.listing);
        const FTPListItemPtr item = UploadQueue::FindListed(listing, c.local);
        EXPECT_EQ(item ? item->Name() : QString(), c.found);
        if (item) {
            EXPECT_EQ(item->Path(), QStringLiteral("/www/") + c.found);
        }
    }
}

TEST(UploadQueueTest, RemoteFolderAlwaysBeginsAndEndsWithASlash)
{
    EXPECT_EQ(UploadQueue::FolderPath(""), "/");
    EXPECT_EQ(UploadQueue::FolderPath("/"), "/");
    EXPECT_EQ(UploadQueue::FolderPath("public_html"), "/public_html/");
    EXPECT_EQ(UploadQueue::FolderPath("/a/b/"), "/a/b/");
}
