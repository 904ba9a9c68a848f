// Filling the report template from a run's tallies: placeholders, the two
// tables, the summary figures and the number formats.
#include "review/ReportRenderer.h"
#include "run/cReportGenerator.h"
#include "support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

const QLocale kUS(QLocale::English, QLocale::UnitedStates);

// Every render in this file goes through the fixed US locale, so expected figures use comma
// grouping and a dot for decimals on any machine; a test that does not care about the date gets
// the literal text DATE.
QString render(const QString &text, const cReportGenerator &tallies, const QString &date = QStringLiteral("DATE"))
{
    return ReportRenderer::Render(text, tallies, date, kUS);
}

// A file of n bytes below the test's home.
FolderItem fileOf(const QString &name, int n)
{
    // Being static, the folder is made on the first call only, and every later file of the process
    // lands in that same folder.
    static const QString dir = testenv::makeDir(QStringLiteral("out"));
    // The file holds n copies of 'x', so its size on disk is exactly n bytes, which is what the
    // file rows read back.
    return FolderItem(testenv::writeFile(dir + QLatin1Char('/') + name, QByteArray(n, 'x')));
}

TEST(ReportNumbersTest, WholeNumbersAndPercentages)
{
    struct Whole { int64_t value; QLocale locale; const char *text; };
    const Whole wholes[] = {
        {0, kUS, "0"},
        {999, kUS, "999"},
        {1000, kUS, "1,000"},
        {-1234567, kUS, "-1,234,567"},
        {1234, QLocale::c(), "1,234"},  // the C locale is told to group too
        {1234567, QLocale(QLocale::German, QLocale::Germany), "1.234.567"},
    };
    for (const Whole &w : wholes)
        EXPECT_EQ(ReportRenderer::WholeNumber(w.value, w.locale), QString::fromUtf8(w.text)) << w.value;

    struct Share { double value; QLocale locale; const char *text; };
    // Percentages keep at most two decimals and drop trailing zeros: 33.3333 gives "33.33", 99.999
    // rounds to "100", and both 0.004 and -0.004 round to a plain "0" with no sign.
    const Share shares[] = {
        {0, kUS, "0"},
        {0.5, kUS, "0.5"},
        {25, kUS, "25"},
        {33.3333, kUS, "33.33"},
        {99.999, kUS, "100"},
        {0.004, kUS, "0"},
        {-0.004, kUS, "0"},
        {-12.5, kUS, "-12.5"},
        {12345.6, kUS, "12345.6"},  // no group separator in a percentage
        {12.5, QLocale(QLocale::German, QLocale::Germany), "12,5"},
    };
    for (const Share &s : shares)
        EXPECT_EQ(ReportRenderer::Percentage(s.value, s.locale), QString::fromUtf8(s.text)) << s.value;
}

