/*
 * Runs whole optimisations over scratch sites and checks the output tree, the per-row records and
 * the run's summary. makeSite builds one standard site, and each test has RunControl::DoOptimize
 * accept its folders before handing them to runSite with chosen settings, worker count or stop
 * flag. The site holds pages, a style sheet, scripts, pictures of several kinds, an excluded
 * library, unhandled kinds, an empty folder and three links, its files dated ten days back.
 * runSite returns the committed rows' records, the count of finished signals, exception trails and
 * the summary with its Reporter. recordOf finds a record by path relative to the site, and
 * hashTree maps relative paths for before-and-after comparison.
 */
#include "RunTestSupport.h"
#include "support/ColourProfiles.h"
#include "support/TestEnv.h"

#include "core/RuntimeExceptionPlus.h"
#include "run/ImageOptimizers.h"
#include "run/OutputFile.h"
#include "run/RunControl.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdlib>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>

using namespace runtest;

namespace {

// A page with a comment, runs of spaces and indentation, so the engine always has something to
// take away.
const QByteArray kPage =
    "<!DOCTYPE html>\n<html>\n  <head>\n    <title>Test page</title>\n"
    "    <!-- a comment the optimiser removes -->\n"
    "    <link rel=\"stylesheet\" href=\"css/style.css\">\n  </head>\n"
    "  <body>\n    <p class=\"intro\">\n      Hello,   world.\n    </p>\n"
    "    <script src=\"js/app.js\"></script>\n  </body>\n</html>\n";
// A style sheet with a comment, indentation and values written out long.
const QByteArray kStyle =
    "/* site style */\nbody {\n    margin: 0px;\n    color: #ffffff;\n}\n\n"
    "p.intro {\n    padding-top: 1px;\n    padding-right: 2px;\n    padding-bottom: 3px;\n    padding-left: 4px;\n}\n";
// A script with comments and indentation, also used for mootools.js and for the linked library
// outside the site.
const QByteArray kScript =
    "// the site's script\nfunction greet(name) {\n    // say hello\n    return 'Hello, ' + name;\n}\n\n"
    "window.onload = function () {\n    greet('world');\n};\n";

struct Site
{
    QString root;      // the site folder
    QString save;      // the save folder; the output is save + "/site"
    // The output folder, where DoOptimize places it under the save folder.
    QString output() const { return save + QStringLiteral("/site"); }
};

// Moves a file's modification time the given number of days back; the file must open for reading
// and writing, and one that does not is left as it is.
void age(const QString &path, int days)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime);
}

// The standard site has 15 regular files, 3 links and 5 folders, so 18 file rows in all; the tests
// below rely on these counts.
Site makeSite(const QString &name)
{
    Site s;
    // Canonical, so that paths built here match those the run computes with links resolved.
    const QString base = QDir(testenv::makeDir(name)).canonicalPath();
    s.root = base + QStringLiteral("/site");
    s.save = base + QStringLiteral("/save");
    QDir().mkpath(s.save);
    const QString r = s.root;
    testenv::writeFile(r + QStringLiteral("/index.html"), kPage);
    testenv::writeFile(r + QStringLiteral("/about.htm"), kPage);
    testenv::writeFile(r + QStringLiteral("/css/style.css"), kStyle);
    testenv::writeFile(r + QStringLiteral("/js/app.js"), kScript);
    testenv::writeFile(r + QStringLiteral("/js/mootools.js"), kScript);
    // photo.png is an opaque photograph and logo.png a transparent one; flat.png comes from flat,
    // and the tests below check how each is handled.
    testenv::writeFile(r + QStringLiteral("/img/photo.png"), encode(photo(160, 120, false), "png"));
    testenv::writeFile(r + QStringLiteral("/img/logo.png"), encode(photo(48, 48, true), "png", 100));
    testenv::writeFile(r + QStringLiteral("/img/anim.png"), animatedPNG(photo(64, 48, false)));
    testenv::writeFile(r + QStringLiteral("/img/flat.png"), encode(flat(8, 8), "png"));
    // pic.jpg and pic2.jpeg are saved at quality 100, leaving the optimiser room; small.jpg at
    // quality 30 is one it does not shrink, as PictureSwitches checks.
    testenv::writeFile(r + QStringLiteral("/img/pic.jpg"), encode(photo(160, 120, false, 2), "jpeg", 100));
    testenv::writeFile(r + QStringLiteral("/img/pic2.jpeg"), encode(photo(160, 120, false, 3), "jpeg", 100));
    testenv::writeFile(r + QStringLiteral("/img/small.jpg"), encode(photo(160, 120, false, 4), "jpeg", 30, true));
    // A fourteen-byte GIF: a kind the run does not optimise, so it is copied as it is.
    testenv::writeFile(r + QStringLiteral("/img/anim.gif"), QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    testenv::writeFile(r + QStringLiteral("/doc/readme.txt"), "plain text\n");
    testenv::writeFile(r + QStringLiteral("/doc/page.xhtml"), kPage);
    QDir().mkpath(r + QStringLiteral("/empty"));
    // A script library shared from outside the site, linked in; a link to
    // nothing; a link back to the site folder.
    testenv::writeFile(base + QStringLiteral("/shared/lib.js"), kScript);
    // linked.js points outside the site and is mirrored as its target's contents; dangling.css
    // points to a file never made; loop points back at the site.
    QFile::link(base + QStringLiteral("/shared/lib.js"), r + QStringLiteral("/js/linked.js"));
    QFile::link(base + QStringLiteral("/shared/gone.css"), r + QStringLiteral("/css/dangling.css"));
    QFile::link(r, r + QStringLiteral("/loop"));
    // Sources dated in the past, so "written now" and "dated like the source"
    // cannot be confused.
    QDirIterator it(r, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            age(path, 10);
    }
    age(base + QStringLiteral("/shared/lib.js"), 10);
    return s;
}

// Modification time in whole seconds since the epoch, the unit in which dates are compared.
qint64 secs(const QString &path) { return QFileInfo(path).lastModified().toSecsSinceEpoch(); }

}  // namespace

