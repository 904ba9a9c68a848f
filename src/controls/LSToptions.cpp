/*
 * Holds options as rows whose column 0 is a checkbox and whose column 1 carries the caption and a
 * tag. The tag is a key string for a plain option or a condition for a rule. Rules without a
 * display name go to ExtraConditons instead of a row, and GetConditon numbers the rows first and
 * these hidden rules after them. Checkbox changes from a click or a double-click are copied into
 * the row's rule.
 */
#include "controls/LSToptions.h"

LSToptions::LSToptions(QWidget *parent) : MegaListbox(parent) {}

LSToptions::~LSToptions() = default;

void LSToptions::Event_Open()
{
    SetDefaultRowHeight(18);
    SetColumnType(0, TypeCheckbox);
    disableHeaders = true;
    setAttribute(Qt::WA_MacShowFocusRect, false);
    MegaListbox::Event_Open();
}

void LSToptions::ensureTwoColumns()
{
    // Rows carry their caption and tag in column 1.
    if (ColumnCount() < 2)
        SetColumnCount(2);
}

void LSToptions::AddOption(const QString &caption, const QString &key, bool state)
{
    ensureTwoColumns();
    AddRow(QString());
    const int row = LastIndex();
    SetCell(row, 1, caption);
    SetCellTag(row, 1, key);
    SetCellCheck(row, 0, state);
}

QString LSToptions::GetTag(int row) const
{
    if (row < 0 || row >= ListCount())
        return QString();
    const QVariant tag = CellTag(row, 1);
    // Rule rows have no key, so they answer an empty string.
    if (RuleOf(tag))
        return QString();
    return tag.toString();
}

void LSToptions::addCondition(const mConditions::ParseConditionPtr &rule)
{
    if (!rule)
        return;
    if (rule->DisplayName.isEmpty()) {
        ExtraConditons.push_back(rule);
        return;
    }
    ensureTwoColumns();
    AddRow(QString());
    const int row = LastIndex();
    SetCell(row, 1, rule->DisplayName);
    SetCellCheck(row, 0, rule->IsChecked(false));
    SetCellTag(row, 1, QVariant::fromValue(rule));
}

int LSToptions::GetTotalConditions() const
{
    // Gives the highest index GetConditon accepts: 3 rows and 2 hidden rules give 4.
    return ListCount() + static_cast<int>(ExtraConditons.size()) - 1;
}

mConditions::ParseConditionPtr LSToptions::RuleOf(const QVariant &tag)
{
    if (!tag.canConvert<mConditions::ParseConditionPtr>())
        return nullptr;
    return tag.value<mConditions::ParseConditionPtr>();
}

mConditions::ParseConditionPtr LSToptions::GetConditon(int index)
{
    if (index < 0)
        return nullptr;
    if (index < ListCount()) {
        mConditions::ParseConditionPtr rule = RuleOf(CellTag(index, 1));
        if (rule)
            rule->SetIsChecked(CellCheck(index, 0));
        return rule;
    }
    // Example: with 3 rows, index 3 is ExtraConditons[0]; with two hidden rules, index 5 or more
    // gives null.
    const size_t hidden = static_cast<size_t>(index - ListCount());
    if (hidden >= ExtraConditons.size())
        return nullptr;
    return ExtraConditons[hidden];
}

void LSToptions::DoCellAction(int row)
{
    if (row < 0 || row >= ListCount())
        return;
    if (const mConditions::ParseConditionPtr rule = GetConditon(row))
        rule->SetIsChecked(CellCheck(row, 0));
}

void LSToptions::Event_CellAction(int row, int)
{
    DoCellAction(row);
}

void LSToptions::Event_DoubleClick(int)
{
    const int row = ListIndex();
    if (row < 0)
        return;
    // A double-click toggles the selected row's checkbox and applies it as a click would.
    SetCellCheck(row, 0, !CellCheck(row, 0));
    DoCellAction(row);
}

bool LSToptions::Event_SortColumn(int)
{
    return true;
}
