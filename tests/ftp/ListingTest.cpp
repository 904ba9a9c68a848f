/*
 * Pins how FTPListItem reads one listing line, in Unix or DOS form, into type, name, path under a
 * base, size, owner, group, link count, permissions, link target and date. It also pins how
 * FTPListing splits text into items. Table rows go through check, which builds an item and
 * compares every field; yearForMonth gives the year a yearless Unix date must resolve to. Further
 * tests cover whether a size was given, lines that yield no entry, reparsing, and derived listings
 * that share their item objects.
 */
#include "ftp/FTPListItem.h"
#include "ftp/FTPListing.h"

#include <gtest/gtest.h>

#include <QDate>

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// The year a Unix listing means by a time instead of a year for that month.
int yearForMonth(int month)
{
    const QDate today = QDate::currentDate();
    // A month later than today's is taken as last year. In March, "Dec 01 12:00" expects the
    // previous year, while "Mar 05" (not later) expects this year.
    return today.month() < month ? today.year() - 1 : today.year();
}

// One table row; an empty string means the field must come out empty, and count is 0 where the
// line gives no link count.
struct Expect
{
    const char *line;
    const char *base;
    const char *type;
    const char *name;
    const char *path;
    qint64 size;
    const char *owner;
    const char *group;
    int count;
    const char *permissions;
    const char *link;
    // Year 0: the current year rule for a listed time; -1: no date.
    int year, month, day, hour, minute;
};

void check(const Expect &c)
{
    const FTPListItem item(q(c.line), q(c.base));
    SCOPED_TRACE(c.line);
    // Fatal, so no field of an invalid item is compared.
    ASSERT_TRUE(item.IsValid());
    EXPECT_EQ(item.Type(), q(c.type));
    EXPECT_EQ(item.Name(), q(c.name));
    EXPECT_EQ(item.Path(), q(c.path));
    EXPECT_EQ(item.Size(), c.size);
    EXPECT_EQ(item.Owner(), q(c.owner));
    EXPECT_EQ(item.Group(), q(c.group));
    EXPECT_EQ(item.Count(), c.count);
    EXPECT_EQ(item.Permissions(), q(c.permissions));
    EXPECT_EQ(item.LinksTo(), q(c.link));
    // The item keeps the raw line unchanged, blanks included.
    EXPECT_EQ(item.Text(), q(c.line));
    if (c.year < 0) {
        EXPECT_FALSE(item.LastModified().isValid());
        return;
    }
    // Only minutes are compared; the expected value is a local QDateTime with zero seconds.
    const int year = c.year == 0 ? yearForMonth(c.month) : c.year;
    EXPECT_EQ(item.LastModified(), QDateTime(QDate(year, c.month, c.day), QTime(c.hour, c.minute)));
}

}  // namespace

