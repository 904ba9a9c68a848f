#pragma once

// A list of switches: each row has a check box in column 0 and a caption in
// column 1. A row stands either for a named on/off option (its settings key is
// the cell tag of column 1, read back by the holder) or for a page rule, whose
// on/off setting follows the box at once. Rules without a display name get no
// row; they are kept in a hidden list, and GetConditon's index runs over the
// rows first and the hidden rules after them.
//
// Ticks, double clicks and heading clicks end in the list; the holder sees
// only Open (after the list's own set-up), where it fills the list.

#include "controls/MegaListbox.h"
#include "engine/rules/mConditions.h"

#include <vector>

class LSToptions : public MegaListbox
{
    Q_OBJECT
public:
    explicit LSToptions(QWidget *parent = nullptr);
    ~LSToptions() override;

    // Appends an option row: the box set to state, the caption, the key as tag.
    void AddOption(const QString &caption, const QString &key, bool state);
    // The key of an option row; an empty text for a rule row or no such row.
    QString GetTag(int row) const;
    // Appends a rule row (box = the rule's stored switch, default off), or
    // keeps the rule hidden when its display name is empty.
    void addCondition(const mConditions::ParseConditionPtr &rule);
    // The highest index GetConditon accepts: rows + hidden rules - 1.
    int GetTotalConditions() const;
    // The rule at index (a row's rule first gets its box's state stored), or
    // nullptr for an option row or an index out of range.
    mConditions::ParseConditionPtr GetConditon(int index);
    // Stores the row's box into the row's rule; nothing for an option row.
    void DoCellAction(int row);

    // The rule a row stands for, untouched; nullptr for an option row.
    static mConditions::ParseConditionPtr RuleOf(const QVariant &tag);

protected:
    void Event_Open() override;
    void Event_CellAction(int row, int column) override;
    void Event_DoubleClick(int row) override;
    bool Event_SortColumn(int column) override;

private:
    void ensureTwoColumns();

    std::vector<mConditions::ParseConditionPtr> ExtraConditons;
};
