/*
 * Checks how run settings are read from preferences, and that a missing optimiser is reported once
 * while its PNGs are copied unchanged. Also covers the run's display texts and the folder walker.
 * The walker tests drive `FolderIterator` on its own thread and log its signals in order. From
 * that log they check breadth-first order, which entries are skipped, folder counting, the
 * progress-window threshold and how a stop ends the walk while leaving later folders queued.
 */
#include "RunTestSupport.h"
#include "support/TestEnv.h"

#include "core/App.h"
#include "core/FileFilter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportableValues.h"
#include "platform/MessagePrompt.h"
#include "run/FolderIterator.h"
#include "run/RunControl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace runtest;

TEST(RunSettingsTest, ReadsTheSettingsAndCopiesTheRules)
{
    Preferences::SetBooleanValue(PreferenceKeys::OnlyOptimizedFiles, false);
    Preferences::SetBooleanValue(PreferenceKeys::ConvertPNGToJPEG, false);
    Preferences::SetIntegerValue(PreferenceKeys::JPEGCompressionPercentage, 55);
    // The list mixes a real rule with a plain string; the size check below shows that only the
    // `FileFilter` entry reaches the settings.
    auto rules = std::make_shared<TransportableArray>();
    auto rule = std::make_shared<FileFilter>();
    rule->ConditionText = QStringLiteral("keep.html");
    rules->Append(rule);
    rules->Append(std::make_shared<TransportableString>(QStringLiteral("not a rule")));
    Preferences::SetObjectValue(PreferenceKeys::FileFilters, rules);

    const RunSettings s = RunSettings::FromPreferences();
    EXPECT_FALSE(s.onlyOptimizedFiles);
    EXPECT_FALSE(s.convertPNGToJPEG);
    EXPECT_TRUE(s.optimizePNG);
    EXPECT_TRUE(s.optimizeJPEG);
    EXPECT_FALSE(s.checkHtmlErrors);
    EXPECT_EQ(s.jpegQuality, 55);
    ASSERT_EQ(s.filters.size(), 1u);
    // A copy: the preferences window may change its rules while a run reads these.
    rule->ConditionText = QStringLiteral("changed");
    EXPECT_EQ(s.filters[0]->ConditionText, QStringLiteral("keep.html"));
    EXPECT_FALSE(s.optipngPath.isEmpty());
    // Extension lookup goes through the settings' function, so upper-case `HTM` maps to `HTML`.
    EXPECT_EQ(s.fileType(QStringLiteral("HTM")), QStringLiteral("HTML"));
}

TEST(RunSettingsTest, AMissingOptimiserIsReportedOnceAndPNGsAreCopied)
{
    QStringList messages;
    platform::setMessageHandler([&](const platform::UserMessage &m) { messages << m.headline; });
    App::instance().SetExecutableFolder(testenv::makeDir(QStringLiteral("bare-install")));
    // Read twice against an install folder with no optimiser; the message count below must still
    // be one.
    const RunSettings first = RunSettings::FromPreferences();
    const RunSettings second = RunSettings::FromPreferences();
    // Global state is put back before any check, so a later `ASSERT` returning early cannot leave
    // it changed for other tests.
    App::instance().SetExecutableFolder(QString());
    platform::setMessageHandler({});
    EXPECT_TRUE(first.optipngPath.isEmpty());
    EXPECT_TRUE(second.optipngPath.isEmpty());
    EXPECT_EQ(messages.size(), 1) << qPrintable(messages.join(QLatin1Char('\n')));

    // The run copies every PNG, with nothing in the rows.
    const QString base = QDir(testenv::makeDir(QStringLiteral("nooptipng"))).canonicalPath();
    const QString png = testenv::writeFile(base + QStringLiteral("/site/logo.png"), encode(photo(32, 32, true), "png"));
    QDir().mkpath(base + QStringLiteral("/save/site"));
    RunSettings settings = defaultSettings();
    settings.optipngPath = first.optipngPath;
    const RunOutcome run = runSite(base + QStringLiteral("/site"), base + QStringLiteral("/save/site"), settings);
    ASSERT_EQ(run.records.size(), 1u);
    EXPECT_EQ(run.records[0].outcome, RowOutcome::Copied);
    EXPECT_TRUE(run.records[0].errorText.isEmpty());
    // The output is byte-for-byte the source, and the row's error text is empty.
    EXPECT_EQ(testenv::readFile(base + QStringLiteral("/save/site/logo.png")), testenv::readFile(png));
}

TEST(RunControlTest, DisplayTexts)
{
    // 2048 bytes show as 2 K. In the second text `^0` is replaced by the saved and total sizes, 0
    // and 512.
    EXPECT_EQ(RunControl::BytesSavedText(2048), QStringLiteral("Bytes Saved: 2 K"));
    EXPECT_EQ(RunControl::SavingsText(QStringLiteral("Trevalon saved you ^0."), 0, 512),
              QStringLiteral("Trevalon saved you 0 b of 512 b."));
}

