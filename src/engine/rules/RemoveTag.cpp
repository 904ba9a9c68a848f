#include "engine/rules/RemoveTag.h"

int32_t RemoveTag::Event_DoAction(QString &name, Attributes &attrs, const RuleContext &)
{
    name.clear();
    attrs.clear();
    return MyAction();
}
