/*
 * Tests the extraction progress window and its progress bar. The bar maps 64-bit byte counts onto
 * Qt's int range by a power-of-ten scale. The window's Update applies the first report at once and
 * later ones on a timer. Close, reject and the Cancel button are all refused and together raise
 * CancelRequested once. Finish shows any stored error through the platform message handler, then
 * emits Closed.
 */
#include "update/ZipProgressWin.h"

#include "update/BetterProgressBar.h"

#include "support/TestEnv.h"
#include "support/TextFit.h"
#include "platform/MessagePrompt.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using testenv::waitFor;

TEST(ZipProgressWinTest, TheBarScalesSixtyFourBitAmounts)
{
    // Each row pairs a 64-bit maximum with the scale the bar should pick and the int maximum that
    // results. The rows sit on both sides of 30000, where the scale steps up tenfold: 30001 / 10
    // truncates to 3000, 300009 / 10 is still 30000, and 300010 needs 100.
    struct Case
    {
        qint64 max;
        qint64 scale;
        int maximum;
    };
    const Case cases[] = {
        {0, 1, 0},
        {30000, 1, 30000},
        {30001, 10, 3000},
        {300009, 10, 30000},
        {300010, 100, 3000},
        {5000000000LL, 1000000, 5000},
    };
    for (const Case &c : cases) {
        BetterProgressBar bar;
        bar.SetMaximum(c.max);
        EXPECT_EQ(bar.Scale(), c.scale) << c.max;
        EXPECT_EQ(bar.maximum(), c.maximum) << c.max;
    }
    BetterProgressBar bar;
    bar.SetMaximum(5000000000LL);
    // With a scale of 1000000, 2500000000 maps to 2500.
    bar.SetValue(2500000000LL);
    EXPECT_EQ(bar.value(), 2500);
    bar.SetValue(5001000000LL);  // beyond the maximum: kept
    EXPECT_EQ(bar.value(), 2500);
    bar.SetMaximum(0);
    // The value left after SetMaximum(0) is recorded, so the check below depends only on SetValue
    // keeping it.
    const int before = bar.value();
    bar.SetValue(0);  // no maximum: kept
    EXPECT_EQ(bar.value(), before);
}

TEST(ZipProgressWinTest, ProgressIsShownAndCancelIsTheOnlyWayOut)
{
    ZipProgressWin window;
    window.Setup();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.nameTxt->text(), QString());
    EXPECT_EQ(testenv::clippedTexts(&window), "");
    // All three cancel routes below must together emit this signal exactly once.
    QSignalSpy cancels(&window, &ZipProgressWin::CancelRequested);

    // The first report is applied at once.
    window.Update(QStringLiteral("Trevalon/Resources/data.bin"), 5000000000LL, 1000000000LL);
    EXPECT_EQ(window.nameTxt->text(), QStringLiteral("Trevalon/Resources/data.bin"));
    // Under a scale of 1000000, the maximum 5000000000 becomes 5000 and the value 1000000000
    // becomes 1000.
    EXPECT_EQ(window.progBar->maximum(), 5000);
    EXPECT_EQ(window.progBar->value(), 1000);

    // A name that differs only in case is no new name; no maximum, no bar.
    window.Update(QStringLiteral("TREVALON/RESOURCES/DATA.BIN"), 0, 4000000000LL);
    // Two timer periods plus a margin give any pending timed update time to land, so the unchanged
    // name and value show that the report was dropped.
    testenv::spin(2 * ZipProgressWin::kTimerPeriodMs + 100);
    EXPECT_EQ(window.nameTxt->text(), QStringLiteral("Trevalon/Resources/data.bin"));
    EXPECT_EQ(window.progBar->value(), 1000);

    // Later reports reach the controls within the timer's period.
    window.Update(QStringLiteral("Trevalon/trevalon"), 5000000000LL, 3000000000LL);
    // The report waits for the timer, so the test polls until it arrives rather than checking at
    // once.
    EXPECT_TRUE(waitFor([&] { return window.nameTxt->text() == QStringLiteral("Trevalon/trevalon"); }));
    EXPECT_EQ(window.progBar->value(), 3000);

    // Closing is refused and becomes a cancel request; so do Escape and Cancel.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.Cancelled());
    window.reject();
    window.cancelBut->click();
    // After close, reject and a click, one signal means only the first cancel request emits it.
    EXPECT_EQ(cancels.count(), 1);
    EXPECT_TRUE(window.isVisible());

    // After a cancel nothing more is recorded.
    window.Update(QStringLiteral("Trevalon/other"), 5000000000LL, 4000000000LL);
    testenv::spin(2 * ZipProgressWin::kTimerPeriodMs + 100);
    EXPECT_EQ(window.nameTxt->text(), QStringLiteral("Trevalon/trevalon"));
}

TEST(ZipProgressWinTest, FinishShowsTheErrorThenCloses)
{
    QList<platform::UserMessage> shown;
    // Every message the window shows is captured here, and the previous handler is put back at the
    // end.
    const auto previous = platform::setMessageHandler([&](const platform::UserMessage &m) { shown << m; });
    for (const QString &error : {QString(), QStringLiteral("Extraction of \"a\" failed: disk full")}) {
        ZipProgressWin window;
        QSignalSpy closed(&window, &ZipProgressWin::Closed);
        window.Setup();
        // The earlier error is overwritten on the next line, so Finish must show only the last
        // value assigned, and nothing when that value is empty.
        window.errorMsg = QStringLiteral("an earlier error");
        window.errorMsg = error;
        shown.clear();
        window.Finish();
        ASSERT_TRUE(waitFor([&] { return closed.count() == 1; }));
        EXPECT_FALSE(window.isVisible());
        if (error.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty());
        } else {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown.front().headline, QStringLiteral("An error occurred while installing the update."));
            EXPECT_EQ(shown.front().explanation, error);
        }
    }
    platform::setMessageHandler(previous);
}