TEST(RunTest, MirrorsAWholeSiteAndLeavesTheSourceAlone)
{
    const Site site = makeSite(QStringLiteral("whole"));
    // A snapshot of the source tree, compared after the run to show that nothing in it changed.
    const auto before = hashTree(site.root);
    const auto check = RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save));
    ASSERT_TRUE(check.ok());
    const RunOutcome run = runSite(site.root, site.output(), defaultSettings());
    EXPECT_EQ(hashTree(site.root), before) << "the source must not change";

    EXPECT_EQ(run.finishedSignals, 1);
    EXPECT_TRUE(run.failures.isEmpty()) << qPrintable(run.failures.join(QLatin1Char('\n')));
    EXPECT_FALSE(run.summary.stopped);
    const auto rows = RunControl::ListSite(FolderItem(site.root));
    // One record per listed row: 5 folders and 18 file rows.
    ASSERT_EQ(run.records.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(run.records[i].row, int(i)) << "records come in list order";

    // Every file at its relative path, dated like its source.
    for (const char *rel : {"index.html", "about.htm", "css/style.css", "js/app.js", "js/mootools.js",
                            "js/linked.js", "img/photo.png", "img/logo.png", "img/anim.png", "img/flat.png",
                            "img/pic.jpg", "img/pic2.jpeg", "img/small.jpg", "img/anim.gif", "doc/readme.txt",
                            "doc/page.xhtml"}) {
        const QString out = site.output() + QLatin1Char('/') + QLatin1String(rel);
        ASSERT_TRUE(QFileInfo(out).isFile()) << rel;
        EXPECT_FALSE(QFileInfo(out).isSymLink()) << rel;
        // Dated like the source, ten days old, not like the time of writing.
        EXPECT_EQ(secs(out), secs(site.root + QLatin1Char('/') + QLatin1String(rel))) << rel;
        // Only the two pages may carry a text in their rows; every other listed file must have
        // none.
        EXPECT_TRUE(recordOf(run, QString::fromLatin1(rel)).errorText.isEmpty()
                    || QLatin1String(rel) == QLatin1String("index.html") || QLatin1String(rel) == QLatin1String("about.htm"))
            << rel << ": " << qPrintable(recordOf(run, QString::fromLatin1(rel)).errorText);
    }
    EXPECT_TRUE(QFileInfo(site.output() + QStringLiteral("/empty")).isDir());

    // Pages, style sheets and scripts went through the engine and shrank.
    for (const char *rel : {"index.html", "about.htm", "css/style.css", "js/app.js", "js/linked.js"}) {
        const FileRecord &r = recordOf(run, QString::fromLatin1(rel));
        EXPECT_EQ(r.outcome, RowOutcome::Optimized) << rel;
        EXPECT_GT(r.saving, 0) << rel;
    }
    EXPECT_EQ(recordOf(run, QStringLiteral("index.html")).kind, QStringLiteral("HTML"));
    EXPECT_EQ(recordOf(run, QStringLiteral("about.htm")).kind, QStringLiteral("HTML"));

    // Copied unchanged: the excluded library, unknown and unhandled kinds.
    for (const char *rel : {"js/mootools.js", "img/anim.gif", "doc/readme.txt", "doc/page.xhtml", "img/flat.png",
                            "img/small.jpg"}) {
        EXPECT_EQ(testenv::readFile(site.output() + QLatin1Char('/') + QLatin1String(rel)),
                  testenv::readFile(site.root + QLatin1Char('/') + QLatin1String(rel)))
            << rel;
        EXPECT_EQ(recordOf(run, QString::fromLatin1(rel)).outcome, RowOutcome::Copied) << rel;
    }

    // Pictures: the opaque photo became JPEG data under its own name; the
    // transparent and the animated PNG went through optipng and stay PNG.
    EXPECT_TRUE(testenv::readFile(site.output() + QStringLiteral("/img/photo.png")).startsWith("\xff\xd8"));
    EXPECT_EQ(recordOf(run, QStringLiteral("img/photo.png")).outcome, RowOutcome::Optimized);
    // The excluded library is tallied and written, but its copy saves nothing.
    EXPECT_TRUE(recordOf(run, QStringLiteral("js/mootools.js")).tallied);
    EXPECT_TRUE(recordOf(run, QStringLiteral("js/mootools.js")).written);
    // Copying saves nothing, so its saving stays out of the total and it is not counted among
    // optimised files.
    EXPECT_FALSE(recordOf(run, QStringLiteral("js/mootools.js")).savingCounted);
    EXPECT_FALSE(recordOf(run, QStringLiteral("js/mootools.js")).countedOptimized);
    const QByteArray logo = testenv::readFile(site.output() + QStringLiteral("/img/logo.png"));
    EXPECT_TRUE(ImageOptimizers::InspectPNG(logo).hasAlpha);
    EXPECT_EQ(recordOf(run, QStringLiteral("img/logo.png")).outcome, RowOutcome::Optimized);
    EXPECT_TRUE(ImageOptimizers::InspectPNG(testenv::readFile(site.output() + QStringLiteral("/img/anim.png"))).animated);
    for (const char *rel : {"img/pic.jpg", "img/pic2.jpeg"}) {
        EXPECT_EQ(recordOf(run, QString::fromLatin1(rel)).outcome, RowOutcome::Optimized) << rel;
        EXPECT_GT(recordOf(run, QString::fromLatin1(rel)).saving, 0) << rel;
    }

    // The linked script is mirrored as the file it points to; the dangling
    // link and the link to a folder get an error text and no output.
    EXPECT_FALSE(recordOf(run, QStringLiteral("css/dangling.css")).errorText.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(site.output() + QStringLiteral("/css/dangling.css")));
    EXPECT_FALSE(recordOf(run, QStringLiteral("loop")).errorText.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(site.output() + QStringLiteral("/loop")));

    // Tallies by the kind the run dispatched.
    const auto &report = *run.summary.Reporter;
    // HTML counts index.html and about.htm but not page.xhtml; JS counts app.js, mootools.js and
    // linked.js; PNG counts all four PNGs, photo.png included though it now holds JPEG data; JPG
    // counts pic.jpg, pic2.jpeg and small.jpg. anim.gif, readme.txt and the failed dangling.css
    // are tallied nowhere.
    EXPECT_EQ(report.ItemTotals.valueOr(u"HTML", 0), 2);
    EXPECT_EQ(report.ItemTotals.valueOr(u"CSS", 0), 1);
    EXPECT_EQ(report.ItemTotals.valueOr(u"JS", 0), 3);
    EXPECT_EQ(report.ItemTotals.valueOr(u"PNG", 0), 4);
    EXPECT_EQ(report.ItemTotals.valueOr(u"JPG", 0), 3);
    EXPECT_EQ(report.ItemTotals.count(), 5);

    // Sums and the written list, in list order.
    qint64 saved = 0, full = 0, optimised = 0;
    std::vector<FolderItem> written;
    for (const FileRecord &r : run.records) {
        if (r.isFolder || r.outcome == RowOutcome::NotFound)
            continue;
        full += r.sourceSize;
        if (r.savingCounted)
            saved += r.saving;
        optimised += r.countedOptimized ? 1 : 0;
        if (r.written)
            written.emplace_back(r.outputPath);
    }
    EXPECT_EQ(run.summary.TotalSize, saved);
    EXPECT_EQ(run.summary.FullSize, full);
    EXPECT_EQ(run.summary.FilesOptimized, optimised);
    EXPECT_EQ(run.summary.modifiedFiles, written);
    EXPECT_EQ(run.summary.filesProcessed, 18);  // every file row, the two failed links included
}

