#include "engine/rules/RemoveAttribute.h"

int32_t RemoveAttribute::Event_DoAction(QString &, Attributes &attrs, const RuleContext &)
{
    attrs.remove(Attribute);
    return MyAction();
}
