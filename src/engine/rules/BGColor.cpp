/*
 * Replaces a non-blank bgcolor with its trimmed, shortened colour; blank or missing values stay as
 * written.
 */
#include "engine/css/ColorShortener.h"
#include "engine/rules/BGColor.h"

int32_t BGColor::Event_DoAction(QString &, Attributes &attrs, const RuleContext &)
{
    if (QString *value = attrs.value(u"bgcolor")) {
        const QString color = value->trimmed();
        if (!color.isEmpty())
            *value = mConditions::GetOptimizedColor(color);
    }
    return MyAction();
}
