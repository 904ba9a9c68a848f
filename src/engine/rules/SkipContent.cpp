#include "engine/rules/SkipContent.h"

int32_t SkipContent::Event_DoAction(QString &, Attributes &, const RuleContext &)
{
    return MyAction();
}