TEST(RunTest, ASecondRunRewritesOnlyWhatChanged)
{
    const Site site = makeSite(QStringLiteral("second"));
    // The first run fills the output; its snapshot is the baseline.
    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    runSite(site.root, site.output(), defaultSettings());
    const auto firstOutput = hashTree(site.output());

    // Only style.css changes; it is written now, so it is newer than its ten-day-old output.
    testenv::writeFile(site.root + QStringLiteral("/css/style.css"), kStyle + "a { color: red; }\n");
    const RunOutcome second = runSite(site.root, site.output(), defaultSettings());
    const QString styleOut = site.output() + QStringLiteral("/css/style.css");
    ASSERT_EQ(second.summary.modifiedFiles.size(), 1u);
    EXPECT_EQ(second.summary.modifiedFiles[0].path(), styleOut);
    // Unchanged files are skipped as UpToDate, yet their saving is still worked out from the
    // output standing there.
    EXPECT_EQ(recordOf(second, QStringLiteral("img/pic.jpg")).outcome, RowOutcome::UpToDate);
    EXPECT_EQ(recordOf(second, QStringLiteral("img/pic.jpg")).saving, recordOf(second, QStringLiteral("img/pic.jpg")).sourceSize
                                                                          - QFileInfo(site.output() + QStringLiteral("/img/pic.jpg")).size());
    EXPECT_EQ(second.summary.filesProcessed, 18) << "skipped files still count as processed";
    EXPECT_EQ(second.summary.Reporter->ItemTotals.valueOr(u"JPG", 0), 3) << "skipped files are tallied";
    auto secondOutput = hashTree(site.output());
    // take removes style.css from the new snapshot, so the rest can be compared whole against the
    // baseline without it.
    EXPECT_NE(secondOutput.take(QStringLiteral("css/style.css")), firstOutput.value(QStringLiteral("css/style.css")));
    auto expected = firstOutput;
    expected.remove(QStringLiteral("css/style.css"));
    EXPECT_EQ(secondOutput, expected) << "nothing else was rewritten";

    // With the skip switched off everything is written again.
    RunSettings all = defaultSettings();
    all.onlyOptimizedFiles = false;
    const RunOutcome third = runSite(site.root, site.output(), all);
    // 16 written: the 18 file rows less the two failed links.
    EXPECT_EQ(third.summary.modifiedFiles.size(), 16u);
}

