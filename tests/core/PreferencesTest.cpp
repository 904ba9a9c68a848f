/*
 * Checks the shared preferences store through its static getters and setters, and the array and
 * dictionary values it can hold. Each fixture test calls Preferences::ResetForTesting before and
 * after it runs, so it starts from a reset store. The tests pin down the store's rules: keys match
 * whatever their letter case, a getter of the wrong kind gives the caller's default and leaves the
 * entry as it was, and a setter replaces an entry of any kind. The last test has reads on worker
 * threads run while the main thread writes.
 */
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportableValues.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class PreferencesStore : public ::testing::Test
{
protected:
    // Resetting on both sides also leaves the store reset for the tests after a failed one.
    void SetUp() override { Preferences::ResetForTesting(); }
    void TearDown() override { Preferences::ResetForTesting(); }
};

}  // namespace

TEST_F(PreferencesStore, KeysIgnoreLetterCase)
{
    Preferences::SetBooleanValue(PreferenceKeys::RemoveVBScriptComments, false);
    // The stored value is false and the default is true, so only a found entry can make this read
    // give false.
    EXPECT_FALSE(Preferences::BooleanValue(QStringLiteral("Remove_VBscript_Comments"), true));
    Preferences::SetStringValue(QStringLiteral("JAVSCRIPT"), QStringLiteral("js"));
    EXPECT_EQ(Preferences::StringValue(PreferenceKeys::FileTypeJavascript, QString()), QStringLiteral("js"));
}

TEST_F(PreferencesStore, AGetterOfAnotherKindGivesItsDefaultAndLeavesTheEntry)
{
    Preferences::SetStringValue(QStringLiteral("k"), QStringLiteral("text"));
    // "text" is not taken as a number. Each getter gives its own default, and the last read shows
    // the string entry is still there.
    EXPECT_EQ(Preferences::IntegerValue(QStringLiteral("k"), 7), 7);
    EXPECT_EQ(Preferences::DoubleValue(QStringLiteral("k"), 1.5), 1.5);
    EXPECT_TRUE(Preferences::BooleanValue(QStringLiteral("k"), true));
    EXPECT_EQ(Preferences::FolderItemValue(QStringLiteral("k"), FolderItem(QStringLiteral("/tmp"))),
              FolderItem(QStringLiteral("/tmp")));
    EXPECT_EQ(Preferences::StringValue(QStringLiteral("k"), QString()), QStringLiteral("text"));
}

TEST_F(PreferencesStore, ASetterReplacesAnEntryOfAnyKind)
{
    Preferences::SetBooleanValue(QStringLiteral("k"), false);
    Preferences::SetIntegerValue(QStringLiteral("K"), 5);
    // "K" named the same entry as "k", so the integer replaced the boolean. The boolean getter now
    // falls back to true, and the integer getter gives 5.
    EXPECT_TRUE(Preferences::BooleanValue(QStringLiteral("k"), true));
    EXPECT_EQ(Preferences::IntegerValue(QStringLiteral("k"), 0), 5);
}

TEST_F(PreferencesStore, MissingKeysGiveEachCallersDefaultWithoutStoringIt)
{
    EXPECT_EQ(Preferences::IntegerValue(QStringLiteral("missing"), 1), 1);
    // Two calls with defaults 1 and 2 each get their own default back, which shows the first
    // default was not stored.
    EXPECT_EQ(Preferences::IntegerValue(QStringLiteral("missing"), 2), 2);
    EXPECT_EQ(Preferences::StringValue(QStringLiteral("missing"), QStringLiteral("a")), QStringLiteral("a"));
    EXPECT_EQ(Preferences::FolderItemValue(QStringLiteral("missing"), std::nullopt), std::nullopt);
    EXPECT_EQ(Preferences::ObjectValue(QStringLiteral("missing")), nullptr);
    EXPECT_FALSE(Preferences::HasKey(QStringLiteral("missing")));
}

TEST_F(PreferencesStore, AKeyHoldingNothingGivesDefaultsButIsPresent)
{
    Preferences::SetObjectValue(QStringLiteral("k"), nullptr);
    // Opposite defaults come back unchanged, so no boolean is held. Even so, HasKey below still
    // finds the key, under a different letter case.
    EXPECT_TRUE(Preferences::BooleanValue(QStringLiteral("k"), true));
    EXPECT_FALSE(Preferences::BooleanValue(QStringLiteral("k"), false));
    EXPECT_EQ(Preferences::FolderItemValue(QStringLiteral("k"), FolderItem(QStringLiteral("/"))),
              FolderItem(QStringLiteral("/")));
    EXPECT_EQ(Preferences::ObjectValue(QStringLiteral("k")), nullptr);
    EXPECT_TRUE(Preferences::HasKey(QStringLiteral("K")));
}

TEST_F(PreferencesStore, AFileValueWithoutAFileGivesNothingNotTheDefault)
{
    Preferences::SetFolderItemValue(QStringLiteral("f"), std::nullopt);
    // The entry exists but holds no folder, so that empty value wins over the caller's /tmp
    // default.
    EXPECT_EQ(Preferences::FolderItemValue(QStringLiteral("f"), FolderItem(QStringLiteral("/tmp"))), std::nullopt);
    Preferences::SetFolderItemValue(QStringLiteral("f"), FolderItem(QStringLiteral("/usr")));
    EXPECT_EQ(Preferences::FolderItemValue(QStringLiteral("f"), std::nullopt), FolderItem(QStringLiteral("/usr")));
}

