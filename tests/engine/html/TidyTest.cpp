// The HTML error check with HTML Tidy, and the error text as a whole.
#include "PageTestSupport.h"

#include "core/PreferenceKeys.h"
#include "engine/html/HTMLErrorCheck.h"
#include "engine/html/HTMLPageParser.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

using pagetest::PageTest;

const char *kWarningsOnly = "<!DOCTYPE html><html><head><title>t</title></head><body><p>x<p>y</body></html>";
const char *kWithErrors = "<!DOCTYPE html><html><head><title>t</title></head><body><p>x</p><foo>y</foo></body></html>";

// A page whose only findings are unclosed p elements is expected to give an empty report, so
// TidyReport returns text only when Tidy finds at least one error.
TEST(Tidy, WarningsOnlyGiveNothing)
{
    EXPECT_TRUE(HTMLErrorCheck::TidyReport(QString::fromLatin1(kWarningsOnly)).isEmpty());
}

// The unknown foo element is an error, so the report is kept in Tidy's "line N column M - Error:"
// form, ends in a newline and has no carriage returns; callers can then split it on '\n' alone.
TEST(Tidy, ErrorsGiveTheWholeReport)
{
    const QString report = HTMLErrorCheck::TidyReport(QString::fromLatin1(kWithErrors));
    ASSERT_FALSE(report.isEmpty());
    EXPECT_TRUE(report.contains(QStringLiteral("- Error:"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("line 1 column"))) << report.toStdString();
    EXPECT_TRUE(report.endsWith(u'\n'));
    EXPECT_FALSE(report.contains(u'\r'));
}

// The title holds é and €; the report must still hold only the foo error, with no complaint of
// invalid characters or of the encoding, which would show the text reached Tidy in some encoding
// other than UTF-8.
TEST(Tidy, NonAsciiTextIsHandedOverAsUTF8)
{
    const QString page = QStringLiteral("<!DOCTYPE html><html><head><title>\u00E9\u20AC</title></head><body><foo>x</foo></body></html>");
    const QString report = HTMLErrorCheck::TidyReport(page);
    ASSERT_FALSE(report.isEmpty());
    EXPECT_FALSE(report.contains(QStringLiteral("invalid"), Qt::CaseInsensitive)) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("encoding"), Qt::CaseInsensitive)) << report.toStdString();
}

class ErrorText : public PageTest
{
};

TEST_F(ErrorText, BrokenLinkLinesComeFirstThenTidysReport)
{
    Preferences::SetBooleanValue(PreferenceKeys::CheckBrokenLinks, true);
    const QString dir = testenv::makeDir(QStringLiteral("site"));
    const QString source = testenv::writeFile(
        dir + QStringLiteral("/in/page.html"),
        QByteArray("<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n<img src=\"a.png\" alt=\"a\">\n"
                   "<a href=\"gone.html\">x</a><foo>y</foo></body></html>\n"));
    HTMLPageParser parser;
    // Turns on the Tidy run; without it the log would hold only the broken-link lines.
    parser.CheckDocumentSyntax = true;
    parser.OptimizeFile(FolderItem(source), FolderItem(dir + QStringLiteral("/out.html")), QStringLiteral("HTML"));
    const QStringList lines = parser.ErrorLog.split(u'\n');
    ASSERT_GE(lines.size(), 3) << parser.ErrorLog.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Line 3 Column 21 - Error: Broken link a.png"));
    EXPECT_EQ(lines[1], QStringLiteral("Line 4 Column 18 - Error: Broken link gone.html"));
    // Skips the two link lines and the two '\n' after them, and looks for Tidy's error text in
    // what is left.
    EXPECT_TRUE(parser.ErrorLog.mid(lines[0].size() + lines[1].size() + 2).contains(QStringLiteral("- Error:")));
}

// Broken-link checking is off by default and CheckDocumentSyntax is left unset, so even the foo
// error in kWithErrors leaves the log empty.
TEST_F(ErrorText, NoCheckNoTidyLines)
{
    const QString dir = testenv::makeDir(QStringLiteral("site"));
    const QString source = testenv::writeFile(dir + QStringLiteral("/page.html"), QByteArray(kWithErrors));
    HTMLPageParser parser;
    parser.OptimizeFile(FolderItem(source), FolderItem(dir + QStringLiteral("/out.html")), QStringLiteral("HTML"));
    EXPECT_TRUE(parser.ErrorLog.isEmpty()) << parser.ErrorLog.toStdString();
}

}  // namespace
