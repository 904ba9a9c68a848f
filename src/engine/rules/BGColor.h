#pragma once

// A page rule kind. Shortens the colour in "bgcolor"; answers 4.

#include "engine/rules/ParseCondition.h"

class BGColor : public ParseCondition
{
public:
    BGColor() { SetAction(ActionCode::TagRewritten); }
    explicit BGColor(const platform::XmlNode &node) : BGColor() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("BGColor"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
