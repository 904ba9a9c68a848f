#pragma once

// A page rule kind. Renames the tag (start and end tag alike) to ReplaceTagNameWith; answers 4.
// On a page, the page optimiser decides whether the rename is made: only
// where nothing on the page can tell the two names apart (TagRenames).

#include "engine/rules/ParseCondition.h"

class ReplaceTag : public ParseCondition
{
public:
    ReplaceTag() { SetAction(ActionCode::TagRewritten); }
    explicit ReplaceTag(const platform::XmlNode &node) : ReplaceTag() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("ReplaceTag"); }
    const QString *Renaming() const override { return &ReplaceTagNameWith; }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