TEST(RunTest, PictureSwitches)
{
    const Site site = makeSite(QStringLiteral("switches"));
    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    auto out = [&](const char *rel) { return testenv::readFile(site.output() + QLatin1Char('/') + QLatin1String(rel)); };
    auto src = [&](const char *rel) { return testenv::readFile(site.root + QLatin1Char('/') + QLatin1String(rel)); };

    RunSettings noConversion = defaultSettings();
    // onlyOptimizedFiles is off in each run of this test because the outputs of the run before
    // stand and would otherwise be skipped as up to date.
    noConversion.onlyOptimizedFiles = false;
    // Without conversion, photo.png goes to optipng and stays a PNG.
    noConversion.convertPNGToJPEG = false;
    RunOutcome run = runSite(site.root, site.output(), noConversion);
    EXPECT_TRUE(ImageOptimizers::InspectPNG(out("img/photo.png")).valid) << "conversion off: optipng, still a PNG";
    EXPECT_EQ(recordOf(run, QStringLiteral("img/photo.png")).outcome, RowOutcome::Optimized);
    EXPECT_TRUE(ImageOptimizers::InspectPNG(out("img/flat.png")).valid);

    RunSettings noPictures = defaultSettings();
    noPictures.onlyOptimizedFiles = false;
    noPictures.optimizePNG = false;
    noPictures.optimizeJPEG = false;
    run = runSite(site.root, site.output(), noPictures);
    // With both picture switches off, each picture is copied byte for byte and is not counted as
    // optimised.
    for (const char *rel : {"img/photo.png", "img/logo.png", "img/anim.png", "img/pic.jpg", "img/pic2.jpeg"}) {
        EXPECT_EQ(out(rel), src(rel)) << rel;
        EXPECT_EQ(recordOf(run, QString::fromLatin1(rel)).outcome, RowOutcome::Copied) << rel;
        EXPECT_FALSE(recordOf(run, QString::fromLatin1(rel)).countedOptimized) << rel;
    }

    // A JPEG that does not get smaller is copied, and counted as optimised.
    RunSettings defaults = defaultSettings();
    defaults.onlyOptimizedFiles = false;
    run = runSite(site.root, site.output(), defaults);
    EXPECT_EQ(out("img/small.jpg"), src("img/small.jpg"));
    // small.jpg's copy counts as optimised because the JPEG optimiser had it, with a saving of 0.
    EXPECT_TRUE(recordOf(run, QStringLiteral("img/small.jpg")).countedOptimized);
    EXPECT_EQ(recordOf(run, QStringLiteral("img/small.jpg")).saving, 0);
}

// A JPEG in print colours (CMYK or YCCK) would come out in other colours if
// re-encoded: it is mirrored byte for byte, and its row says why in a line
// the errors window lists. The other pictures of the site are optimised as
// ever.
TEST(RunTest, APictureInPrintColoursIsMirroredAsItIsAndItsRowSaysWhy)
{
    const Site site = makeSite(QStringLiteral("print"));
    // Two sample JPEGs from the test data folder, cmyk.jpg and ycck.jpg, are added to the standard
    // site.
    for (const char *name : {"cmyk.jpg", "ycck.jpg"})
        testenv::writeFile(site.root + QStringLiteral("/img/") + QLatin1String(name),
                           testenv::readFile(QStringLiteral(TREVALON_TEST_DATA "/") + QLatin1String(name)));
    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    const RunOutcome run = runSite(site.root, site.output(), defaultSettings());
    for (const char *rel : {"img/cmyk.jpg", "img/ycck.jpg"}) {
        EXPECT_EQ(testenv::readFile(site.output() + QLatin1Char('/') + QLatin1String(rel)),
                  testenv::readFile(site.root + QLatin1Char('/') + QLatin1String(rel)))
            << rel;
        const FileRecord &r = recordOf(run, QString::fromLatin1(rel));
        // Copied rather than optimised, with no saving, yet tallied and counted as optimised.
        EXPECT_EQ(r.outcome, RowOutcome::Copied) << rel;
        EXPECT_EQ(r.saving, 0) << rel;
        EXPECT_TRUE(r.tallied) << rel;
        EXPECT_TRUE(r.countedOptimized) << rel << ": it went through the JPEG optimiser";
        // "- Warning:" and no other colon: the errors window shows the whole sentence.
        EXPECT_TRUE(r.errorText.startsWith(QLatin1String("- Warning: "))) << rel << ": " << qPrintable(r.errorText);
        // Exactly one colon, the one in "- Warning: ".
        EXPECT_EQ(r.errorText.count(u':'), 1) << qPrintable(r.errorText);
        EXPECT_TRUE(r.errorText.contains(QLatin1String("CMYK"))) << qPrintable(r.errorText);
    }
    // The site's other pictures go on as before and carry no warning.
    for (const char *rel : {"img/pic.jpg", "img/pic2.jpeg", "img/photo.png"}) {
        EXPECT_EQ(recordOf(run, QString::fromLatin1(rel)).outcome, RowOutcome::Optimized) << rel;
        EXPECT_TRUE(recordOf(run, QString::fromLatin1(rel)).errorText.isEmpty()) << rel;
    }
}

