#pragma once

// Turns the tallies of a run into the report page. The report template is
// plain HTML holding nine placeholders ("!REPORT_TITLE!", "!REPORT_DATE!",
// "!APP_NAME!", "!SAVINGS_TABLE!", "!DETAILS_TABLE!", "!SAVED_SERVER_SPACE!",
// "!UPLOAD_SPEED!", "!AVERAGE_LOAD_TIME!", "!AVERAGE_DISPLAY_TIME!"); the two
// tables are inserted as rows only, so their placeholders stand inside table
// elements of the template.
//
// The template is filled in a single pass: every occurrence of a placeholder
// is replaced wherever it stands, and inserted text is never looked at again,
// so a file name that looks like a placeholder stays a file name. Every
// inserted text is escaped for HTML.

#include <QLocale>
#include <QString>
#include <QStringView>

#include <cstdint>

class cReportGenerator;

namespace ReportRenderer {

inline const QString kReportTitle = QStringLiteral("Trevalon Optimization Report");
inline const QString kAppName = QStringLiteral("Trevalon");

// The filled template. date is inserted as given; numbers use locale's
// separators. The per-file rows measure each output file as it is now and
// leave out the files that no longer exist.
QString Render(QStringView reportTemplate, const cReportGenerator &tallies, const QString &date,
               const QLocale &locale = QLocale());

// A whole number with group separators ("1,234,567", "-12", "0").
QString WholeNumber(int64_t value, const QLocale &locale);
// At most two fraction digits, trailing zeros dropped ("12.35", "0.5", "25").
QString Percentage(double value, const QLocale &locale);
// The load-time estimate for a saving of saved bytes out of before: the
// saved share rounded up to the next ten per cent, as a band ten points wide
// ("30-40% faster" for 23 per cent). Nothing before counts as no saving.
QString SpeedRange(int64_t saved, uint64_t before);

}  // namespace ReportRenderer
