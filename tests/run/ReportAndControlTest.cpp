/*
 * Tests the pieces a run relies on, calling each directly on files that testenv makes in a scratch
 * folder. These are the report that tallies files by kind with their bytes before and after,
 * RunControl's checks on the site and save folders, its listing of the site, and the rules by
 * which FileProcessor leaves a file unoptimised. No test here runs a whole optimisation; a
 * report's totals are read straight from its public maps.
 */
#include "RunTestSupport.h"
#include "support/Sandbox.h"
#include "support/TestEnv.h"

#include "core/FileFilter.h"
#include "run/FileProcessor.h"
#include "run/RunControl.h"
#include "run/cReportGenerator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>

using namespace runtest;

TEST(cReportGeneratorTest, TalliesTheFiveKindsAndIgnoresTheRest)
{
    cReportGenerator report;
    // A fresh report accepts five kinds and holds no totals or items; the kinds met below and in
    // the run tests are HTML, CSS, JS, JPG and PNG.
    EXPECT_EQ(report.SupportedTypes.count(), 5);
    EXPECT_TRUE(report.SizeTotals.isEmpty());
    EXPECT_TRUE(report.ItemTotals.isEmpty());
    EXPECT_TRUE(report.AllItems.empty());

    const QString dir = testenv::makeDir(QStringLiteral("tally"));
    const QString a = testenv::writeFile(dir + QStringLiteral("/a.html"), QByteArray(600, 'a'));
    const QString b = testenv::writeFile(dir + QStringLiteral("/b.html"), QByteArray(2000, 'b'));
    // AddFile takes the size before as given and, with no size after, the file's size on disk: a
    // holds 600 bytes and b 2000, so HTML's Left is 1000 + 3000 = 4000 and its Right is 600 + 2000
    // = 2600.
    report.AddFile(FolderItem(a), QStringLiteral("HTML"), 1000);
    // The kind is matched without regard to case, so "html" lands in the same HTML totals as
    // "HTML".
    report.AddFile(FolderItem(b), QStringLiteral("html"), 3000);
    ASSERT_NE(report.SizeTotals.value(u"HTML"), nullptr);
    EXPECT_EQ(report.SizeTotals.value(u"HTML")->Left, 4000u);
    EXPECT_EQ(report.SizeTotals.value(u"HTML")->Right, 2600u);
    EXPECT_EQ(report.ItemTotals.valueOr(u"HTML", 0), 2);

    // Re-adding a with an explicit after size takes its old 1000/600 off HTML (4000 − 1000 = 3000,
    // 2600 − 600 = 2000), and CSS starts at 10/5.
    report.AddFile(FolderItem(a), QStringLiteral("css"), 10, 5);
    EXPECT_EQ(report.ItemTotals.valueOr(u"CSS", 0), 1);
    EXPECT_EQ(report.ItemTotals.key(1), QStringLiteral("CSS"));
    // A file given again leaves its earlier kind's totals.
    EXPECT_EQ(report.ItemTotals.valueOr(u"HTML", 0), 1);
    EXPECT_EQ(report.SizeTotals.value(u"HTML")->Left, 3000u);
    EXPECT_EQ(report.SizeTotals.value(u"HTML")->Right, 2000u);
    EXPECT_EQ(report.SizeTotals.value(u"CSS")->Left, 10u);
    EXPECT_EQ(report.SizeTotals.value(u"CSS")->Right, 5u);

    // None of these six spellings is among the five kinds, so AddFile drops each one; "htm" and
    // "jpeg" are not folded into HTML and JPG here, because that mapping is TallyKind's.
    for (const char *kind : {"htm", "jpeg", "gif", "xhtml", "php", ""})
        report.AddFile(FolderItem(dir + QStringLiteral("/x")), QString::fromLatin1(kind), 99);
    EXPECT_EQ(report.ItemTotals.count(), 2);
    EXPECT_EQ(report.AllItems.size(), 2u) << "a given again replaces its entry";
    // AllItems keeps a's latest before size, 10, in a's first slot.
    EXPECT_EQ(report.AllItems[0].second, 10u);

    // An output changed after the run (a grown file too) moves its kind's
    // total; a file that was never tallied changes nothing.
    EXPECT_TRUE(report.UpdateBytesAfter(FolderItem(b), 3500));
    EXPECT_EQ(report.SizeTotals.value(u"HTML")->Left, 3000u);
    EXPECT_EQ(report.SizeTotals.value(u"HTML")->Right, 3500u);
    EXPECT_TRUE(report.UpdateBytesAfter(FolderItem(b), 1200));
    EXPECT_EQ(report.SizeTotals.value(u"HTML")->Right, 1200u);
    // x was dropped at AddFile, so there is nothing to update and the call answers false.
    EXPECT_FALSE(report.UpdateBytesAfter(FolderItem(dir + QStringLiteral("/x")), 1));
    EXPECT_EQ(report.ItemTotals.valueOr(u"HTML", 0), 1);

    // The last file of a kind given under another takes the kind away.
    report.AddFile(FolderItem(b), QStringLiteral("JS"), 3000, 1200);
    EXPECT_FALSE(report.ItemTotals.hasKey(u"HTML"));
    EXPECT_EQ(report.SizeTotals.value(u"HTML"), nullptr);
    EXPECT_EQ(report.SizeTotals.value(u"JS")->Right, 1200u);

    // The run tallies by the kind it dispatched, not by the extension.
    EXPECT_EQ(cReportGenerator::TallyKind(QStringLiteral("HTML")), QStringLiteral("HTML"));
    EXPECT_EQ(cReportGenerator::TallyKind(QStringLiteral("Javascript")), QStringLiteral("JS"));
    EXPECT_EQ(cReportGenerator::TallyKind(QStringLiteral("JPEG")), QStringLiteral("JPG"));
    EXPECT_EQ(cReportGenerator::TallyKind(QStringLiteral("GIF")), QString());
    EXPECT_EQ(cReportGenerator::TallyKind(QStringLiteral("XHTML")), QString());
}