// A PNG becomes JPEG data only with its colours: its own RGB profile goes
// with it byte for byte. One whose colours no JPEG shows the same stays a
// PNG, with its colour chunks, and its row says why; with the conversion
// off nothing needs saying.
TEST(RunTest, APNGBecomesAJPEGOnlyWithItsColours)
{
    const Site site = makeSite(QStringLiteral("png-colours"));
    // The same colour photograph is the base of table.png and gamma.png; greyscale bands are the
    // base of grey.png and grey-palette.png.
    const QByteArray colour = encode(photo(160, 120, false, 5), "png");
    const QByteArray grey = encode(testenv::GreyBands(256, 64), "png");
    // An RGB table profile packed as iCCP chunk data.
    const QByteArray table = testenv::ICCPChunkData(testenv::TableProfile());
    testenv::writeFile(site.root + QStringLiteral("/img/table.png"), testenv::WithPNGChunk(colour, "iCCP", table));
    // A gamma of 1/2.2 alone, with no profile.
    testenv::writeFile(site.root + QStringLiteral("/img/gamma.png"),
                       testenv::WithPNGChunk(colour, "gAMA", testenv::GammaChunkData(1 / 2.2)));
    // A grey picture with a grey profile of gamma 1.0.
    testenv::writeFile(site.root + QStringLiteral("/img/grey.png"),
                       testenv::WithPNGChunk(grey, "iCCP", testenv::ICCPChunkData(testenv::GreyProfile(1.0))));
    // The grey bands as a palette, carrying the RGB table profile.
    testenv::writeFile(site.root + QStringLiteral("/img/grey-palette.png"),
                       testenv::WithPNGChunk(testenv::AsPaletteOfGreys(grey), "iCCP", table));
    // Colour samples (a palette) that the encoder finds grey: the RGB profile
    // has no place in grey JPEG data.
    ASSERT_FALSE(ImageOptimizers::InspectPNG(testenv::readFile(site.root + QStringLiteral("/img/grey-palette.png"))).grey);
    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    auto out = [&](const char *rel) { return testenv::readFile(site.output() + QLatin1Char('/') + QLatin1String(rel)); };

    RunOutcome run = runSite(site.root, site.output(), defaultSettings());
    const QByteArray jpeg = out("img/table.png");
    // The profiled colour PNG was converted, and its JPEG data carry the very same profile.
    EXPECT_TRUE(jpeg.startsWith("\xff\xd8"));
    EXPECT_EQ(testenv::ICCProfileOf(jpeg), testenv::TableProfile());
    EXPECT_TRUE(recordOf(run, QStringLiteral("img/table.png")).errorText.isEmpty());
    for (const char *rel : {"img/gamma.png", "img/grey.png", "img/grey-palette.png"}) {
        const ImageOptimizers::PNGFacts facts = ImageOptimizers::InspectPNG(out(rel));
        EXPECT_TRUE(facts.valid) << rel;
        // Either the gamma chunks or the profile survive optipng.
        EXPECT_TRUE(facts.gammaOrChromaticities || !facts.iccpChunk.isEmpty()) << rel << ": its colour chunks stay";
        const FileRecord &r = recordOf(run, QString::fromLatin1(rel));
        // The PNG optimiser had it, and its row carries a warning that it stays a PNG.
        EXPECT_EQ(r.outcome, RowOutcome::Optimized) << rel << ": the PNG optimiser had it";
        EXPECT_TRUE(r.errorText.startsWith(QLatin1String("- Warning: "))) << rel << ": " << qPrintable(r.errorText);
        EXPECT_TRUE(r.errorText.contains(QLatin1String("stays a PNG"))) << qPrintable(r.errorText);
    }

    RunSettings noConversion = defaultSettings();
    noConversion.onlyOptimizedFiles = false;
    noConversion.convertPNGToJPEG = false;
    run = runSite(site.root, site.output(), noConversion);
    // With conversion off neither picture is considered for JPEG, so neither row has a warning.
    for (const char *rel : {"img/table.png", "img/gamma.png"}) {
        EXPECT_TRUE(ImageOptimizers::InspectPNG(out(rel)).valid) << rel;
        EXPECT_TRUE(recordOf(run, QString::fromLatin1(rel)).errorText.isEmpty()) << rel;
    }
}

TEST(RunTest, StopLetsStartedFilesFinishAndStartsNoMore)
{
    const Site site = makeSite(QStringLiteral("stop"));
    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    // Stop is pressed while the worker is busy with its second file.
    std::atomic<bool> stop{false};
    // stop is the flag runSite hands to the run; started counts calls to the kind lookup, one for
    // each file a worker begins.
    std::atomic<int> started{0};
    RunSettings settings = defaultSettings();
    const auto fileType = settings.fileType;
    // The wrapper returns the default lookup's answer and only raises stop as the second file
    // starts.
    settings.fileType = [&, fileType](const QString &extension) {
        if (++started == 2)
            stop = true;
        return fileType(extension);
    };
    // One worker, so files start one after another and the count is exact.
    const RunOutcome run = runSite(site.root, site.output(), settings, 1, &stop);
    const auto rows = RunControl::ListSite(FolderItem(site.root));
    EXPECT_EQ(run.finishedSignals, 1);
    EXPECT_TRUE(run.summary.stopped);
    EXPECT_EQ(started, 2) << "one worker: no file is started after Stop";
    EXPECT_EQ(run.summary.filesProcessed, 2) << "the file in hand still finishes and counts";
    // The rows after the stopping point produce no records.
    ASSERT_LT(run.records.size(), rows.size());
    // Committed in list order, and nothing of the rows never started was written.
    std::set<int> committed;
    for (size_t k = 0; k < run.records.size(); ++k) {
        if (k > 0) {
            // Records come in strictly increasing row order, even when the run is cut short.
            EXPECT_LT(run.records[k - 1].row, run.records[k].row);
        }
        committed.insert(run.records[k].row);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString rel = rows[i].sourcePath.mid(site.root.size() + 1);
        // A file row with no record must have no output file.
        if (!rows[i].isFolder && !committed.count(int(i))) {
            EXPECT_FALSE(QFileInfo::exists(site.output() + QLatin1Char('/') + rel)) << qPrintable(rel);
        }
    }
}

