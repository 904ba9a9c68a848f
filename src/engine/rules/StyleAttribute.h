#pragma once

// A page rule kind. Shrinks the "style" value with the style-section optimiser; answers 4.

#include "engine/rules/ParseCondition.h"

class StyleAttribute : public ParseCondition
{
public:
    StyleAttribute() { SetAction(ActionCode::TagRewritten); }
    explicit StyleAttribute(const platform::XmlNode &node) : StyleAttribute() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("StyleAttribute"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