TEST(RunControlTest, RefusesOutputFoldersThatMeetTheSite)
{
    // The base is canonical so that paths built from it, such as the expected final folder,
    // compare equal to paths with links resolved.
    const QString base = QDir(testenv::makeDir(QStringLiteral("refuse"))).canonicalPath();
    QDir().mkpath(base + QStringLiteral("/site/sub"));
    QDir().mkpath(base + QStringLiteral("/outer/site/x/site"));
    // A link to base from inside base: saving into it would put the output at base/site once more.
    QFile::link(base, base + QStringLiteral("/alias-of-base"));
    const QString cannot = QStringLiteral("You cannot save the optimized folder back to its original location.");

    struct Case { const char *name; QString site, save; QString headline; };
    // Each case would put the output folder (save folder + "/site") on, inside or around the site,
    // or names a folder that does not exist; every case must be refused with its headline.
    const Case cases[] = {
        {"output is the site (site directly in the save folder)", base + QStringLiteral("/site"), base, cannot},
        {"same, through a link", base + QStringLiteral("/site"), base + QStringLiteral("/alias-of-base"), cannot},
        {"output inside the site", base + QStringLiteral("/site"), base + QStringLiteral("/site/sub"), cannot},
        {"output contains the site", base + QStringLiteral("/outer/site/x/site"), base + QStringLiteral("/outer"), cannot},
        {"missing site", base + QStringLiteral("/nowhere"), base + QStringLiteral("/outer"),
         QStringLiteral("Unable to back up folder")},
        {"missing save folder", base + QStringLiteral("/site"), base + QStringLiteral("/nowhere"),
         QStringLiteral("You must select a folder to save your optimized website too.")},
    };
    for (const Case &c : cases) {
        const auto check = RunControl::DoOptimize(FolderItem(c.site), FolderItem(c.save));
        EXPECT_FALSE(check.ok()) << c.name;
        EXPECT_EQ(check.headline, c.headline) << c.name;
    }
    // The refused "inside the site" case made nothing in the site.
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/site/sub/site")));
    EXPECT_FALSE(RunControl::DoOptimize(std::nullopt, FolderItem(base)).ok());

    // A file where the output folder must go: refused, the file kept.
    QDir().mkpath(base + QStringLiteral("/save"));
    // A plain file named site already stands in the save folder where the output folder would go;
    // the refusal must leave its contents alone.
    testenv::writeFile(base + QStringLiteral("/save/site"), "in the way");
    const auto blocked = RunControl::DoOptimize(FolderItem(base + QStringLiteral("/site")), FolderItem(base + QStringLiteral("/save")));
    EXPECT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.headline, QStringLiteral("Could not create backup folder"));
    EXPECT_EQ(testenv::readFile(base + QStringLiteral("/save/site")), QByteArray("in the way"));

    // A save folder on a read-only file system: the system's reason.
    const QString mountPoint = testenv::makeDir(QStringLiteral("refuse-readonly"));
    // Mounting needs root, so the check runs in a sandbox; if no sandbox can be had or the tmpfs
    // mount fails, the comparison is skipped rather than failed.
    const auto answer = testenv::runInSandbox(testenv::SandboxUser::RootWithMounts, [&] {
        if (::mount("none", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            return QByteArray("no tmpfs");
        // explanation carries the system's error text for the folder that could not be made.
        return RunControl::DoOptimize(FolderItem(base + QStringLiteral("/site")), FolderItem(mountPoint))
            .explanation.toUtf8();
    });
    if (!answer.unavailable && answer.output != "no tmpfs") {
        EXPECT_TRUE(answer.ran) << qPrintable(answer.why);
        EXPECT_EQ(QString::fromUtf8(answer.output),
                  QStringLiteral("The folder %1/site could not be made: Read-only file system.").arg(mountPoint));
    }

    // A good save folder: the output folder is made, and an existing one reused.
    QDir().mkpath(base + QStringLiteral("/good"));
    const auto made = RunControl::DoOptimize(FolderItem(base + QStringLiteral("/site")), FolderItem(base + QStringLiteral("/good")));
    ASSERT_TRUE(made.ok()) << qPrintable(made.headline);
    // FinalFolder is the save folder plus the site folder's name.
    EXPECT_EQ(made.FinalFolder->path(), base + QStringLiteral("/good/site"));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/good/site")).isDir());
    testenv::writeFile(base + QStringLiteral("/good/site/kept.txt"), "kept");
    // A second call, with the output folder already standing, succeeds and leaves the files in it
    // alone.
    EXPECT_TRUE(RunControl::DoOptimize(FolderItem(base + QStringLiteral("/site")), FolderItem(base + QStringLiteral("/good"))).ok());
    EXPECT_EQ(testenv::readFile(base + QStringLiteral("/good/site/kept.txt")), QByteArray("kept"));
}

TEST(RunControlTest, ListsTheSiteInTreeOrderWithoutEnteringLinkedFolders)
{
    const QString site = testenv::makeDir(QStringLiteral("list/site"));
    testenv::writeFile(site + QStringLiteral("/b.html"), "b");
    testenv::writeFile(site + QStringLiteral("/A/z.css"), "z");
    testenv::writeFile(site + QStringLiteral("/a.js"), "a");
    testenv::writeFile(site + QStringLiteral("/.hidden"), "h");
    // A link to the site folder itself; the listing must not follow it, or the walk would never
    // end.
    QFile::link(site, site + QStringLiteral("/loop"));

    QStringList listed;
    // The site prefix and its slash are cut off each path, and folders get a trailing slash to
    // tell them from files.
    for (const RunRow &row : RunControl::ListSite(FolderItem(site)))
        listed << row.sourcePath.mid(site.size() + 1) + (row.isFolder ? QStringLiteral("/") : QString());
    // Expected order: a folder's contents come right after it, names are ordered with "A" before
    // "a", the hidden file is left out, and the loop is listed once as a non-folder.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("A/"), QStringLiteral("A/z.css"), QStringLiteral("a.js"),
                                   QStringLiteral("b.html"), QStringLiteral("loop")}))
        << qPrintable(listed.join(QLatin1Char(' ')));
}