// During a run a worker's freed blocks of many megabytes stay for its next
// file; a worker's heap left wholly free used to be unmapped, so that each
// picture's pixels and the encoder's memory were fetched again page by page.
TEST(RunTest, AWorkerGetsItsFreedBlocksBackWithoutFetchingThemAgain)
{
#if !defined(__GLIBC__) || defined(TREVALON_OWN_ALLOCATOR)
    // Other allocators keep or return freed memory in their own way, so the fault count would say
    // nothing.
    GTEST_SKIP() << "only the system allocator keeps freed memory this way";
#else
    // Small pages only: with transparent huge pages always on, memory
    // fetched again costs a few dozen faults, and the count would tell
    // nothing.
    const int hugePagesOff = ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
    ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    // Turned on for the measurement and off again once the worker has joined, so it holds only for
    // this test.
    THoptimize::KeepFreedMemory(true);
    long fetchedAgain = -1;
    // The measurement runs on its own thread, and RUSAGE_THREAD counts that thread's faults alone.
    std::thread worker([&] {
        auto faults = [] {
            rusage usage {};
            getrusage(RUSAGE_THREAD, &usage);
            return long(usage.ru_minflt);
        };
        // A photograph's pixels and the encoder's coefficients, written, then freed.
        auto file = [] {
            std::vector<char *> blocks;
            // 48 MB and 36 MB, with each page written once so that it is really fetched.
            for (const size_t size : {size_t(48) << 20, size_t(36) << 20}) {
                auto *block = static_cast<char *>(std::malloc(size));
                ASSERT_NE(block, nullptr);
                volatile char *touch = block;
                for (size_t at = 0; at < size; at += 4096)
                    touch[at] = 1;
                blocks.push_back(block);
            }
            for (char *block : blocks)
                std::free(block);
        };
        // The first pass fetches the memory; only the second, after both blocks were freed, is
        // measured.
        file();
        const long before = faults();
        file();
        fetchedAgain = faults() - before;
    });
    worker.join();
    THoptimize::KeepFreedMemory(false);
    ::prctl(PR_SET_THP_DISABLE, hugePagesOff > 0 ? 1 : 0, 0, 0, 0);
    // Fetched again, the 84 MB would take over 20 000 page faults.
    EXPECT_GE(fetchedAgain, 0);
    // 84 MB in 4096-byte pages is 21 504 pages, so staying under 2000 means the blocks came back
    // without being fetched again.
    EXPECT_LT(fetchedAgain, 2000);
#endif
}

TEST(RunTest, WorkGoesLargestFirstAndResultsComeInListOrder)
{
    const Site site = makeSite(QStringLiteral("order"));
    const auto rows = RunControl::ListSite(FolderItem(site.root));
    // WorkOrder returns row indices in the order in which workers take them.
    const std::vector<int> order = THoptimize::WorkOrder(rows);
    ASSERT_EQ(order.size(), rows.size());
    // Folders first, in list order; then files by falling size.
    bool filesBegan = false;
    qint64 last = std::numeric_limits<qint64>::max();
    for (size_t k = 0; k < order.size(); ++k) {
        const RunRow &row = rows[size_t(order[k])];
        if (row.isFolder) {
            EXPECT_FALSE(filesBegan) << "a folder after a file";
            if (k > 0 && rows[size_t(order[k - 1])].isFolder) {
                EXPECT_LT(order[k - 1], order[k]);
            }
            continue;
        }
        filesBegan = true;
        // The size of the file the row names, which for linked.js is its target's; equal sizes may
        // sit side by side.
        const qint64 size = QFileInfo(row.sourcePath).size();
        EXPECT_LE(size, last) << qPrintable(row.sourcePath);
        last = size;
    }

    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    // Three workers finish in any order, yet records still come out as rows 0, 1, 2 and so on.
    const RunOutcome run = runSite(site.root, site.output(), defaultSettings(), 3);
    ASSERT_EQ(run.records.size(), rows.size());
    for (size_t k = 0; k < run.records.size(); ++k)
        EXPECT_EQ(run.records[k].row, int(k));
    EXPECT_FALSE(run.summary.stopped);
}

