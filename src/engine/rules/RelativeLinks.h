#pragma once

// A page rule kind. Turns a full URL of the site's own domain in "href" (else "src") into its path;
// answers 4, or -1 while no domain is set.

#include "engine/rules/ParseCondition.h"

class RelativeLinks : public ParseCondition
{
public:
    RelativeLinks() = default;
    explicit RelativeLinks(const platform::XmlNode &node) : RelativeLinks() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("RelativeLinks"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