TEST(ReportNumbersTest, SpeedRangeRoundsTheShareUpToTensAndNeverDividesByZero)
{
    struct Case { int64_t saved; uint64_t before; const char *text; };
    // The share is saved / before * 100, rounded up to a multiple of ten, and the range runs ten
    // above it: 23 of 100 is 23%, up to 30, so "30-40"; exactly 20 stays 20; -1% rounds up to 0.
    // The last case's share lies far below the 32-bit range and comes out as -2147483648, with the
    // upper end ten above it.
    const Case cases[] = {
        {23, 100, "30-40% faster"},
        {20, 100, "20-30% faster"},
        {0, 100, "0-10% faster"},
        {0, 0, "0-10% faster"},       // nothing before: no saving, no division
        {100, 100, "100-110% faster"},
        {-1, 100, "0-10% faster"},    // rounds up to zero, not "-0"
        {-50, 100, "-50--40% faster"},
        {std::numeric_limits<int64_t>::min() / 2, 1, "-2147483648--2147483638% faster"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReportRenderer::SpeedRange(c.saved, c.before), QString::fromUtf8(c.text))
            << c.saved << " of " << c.before;
}

TEST(ReportRendererTest, ReplacesEveryPlaceholderInOnePassAndNeverRescansInsertedText)
{
    // 20 bytes before and 10 after gives a saving of 10 bytes, or 50%, which the last case below
    // expects in every speed and space placeholder.
    cReportGenerator tallies;
    // A file whose name is a placeholder: it must show as its name.
    tallies.AddFile(fileOf(QStringLiteral("!DETAILS_TABLE!.css"), 10), QStringLiteral("CSS"), 20, 10);

    struct Case { const char *templ; const char *date; const char *expected; };
    // A failed match restarts the scan at its closing mark: in "!FOO!APP_NAME!" the "!FOO!" is no
    // placeholder, so its second '!' opens "!APP_NAME!". Matching is case-sensitive, an unclosed
    // name stays as typed, and the application name stands in for !APP_NAME!.
    const Case cases[] = {
        {"", "d", ""},
        {"<p>No placeholders & no !marks! here</p>", "d", "<p>No placeholders & no !marks! here</p>"},
        {"<title>!REPORT_TITLE!</title><h1>!REPORT_TITLE!</h1>", "d",
         "<title>Trevalon Optimization Report</title><h1>Trevalon Optimization Report</h1>"},
        {"!REPORT_DATE!/!REPORT_DATE!", "5 May", "5 May/5 May"},
        {"!!APP_NAME!!", "d", "!Trevalon!"},
        {"!FOO!APP_NAME!", "d", "!FOOTrevalon"},
        {"!APP_NAME", "d", "!APP_NAME"},
        {"!app_name!", "d", "!app_name!"},
        // Inserted text that looks like a placeholder stays as it is.
        {"!REPORT_DATE!|!APP_NAME!", "!APP_NAME!", "!APP_NAME!|Trevalon"},
        {"!AVERAGE_LOAD_TIME! !AVERAGE_DISPLAY_TIME! !UPLOAD_SPEED! !SAVED_SERVER_SPACE!", "d",
         "50-60% faster 50-60% faster 50% faster 10 bytes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render(QString::fromUtf8(c.templ), tallies, QString::fromUtf8(c.date)),
                  QString::fromUtf8(c.expected))
            << c.templ;

    // The row gives the file name, the size before, the size now, the saving and the share: 20,
    // 10, 10 and 50%.
    EXPECT_EQ(render(QStringLiteral("<tbody>!DETAILS_TABLE!</tbody>"), tallies),
              QStringLiteral("<tbody><tr><td class='side_head'>!DETAILS_TABLE!.css</td><td>20</td><td>10</td>"
                             "<td>10</td><td>50%</td></tr></tbody>"));
}

TEST(ReportRendererTest, EscapesEveryInsertedText)
{
    cReportGenerator tallies;
    tallies.AddFile(fileOf(QStringLiteral("<img src=x onerror=alert(1)>.png"), 5), QStringLiteral("png"), 9, 5);
    tallies.AddFile(fileOf(QStringLiteral("Tom & \"Jerry\".html"), 3), QStringLiteral("HTML"), 4, 3);

    // The date is inserted text as well, so its markup must come out escaped like the file names.
    const QString page = render(QStringLiteral("!REPORT_DATE!\n!DETAILS_TABLE!"), tallies,
                                QStringLiteral("<b>Monday</b>"));
    EXPECT_FALSE(page.contains(QLatin1String("<img"))) << qPrintable(page);
    EXPECT_FALSE(page.contains(QLatin1String("<b>"))) << qPrintable(page);
    EXPECT_TRUE(page.contains(QLatin1String("&lt;b&gt;Monday&lt;/b&gt;")));
    EXPECT_TRUE(page.contains(QLatin1String("<td class='side_head'>&lt;img src=x onerror=alert(1)&gt;.png</td>")));
    EXPECT_TRUE(page.contains(QLatin1String("<td class='side_head'>Tom &amp; &quot;Jerry&quot;.html</td>")));
}

TEST(ReportRendererTest, SavingsTableByKindWithSignedTotals)
{
    cReportGenerator tallies;
    // The path does not exist, nor do the ones built from it, so each file counts in the tallies
    // yet gets no file row.
    const FolderItem gone(testenv::home() + QStringLiteral("/not-there.html"));
    // HTML: two spellings of one kind; 1,001 files. Saves 3,000 of 12,000.
    tallies.AddFile(gone, QStringLiteral("html"), 10000, 8000);
    for (int i = 0; i < 1000; ++i)
        tallies.AddFile(FolderItem(gone.path() + QString::number(i)), QStringLiteral("HTML"), 2, 1);
    // PNG grew: before and after shown, no saving.
    tallies.AddFile(FolderItem(gone.path() + QStringLiteral(".png")), QStringLiteral("PNG"), 1000, 25000);

    const QString table = render(QStringLiteral("!SAVINGS_TABLE!"), tallies);
    // Rows are joined by newlines: one row per kind, then the total.
    const QStringList rows = table.split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 3) << qPrintable(table);
    EXPECT_EQ(rows[0], QStringLiteral("<tr><td class='side_head'>HTML</td><td>1001</td><td>12,000</td><td>9,000</td>"
                                      "<td>3,000</td><td>25%</td></tr>"));
    EXPECT_EQ(rows[1], QStringLiteral("<tr><td class='side_head'>PNG</td><td>1</td><td>1,000</td><td>25,000</td>"
                                      "<td>-</td><td>-</td></tr>"));
    // Total: 13,000 before, 34,000 after: a loss of 21,000 bytes.
    EXPECT_EQ(rows[2], QStringLiteral("<tr class='total'><td class='side_head'>Total</td><td>1,002</td>"
                                      "<td>13,000</td><td>34,000</td><td>-21,000</td><td>-161.54%</td></tr>"));
    // The upload speed repeats the total share, and the load time rounds -161.54 up to -160 and
    // gives the range from there to ten above.
    EXPECT_EQ(render(QStringLiteral("!SAVED_SERVER_SPACE!|!UPLOAD_SPEED!|!AVERAGE_LOAD_TIME!"), tallies),
              QStringLiteral("-21,000 bytes|-161.54% faster|-160--150% faster"));
    // None of those files exists, so no file rows.
    EXPECT_EQ(render(QStringLiteral("[!DETAILS_TABLE!]"), tallies), QStringLiteral("[]"));
}

TEST(ReportRendererTest, FileRowsMeasureTheOutputNowAndSkipDeletedFiles)
{
    cReportGenerator tallies;
    const FolderItem shrunk = fileOf(QStringLiteral("page.html"), 600);
    const FolderItem grown = fileOf(QStringLiteral("logo.png"), 1500);
    const FolderItem deleted = fileOf(QStringLiteral("old.css"), 10);
    // The run tallied 600 bytes after; the rewrite below makes it 1,200 now, so the row shows
    // 1,200 and a saving of 1,200 out of 2,400, which is 50%.
    tallies.AddFile(shrunk, QStringLiteral("HTML"), 2400, 600);
    // In a file row a growth shows as a negative saving (-500), while the share still shows "-".
    tallies.AddFile(grown, QStringLiteral("PNG"), 1000, 1500);
    tallies.AddFile(deleted, QStringLiteral("CSS"), 50, 10);
    // Once deleted, the file drops out of the file rows only.
    ASSERT_TRUE(QFile::remove(deleted.path()));
    // Rewritten since the run: the row shows its size now.
    testenv::writeFile(shrunk.path(), QByteArray(1200, 'y'));

    const QString details = render(QStringLiteral("!DETAILS_TABLE!"), tallies);
    EXPECT_EQ(details,
              QStringLiteral("<tr><td class='side_head'>page.html</td><td>2,400</td><td>1,200</td><td>1,200</td>"
                             "<td>50%</td></tr>\n"
                             "<tr><td class='side_head'>logo.png</td><td>1,000</td><td>1,500</td><td>-500</td>"
                             "<td>-</td></tr>"));
    // The deleted file still counts in its kind and in the total.
    const QString savings = render(QStringLiteral("!SAVINGS_TABLE!"), tallies);
    EXPECT_TRUE(savings.contains(QLatin1String("<td class='side_head'>CSS</td><td>1</td><td>50</td><td>10</td>")))
        << qPrintable(savings);
    // The total uses the tallied sizes, not those on disk now: 2,400 + 1,000 + 50 = 3,450 before,
    // 600 + 1,500 + 10 = 2,110 after, so 1,340 is saved.
    EXPECT_TRUE(savings.contains(QLatin1String("<td>3,450</td><td>2,110</td><td>1,340</td>"))) << qPrintable(savings);
}

TEST(ReportRendererTest, TalliesWithoutFilesGiveATotalRowAndNoDivisionByZero)
{
    cReportGenerator tallies;
    // With no files, the savings table is only a total row of zeros at 0%, the file table is
    // empty, and the speed ranges start at 0.
    EXPECT_EQ(render(QStringLiteral("!SAVINGS_TABLE!|!DETAILS_TABLE!|!SAVED_SERVER_SPACE!|!UPLOAD_SPEED!|"
                                    "!AVERAGE_LOAD_TIME!|!AVERAGE_DISPLAY_TIME!"),
                     tallies),
              QStringLiteral("<tr class='total'><td class='side_head'>Total</td><td>0</td><td>0</td><td>0</td>"
                             "<td>0</td><td>0%</td></tr>||0 bytes|0% faster|0-10% faster|0-10% faster"));

    // Files of nothing at all: still no division by zero.
    tallies.AddFile(fileOf(QStringLiteral("empty.js"), 0), QStringLiteral("JS"), 0, 0);
    const QString page = render(QStringLiteral("!SAVINGS_TABLE!|!DETAILS_TABLE!|!UPLOAD_SPEED!"), tallies);
    EXPECT_FALSE(page.contains(QLatin1String("nan"), Qt::CaseInsensitive)) << qPrintable(page);
    EXPECT_FALSE(page.contains(QLatin1String("inf"), Qt::CaseInsensitive)) << qPrintable(page);
    EXPECT_TRUE(page.endsWith(QLatin1String("|0% faster")));
}

}  // namespace