TEST(RunTest, FailedFilesAreReportedAndNeverCountedAsSavings)
{
    const Site site = makeSite(QStringLiteral("failures"));
    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    // A full folder where a file's output must go: the copy cannot land.
    testenv::writeFile(site.output() + QStringLiteral("/doc/readme.txt/blocker"), "x");
    testenv::writeFile(site.output() + QStringLiteral("/img/pic.jpg/blocker"), "x");
    // A source that cannot be read (reading it fails at once, even as root).
    QFile::link(QStringLiteral("/proc/self/mem"), site.root + QStringLiteral("/doc/unreadable.txt"));
    // An optimiser that fails on every picture.
    RunSettings settings = defaultSettings();
    const QString fake = testenv::writeFile(testenv::makeDir(QStringLiteral("fakeopt")) + QStringLiteral("/optipng"),
                                            "#!/bin/sh\nexit 2\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Pointing the run at it makes every PNG optimisation fail.
    settings.optipngPath = fake;

    const RunOutcome run = runSite(site.root, site.output(), settings);
    EXPECT_EQ(run.finishedSignals, 1);
    // Per-file failures do not go into failures, which holds only the trails of exceptions that
    // end a run.
    EXPECT_TRUE(run.failures.isEmpty());
    for (const char *rel : {"doc/readme.txt", "img/pic.jpg", "doc/unreadable.txt"}) {
        const FileRecord &r = recordOf(run, QString::fromLatin1(rel));
        EXPECT_EQ(r.outcome, RowOutcome::Failed) << rel;
        EXPECT_FALSE(r.errorText.isEmpty()) << rel;
        // A failed row is not written, counted, saved or tallied, and its output is absent from
        // modifiedFiles.
        EXPECT_FALSE(r.written || r.countedOptimized || r.savingCounted || r.tallied) << rel;
        for (const FolderItem &w : run.summary.modifiedFiles)
            EXPECT_NE(w.path(), site.output() + QLatin1Char('/') + QLatin1String(rel));
    }
    const FileRecord &logo = recordOf(run, QStringLiteral("img/logo.png"));
    // A failing optipng does not fail the row: the PNG is copied as it is, and its row names
    // optipng.
    EXPECT_EQ(logo.outcome, RowOutcome::Copied);
    EXPECT_TRUE(logo.errorText.contains(QLatin1String("optipng")));
    EXPECT_FALSE(logo.countedOptimized);
    EXPECT_EQ(testenv::readFile(site.output() + QStringLiteral("/img/logo.png")),
              testenv::readFile(site.root + QStringLiteral("/img/logo.png")));
    // The rest of the run went on.
    EXPECT_EQ(recordOf(run, QStringLiteral("index.html")).outcome, RowOutcome::Optimized);

    // No optimiser at all: PNGs are copied without a word in their rows.
    RunSettings missing = defaultSettings();
    // Off, so the PNGs are processed again rather than skipped as up to date.
    missing.onlyOptimizedFiles = false;
    missing.optipngPath.clear();
    const RunOutcome without = runSite(site.root, site.output(), missing);
    EXPECT_EQ(recordOf(without, QStringLiteral("img/logo.png")).outcome, RowOutcome::Copied);
    EXPECT_TRUE(recordOf(without, QStringLiteral("img/logo.png")).errorText.isEmpty());
}

TEST(RunTest, AFileThatGrewSubtractsFromTheSaving)
{
    const Site site = makeSite(QStringLiteral("grow"));
    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    // An up-to-date output larger than its source, as a run would leave it.
    const QString out = testenv::writeFile(site.output() + QStringLiteral("/doc/readme.txt"), QByteArray(5000, 'x'));
    // FinishOutput makes this the finished output of readme.txt, so the run treats it as up to
    // date and does not rewrite it.
    ASSERT_TRUE(OutputFile::FinishOutput(site.root + QStringLiteral("/doc/readme.txt"), out));
    RunSettings settings = defaultSettings();
    const RunOutcome run = runSite(site.root, site.output(), settings);
    const FileRecord &r = recordOf(run, QStringLiteral("doc/readme.txt"));
    EXPECT_EQ(r.outcome, RowOutcome::UpToDate);
    // The saving is 11 − 5000 = −4989.
    EXPECT_EQ(r.saving, r.sourceSize - 5000);
    EXPECT_LT(r.saving, 0);
    qint64 others = 0;
    for (const FileRecord &x : run.records)
        if (x.savingCounted && x.relativePath != QLatin1String("doc/readme.txt"))
            others += x.saving;
    // The negative saving counts in the total like any other.
    EXPECT_EQ(run.summary.TotalSize, others + r.saving);
    EXPECT_EQ(testenv::readFile(out), QByteArray(5000, 'x'));
}

TEST(RunTest, AnExceptionEndsTheRunCleanlyWithItsTrail)
{
    const Site site = makeSite(QStringLiteral("exception"));
    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    RunSettings settings = defaultSettings();
    const auto fileType = settings.fileType;
    // The lookup throws for txt only, so the run fails on readme.txt alone.
    settings.fileType = [fileType](const QString &extension) -> QString {
        if (extension == QLatin1String("txt"))
            throw RuntimeException(QStringLiteral("kind table broken"));
        return fileType(extension);
    };
    // One worker, so nothing after the failing file in the work order can have started.
    const RunOutcome run = runSite(site.root, site.output(), settings, 1);
    EXPECT_EQ(run.finishedSignals, 1);
    ASSERT_EQ(run.failures.size(), 1);
    const QString trail = run.failures.first();
    EXPECT_TRUE(trail.contains(QLatin1String("kind table broken")));
    EXPECT_TRUE(trail.contains(QLatin1String("WNDMain.doOptimizeFile File: ")));
    EXPECT_TRUE(trail.contains(QLatin1String("RelPath: doc/readme.txt")));
    EXPECT_TRUE(trail.contains(QLatin1String("WNDMain.OptimizeThread.Run")));
    EXPECT_TRUE(run.summary.failed);
    // Rows after the failing one in the work order were not started (one worker).
    const auto rows = RunControl::ListSite(FolderItem(site.root));
    const std::vector<int> order = THoptimize::WorkOrder(rows);
    bool after = false;
    int notStarted = 0;
    // Walks the work order: every file row after readme.txt must have no output, and at least one
    // such row must exist for the check to mean anything.
    for (const int r : order) {
        const QString rel = rows[size_t(r)].sourcePath.mid(site.root.size() + 1);
        if (after && !rows[size_t(r)].isFolder) {
            EXPECT_FALSE(QFileInfo::exists(site.output() + QLatin1Char('/') + rel)) << qPrintable(rel);
            ++notStarted;
        }
        // Set after the check, so readme.txt itself is not among the rows checked.
        after = after || rel == QLatin1String("doc/readme.txt");
    }
    EXPECT_GT(notStarted, 0);
}

TEST(RunTest, ASiteWithoutFilesStillFinishes)
{
    const QString base = testenv::makeDir(QStringLiteral("emptysite"));
    QDir().mkpath(base + QStringLiteral("/site/only/folders"));
    QDir().mkpath(base + QStringLiteral("/save/site"));
    // Two folder rows and no files: the run must still signal its end once and mirror both
    // folders.
    const RunOutcome run = runSite(base + QStringLiteral("/site"), base + QStringLiteral("/save/site"), defaultSettings());
    EXPECT_EQ(run.finishedSignals, 1);
    EXPECT_EQ(run.summary.filesProcessed, 0);
    EXPECT_EQ(run.records.size(), 2u);
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/save/site/only/folders")).isDir());

    QDir().mkpath(base + QStringLiteral("/bare"));
    // A site folder with nothing in it yields no rows, yet the run still finishes.
    const RunOutcome bare = runSite(base + QStringLiteral("/bare"), base + QStringLiteral("/save/site"), defaultSettings());
    EXPECT_EQ(bare.finishedSignals, 1);
    EXPECT_TRUE(bare.records.empty());
}

TEST(RunTest, LinksInTheOutputFolderAreNeverWrittenThrough)
{
    const Site site = makeSite(QStringLiteral("outlinks"));
    ASSERT_TRUE(RunControl::DoOptimize(FolderItem(site.root), FolderItem(site.save)).ok());
    const QString elsewhere = testenv::makeDir(QStringLiteral("outlinks/elsewhere"));
    const QString victim = testenv::writeFile(elsewhere + QStringLiteral("/victim.txt"), "keep me");
    // The output's img folder is a link to elsewhere, and doc/readme.txt is a link to victim;
    // writing through either would change files outside the output.
    QFile::link(elsewhere, site.output() + QStringLiteral("/img"));
    QDir().mkpath(site.output() + QStringLiteral("/doc"));
    QFile::link(victim, site.output() + QStringLiteral("/doc/readme.txt"));
    RunSettings settings = defaultSettings();
    // Off, so every file is written and both links are met.
    settings.onlyOptimizedFiles = false;
    const RunOutcome run = runSite(site.root, site.output(), settings);
    // elsewhere still holds victim.txt alone and unchanged, while the output's img is a real
    // folder again with the pictures in it.
    EXPECT_EQ(hashTree(elsewhere).size(), 1);
    EXPECT_EQ(testenv::readFile(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(site.output() + QStringLiteral("/img")).isSymLink());
    EXPECT_TRUE(QFileInfo(site.output() + QStringLiteral("/img/pic.jpg")).isFile());
    EXPECT_FALSE(QFileInfo(site.output() + QStringLiteral("/doc/readme.txt")).isSymLink());
    // The link at doc/readme.txt was replaced by a file holding the source's text.
    EXPECT_EQ(testenv::readFile(site.output() + QStringLiteral("/doc/readme.txt")), QByteArray("plain text\n"));
}

TEST(RunTest, FoldersMadeByAWorkerOnAFileInsideThemAreNoFailure)
{
    // Workers busy with the files of a folder make it for their file while the
    // folder's own row may be making it too: whichever comes second finds it
    // standing there, and that is no failure. Many small folders let the two
    // meet often.
    const QString base = QDir(testenv::makeDir(QStringLiteral("manyfolders"))).canonicalPath();
    const QString root = base + QStringLiteral("/site");
    // 300 folders of three one-byte files each make 1200 rows, 300 of them folders.
    for (int f = 0; f < 300; ++f) {
        const QString folder = root + QStringLiteral("/f%1").arg(f);
        for (int k = 0; k < 3; ++k)
            testenv::writeFile(folder + QStringLiteral("/n%1.txt").arg(k), QByteArray("x"));
    }
    const QString out = base + QStringLiteral("/save/site");
    QDir().mkpath(out);
    // Eight workers, so a folder's row and its files' rows often run at the same time.
    const RunOutcome run = runSite(root, out, defaultSettings(), 8);
    ASSERT_EQ(run.finishedSignals, 1);
    ASSERT_EQ(run.records.size(), 1200u);
    int folders = 0;
    for (const FileRecord &r : run.records) {
        EXPECT_TRUE(r.errorText.isEmpty()) << qPrintable(r.relativePath) << ": " << qPrintable(r.errorText);
        if (r.isFolder) {
            ++folders;
            // A folder that a worker made first still reports FolderCreated, with no error.
            EXPECT_EQ(r.outcome, RowOutcome::FolderCreated) << qPrintable(r.relativePath);
        }
    }
    EXPECT_EQ(folders, 300);
}
