#include "review/ReportRenderer.h"

#include "run/cReportGenerator.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace ReportRenderer {

namespace {

// The two number styles, made once per report: a locale copy with changed
// options allocates, and a report of a large site formats thousands of cells.
struct NumberStyles
{
    explicit NumberStyles(const QLocale &locale) : grouped(locale), plain(locale)
    {
        // The C locale leaves group separators out unless told otherwise.
        grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    }

    QString whole(int64_t value) const { return grouped.toString(qlonglong(value)); }

    QString percentage(double value) const
    {
        const double rounded = std::round(value * 100.0) / 100.0;
        if (rounded == 0.0 || !std::isfinite(rounded))
            return plain.toString(0);
        QString text = plain.toString(rounded, 'f', 2);
        const QString point = plain.decimalPoint();
        if (text.contains(point)) {
            const QString zero = plain.zeroDigit();
            while (text.endsWith(zero))
                text.chop(zero.size());
            if (text.endsWith(point))
                text.chop(point.size());
        }
        return text;
    }

    // "12.5%" for a positive saving, "-" for none or a loss.
    QString savedShare(int64_t saved, uint64_t before) const
    {
        if (saved <= 0 || before == 0)
            return QStringLiteral("-");
        return percentage(double(saved) / double(before) * 100.0) + QLatin1Char('%');
    }

    QLocale grouped;
    QLocale plain;
};

// Sizes of files are far below 2^63, so the signed difference is exact.
int64_t difference(uint64_t before, uint64_t after)
{
    return int64_t(before) - int64_t(after);
}

// One table row on one line: the first cell is the row's heading.
void appendRow(QString &table, QLatin1String rowOpening, const QString &heading,
               std::initializer_list<QString> cells)
{
    if (!table.isEmpty())
        table += QLatin1Char('\n');
    table += rowOpening;
    table += QLatin1String("<td class='side_head'>");
    table += heading;
    table += QLatin1String("</td>");
    for (const QString &cell : cells) {
        table += QLatin1String("<td>");
        table += cell;
        table += QLatin1String("</td>");
    }
    table += QLatin1String("</tr>");
}

struct Placeholder
{
    QLatin1String name;
    const QString *value;
};

// Copies the template, putting each placeholder's value wherever the
// placeholder stands. The scan moves forward only and resumes after an
// inserted value, so values are never scanned.
QString fill(QStringView text, std::initializer_list<Placeholder> placeholders, qsizetype extra)
{
    qsizetype longest = 0;
    for (const Placeholder &p : placeholders)
        longest = std::max(longest, p.name.size());

    QString out;
    out.reserve(text.size() + extra);
    qsizetype copied = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'!', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'!', open + 1);
        if (close < 0)
            break;
        const QStringView token = text.mid(open, close - open + 1);
        const Placeholder *match = nullptr;
        if (token.size() <= longest) {
            for (const Placeholder &p : placeholders) {
                if (token == p.name) {
                    match = &p;
                    break;
                }
            }
        }
        if (!match) {
            from = close;  // the closing mark may open the next placeholder
            continue;
        }
        out += text.mid(copied, open - copied);
        out += *match->value;
        copied = from = close + 1;
    }
    out += text.mid(copied);
    return out;
}

}  // namespace

QString WholeNumber(int64_t value, const QLocale &locale)
{
    return NumberStyles(locale).whole(value);
}

QString Percentage(double value, const QLocale &locale)
{
    return NumberStyles(locale).percentage(value);
}

QString SpeedRange(int64_t saved, uint64_t before)
{
    const double share = before > 0 ? double(saved) / double(before) : 0.0;
    // Rounded up to the next ten per cent; kept where the band's upper end
    // still fits a 32-bit number (a tiny site that grew a million times).
    double lower = std::ceil(share * 10.0) * 10.0;
    lower = std::clamp(lower, double(std::numeric_limits<int32_t>::min()),
                       double(std::numeric_limits<int32_t>::max() - 10));
    const int32_t low = int32_t(lower);
    return QString::number(low) + QLatin1Char('-') + QString::number(low + 10) + QLatin1String("% faster");
}

QString Render(QStringView reportTemplate, const cReportGenerator &tallies, const QString &date,
               const QLocale &locale)
{
    const NumberStyles numbers(locale);

    // Savings by kind, then the total row.
    QString savings;
    int64_t files = 0;
    uint64_t before = 0;
    uint64_t after = 0;
    for (const auto &[kind, count] : tallies.ItemTotals) {
        const cReportGenerator::Pair *sizes = tallies.SizeTotals.value(kind);
        if (!sizes)
            continue;
        files += count;
        before += sizes->Left;
        after += sizes->Right;
        const int64_t saved = difference(sizes->Left, sizes->Right);
        appendRow(savings, QLatin1String("<tr>"), kind.toUpper().toHtmlEscaped(),
                  {QString::number(count), numbers.whole(int64_t(sizes->Left)), numbers.whole(int64_t(sizes->Right)),
                   saved > 0 ? numbers.whole(saved) : QStringLiteral("-"), numbers.savedShare(saved, sizes->Left)});
    }
    const int64_t saved = difference(before, after);
    const double share = before > 0 ? double(saved) / double(before) * 100.0 : 0.0;
    appendRow(savings, QLatin1String("<tr class='total'>"), QStringLiteral("Total"),
              {numbers.whole(files), numbers.whole(int64_t(before)), numbers.whole(int64_t(after)),
               numbers.whole(saved), numbers.percentage(share) + QLatin1Char('%')});

    // One row per output file that still exists, measured now.
    QString details;
    for (const auto &[file, fileBefore] : tallies.AllItems) {
        const QFileInfo info(file.path());
        if (!info.exists())
            continue;
        const int64_t fileAfter = info.size();
        const int64_t fileSaved = int64_t(fileBefore) - fileAfter;
        appendRow(details, QLatin1String("<tr>"), info.fileName().toHtmlEscaped(),
                  {numbers.whole(int64_t(fileBefore)), numbers.whole(fileAfter), numbers.whole(fileSaved),
                   numbers.savedShare(fileSaved, fileBefore)});
    }

    const QString title = kReportTitle.toHtmlEscaped();
    const QString escapedDate = date.toHtmlEscaped();
    const QString appName = kAppName.toHtmlEscaped();
    const QString speed = SpeedRange(saved, before);
    const QString serverSpace = numbers.whole(saved) + QLatin1String(" bytes");
    const QString uploadSpeed = numbers.percentage(share) + QLatin1String("% faster");

    return fill(reportTemplate,
                {{QLatin1String("!REPORT_TITLE!"), &title},
                 {QLatin1String("!REPORT_DATE!"), &escapedDate},
                 {QLatin1String("!APP_NAME!"), &appName},
                 {QLatin1String("!AVERAGE_LOAD_TIME!"), &speed},
                 {QLatin1String("!AVERAGE_DISPLAY_TIME!"), &speed},
                 {QLatin1String("!SAVINGS_TABLE!"), &savings},
                 {QLatin1String("!SAVED_SERVER_SPACE!"), &serverSpace},
                 {QLatin1String("!UPLOAD_SPEED!"), &uploadSpeed},
                 {QLatin1String("!DETAILS_TABLE!"), &details}},
                savings.size() + details.size() + 512);
}

}  // namespace ReportRenderer
