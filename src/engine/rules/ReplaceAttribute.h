#pragma once

// A page rule kind. Sets the attribute named by ReplaceAttribute to ReplaceAttributeValueWith when
// the tag has it (a missing attribute is not added); answers 5.

#include "engine/rules/ParseCondition.h"

class ReplaceAttribute : public ParseCondition
{
public:
    ReplaceAttribute() { SetAction(ActionCode::ValueReplaced); }
    explicit ReplaceAttribute(const platform::XmlNode &node) : ReplaceAttribute() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("ReplaceAttribute"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
