/*
 * Shortens one CSS colour value: a case-insensitive lookup in the table of basic colours comes
 * first, then a six-digit hex colour whose digits pair up is cut to three digits, and any other
 * value comes back unchanged.
 */
#include "engine/css/ColorShortener.h"

#include <array>

namespace mConditions {

namespace {

struct ColorRow
{
    std::array<const char16_t *, 2> values;  // second may be null
    const char *result;
};

// Each result names the same colour as its values, in fewer characters.
constexpr ColorRow kColorTable[] = {
    {{u"black", nullptr}, "#000"},
    {{u"#C0C0C0", nullptr}, "silver"},
    {{u"#808080", nullptr}, "gray"},
    {{u"white", u"#FFFFFF"}, "#fff"},
    {{u"#800000", nullptr}, "maroon"},
    {{u"#FF0000", u"#F00"}, "red"},
    {{u"#800080", nullptr}, "purple"},
    {{u"Fuchsia", u"#FF00FF"}, "#f0f"},
    {{u"#008000", nullptr}, "green"},
    {{u"#00FF00", nullptr}, "lime"},
    {{u"#808000", nullptr}, "olive"},
    {{u"yellow", u"#FFFF00"}, "#ff0"},
    {{u"#000080", nullptr}, "navy"},
    {{u"#0000ff", nullptr}, "blue"},
    {{u"#008080", nullptr}, "teal"},
    {{u"#00ffff", nullptr}, "aqua"},
};

bool sameLetters(QChar a, QChar b)
{
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

}  // namespace

QString GetOptimizedColor(const QString &value)
{
    // No table entry is longer than seven characters, so an empty or longer value can match
    // nothing and comes back at once.
    if (value.isEmpty() || value.size() > 7)
        return value;
    for (const ColorRow &row : kColorTable) {
        for (const char16_t *v : row.values) {
            if (v && value.compare(QStringView(v), Qt::CaseInsensitive) == 0)
                return QString::fromLatin1(row.result);
        }
    }
    // Runs only after the table missed, so "#FF0000" gives "red" rather than "#F00". Pairs compare
    // case-folded, so "#AaBBcc" passes and gives "#ABc", each kept digit in the spelling of its
    // pair's first digit.
    if (value.size() == 7 && value.at(0) == QLatin1Char('#') && sameLetters(value.at(1), value.at(2))
        && sameLetters(value.at(3), value.at(4)) && sameLetters(value.at(5), value.at(6))) {
        QString shortForm(4, QLatin1Char('#'));
        shortForm[1] = value.at(1);
        shortForm[2] = value.at(3);
        shortForm[3] = value.at(5);
        return shortForm;
    }
    return value;
}

}  // namespace mConditions