TEST(ExclusionTest, EachConditionAndTheFixedRule)
{
    const QString site = testenv::makeDir(QStringLiteral("exclude/site"));
    // Builds one filter: Filter picks what is compared, and Condition picks whether it must equal
    // or contain ConditionText.
    auto rule = [](int filter, int condition, const QString &text) {
        auto f = std::make_shared<FileFilter>();
        f->Filter = filter;
        f->Condition = condition;
        f->ConditionText = text;
        return std::shared_ptr<const FileFilter>(f);
    };
    // Each check builds a FileProcessor over the site with default settings and only the given
    // filters, then asks about one path below the site.
    auto excluded = [&](std::vector<std::shared_ptr<const FileFilter>> filters, const QString &rel) {
        RunSettings settings = defaultSettings();
        settings.filters = std::move(filters);
        const FileProcessor processor(FolderItem(site), FolderItem(site + QStringLiteral("-out")), settings);
        return processor.DontOptimizeFile(FolderItem(site + QLatin1Char('/') + rel));
    };

    // With no filters a fixed rule still excludes mootools.js whatever its case, but not a file
    // whose name only begins with mootools.
    EXPECT_TRUE(excluded({}, QStringLiteral("js/MooTools.JS")));
    EXPECT_FALSE(excluded({}, QStringLiteral("js/mootools.min.js")));
    // File name is / contains.
    EXPECT_TRUE(excluded({rule(0, 0, QStringLiteral("Page.HTML"))}, QStringLiteral("a/page.html")));
    EXPECT_FALSE(excluded({rule(0, 0, QStringLiteral("page"))}, QStringLiteral("a/page.html")));
    EXPECT_TRUE(excluded({rule(0, 1, QStringLiteral("AGE"))}, QStringLiteral("a/page.html")));
    // Parent folder is: only the items directly in that folder.
    EXPECT_TRUE(excluded({rule(1, 0, QStringLiteral("site"))}, QStringLiteral("top.css")));
    EXPECT_FALSE(excluded({rule(1, 0, QStringLiteral("site"))}, QStringLiteral("sub/deep.css")));
    // Path contains a folder's name framed by slashes: everything below it.
    EXPECT_TRUE(excluded({rule(2, 1, QStringLiteral("/vendor/"))}, QStringLiteral("x/vendor/y/z.js")));
    EXPECT_FALSE(excluded({rule(2, 1, QStringLiteral("/vendor/"))}, QStringLiteral("x/vendors/z.js")));
    // A rule with no text matches nothing, whatever it compares.
    for (int filter : {0, 1, 2, 7})
        for (int condition : {0, 1})
            EXPECT_FALSE(excluded({rule(filter, condition, QString())}, QStringLiteral("a/page.html")))
                << filter << " " << condition;
    // The first matching rule decides; later ones are not needed.
    EXPECT_TRUE(excluded({rule(0, 0, QStringLiteral("nothing")), rule(0, 1, QStringLiteral(".html"))},
                         QStringLiteral("a/page.html")));
}
