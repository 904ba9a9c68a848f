#include "engine/rules/ReplaceAttribute.h"

int32_t ReplaceAttribute::Event_DoAction(QString &, Attributes &attrs, const RuleContext &)
{
    if (QString *value = attrs.value(ParseCondition::ReplaceAttribute)) {
        *value = ReplaceAttributeValueWith;
        if (value->isNull())
            *value = QLatin1String("");  // an empty value, not a bare name
    }
    return MyAction();
}
