/*
 * Tests the path, reply and extension helpers of FTPModule and the settings store of FTPStatus,
 * mostly by running tables of inputs through one free function each and comparing against expected
 * strings. ChangeDirectories is the one helper that replaces the caller's command pointer, and it
 * does so only when it returns true. The FTPStatus test checks that reading a named setting stores
 * its default.
 */
#include "ftp/FTPModule.h"
#include "ftp/FTPStatus.h"

#include <gtest/gtest.h>

using namespace FTPModule;

namespace {

// Two inputs and the expected result, shared by the ParentDirectory and RelativeToAbsolute tables.
struct Case2
{
    const char *a;
    const char *b;
    const char *out;
};

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

}  // namespace

TEST(FTPModuleTest, CuttingAtSeparators)
{
    EXPECT_EQ(GetBefore("a -> b", " -> "), "a");
    EXPECT_EQ(GetAfter("a -> b -> c", " -> "), "b -> c");
    // When the separator is absent, both sides come back empty rather than the whole text, and an
    // empty separator gives empty too.
    EXPECT_EQ(GetBefore("abc", "/"), "");
    EXPECT_EQ(GetAfter("abc", "/"), "");
    EXPECT_EQ(GetAfter("abc/", "/"), "");
    EXPECT_EQ(GetBefore("abc", ""), "");
    // The inner quote is not doubled: a"b becomes "a"b".
    EXPECT_EQ(Quote("a\"b"), "\"a\"b\"");
}

// Matching is case-sensitive and forgives only one trailing slash, so "/web//" differs from
// "/web".
TEST(FTPModuleTest, DirectoriesMatchExactlyButForOneTrailingSlash)
{
    const struct {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"/", "", true},         {"/web/", "/web", true},  {"/web//", "/web", false},
        {"/web", "/WEB", false}, {"/Web/x", "/Web/x", true}, {"", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchDirectory(q(c.a), q(c.b)), c.same) << c.a << " vs " << c.b;
}

TEST(FTPModuleTest, ParentNameAndAbsolutePaths)
{
    // The second column is the base used for relative paths: "a/b" in "/x" has parent "/x/a", a
    // bare name yields the base itself, and "//a" yields "/".
    const Case2 parents[] = {
        {"/a/b/c", "/", "/a/b"}, {"/a/b/", "/", "/a"}, {"/a", "/", "/"},   {"/", "/", "/"},
        {"name", "/", "/"},      {"a/b", "/", "/a"},   {"", "/", "/"},     {"a/b", "/x", "/x/a"},
        {"name", "/x", "/x"},    {"//a", "/x", "/"},
    };
    for (const auto &c : parents)
        EXPECT_EQ(ParentDirectory(q(c.a), q(c.b)), q(c.out)) << c.a << " in " << c.b;

    const struct {
        const char *path;
        const char *name;
    } names[] = {{"/a/b/", "b"}, {"/", ""}, {"", ""}, {"bare", "bare"}, {"/a/b c", "b c"}};
    for (const auto &c : names)
        EXPECT_EQ(NameFromPath(q(c.path)), q(c.name)) << c.path;

    // A leading slash in the second argument replaces the base, and ".." is kept verbatim, so "/x"
    // plus "../b" gives "/x/../b".
    const Case2 absolute[] = {
        {"/x", "b", "/x/b"}, {"/x/", "b", "/x/b"}, {"/x", "/y", "/y"},
        {"", "b", "/b"},     {"/x", "", "/x/"},    {"/x", "../b", "/x/../b"},
    };
    for (const auto &c : absolute)
        EXPECT_EQ(RelativeToAbsolute(q(c.a), q(c.b)), q(c.out)) << c.a << " + " << c.b;
}

