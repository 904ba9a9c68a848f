/*
 * Tests LSToptions, a two-column check-box list that holds plain option rows (caption plus key)
 * and rule rows tied to a ParseCondition. Each test uses a fixture list with a 20-pixel box column
 * and a caption column that takes the rest. Rows are driven by real mouse clicks at the box centre
 * or through the protected double-click event. Option rows keep their state only in the cell. Rule
 * rows write their box into the rule's stored switch when it changes or when the row is read back.
 * Rules without a display name get no row but can still be reached by index after the visible
 * rows.
 */
#include "controls/LSToptions.h"
#include "core/Preferences.h"
#include "engine/rules/RemoveTag.h"

#include "MegaListboxTestSupport.h"

#include <QHeaderView>
#include <QTest>

namespace {

// The list with its protected event reachable.
class TestOptions : public LSToptions
{
public:
    using LSToptions::LSToptions;
    // Lets a test pass any row index straight to Event_DoubleClick, including -1, without a real
    // mouse event.
    void doubleClick(int row) { Event_DoubleClick(row); }
};

// Returns a new RemoveTag rule. An empty displayName gives a rule that the list keeps off its
// visible rows (see RulesWithoutNamesAreHiddenAfterTheRows).
mConditions::ParseConditionPtr rule(const QString &displayName, const QString &otherName = QString())
{
    auto r = std::make_shared<RemoveTag>();
    r->DisplayName = displayName;
    r->OtherName = otherName;
    return r;
}

struct OptionsFixture : ::testing::Test
{
    TestOptions list;
    void SetUp() override
    {
        // Two columns: column 0 holds the check box and column 1 holds the caption.
        list.SetColumnCount(2);
        // "20,*" makes the box column 20 pixels wide and lets the caption column take the
        // remaining width.
        list.SetColumnWidths(QStringLiteral("20,*"));
    }
    // The centre of the row's check box, in viewport coordinates.
    QPoint box(int row) const { return list.CellRect(row, 0).topLeft() + QPoint(3 + 7, list.GetRowHeight() / 2); }
};

TEST_F(OptionsFixture, OpeningSetsUpCheckBoxRowsBeforeTheHolderFillsThem)
{
    int typeAtOpen = -1;
    // The Open handler runs while showList shows the list, so recording ColumnType(0) here proves
    // the box column is set up before the holder adds its first row.
    QObject::connect(&list, &MegaListbox::Open, [&] {
        typeAtOpen = list.ColumnType(0);
        list.AddOption(QStringLiteral("Remove comments"), QStringLiteral("Remove_Comments"), true);
    });
    showList(list);
    EXPECT_EQ(typeAtOpen, MegaListbox::TypeCheckbox);
    // Opening also fixes the row height at 18, turns off heading clicks and drops the macOS focus
    // ring.
    EXPECT_EQ(list.DefaultRowHeight(), 18);
    EXPECT_TRUE(list.disableHeaders);
    EXPECT_FALSE(list.testAttribute(Qt::WA_MacShowFocusRect));
    EXPECT_EQ(list.ListCount(), 1);
}

TEST_F(OptionsFixture, OptionRowsCarryCaptionKeyAndState)
{
    showList(list);
    list.AddOption(QStringLiteral("Optimize PNG"), QStringLiteral("Optimize_PNG"), true);
    list.AddOption(QStringLiteral("Convert PNG to JPEG"), QStringLiteral("Convert_PNG"), false);
    ASSERT_EQ(list.ListCount(), 2);
    // Column 0 has no text, only the check state; the caption is in column 1.
    EXPECT_EQ(list.Cell(0, 0), QString());
    EXPECT_EQ(list.Cell(0, 1), QStringLiteral("Optimize PNG"));
    EXPECT_TRUE(list.CellCheck(0, 0));
    EXPECT_FALSE(list.CellCheck(1, 0));
    EXPECT_EQ(list.GetTag(1), QStringLiteral("Convert_PNG"));
    // A row past the end gives an empty tag rather than failing.
    EXPECT_EQ(list.GetTag(7), QString());
    // Option rows are not tied to any rule.
    EXPECT_EQ(list.GetConditon(0), nullptr);

    // Ticking an option row changes only its box; the holder reads it back.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box(1));
    // The click ticks only row 1's box. Neither the key nor any name built from the caption is
    // written to Preferences; the holder reads the state itself.
    EXPECT_TRUE(list.CellCheck(1, 0));
    EXPECT_FALSE(Preferences::HasKey(QStringLiteral("Convert_PNG")));
    EXPECT_FALSE(Preferences::HasKey(QStringLiteral("ConvertPNGtoJPEG")));
}

TEST_F(OptionsFixture, RuleRowsShowTheStoredSwitchAndFollowTheBoxAtOnce)
{
    auto on = rule(QStringLiteral("Remove <font> tags"));
    auto never = rule(QStringLiteral("Never stored rule"));
    // Row 0 starts ticked because the rule's switch is set before the rule is added.
    on->SetIsChecked(true);
    showList(list);
    list.addCondition(on);
    list.addCondition(never);
    ASSERT_EQ(list.ListCount(), 2);
    EXPECT_EQ(list.Cell(0, 1), QStringLiteral("Remove <font> tags"));
    EXPECT_TRUE(list.CellCheck(0, 0));
    EXPECT_FALSE(list.CellCheck(1, 0));  // never stored: an empty box
    // Adding the row only reads the switch, so nothing is stored for a rule that was never set.
    EXPECT_FALSE(Preferences::HasKey(never->PreferenceName()));
    // Rule rows carry no tag string; the rule is reached through GetConditon instead.
    EXPECT_EQ(list.GetTag(0), QString());

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box(0));
    EXPECT_FALSE(list.CellCheck(0, 0));
    // The rule is asked with true as its argument yet answers false, which shows the click stored
    // the unticked box at once.
    EXPECT_FALSE(on->IsChecked(true));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box(1));
    EXPECT_TRUE(never->IsChecked(false));

    // Reading a rule row stores its box even when nothing was ticked.
    auto untouched = rule(QStringLiteral("Untouched"));
    list.addCondition(untouched);
    // Reading row 2 back writes its unticked box into Preferences, so the key exists afterwards
    // even though its value is false.
    EXPECT_EQ(list.GetConditon(2), untouched);
    EXPECT_TRUE(Preferences::HasKey(untouched->PreferenceName()));
    EXPECT_FALSE(untouched->IsChecked(true));
}