TEST(FTPListItemTest, UnixLines)
{
    // Rows to note: a missing link count gives 0, a single name is the owner with an empty group,
    // and a device's "1, 3" gives group "1," and size 3. With two blanks before the month, 1234 is
    // taken as the group and the size is 0. Owners named like months are kept, and lowercase
    // months are accepted.
    const Expect cases[] = {
        {"drwxr-xr-x   2 web  users     4096 Mar  5 14:07 images", "/htdocs", "Directory", "images",
         "/htdocs/images", 4096, "web", "users", 2, "drwxr-xr-x", "", 0, 3, 5, 14, 7},
        {"-rw-r--r-- web users 1234 Jan 01 12:00 a.txt", "/", "File", "a.txt", "/a.txt", 1234, "web", "users", 0,
         "-rw-r--r--", "", 0, 1, 1, 12, 0},
        {"-rw-r--r-- 1 web 1234 Jan 01 12:00 nogroup.txt", "/", "File", "nogroup.txt", "/nogroup.txt", 1234, "web",
         "", 1, "-rw-r--r--", "", 0, 1, 1, 12, 0},
        {"drwxrwxrwx folder 0 May 10 1996 Docs", "", "Directory", "Docs", "/Docs", 0, "", "", 0, "drwxrwxrwx", "",
         1996, 5, 10, 0, 0},
        {"d [RWCEAFMS] admin 512 Jan 01 12:00 Public", "/", "Directory", "Public", "/Public", 512, "admin", "", 0, "d",
         "", 0, 1, 1, 12, 0},
        {"lrwxrwxrwx 1 u g 11 Jan 02 2019 current -> releases/beta", "/site", "Link", "current", "/site/current", 11,
         "u", "g", 1, "lrwxrwxrwx", "/site/releases/beta", 2019, 1, 2, 0, 0},
        {"lrwxrwxrwx 1 u g 11 Jan 02 2019 abs -> /opt/x", "/site", "Link", "abs", "/site/abs", 11, "u", "g", 1,
         "lrwxrwxrwx", "/opt/x", 2019, 1, 2, 0, 0},
        // " -> " splits the name only for links.
        {"-rw-r--r-- 1 u g 5 Jan 02 2019 a -> b", "/", "File", "a -> b", "/a -> b", 5, "u", "g", 1, "-rw-r--r--", "",
         2019, 1, 2, 0, 0},
        {"crw-rw-rw- 1 root root 1, 3 Jan 01 12:00 null", "/dev", "", "null", "/dev/null", 3, "root", "1,", 1,
         "crw-rw-rw-", "", 0, 1, 1, 12, 0},
        {"-rw-r--r-- 1 u g 7 Feb 03 2020 two  blanks inside", "/", "File", "two  blanks inside",
         "/two  blanks inside", 7, "u", "g", 1, "-rw-r--r--", "", 2020, 2, 3, 0, 0},
        {"-rw-r--r-- 1 u g 7 Feb 03 10:00  leading", "/", "File", " leading", "/ leading", 7, "u", "g", 1,
         "-rw-r--r--", "", 0, 2, 3, 10, 0},
        {"-rw-r--r-- 1 u g 1234  Jan 01 12:00 x", "/", "File", "x", "/x", 0, "u", "1234", 1, "-rw-r--r--", "", 0, 1,
         1, 12, 0},
        // An owner or group named like a month is not taken for the date.
        {"-rw-r--r-- 1 Dec May 99 Jun 30 2001 owner-month", "/", "File", "owner-month", "/owner-month", 99, "Dec",
         "May", 1, "-rw-r--r--", "", 2001, 6, 30, 0, 0},
        {"-rw-r--r-- 1 u g 5000000000 Jan 01 2020 big.iso", "/", "File", "big.iso", "/big.iso", 5'000'000'000, "u",
         "g", 1, "-rw-r--r--", "", 2020, 1, 1, 0, 0},
        {"-rw-r--r-- 1 u g 1 jan 01 2020 lower", "/", "File", "lower", "/lower", 1, "u", "g", 1, "-rw-r--r--", "",
         2020, 1, 1, 0, 0},
        {"drwxr-xr-x 2 u g 4096 Jan 01 12:00 .", "/w", "Directory", ".", "/w/.", 4096, "u", "g", 2, "drwxr-xr-x", "", 0,
         1, 1, 12, 0},
        // A date that cannot exist is no date; the entry is still listed.
        {"-rw-r--r-- 1 u g 1 Feb 30 2020 feb30", "/", "File", "feb30", "/feb30", 1, "u", "g", 1, "-rw-r--r--", "", -1,
         0, 0, 0, 0},
        {"-rw-r--r-- 1 u g 1 Jan 01 25:61 badtime", "/", "File", "badtime", "/badtime", 1, "u", "g", 1, "-rw-r--r--",
         "", -1, 0, 0, 0, 0},
        {"-rw-r--r-- 1 u g 1 Jan 99 2020 badday", "/", "File", "badday", "/badday", 1, "u", "g", 1, "-rw-r--r--", "",
         -1, 0, 0, 0, 0},
    };
    for (const Expect &c : cases)
        check(c);
}