TEST_F(PreferencesStore, TypedValuesRoundTripIncludingExtremes)
{
    // Both ends of the 32-bit range and a negative fraction must come back unchanged. An empty
    // string is a stored value too and must not give way to "default".
    Preferences::SetIntegerValue(QStringLiteral("min"), INT32_MIN);
    Preferences::SetIntegerValue(QStringLiteral("max"), INT32_MAX);
    Preferences::SetDoubleValue(QStringLiteral("d"), -0.125);
    Preferences::SetStringValue(QStringLiteral("s"), QString());
    EXPECT_EQ(Preferences::IntegerValue(QStringLiteral("min"), 0), INT32_MIN);
    EXPECT_EQ(Preferences::IntegerValue(QStringLiteral("max"), 0), INT32_MAX);
    EXPECT_EQ(Preferences::DoubleValue(QStringLiteral("d"), 0), -0.125);
    EXPECT_EQ(Preferences::StringValue(QStringLiteral("s"), QStringLiteral("default")), QString());
}

TEST_F(PreferencesStore, ObjectValueHandsOutTheStoredObjectItself)
{
    auto array = std::make_shared<TransportableArray>();
    array->Append(std::make_shared<TransportableString>(QStringLiteral("a")));
    Preferences::SetObjectValue(PreferenceKeys::FileFilters, array);
    const auto stored = Preferences::ObjectValue(QStringLiteral("filefilters"));
    // Comparing raw pointers checks identity: the store hands back the very object it was given.
    EXPECT_EQ(stored.get(), array.get());
    EXPECT_EQ(stored->Type(), TransportableType::Array);
    // A typed getter does not take an array for its kind.
    EXPECT_EQ(Preferences::StringValue(PreferenceKeys::FileFilters, QStringLiteral("d")), QStringLiteral("d"));
}

TEST(TransportableArrayItems, OutOfRangeIndexesGiveNothing)
{
    TransportableArray array;
    EXPECT_EQ(array.Item(0), nullptr);
    array.Append(std::make_shared<TransportableInteger>(1));
    array.Append(nullptr);
    EXPECT_EQ(array.Count(), 2);
    // Index -1, index 2 (equal to the count) and index 0 of the empty array above all lie outside
    // the range and give null. Index 1 lies inside but holds the null that was appended.
    EXPECT_EQ(array.Item(-1), nullptr);
    EXPECT_EQ(array.Item(2), nullptr);
    EXPECT_EQ(array.Item(1), nullptr);
    ASSERT_NE(array.Item(0), nullptr);
    EXPECT_EQ(array.Item(0)->Type(), TransportableType::Integer);
}

TEST(TransportableDictionaryEntries, ReplacingKeepsOneEntryInItsPlace)
{
    TransportableDictionary dict;
    dict.SetValue(QStringLiteral("First"), std::make_shared<TransportableInteger>(1));
    dict.SetValue(QStringLiteral("second"), std::make_shared<TransportableInteger>(2));
    // "FIRST" matches "First", so the count stays 2 and the value becomes 3. Key(0) is compared
    // without case because the test does not check which spelling is kept.
    dict.SetValue(QStringLiteral("FIRST"), std::make_shared<TransportableInteger>(3));
    ASSERT_EQ(dict.Count(), 2);
    EXPECT_EQ(dict.Key(0).compare(QStringLiteral("first"), Qt::CaseInsensitive), 0);
    EXPECT_EQ(std::static_pointer_cast<TransportableInteger>(dict.Value(QStringLiteral("first")))->Value, 3);
    EXPECT_TRUE(dict.HasKey(QStringLiteral("SECOND")));
    EXPECT_EQ(dict.Value(QStringLiteral("third")), nullptr);
}

// Workers read while the main thread writes and replaces values; every read
// must see one whole value (run under a thread sanitizer this also checks the
// locking).
TEST_F(PreferencesStore, ReadersOnWorkerThreadsSeeWholeValuesWhileTheMainThreadWrites)
{
    Preferences::SetStringValue(QStringLiteral("s"), QStringLiteral("aaaa"));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // Four readers loop until stop is set. Any string other than the two the main thread writes,
    // or an object under "list" that is not an array, counts as bad.
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString v = Preferences::StringValue(QStringLiteral("S"), QStringLiteral("none"));
                if (v != QStringLiteral("aaaa") && v != QStringLiteral("bbbb"))
                    ++bad;
                const auto obj = Preferences::ObjectValue(QStringLiteral("list"));
                if (obj && obj->Type() != TransportableType::Array)
                    ++bad;
            }
        });
    }
    // The 20000 rounds switch the string between "bbbb" and "aaaa" and swap in a new array each
    // time, so readers often overlap a write.
    for (int i = 0; i < 20000; ++i) {
        Preferences::SetStringValue(QStringLiteral("s"), (i % 2) ? QStringLiteral("aaaa") : QStringLiteral("bbbb"));
        Preferences::SetObjectValue(QStringLiteral("list"), std::make_shared<TransportableArray>());
    }
    // Stopping and joining every reader before the check makes sure bad holds all their counts.
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}