TEST_F(OptionsFixture, RulesWithoutNamesAreHiddenAfterTheRows)
{
    // With nothing added the result is -1: GetTotalConditions returns the highest valid index, not
    // a count.
    EXPECT_EQ(list.GetTotalConditions(), -1);
    auto hiddenA = rule(QString(), QStringLiteral("Hidden A"));
    auto hiddenB = rule(QString(), QStringLiteral("Hidden B"));
    list.addCondition(rule(QStringLiteral("One")));
    list.addCondition(hiddenA);
    list.AddOption(QStringLiteral("Two"), QStringLiteral("Two_Key"), false);
    list.addCondition(hiddenB);
    list.addCondition(rule(QStringLiteral("Three")));
    // nullptr is ignored and adds nothing.
    list.addCondition(nullptr);
    EXPECT_EQ(list.ListCount(), 3);
    // There are 3 rows (One, the option Two, Three) and 2 hidden rules, so the indices run from 0
    // to 4. The hidden rules follow the rows in the order they were added.
    EXPECT_EQ(list.GetTotalConditions(), 4);
    EXPECT_EQ(list.GetConditon(3), hiddenA);
    EXPECT_EQ(list.GetConditon(4), hiddenB);
    EXPECT_FALSE(Preferences::HasKey(hiddenA->PreferenceName()));  // returned untouched
    EXPECT_EQ(list.GetConditon(5), nullptr);
    // Indices outside 0..GetTotalConditions() return nullptr.
    EXPECT_EQ(list.GetConditon(-1), nullptr);
    EXPECT_EQ(list.GetConditon(1), nullptr);  // the option row
}

