#pragma once

// A page rule kind. Appends "/" to an "href" that names a folder (its file-name part is empty or
// has no "."); only for web links without a query or fragment; answers 4.

#include "engine/rules/ParseCondition.h"

class QualifyURLs : public ParseCondition
{
public:
    QualifyURLs() { SetAction(ActionCode::TagRewritten); }
    explicit QualifyURLs(const platform::XmlNode &node) : QualifyURLs() { ReadXML(node); }

    QString GetConditionType() const override { return QStringLiteral("QualifyURLs"); }

protected:
    int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) override;
};
