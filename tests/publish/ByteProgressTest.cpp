/*
 * ByteProgress counts bytes sent against a total set by Start(), adding each step through Add().
 * It maps both numbers onto a QProgressBar's int range, reading them back through BarMaximum() and
 * BarValue(), and Show() copies them into a bar. FolderBytes sums the files under a folder, or
 * gives nullopt when there is no folder to sum.
 */
#include "publish/ByteProgress.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProgressBar>

#include <limits>

TEST(ByteProgress, AnyTotalFitsTheBarAndTheValueStaysInItsRange)
{
    constexpr qint64 kIntMax = std::numeric_limits<int>::max();
    struct Case
    {
        qint64 total;
        std::vector<qint64> steps;
        int maximum;
        int value;
    };
    // Totals up to INT_MAX are used as they are. A larger total is scaled down so the maximum is
    // 2^30, and the value is scaled the same way: 2^31 is halved, and 2^40 is divided by 2^10,
    // turning a step of 2^39 into 2^29. A total of 0 gives a maximum of 1 and an empty bar.
    const Case cases[] = {
        {1000, {100, 200}, 1000, 300},
        {1000, {600, 600}, 1000, 1000},                      // more than the total: the bar is full, no further
        {1000, {-50, 10}, 1000, 10},                         // a negative step is no progress
        {kIntMax, {kIntMax}, int(kIntMax), int(kIntMax)},    // fits exactly
        {kIntMax + 1, {(kIntMax + 1) / 2}, 1 << 30, 1 << 29},  // 2^31: halved
        {qint64(1) << 40, {qint64(1) << 39}, 1 << 30, 1 << 29},
        {std::numeric_limits<qint64>::max(), {std::numeric_limits<qint64>::max(), 1}, -1, -1},
        {0, {5}, 1, 0},                                      // nothing to send: an empty bar
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        ByteProgress progress;
        progress.Start(c.total);
        for (qint64 step : c.steps)
            progress.Add(step);
        EXPECT_GT(progress.BarMaximum(), 0);
        EXPECT_GE(progress.BarValue(), 0);
        EXPECT_LE(progress.BarValue(), progress.BarMaximum());
        // A maximum of -1 marks the qint64 maximum case, where only a full bar is required, not
        // exact numbers.
        if (c.maximum >= 0) {
            EXPECT_EQ(progress.BarMaximum(), c.maximum);
            EXPECT_EQ(progress.BarValue(), c.value);
        } else {
            EXPECT_EQ(progress.BarValue(), progress.BarMaximum());
        }
        // The bar must show the same maximum and value that ByteProgress reports.
        QProgressBar bar;
        progress.Show(&bar);
        EXPECT_EQ(bar.maximum(), progress.BarMaximum());
        EXPECT_EQ(bar.value(), progress.BarValue());
    }
}

TEST(ByteProgress, FolderBytesCountsEveryFileBelowTheFolder)
{
    const QString root = testenv::makeDir(QStringLiteral("site"));
    testenv::writeFile(root + QStringLiteral("/a.html"), QByteArray(100, 'a'));
    testenv::writeFile(root + QStringLiteral("/.htaccess"), QByteArray(10, 'h'));
    testenv::writeFile(root + QStringLiteral("/deep/er/b.png"), QByteArray(1000, 'b'));
    const QString outside = testenv::writeFile(testenv::home() + QStringLiteral("/outside.bin"), QByteArray(5000, 'o'));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/link.bin")));
    ASSERT_TRUE(QFile::link(testenv::home(), root + QStringLiteral("/home-link")));

    // 100 + 10 + 1000 = 1110: dot files and nested files count, but neither the 5000-byte file
    // behind link.bin nor the folder behind home-link adds anything. A file, a missing path or an
    // empty FolderItem gives nullopt.
    EXPECT_EQ(ByteProgress::FolderBytes(FolderItem(root)), 1110);
    EXPECT_EQ(ByteProgress::FolderBytes(FolderItem(root + QStringLiteral("/a.html"))), std::nullopt);
    EXPECT_EQ(ByteProgress::FolderBytes(FolderItem(root + QStringLiteral("/missing"))), std::nullopt);
    EXPECT_EQ(ByteProgress::FolderBytes(FolderItem()), std::nullopt);
}
