/*
 * Table-driven tests for the URL helpers: scheme classification, absolute and remote checks,
 * splitting a URL into its file, folder, anchor and query, walking up to a parent or the root, and
 * resolving relative links. Most tests feed strings through one helper and compare the result,
 * echoing the input on failure. The local-page tests create real files under a temporary folder
 * whose name holds characters that are special in URLs. This checks that percent escapes in links
 * decode to plain path characters while the folder name itself is taken literally.
 */
#include "core/mURLs.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace mURLs;

namespace {

// One input and its expected output, both as UTF-8 literals.
struct TextCase
{
    const char *in;
    const char *out;
};

// Runs each case through the given function and reports the helper's name and the input on any
// mismatch, so one run shows every failing row.
template <typename F>
void expectTable(const char *what, F function, std::initializer_list<TextCase> cases)
{
    for (const TextCase &c : cases)
        EXPECT_EQ(function(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << what << "(\"" << c.in << "\")";
}

}  // namespace

TEST(UrlTest, SchemeKinds)
{
    // Scheme names match in any letter case. A link with no scheme, the empty string included, is
    // classed like http, and a colon inside a query does not count because the query is cut before
    // the scheme test.
    const struct {
        const char *url;
        int kind;
    } cases[] = {
        {"http://a.com", 1},       {"HTTPS://a.com", 1},      {"mailto:x@y.z", 2},   {"JavaScript:void(0)", 3},
        {"news:comp.lang", 4},     {"gopher://g", 5},         {"ftp://f.org/x", 6},  {"file:///tmp/x", 7},
        {"fax:123", 0},            {"tel:+1", 0},             {"skype:me", 0},       {"sip:me@x", 0},
        {"data:image/png,x", 0},   {"page.html?a=b:c", 1},    {"page.html", 1},      {"", 1},
        {"/x/y.html#a:b", 0},  // the anchor is not cut before the ":" test, only the query
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetURLTypeID(QString::fromUtf8(c.url)), c.kind) << c.url;
}

TEST(UrlTest, AbsoluteAndRemoteLinks)
{
    const struct {
        const char *url;
        bool full;
        bool remote;
    } cases[] = {
        {"http://a.com/x", true, true},
        {"www.a.com/x", true, true},
        {"WWW.a.com", true, true},
        {"file:///tmp/x", true, false},
        {"mailto:x@y.z", true, false},
        {"tel:+1", true, false},
        {"foo:bar", true, false},
        {"http:page.html", false, false},
        {"//cdn.a.com/x.js", false, false},
        {"page.html", false, false},
        {"/root.html", false, false},
        {"page.html?u=http://x", false, false},  // "://" beyond the first ten characters
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isFullURL(QString::fromUtf8(c.url)), c.full) << c.url;
        EXPECT_EQ(IsRemoteAddress(QString::fromUtf8(c.url)), c.remote) << c.url;
    }
}

TEST(UrlTest, PartsOfAUrl)
{
    // Everything from the first question mark goes, including an anchor that follows the query; an
    // anchor before the mark stays.
    expectTable("StripAllVariables", StripAllVariables,
                {{"a.html?x=1#t", "a.html"}, {"a.html#t?x", "a.html#t"}, {"a.html", "a.html"}, {"?", ""}});
    // Only the anchor is removed; the query is kept.
    expectTable("StripAnchors", StripAnchors, {{"a.html?x=1#t", "a.html?x=1"}, {"a.html", "a.html"}});
    // This gives the name after the last slash, empty for a folder URL, and the whole text when
    // there is no slash.
    expectTable("GetCurrentDirectoryName", GetCurrentDirectoryName,
                {{"http://a.com/x/", ""}, {"http://a.com/x/y.html", "y.html"}, {"name", "name"}});
    expectTable("StripURLPrefix", StripURLPrefix,
                {{"http://www.a.com/x", "a.com/x"}, {"WWW.a.com", "a.com"}, {"ftp://f/x", "f/x"}, {"a/b", "a/b"}});
    // The file name keeps its query and anchor, and a URL ending in a slash gives an empty name.
    expectTable("GetURLFileName", GetURLFileName,
                {{"http://a.com/x/y.html?q=1#t", "y.html?q=1#t"},
                 {"http://a.com/x/", ""},
                 {"http://www.a.com", "a.com"},
                 {"http://a.com/www.b.html", ""},
                 {"page.html", "page.html"}});
    // This gives the folder holding the file, and a slash inside the query is not counted. A
    // relative file at the root, or text with no slash, gives an empty result.
    expectTable("GetURLParentDir", GetURLParentDir,
                {{"http://a.com/page.html", "a.com"},
                 {"http://www.a.com/page.html", ""},
                 {"http://a.com/d/page.html?x=/y", "d"},
                 {"a/b.html", "a"},
                 {"/b.html", ""},
                 {"nothing", ""}});
}

TEST(UrlTest, GoingUpAndToTheRoot)
{
    // Each step drops the last segment and keeps a trailing slash; going up from the host leaves
    // only the scheme and its slashes.
    expectTable("GoUpDirectory", [](const QString &u) { return GoUpDirectory(u, false); },
                {{"http://a.com/dir/page.html", "http://a.com/dir/"},
                 {"http://a.com/dir/", "http://a.com/"},
                 {"http://a.com/", "http://"},
                 {"http://a.com", "http://"},
                 {"", ""}});
    // With true, the walk stops at the host instead of leaving only the scheme.
    EXPECT_EQ(GoUpDirectory(QStringLiteral("http://a.com/"), true), QStringLiteral("http://a.com/"));
    EXPECT_EQ(GoUpDirectory(QStringLiteral("http://a.com/d/"), true), QStringLiteral("http://a.com/"));
    // Only the scheme and its slashes remain.
    expectTable("ReplaceWholeBase", ReplaceWholeBase,
                {{"https://a.com/b/c.html", "https://"}, {"http://www.a.com/", "http://"}});
    expectTable("GoToRoot", GoToRoot,
                {{"http://www.a.com/dir/page.html?x=1", "http://www.a.com/"},
                 {"http://a.com/v1.2/x/", "http://a.com/"},
                 {"http://a.com", "http://a.com"},
                 {"www.a.com/x/y.html", "www.a.com/"},
                 {"dir/page.html", ""},
                 {"file:///tmp/x.html", ""}});
}

TEST(UrlTest, PathAfterTheHost)
{
    const struct {
        const char *url;
        bool stripQuery;
        const char *path;
    } cases[] = {
        {"http://a.com/", false, ""},
        {"http://a.com", false, ""},
        {"http://a.com/x/y.html?q=1#top", false, "/x/y.html?q=1"},
        {"http://a.com/x/y.html?q=1#top", true, "/x/y.html"},
        {"dir/page.html", false, "/page.html"},  // the first segment counts as the host
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetURLPath(QString::fromUtf8(c.url), c.stripQuery), QString::fromUtf8(c.path)) << c.url;
}

TEST(UrlTest, ResolveRelativeURLAgainstAWebPage)
{
    const struct {
        const char *link;
        const char *base;
        const char *resolved;
    } cases[] = {
        {"a.html", "http://www.site.com/dir/page.html", "http://www.site.com/dir/a.html"},
        {"../a.html", "http://www.site.com/dir/page.html", "http://www.site.com/a.html"},
        {"../../a.html", "http://www.site.com/dir/page.html", "http://www.site.com/a.html"},
        {"/a.html", "http://www.site.com/dir/page.html", "http://www.site.com/a.html"},
        {"//cdn.com/x.js", "http://www.site.com/dir/page.html", "http://cdn.com/x.js"},
        {"./a.html", "http://www.site.com/dir/page.html", "http://www.site.com/dir/a.html"},
        {".//a.html", "http://www.site.com/dir/page.html", "http://www.site.com/dir/a.html"},
        {"a/./b.html", "http://www.site.com/dir/page.html", "http://www.site.com/dir/a/b.html"},
        {"a/b/../c.html", "http://www.site.com/dir/page.html", "http://www.site.com/dir/a/c.html"},
        {"a/b/..", "http://www.site.com/dir/page.html", "http://www.site.com/dir/a"},
        {"a/b/../../c.html", "http://www.site.com/dir/page.html", "http://www.site.com/dir/c.html"},
        {"a/../../c.html", "http://www.site.com/dir/page.html", "http://www.site.com/c.html"},
        {"a/../../../../c.html", "http://www.site.com/dir/page.html", "http://www.site.com/c.html"},
        {"page.html?x=1", "http://www.site.com/dir/index.html?y=2", "http://www.site.com/dir/page.html?x=1"},
        {"a.html", "http://www.site.com", "http://www.site.com/a.html"},
        {"a.html", "http://www.site.com/", "http://www.site.com/a.html"},
        {"a.html", "http://www.site.com/dir/", "http://www.site.com/dir/a.html"},
        {"mailto:x@y.z", "http://www.site.com/", "mailto:x@y.z"},
        {"https://other.org/", "http://www.site.com/", "https://other.org/"},
        {"www.other.org", "http://www.site.com/", "www.other.org"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResolveRelativeURL(QString::fromUtf8(c.link), QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.resolved))
            << c.link << " against " << c.base;
}

TEST(UrlTest, ResolveRelativeURLAgainstALocalPage)
{
    // The page is a real file, so local resolution works against an actual folder tree; the site
    // folder's name mixes ?, #, %25 and : to show they are not parsed as URL parts.
    const QString root = testenv::makeDir(QStringLiteral("urls"));
    const QString site = root + QStringLiteral("/my site?#%25:x");
    const FolderItem page(testenv::writeFile(site + QStringLiteral("/dir/page.html"), "x"));
    const struct {
        const char *link;
        QString path;  // empty: nothing
    } cases[] = {
        {"a.html", site + QStringLiteral("/dir/a.html")},
        {"../img/a%20b.png", site + QStringLiteral("/img/a b.png")},
        {"../../x.html", root + QStringLiteral("/x.html")},
        {"../../../x.html", QFileInfo(root).path() + QStringLiteral("/x.html")},  // no site root to stop at
        {"./sub/../b.html#top", site + QStringLiteral("/dir/b.html#top")},
        {"/css/x.css", QString()},  // a root link has nothing to stand on
        {"http://a.com/x.html", QString()},
        {"www.a.com", QString()},
        {"file:///tmp/some%20file", QStringLiteral("/tmp/some file")},
    };
    for (const auto &c : cases) {
        // Percent escapes in the link are decoded into the path, while root-relative and web links
        // give no item.
        const std::optional<FolderItem> item = ResolveRelativeURL(QString::fromUtf8(c.link), page);
        if (c.path.isEmpty()) {
            EXPECT_FALSE(item.has_value()) << c.link;
            continue;
        }
        ASSERT_TRUE(item.has_value()) << c.link;
        EXPECT_EQ(item->path(), c.path) << c.link;
    }
    // Without a usable page the link stands on its own.
    const std::optional<FolderItem> alone = ResolveRelativeURL(QStringLiteral("/abs/a%20b.html"), std::nullopt);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->path(), QStringLiteral("/abs/a b.html"));
    // A page that does not exist on disk gives no item, even for a plain relative link.
    EXPECT_FALSE(ResolveRelativeURL(QStringLiteral("a.html"), FolderItem(root + QStringLiteral("/missing.html"))));
}

TEST(UrlTest, FolderItemFromUrl)
{
    // File URLs in any letter case and absolute paths become items with their escapes decoded, but
    // a plus sign stays a plus. Web, www and relative links, and the empty string, give no item.
    const struct {
        const char *url;
        const char *path;  // nullptr: nothing
    } cases[] = {
        {"file:///tmp/a%20b.html", "/tmp/a b.html"},
        {"FILE:///tmp/x", "/tmp/x"},
        {"/tmp/x%3Fy", "/tmp/x?y"},
        {"/tmp/a+b", "/tmp/a+b"},
        {"http://a.com/x", nullptr},
        {"www.a.com/x", nullptr},
        {"relative/x.html", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<FolderItem> item = GetFolderItemFromURL(QString::fromUtf8(c.url));
        if (!c.path) {
            EXPECT_FALSE(item.has_value()) << c.url;
            continue;
        }
        ASSERT_TRUE(item.has_value()) << c.url;
        EXPECT_EQ(item->path(), QString::fromUtf8(c.path)) << c.url;
    }
}
