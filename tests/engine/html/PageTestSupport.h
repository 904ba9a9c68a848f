#pragma once

// Shared set-up of the page tests: the built-in rule list (built once per
// process) and the page switches at their defaults.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/rules/mConditions.h"

#include <gtest/gtest.h>

namespace pagetest {

// The 39 built-in rules with their default switches, as at start-up (other
// tests of the same process may have changed the list or the settings).
inline void loadRules()
{
    mConditions::ClearConditionsForTesting();
    mConditions::LoadDefaultConditions();
}

// The switches the page optimiser and the tag writer read, at their defaults.
inline void setDefaultSwitches()
{
    namespace K = PreferenceKeys;
    Preferences::SetBooleanValue(K::OptimizeTags, true);
    Preferences::SetBooleanValue(K::CheckBrokenLinks, false);
    Preferences::SetBooleanValue(K::RemoveEmptyTags, false);
    Preferences::SetBooleanValue(K::RemoveExtraLineBreaks, true);
    Preferences::SetBooleanValue(K::RemoveAllLineBreaks, true);
    Preferences::SetBooleanValue(K::RemoveIndentations, true);
    Preferences::SetBooleanValue(K::ReplaceAmp, false);
    Preferences::SetBooleanValue(K::ReplaceQuote, false);
    Preferences::SetBooleanValue(K::TrimAttributeValues, true);
    Preferences::SetBooleanValue(K::RemoveUnneededAttributeQuotes, true);
    // The external compressor is not part of these tests.
    Preferences::SetBooleanValue(K::OptimizeJavascript, true);
}

class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadRules();
        setDefaultSwitches();
    }
};

}  // namespace pagetest

#include <QString>
#include <ostream>

// Readable texts in failure messages (the same definition as the other test
// files of this folder give).
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
