/*
 * The event ignores name and attributes, yet DoAction still writes the matched tag back.
 */
#include "engine/rules/CustomParseCondition.h"

int32_t CustomParseCondition::Event_DoAction(QString &, Attributes &, const RuleContext &)
{
    return ActionCode::Nothing;
}
