/*
 * Tests RelativePath's two functions against a real folder tree. CreateRelativePath turns a base
 * item and a target item into a relative text. ResolveRelativePath turns such a text back into an
 * item under a base, or gives std::nullopt when it refuses the text. The Site fixture builds a
 * source tree S with a few files and an empty mirror O beside it, both under one fresh folder.
 * This lets a text made in S be resolved in O and compared path by path. The last test checks that
 * each function, given an empty FolderItem, throws a RuntimeException whose Trail names that
 * function.
 */
#include "core/RelativePath.h"
#include "core/RuntimeExceptionPlus.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace RelativePath;

namespace {

// Members are initialised in declaration order, so root must stay first: S and O are built from
// it. Each Site gets its own root from testenv::makeDir, so tests share no files.
struct Site
{
    QString root = testenv::makeDir(QStringLiteral("rel"));
    QString S = root + QStringLiteral("/S");
    QString O = root + QStringLiteral("/O");
    Site()
    {
        // The list includes "Pages", which differs from "pages" only by letter case, and a name
        // with colon, question mark, hash and percent signs. These check that such names pass
        // through unchanged. O only gets the empty folder, so resolutions in it point at files
        // that do not exist yet.
        for (const char *f : {"index.html", "img/a.png", "pages/index.html", "css/x.css", "Pages/b.html",
                              "odd:name?/#x%20y.html", "deep/er/still/file.js"})
            testenv::writeFile(S + QLatin1Char('/') + QString::fromLatin1(f), "x");
        QDir().mkpath(O);
    }
    // With no argument the result is S itself; otherwise rel is added after a slash, so
    // s("img/a.png") gives root + "/S/img/a.png".
    FolderItem s(const char *rel = nullptr) const
    {
        return FolderItem(rel ? S + QLatin1Char('/') + QString::fromLatin1(rel) : S);
    }
};

}  // namespace

TEST(RelativePathTest, CreateRelativePathWalksUpAndDown)
{
    const Site site;
    // Every case passes true as the third argument. S to itself gives an empty text, and S to its
    // parent root gives "..".
    const struct {
        FolderItem base;
        FolderItem target;
        const char *path;
    } cases[] = {
        {site.s(), site.s("img/a.png"), "img/a.png"},
        {site.s("pages"), site.s("css/x.css"), "../css/x.css"},
        {site.s("pages/index.html"), site.s("img/a.png"), "../img/a.png"},  // a file base stands for its folder
        {site.s("pages/index.html"), site.s("pages/index.html"), "index.html"},
        {site.s(), site.s(), ""},
        {site.s(), FolderItem(site.root), ".."},
        {site.s("deep/er/still"), site.s("index.html"), "../../../index.html"},
        {site.s("Pages"), site.s("pages/index.html"), "../pages/index.html"},  // names differ by case: other folders
        {site.s(), site.s("odd:name?/#x%20y.html"), "odd:name?/#x%20y.html"},
        {site.s(), site.s("img/missing.png"), "img/missing.png"},
    };
    // On failure the message shows both paths, so the failing row can be found.
    for (const auto &c : cases)
        EXPECT_EQ(CreateRelativePath(c.base, c.target, true), QString::fromUtf8(c.path))
            << qPrintable(c.base.path()) << " -> " << qPrintable(c.target.path());
}

TEST(RelativePathTest, EveryFileOfASiteFindsItsPlaceInTheMirror)
{
    const Site site;
    for (const char *f : {"index.html", "img/a.png", "pages/index.html", "odd:name?/#x%20y.html",
                          "deep/er/still/file.js"}) {
        const FolderItem source = site.s(f);
        // Both settings of the third argument are tried. The text must resolve in O, with false as
        // the third argument, to the same relative place, and made again from O it must give the
        // identical text, so the two functions round-trip.
        for (bool escape : {true, false}) {
            const QString rel = CreateRelativePath(site.s(), source, escape);
            const std::optional<FolderItem> copy = ResolveRelativePath(FolderItem(site.O), rel, false);
            ASSERT_TRUE(copy.has_value()) << f;
            EXPECT_EQ(copy->path(), site.O + QLatin1Char('/') + QString::fromUtf8(f));
            // back again, from the mirror's side
            EXPECT_EQ(CreateRelativePath(FolderItem(site.O), *copy, escape), rel);
        }
    }
    // A file given as the base of the resolution stands for its folder.
    const std::optional<FolderItem> beside =
        ResolveRelativePath(site.s("pages/index.html"), QStringLiteral("img/new.png"));
    ASSERT_TRUE(beside.has_value());
    // Resolving against the file pages/index.html lands in the pages folder, and the target does
    // not need to exist.
    EXPECT_EQ(beside->path(), site.S + QStringLiteral("/pages/img/new.png"));
}

// Uses ResolveRelativePath with its default arguments. Doubled and trailing slashes collapse, and
// an empty text gives O itself. Any text with a "." or ".." part, or with a leading slash, is
// refused, whether the ".." climbs one level or many.
TEST(RelativePathTest, ResolveStaysInsideTheBase)
{
    const Site site;
    const struct {
        const char *path;
        const char *expected;  // nullptr: refused
    } cases[] = {
        {"a//b/c.html", "a/b/c.html"},
        {"", ""},
        {"a/b/", "a/b"},
        {"x*&*y", "x*&*y"},  // taken as one name
        {"..", nullptr},
        {"../S/index.html", nullptr},
        {"../../../../../../../../etc/passwd", nullptr},  // more ".." than levels
        {"a/../../x", nullptr},
        {"./a", nullptr},
        {"a/./b", nullptr},
        {"/etc/passwd", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<FolderItem> item = ResolveRelativePath(FolderItem(site.O), QString::fromLatin1(c.path));
        if (!c.expected) {
            EXPECT_FALSE(item.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE(item.has_value()) << c.path;
        // An empty expected string stands for O itself, so no slash is added.
        const QString expected = *c.expected ? site.O + QLatin1Char('/') + QString::fromLatin1(c.expected) : site.O;
        EXPECT_EQ(item->path(), expected) << c.path;
    }
}

TEST(RelativePathTest, FailuresCarryTheMethodInTheirTrail)
{
    try {
        // An empty FolderItem as base makes each function throw. The catch looks for the qualified
        // function name among the Trail entries.
        CreateRelativePath(FolderItem(), FolderItem(QStringLiteral("/tmp")), true);
        FAIL() << "no exception";
    } catch (const RuntimeException &e) {
        EXPECT_TRUE(e.Trail.contains(QStringLiteral("RelativePath.CreateRelativePath")));
    }
    try {
        ResolveRelativePath(FolderItem(), QStringLiteral("a"));
        FAIL() << "no exception";
    } catch (const RuntimeException &e) {
        EXPECT_TRUE(e.Trail.contains(QStringLiteral("RelativePath.ResolveRelativePath")));
    }
}