TEST(FTPListItemTest, DosLines)
{
    // DOS rows: 12AM reads as hour 0 and 12PM as hour 12, two-digit years 99 and 09 give 1999 and
    // 2009, and a three-digit 108 gives 2008. 13:00PM and February 30 give no date. A trailing
    // blank is trimmed, but blanks inside a name are kept.
    const Expect cases[] = {
        {"01-15-09  03:45PM       <DIR>          images", "/", "Directory", "images", "/images", 0, "", "", 0, "", "",
         2009, 1, 15, 15, 45},
        {"12-24-08  11:05AM               1234 report.txt", "/w", "File", "report.txt", "/w/report.txt", 1234, "", "",
         0, "", "", 2008, 12, 24, 11, 5},
        {"01-15-09 03:45PM 1234 my file.txt", "/", "File", "my file.txt", "/my file.txt", 1234, "", "", 0, "", "",
         2009, 1, 15, 15, 45},
        {"01-15-09  03:45PM       <DIR>          Program  Files ", "/", "Directory", "Program  Files",
         "/Program  Files", 0, "", "", 0, "", "", 2009, 1, 15, 15, 45},
        {"01-15-09  12:10AM   5 midnight", "/", "File", "midnight", "/midnight", 5, "", "", 0, "", "", 2009, 1, 15, 0,
         10},
        {"01-15-09  12:10PM   5 noon", "/", "File", "noon", "/noon", 5, "", "", 0, "", "", 2009, 1, 15, 12, 10},
        {"01-15-99  01:00am   5 ninetynine", "/", "File", "ninetynine", "/ninetynine", 5, "", "", 0, "", "", 1999, 1,
         15, 1, 0},
        {"01-15-2009  23:59   5 plain24h", "/", "File", "plain24h", "/plain24h", 5, "", "", 0, "", "", 2009, 1, 15,
         23, 59},
        {"10-05-108  09:00AM   5 year108", "/", "File", "year108", "/year108", 5, "", "", 0, "", "", 2008, 10, 5, 9,
         0},
        {"02-30-09  01:00PM   5 feb30", "/", "File", "feb30", "/feb30", 5, "", "", 0, "", "", -1, 0, 0, 0, 0},
        {"01-15-09  13:00PM   5 pm13", "/", "File", "pm13", "/pm13", 5, "", "", 0, "", "", -1, 0, 0, 0, 0},
        {"01-15-09  03:45PM  <dir>  lower", "/", "Directory", "lower", "/lower", 0, "", "", 0, "", "", 2009, 1, 15, 15,
         45},
    };
    for (const Expect &c : cases)
        check(c);
}

TEST(FTPListItemTest, TellsWhetherTheLineGaveASize)
{
    // A size read as 0 from a line that gives none must not pass for an
    // empty file.
    const struct
    {
        // Each row pairs a line with whether it stated a size, so a size of 0 can be told apart
        // from a missing one.
        const char *line;
        bool hasSize;
        qint64 size;
    } cases[] = {
        {"-rw-r--r-- 1 u g 1234 Jan 01 12:00 a", true, 1234},
        {"-rw-r--r-- 1 u g 0 Jan 01 12:00 empty", true, 0},
        {"-rw-r--r-- 1 u g 1234  Jan 01 12:00 x", false, 0},
        {"-rw-r--r-- 1 u g big Jan 01 12:00 words", false, 0},
        {"-rw-r--r-- 1 u g 99999999999999999999 Jan 01 2020 huge", false, 0},
        {"12-24-08  11:05AM               1234 report.txt", true, 1234},
        {"12-24-08  11:05AM               0 empty.txt", true, 0},
        {"01-15-09  03:45PM       <DIR>          images", false, 0},
    };
    // An unparsable size, a size too large for qint64 and a DOS <DIR> all give HasSize false with
    // size 0.
    for (const auto &c : cases) {
        const FTPListItem item(q(c.line), "/");
        ASSERT_TRUE(item.IsValid()) << c.line;
        EXPECT_EQ(item.HasSize(), c.hasSize) << c.line;
        EXPECT_EQ(item.Size(), c.size) << c.line;
    }
    FTPListItem again(q("-rw-r--r-- 1 u g 5 Jan 01 12:00 a"), "/");
    // Parsing again clears the earlier line's size flag instead of keeping true from the first
    // parse.
    again.Parse(q("-rw-r--r-- 1 u g x Jan 01 12:00 a"), "/");
    EXPECT_FALSE(again.HasSize());
}

TEST(FTPListItemTest, LinesThatGiveNoEntry)
{
    // A total line, an empty line, a leading blank, and lines cut off before the name all yield no
    // entry.
    for (const char *line : {"total 24", "", " drwxr-xr-x 2 u g 1 Jan 01 12:00 x", "drwxr-xr-x 2 u g 1 Jan",
                             "drwxr-xr-x 2 u g 1 Jan 01", "drwxr-xr-x 2 u g 1 Jan 01 12:00", "Jan 01 12:00 x",
                             "-rw no month here", "01-15-09", "01-15-09 03:45PM", "01-15-09 03:45PM 12",
                             "xyz", "-"}) {
        const FTPListItem item(q(line), "/");
        EXPECT_FALSE(item.IsValid()) << line;
        EXPECT_TRUE(item.Path().isEmpty()) << line;
    }
    // A line that stops before its date keeps the date of the item's making.
    const FTPListItem early("drwxr-xr-x 2 u", "/");
    EXPECT_TRUE(early.LastModified().isValid());
}