namespace {

struct WalkLog
{
    // Walk events in signal order; file names are kept apart so their order can be checked on its
    // own.
    QStringList events;
    QStringList files;
    int showWindow = 0;
};

WalkLog walk(FolderIterator &walker)
{
    WalkLog log;
    // Every handler is direct, so it runs on the walker's thread as the signal fires; `wait()`
    // below makes the log complete before it is read.
    QObject::connect(&walker, &FolderIterator::Start, &walker, [&] { log.events << QStringLiteral("start"); }, Qt::DirectConnection);
    QObject::connect(&walker, qOverload<const FolderItem &>(&FolderIterator::ProcessFolder), &walker,
                     [&](const FolderItem &f) { log.events << QStringLiteral("folder ") + f.name(); }, Qt::DirectConnection);
    QObject::connect(&walker, &FolderIterator::UpdateProgressBarMax, &walker,
                     [&](int n) { log.events << QStringLiteral("count %1").arg(n); }, Qt::DirectConnection);
    QObject::connect(&walker, &FolderIterator::ProcessFile, &walker,
                     [&](const FolderItem &f) { log.files << f.name(); }, Qt::DirectConnection);
    QObject::connect(&walker, &FolderIterator::ShowProgressWindow, &walker, [&] { ++log.showWindow; }, Qt::DirectConnection);
    QObject::connect(&walker, &FolderIterator::Cancelled, &walker, [&] { log.events << QStringLiteral("cancelled"); }, Qt::DirectConnection);
    QObject::connect(&walker, &FolderIterator::Finished, &walker,
                     [&](bool stopped) { log.events << QStringLiteral("finished %1").arg(stopped); }, Qt::DirectConnection);
    walker.start();
    walker.wait();
    return log;
}

}  // namespace

TEST(FolderIteratorTest, WalksBreadthFirstAndReportsVisibleFilesOnly)
{
    const QString root = testenv::makeDir(QStringLiteral("walk/top"));
    testenv::writeFile(root + QStringLiteral("/a.txt"), "a");
    testenv::writeFile(root + QStringLiteral("/.secret"), "s");
    testenv::writeFile(root + QStringLiteral("/sub/b.txt"), "b");
    testenv::writeFile(root + QStringLiteral("/.hidden/c.txt"), "c");
    QFile::link(root + QStringLiteral("/a.txt"), root + QStringLiteral("/alias.txt"));
    // A link back to the root: the walk ending at all shows that linked folders are not entered.
    QFile::link(root, root + QStringLiteral("/sub/loop"));

    FolderIterator walker;
    walker.AddFolder(FolderItem(root));
    const WalkLog log = walk(walker);
    EXPECT_EQ(log.events.first(), QStringLiteral("start"));
    EXPECT_EQ(log.events.at(1), QStringLiteral("folder top"));
    EXPECT_EQ(log.events.last(), QStringLiteral("finished 0"));
    // Top-level files first, then each subfolder by name (`.hidden` before `sub`). The hidden file
    // and both links are not reported, but a visible file inside a hidden folder is.
    EXPECT_EQ(log.files, (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(walker.fileProgress.load(), 3);
    EXPECT_TRUE(walker.Done.load());
    EXPECT_EQ(log.showWindow, 0);

    int files = 5, folders = 2;
    walker.AddFolder(FolderItem(root));
    // The counts are added to the values passed in, not written over them.
    walker.GetFolderCount(files, folders);
    EXPECT_EQ(files, 5 + 3);    // as walked: a.txt, sub/b.txt, .hidden/c.txt (no hidden files, no links)
    EXPECT_EQ(folders, 2 + 1);  // sub (.hidden is not visible)
}

TEST(FolderIteratorTest, EmptyQueueStopAndTheProgressWindowThreshold)
{
    FolderIterator idle;
    idle.StopThread();
    // With nothing queued, only `start` is emitted: no `finished`, and `Done` stays false.
    EXPECT_EQ(walk(idle).events, QStringList{QStringLiteral("start")});
    EXPECT_FALSE(idle.Done.load());

    for (int count : {150, 200}) {
        const QString root = testenv::makeDir(QStringLiteral("many%1").arg(count));
        for (int i = 0; i < count; ++i)
            testenv::writeFile(root + QStringLiteral("/f%1.txt").arg(i), "x");
        FolderIterator walker;
        walker.StopThread();  // forgotten when the walk begins
        walker.AddFolder(FolderItem(root));
        const WalkLog log = walk(walker);
        EXPECT_EQ(log.files.size(), count);
        // 150 files open no progress window and 200 open one, so the threshold lies between them.
        EXPECT_EQ(log.showWindow, count == 200 ? 1 : 0) << count;
    }

    // A stop during the walk: cancelled, finished with true, the rest queued.
    const QString a = testenv::makeDir(QStringLiteral("stopA"));
    const QString b = testenv::makeDir(QStringLiteral("stopB"));
    testenv::writeFile(a + QStringLiteral("/1.txt"), "1");
    testenv::writeFile(a + QStringLiteral("/2.txt"), "2");
    FolderIterator walker;
    walker.AddFolder(FolderItem(a));
    walker.AddFolder(FolderItem(b));
    // The first reported file stops the walk, so only one file is logged.
    QObject::connect(&walker, &FolderIterator::ProcessFile, &walker, [&] { walker.StopThread(); }, Qt::DirectConnection);
    const WalkLog log = walk(walker);
    EXPECT_EQ(log.files.size(), 1);
    // The test expects two `cancelled` events for this one stop.
    EXPECT_EQ(log.events.filter(QStringLiteral("cancelled")).size(), 2);
    EXPECT_EQ(log.events.last(), QStringLiteral("finished 1"));
    ASSERT_EQ(walker.QueuedFolders().size(), 1u);
    // The folder never reached stays queued, in the same place it was added.
    EXPECT_EQ(walker.QueuedFolders().front().path(), FolderItem(b).path());
}
