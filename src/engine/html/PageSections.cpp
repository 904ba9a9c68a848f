/*
 * Hands on what the page walk meets in the page's sections. Start tags feed linked sheets and the
 * base of links to the page's styles, and script files and script-holding attributes to the
 * renames. Section text goes to the section optimiser, while style text also becomes a sheet and
 * script text is noted for the renames. Each time a sheet adds rules, the count of tags written so
 * far is recorded, so that those tags are judged again once the walk is over.
 */
#include "engine/html/PageSections.h"

#include "engine/html/PageText.h"
#include "engine/sections/SectionOptimizer.h"

#include <string_view>

namespace {

using PageText::sameAsciiName;

// The value of an attribute by its lower-case ASCII name, or nullptr.
const QString *attributeNamed(const HTMLParse::Attributes &attrs, std::u16string_view name)
{
    // The first attribute of that name wins when a tag repeats it.
    for (const auto &[key, value] : attrs) {
        if (sameAsciiName(key, name))
            return &value;
    }
    return nullptr;
}

// A script element's type makes it JavaScript: none, an empty one, "module"
// or a JavaScript MIME type.
bool javaScriptType(const QString *type)
{
    // A script without a type attribute counts as JavaScript.
    if (!type)
        return true;
    const QStringView t = QStringView(*type).trimmed();
    return t.isEmpty() || t.compare(u"module", Qt::CaseInsensitive) == 0
        || t.contains(u"javascript", Qt::CaseInsensitive) || t.contains(u"ecmascript", Qt::CaseInsensitive)
        || t.contains(u"jscript", Qt::CaseInsensitive) || t.contains(u"livescript", Qt::CaseInsensitive);
}

// The attribute holds a script: an event attribute ("onclick"), or a
// javascript: link.
bool holdsScript(QStringView name, QStringView value)
{
    // Only names longer than "on" itself count, so a bare "on" attribute holds no script.
    if (name.size() > 2 && (name[0].unicode() | 0x20) == u'o' && (name[1].unicode() | 0x20) == u'n')
        return true;
    qsizetype k = 0;
    // Blanks and control characters before the scheme are skipped. For "  javascript:f()", k is 2
    // and 14 characters remain.
    while (k < value.size() && value[k].unicode() <= u' ')
        ++k;
    // More than the 11 characters of "javascript:" must remain, so a link of "javascript:" alone
    // is not counted.
    return value.size() - k > 11 && (value[k].unicode() | 0x20) == u'j'
        && value.mid(k, 11).compare(u"javascript:", Qt::CaseInsensitive) == 0;
}

}  // namespace

PageSections::PageSections(WhiteSpaceStyles &styles, TagRenames &renames, bool isiWebSite)
    : m_styles(styles), m_renames(renames), m_settings(mConditions::SectionSettings::Current()),
      m_isiWebSite(isiWebSite)
{
}

template <typename Add>
void PageSections::addSheet(Add add, size_t tags)
{
    // Both rule counts are taken before the sheet is read. Only a count that grows moves the
    // matching unchecked mark to tags.
    const size_t before = m_styles.RuleCount();
    const size_t layoutBefore = m_styles.LayoutRuleCount();
    add();
    if (m_styles.RuleCount() != before)
        m_uncheckedTags = tags;
    if (m_styles.LayoutRuleCount() != layoutBefore)
        m_layoutUncheckedTags = tags;
}

bool PageSections::StartTag(const QString &name, const HTMLParse::Attributes &attrs, bool foreign, size_t tags)
{
    bool javaScript = true;
    if (sameAsciiName(name, u"link")) {
        const QString *rel = attributeNamed(attrs, u"rel");
        const QString *href = attributeNamed(attrs, u"href");
        // A sheet preloaded is most often made the page's sheet as it
        // arrives (by its onload).
        auto preloadedSheet = [&] {
            const QString *as = attributeNamed(attrs, u"as");
            return rel->contains(QLatin1String("preload"), Qt::CaseInsensitive) && as
                && as->trimmed().compare(QLatin1String("style"), Qt::CaseInsensitive) == 0;
        };
        // The short circuit means preloadedSheet runs only when rel is present and lacks
        // "stylesheet", so it may dereference rel.
        if (rel && href && (rel->contains(QLatin1String("stylesheet"), Qt::CaseInsensitive) || preloadedSheet()))
            addSheet([&] { m_styles.AddLinkedSheet(*href); }, tags);
    } else if (sameAsciiName(name, u"base")) {
        if (const QString *href = attributeNamed(attrs, u"href"))
            m_styles.SetBase(*href);
    } else if (sameAsciiName(name, u"script")) {
        javaScript = javaScriptType(attributeNamed(attrs, u"type"));
        // SVG's script names its file by href.
        const QString *src = attributeNamed(attrs, u"src");
        // Only a foreign script falls back to href, then xlink:href.
        if (!src && foreign) {
            src = attributeNamed(attrs, u"href");
            if (!src)
                src = attributeNamed(attrs, u"xlink:href");
        }
        // A src of only white space names no file.
        if (src && !src->trimmed().isEmpty())
            m_renames.AddScriptFile(m_styles.LinkedFile(*src));
    }
    // Every tag's attributes are checked, not only a script's.
    for (const auto &[key, value] : attrs) {
        if (holdsScript(key, value))
            m_renames.AddScriptAttribute(value);
    }
    return javaScript;
}

QString PageSections::ServerCode(const QString &kind, const QString &tag, const QString &content,
                                 bool needsBlank) const
{
    QString optimised = mConditions::ProcessSectionText(kind, tag, content, m_isiWebSite, m_settings);
    // An empty result means nothing shrinks the code, so the code is kept as it was.
    if (optimised.isEmpty())
        optimised = content;
    else if (needsBlank && !PageText::isSpace(optimised.front()))
        optimised.prepend(u' ');  // "<?php" must be followed by white space
    return optimised;
}

QString PageSections::Section(const QString &name, const QString &tag, QStringView text, bool javaScript,
                              bool foreign, size_t tags)
{
    const QString content = text.toString();
    if (sameAsciiName(name, u"style"))
        addSheet([&] { m_styles.AddSheet(content, foreign); }, tags);
    else if (sameAsciiName(name, u"script"))
        m_renames.AddScript(text, javaScript, foreign);
    // Only a style or script inside SVG or MathML takes the foreign optimiser; other foreign
    // elements take the usual one.
    const bool foreignText = foreign && (sameAsciiName(name, u"style") || sameAsciiName(name, u"script"));
    const QString optimised =
        foreignText ? mConditions::ProcessForeignSectionText(name, tag, content, m_isiWebSite, m_settings)
                    : mConditions::ProcessSectionText(name, tag, content, m_isiWebSite, m_settings);
    // An empty result again means the text is kept as written.
    return optimised.isEmpty() ? content : optimised;
}

void PageSections::UnclosedSection(const QString &name, QStringView text, bool javaScript, bool foreign)
{
    // An unclosed style adds no sheet; only a script's text is kept for the renames.
    if (sameAsciiName(name, u"script"))
        m_renames.AddScript(text, javaScript, foreign);
}

void PageSections::RawText(const QString &name, QStringView text, bool javaScript, bool foreign, size_t tags)
{
    // Raw text is read for sheets and scripts like a section, but it is not optimised.
    if (sameAsciiName(name, u"style"))
        addSheet([&] { m_styles.AddSheet(text.toString(), foreign); }, tags);
    else if (sameAsciiName(name, u"script"))
        m_renames.AddScript(text, javaScript, foreign);
}
