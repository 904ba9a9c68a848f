#include "engine/rules/ReplaceTag.h"

int32_t ReplaceTag::Event_DoAction(QString &name, Attributes &, const RuleContext &)
{
    name = ReplaceTagNameWith;
    return MyAction();
}
