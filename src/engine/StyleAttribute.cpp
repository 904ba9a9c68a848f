#include "engine/StyleAttribute.h"

#include "engine/CSSOptimizer.h"
#include "engine/CharacterReferences.h"

#include <optional>

int32_t StyleAttribute::Event_DoAction(QString &, Attributes &attrs, const RuleContext &context)
{
    QString *value = attrs.value(u"style");
    if (!value)
        return MyAction();
    // The declarations are the text a browser reads, after the character
    // references ("font-family:&quot;A B&quot;"): their ";" are no ends.
    const std::optional<QString> css = CharacterReferences::DecodeAttributeValue(*value);
    if (!css)
        return MyAction();  // a reference that cannot be read here: the value stays as written
    const QStringView style = mConditions::TrimCSSWhiteSpace(*css);
    if (style.isEmpty()) {
        *value = QLatin1String("");
        return MyAction();
    }
    QString result =
        mConditions::ProcessSectionText(QStringLiteral("style"), QString(), style.toString(), false, context.Sections);
    // An empty answer means "leave it as it was", never "no style".
    const QStringView declarations = mConditions::WithoutFinalSemicolon(result.isEmpty() ? style : QStringView(result));
    *value = CharacterReferences::EncodeAttributeValue(declarations, *value);
    return MyAction();
}
