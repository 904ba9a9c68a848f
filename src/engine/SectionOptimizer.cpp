#include "engine/SectionOptimizer.h"

namespace mConditions {

SectionSettings SectionSettings::Current()
{
    return {};
}

QString ProcessSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite,
                           const SectionSettings &settings)
{
    return content;
}

QString ProcessSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite)
{
    return ProcessSectionText(kind, tag, content, isiWebSite, SectionSettings::Current());
}

QString ProcessScriptText(const QString &text, ScriptLanguage) { return text; }
QString ProcessPHPText(const QString &text) { return text; }
QString RemoveScriptComments(const QString &text, ScriptLanguage, bool) { return text; }
QString StripSingleLineComment(const QString &text, ScriptLanguage) { return text; }
QString RemoveCSSComments(const QString &text) { return text; }
QString CompactCSSWhiteSpace(const QString &text) { return text; }
QString ShortenCSSColors(const QString &text) { return text; }

}  // namespace mConditions