TEST_F(OptionsFixture, DoubleClickFlipsTheSelectedRowAndStoresIt)
{
    auto r = rule(QStringLiteral("Double clicked rule"));
    showList(list);
    list.addCondition(r);
    list.AddOption(QStringLiteral("Other"), QStringLiteral("Other_Key"), false);
    // Nothing selected: nothing changes.
    list.SetListIndex(-1);
    // With no row selected, a double click does nothing: the box stays empty and nothing is
    // stored.
    list.doubleClick(-1);
    EXPECT_FALSE(list.CellCheck(0, 0));
    EXPECT_FALSE(Preferences::HasKey(r->PreferenceName()));

    const QPoint caption = list.CellRect(0, 1).center();
    // A single click on the caption selects row 0 without ticking it, because the box is in column
    // 0.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, caption);
    ASSERT_EQ(list.ListIndex(), 0);
    // A real double click flips the selected row's box and stores the new state in the rule.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, caption);
    EXPECT_TRUE(list.CellCheck(0, 0));
    EXPECT_TRUE(r->IsChecked(false));
    // A second double click flips the box back and stores false.
    list.doubleClick(0);
    EXPECT_FALSE(list.CellCheck(0, 0));
    EXPECT_FALSE(r->IsChecked(true));
}

TEST_F(OptionsFixture, HeadingClicksNeverSort)
{
    // A heading is shown only so that there is something to click.
    list.SetHasHeading(true);
    list.SetHeading(1, QStringLiteral("Option"));
    showList(list);
    for (const QString &name : {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")})
        list.AddOption(name, name, false);
    const QHeaderView *heading = list.header();
    QTest::mouseClick(heading->viewport(), Qt::LeftButton, {},
                      QPoint(heading->sectionViewportPosition(1) + 10, heading->height() / 2));
    // The rows keep the order they were added in, so the heading click did not sort them.
    EXPECT_EQ(list.GetColumnAsArray(1), QStringList({"b", "c", "a"}));
}

TEST_F(OptionsFixture, ListsTheProgramsRuleList)
{
    mConditions::ClearConditionsForTesting();
    // Fills the program's rule list with its default rules, which may include rules without a
    // display name.
    mConditions::LoadDefaultConditions();
    showList(list);
    int named = 0;
    for (const auto &r : mConditions::Conditions()) {
        list.addCondition(r);
        named += r->DisplayName.isEmpty() ? 0 : 1;
    }
    const int total = static_cast<int>(mConditions::Conditions().size());
    ASSERT_GT(named, 0);
    EXPECT_EQ(list.ListCount(), named);
    // The highest index is one less than the number of rules, because every rule, named or not, is
    // reachable.
    EXPECT_EQ(list.GetTotalConditions(), total - 1);
    for (int row = 0; row < list.ListCount(); ++row) {
        // RuleOf turns the tag stored in the caption cell back into its rule, so each row's
        // caption and box can be checked against that rule.
        const auto r = LSToptions::RuleOf(list.CellTag(row, 1));
        ASSERT_TRUE(r);
        EXPECT_EQ(list.Cell(row, 1), r->DisplayName);
        EXPECT_EQ(list.CellCheck(row, 0), r->IsChecked(false)) << r->DisplayName.toStdString();
    }
    // Reading every index back gives each rule once, rows first, with its state.
    QSet<ParseCondition *> seen;
    // The bound uses <= because GetTotalConditions is the last index, not the count.
    for (int i = 0; i <= list.GetTotalConditions(); ++i) {
        const auto r = list.GetConditon(i);
        ASSERT_TRUE(r) << i;
        seen.insert(r.get());
    }
    // Counting distinct pointers proves that no rule is listed twice and none is lost.
    EXPECT_EQ(seen.size(), total);
    mConditions::ClearConditionsForTesting();
}

}  // namespace
