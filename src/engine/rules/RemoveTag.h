#pragma once

// A page rule kind. Drops the tag: empties its name and attributes; answers 1.

#include "engine/rules/ParseCondition.h"

class RemoveTag : public ParseCondition
{
public:
    RemoveTag() { SetAction(ActionCode::RemoveTag); }
    explicit RemoveTag(const platform::XmlNode &node) : RemoveTag() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("RemoveTag"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
