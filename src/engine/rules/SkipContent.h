#pragma once

// A page rule kind. Marks a raw section (script, style, pre, server code) whose content goes to the
// section optimiser; changes nothing; answers 3. TagName, EndTag and
// SearchWithinTag tell the page optimiser where the section ends.

#include "engine/rules/ParseCondition.h"

class SkipContent : public ParseCondition
{
public:
    SkipContent() { SetAction(ActionCode::RawSection); }
    explicit SkipContent(const platform::XmlNode &node) : SkipContent() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("SkipContent"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