TEST(FTPListItemTest, ParseAgainStartsClean)
{
    FTPListItem item("lrwxrwxrwx 1 u g 11 Jan 02 2019 l -> t", "/a");
    ASSERT_TRUE(item.IsLink());
    // The new base replaces the old one even though the new line gives no entry, while link, name
    // and size are reset.
    item.Parse("total 3", "/b");
    EXPECT_FALSE(item.IsValid());
    EXPECT_TRUE(item.LinksTo().isEmpty());
    EXPECT_TRUE(item.Name().isEmpty());
    EXPECT_EQ(item.Base(), "/b");
    EXPECT_EQ(item.Size(), 0);
}

TEST(FTPListingTest, LineEndsAndBases)
{
    const char *lines[] = {"total 8", "drwxr-xr-x 2 u g 4096 Jan 01 12:00 .", "drwxr-xr-x 2 u g 4096 Jan 01 12:00 ..",
                           "-rw-r--r-- 1 u g 10 Jan 01 12:00 index.html", "-rw-r--r-- 1 u g 5 Jan 01 12:00 .htaccess",
                           "garbage"};
    // With each kind of line end, the total line and the garbage line are dropped, and "." and
    // ".." are kept, leaving 4 items with index.html at index 2.
    for (const char *end : {"\r\n", "\r", "\n"}) {
        QString text;
        for (const char *line : lines)
            text += q(line) + q(end);
        const FTPListing listing("/htdocs", text);
        SCOPED_TRACE(end);
        ASSERT_EQ(listing.Count(), 4);
        EXPECT_TRUE(listing.IsValid());
        EXPECT_EQ(listing.Item(2)->Path(), "/htdocs/index.html");
        EXPECT_EQ(listing.Text(), text);
        // Converting a listing to QString gives its path.
        EXPECT_EQ(QString(listing), "/htdocs");
    }
    const FTPListing relative("htdocs", q(lines[3]));
    // The test expects a base without a leading slash to put items directly under "/".
    EXPECT_EQ(relative.Item(0)->Path(), "/index.html");
    const FTPListing empty("/", "total 0\r\n");
    EXPECT_EQ(empty.Count(), 0);
    // A listing with no items counts as invalid.
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(FTPListing("/", "").IsValid());
}

TEST(FTPListingTest, DerivedListingsShareTheirItems)
{
    const FTPListing listing("/w",
                             "drwxr-xr-x 2 u g 1 Jan 01 12:00 .\n-rw-r--r-- 1 u g 1 Jan 01 12:00 a\n"
                             "-rw-r--r-- 1 u g 1 Jan 01 12:00 .hidden\n");
    // VisibleFiles drops names starting with a dot, "." included, so it keeps only "a";
    // InvisibleFiles keeps "." and ".hidden".
    const auto visible = listing.VisibleFiles();
    const auto hidden = listing.InvisibleFiles();
    ASSERT_EQ(visible->Count(), 1);
    ASSERT_EQ(hidden->Count(), 2);
    // Equality here compares pointers: the derived listing hands out the same item object as its
    // source.
    EXPECT_EQ(visible->Item(0), listing.Item(1));
    EXPECT_EQ(listing.Item(1), listing.Item(1));

    // A date shifted through one listing is seen through the other.
    listing.Item(1)->LastModified() = listing.Item(1)->LastModified().addSecs(3600);
    EXPECT_EQ(visible->Item(0)->LastModified(), listing.Item(1)->LastModified());

    const FTPListing onlyHidden("/w", "-rw-r--r-- 1 u g 1 Jan 01 12:00 .x\n");
    EXPECT_EQ(onlyHidden.VisibleFiles()->Count(), 0);
    // A derived listing with no items is still valid, unlike a parsed listing with none.
    EXPECT_TRUE(onlyHidden.VisibleFiles()->IsValid());

    // An index outside 0 to Count - 1, or an empty listing, gives nullptr rather than an item.
    EXPECT_EQ(listing.Item(-1), nullptr);
    EXPECT_EQ(listing.Item(3), nullptr);
    EXPECT_EQ(FTPListing().Item(0), nullptr);
}
