#pragma once

// A page rule kind. Renames the tag (start and end tag alike) to ReplaceTagNameWith; answers 4.

#include "engine/ParseCondition.h"

class ReplaceTag : public ParseCondition
{
public:
    ReplaceTag() { SetAction(ActionCode::TagRewritten); }
    explicit ReplaceTag(const platform::XmlNode &node) : ReplaceTag() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("ReplaceTag"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
