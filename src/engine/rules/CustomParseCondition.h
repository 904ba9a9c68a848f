#pragma once

// A page rule kind. A rule that only matches: changes nothing and answers 0.

#include "engine/rules/ParseCondition.h"

class CustomParseCondition : public ParseCondition
{
public:
    CustomParseCondition() = default;
    explicit CustomParseCondition(const platform::XmlNode &node) : CustomParseCondition() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("CustomParseCondition"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