TEST(FTPModuleTest, DirectoryFromReply)
{
    // Doubled quotes inside the quoted part collapse to one. A missing closing quote gives an
    // empty result. Without quotes, the first word is taken.
    const struct {
        const char *message;
        const char *dir;
    } cases[] = {
        {"\"/home/web\" is the current directory", "/home/web"},
        {"\"/a \"\"quoted\"\" b\" created", "/a \"quoted\" b"},
        {"\"\"\"\" created", "\""},
        {"\"/unterminated", ""},
        {"\"/ends with doubled\"\"", ""},
        {"/plain is current", "/plain"},
        {"/plain", "/plain"},
        {"", ""},
        {"MKD ok \"/x\"", "/x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DirectoryFromResponse(q(c.message)), q(c.dir)) << c.message;
}

TEST(FTPModuleTest, TextFilesByExtension)
{
    EXPECT_EQ(TextExtensions().size(), 22);
    // Equal addresses show that every call returns the same list.
    EXPECT_EQ(&TextExtensions(), &TextExtensions());
    // Matching ignores case, and a bare "sh" counts as text while "htmlx" does not.
    for (const char *text : {"index.html", "/site/style.CSS", "sh", "a.PHP3", "x.Js"})
        EXPECT_TRUE(IsTextFile(q(text))) << text;
    for (const char *binary : {"photo.jpg", "archive.tar.gz", "name.", "/", "", "htmlx"})
        EXPECT_FALSE(IsTextFile(q(binary))) << binary;
    // The folder's extension does not count, only the name's.
    EXPECT_FALSE(IsTextFile("/dir.html/pic.png"));
}

TEST(FTPModuleTest, ChangeDirectoriesOnlyWhenTheTextDiffers)
{
    FTPCommandPtr command = std::make_shared<FTPCommand>("NOOP", QString());
    const FTPCommandPtr before = command;
    // An empty target or identical text returns false and leaves the pointer untouched.
    EXPECT_FALSE(ChangeDirectories("", "/web", command));
    EXPECT_FALSE(ChangeDirectories("/web", "/web", command));
    EXPECT_EQ(command, before);
    // A case difference counts as different, and the target goes into CWD verbatim.
    ASSERT_TRUE(ChangeDirectories("/WEB", "/web", command));
    EXPECT_EQ(command->WireText(), "CWD /WEB");
    ASSERT_TRUE(ChangeDirectories("/web/", "/web", command));
    EXPECT_EQ(command->WireText(), "CWD /web/");
    EXPECT_FALSE(command->Internal());
}

TEST(FTPModuleTest, SizeRepliesMustBeWholeNumbers)
{
    EXPECT_EQ(SizeFromResponse("1234"), 1234);
    // Values above 32 bits are accepted and surrounding spaces are trimmed.
    EXPECT_EQ(SizeFromResponse(" 5000000000 "), 5'000'000'000);
    EXPECT_EQ(SizeFromResponse("0"), 0);
    for (const char *bad : {"", "12a", "-5", "1.5", "99999999999999999999", "size 12", "0x10"})
        EXPECT_EQ(SizeFromResponse(q(bad)), std::nullopt) << bad;
}

TEST(FTPStatusTest, ReadingStoresTheDefault)
{
    FTPStatus status;
    // Reading CurrentDirectory stores the setting, and the lookup then ignores case.
    EXPECT_FALSE(status.HasSetting("CurrentDirectory"));
    EXPECT_EQ(status.CurrentDirectory(), "");
    EXPECT_TRUE(status.HasSetting("currentdirectory"));
    EXPECT_FALSE(status.LoggedIn());
    EXPECT_TRUE(status.HasSetting("LoggedIn"));
    EXPECT_EQ(status.TransferMax(), 0);

    status.Set("Mine", 7);
    EXPECT_EQ(status.Retrieve("Mine", 9).toInt(), 7);
    status.SetTransferOffset(5'000'000'000);
    status.SetCurrentDirectory("/www");
    EXPECT_EQ(status.TransferOffset(), 5'000'000'000);
    EXPECT_EQ(status.CurrentDirectory(), "/www");
    // The stored 7 wins over the new default of 0, so a default applies only while the setting is
    // absent.
    EXPECT_EQ(status.Retrieve("Mine", 0).toInt(), 7);
}
