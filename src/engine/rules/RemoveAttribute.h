#pragma once

// A page rule kind. Removes the attribute named by Attribute (when present); answers 2.

#include "engine/rules/ParseCondition.h"

class RemoveAttribute : public ParseCondition
{
public:
    RemoveAttribute() { SetAction(ActionCode::AttributeRemoved); }
    explicit RemoveAttribute(const platform::XmlNode &node) : RemoveAttribute() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("RemoveAttribute"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
