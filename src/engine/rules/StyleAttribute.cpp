#include "engine/rules/StyleAttribute.h"

#include "engine/css/CSSOptimizer.h"
#include "engine/markup/CharacterReferences.h"
#include "engine/sections/SectionOptimizer.h"

#include <optional>

namespace {

// The value with the HTML white space at its end written as references,
// which read as the same characters.
QString withTrailingSpaceAsReferences(const QString &value)
{
    qsizetype end = value.size();
    while (end > 0 && HTMLParse::isTagSpace(value[end - 1]))
        --end;
    if (end == value.size())
        return value;
    QString out = value.left(end);
    for (qsizetype i = end; i < value.size(); ++i) {
        out += QLatin1String("&#x");
        out += QString::number(value[i].unicode(), 16).toUpper();
        out += u';';
    }
    return out;
}

}  // namespace

int32_t StyleAttribute::Event_DoAction(QString &, Attributes &attrs, const RuleContext &context)
{
    QString *value = attrs.value(u"style");
    if (!value)
        return MyAction();
    // The declarations are the text a browser reads, after the character
    // references ("font-family:&quot;A B&quot;"): their ";" are no ends.
    const std::optional<QString> css = CharacterReferences::DecodeAttributeValue(*value);
    if (!css) {
        // A reference that cannot be read here: the value stays as written.
        // What it ends in may mean something ("a\ " with its blank), so a
        // writer that trims values must find nothing to trim there.
        if (context.Writer.TrimAttributeValues)
            *value = withTrailingSpaceAsReferences(*value);
        return MyAction();
    }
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
