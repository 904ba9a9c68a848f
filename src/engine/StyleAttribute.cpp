#include "engine/StyleAttribute.h"

int32_t StyleAttribute::Event_DoAction(QString &, Attributes &attrs, const RuleContext &context)
{
    QString *value = attrs.value(u"style");
    if (!value)
        return MyAction();
    const QString style = value->trimmed();
    if (style.isEmpty()) {
        *value = QLatin1String("");
        return MyAction();
    }
    QString result =
        mConditions::ProcessSectionText(QStringLiteral("style"), QString(), style, false, context.Sections);
    // An empty answer means "leave it as it was", never "no style".
    if (result.isEmpty())
        result = style;
    if (result.endsWith(u';'))
        result.chop(1);
    *value = result;
    return MyAction();
}
