/*
 * Checks GetOptimizedColor against tables of CSS color values. One parameterized test runs three
 * suites of value pairs: values that become a named color or a three-digit hex form, six-digit hex
 * values whose digit pairs collapse, and values that come back unchanged.
 */
#include "engine/css/ColorShortener.h"

#include <gtest/gtest.h>

namespace {

// One row: the value given to GetOptimizedColor and the exact string expected back. Both are read
// as Latin-1.
struct ColorCase
{
    const char *value;
    const char *expected;
};

class ColorTable : public ::testing::TestWithParam<ColorCase>
{
};

TEST_P(ColorTable, GivesShortestForm)
{
    const ColorCase c = GetParam();
    EXPECT_EQ(mConditions::GetOptimizedColor(QString::fromLatin1(c.value)), QString::fromLatin1(c.expected))
        << c.value;
}

// Input case does not matter. For example, both "black" and "BLACK" give "#000", and "#C0C0C0"
// gives "silver". Names and hex forms come out in lower case.
INSTANTIATE_TEST_SUITE_P(
    Rows, ColorTable,
    ::testing::Values(ColorCase{"black", "#000"}, ColorCase{"BLACK", "#000"}, ColorCase{"#C0C0C0", "silver"},
                      ColorCase{"#808080", "gray"}, ColorCase{"white", "#fff"}, ColorCase{"#FFFFFF", "#fff"},
                      ColorCase{"#ffffff", "#fff"}, ColorCase{"#800000", "maroon"}, ColorCase{"#FF0000", "red"},
                      ColorCase{"#F00", "red"}, ColorCase{"#f00", "red"}, ColorCase{"#800080", "purple"},
                      ColorCase{"FUCHSIA", "#f0f"}, ColorCase{"#FF00FF", "#f0f"}, ColorCase{"#008000", "green"},
                      ColorCase{"#00FF00", "lime"}, ColorCase{"#808000", "olive"}, ColorCase{"yellow", "#ff0"},
                      ColorCase{"#FFFF00", "#ff0"}, ColorCase{"#000080", "navy"}, ColorCase{"#0000FF", "blue"},
                      ColorCase{"#008080", "teal"}, ColorCase{"#00FFFF", "aqua"}));

// Each digit pair must repeat to collapse. For example, "#AaBbCc" gives "#ABC", taking the first
// digit of each pair with its case.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ColorTable,
    ::testing::Values(ColorCase{"#000000", "#000"}, ColorCase{"#AaBbCc", "#ABC"}, ColorCase{"#112233", "#123"},
                      ColorCase{"#gghhii", "#ghi"}));

// Five-, seven- and eight-digit forms, a missing "#", a leading blank and the empty string all
// come back as given.
INSTANTIATE_TEST_SUITE_P(
    Unchanged, ColorTable,
    ::testing::Values(ColorCase{"olive", "olive"}, ColorCase{"red", "red"}, ColorCase{"silver", "silver"},
                      ColorCase{"#abc", "#abc"}, ColorCase{"#aabbc", "#aabbc"}, ColorCase{"#aabbccdd", "#aabbccdd"},
                      ColorCase{"#aabbcd", "#aabbcd"}, ColorCase{"", ""}, ColorCase{"aabbccd", "aabbccd"},
                      ColorCase{" #ffffff", " #ffffff"}));

}  // namespace
