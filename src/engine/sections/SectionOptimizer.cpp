/*
 * Picks the pass for one section from its kind and, for a script, from the type attribute of its
 * tag, then runs it under ScriptLexing::unlessTooDeep. For SVG or MathML content, it first
 * rebuilds the text the HTML parser would read by decoding references outside CDATA sections. It
 * then optimises that text and encodes the result back against the original content. An empty
 * result everywhere means the page keeps the section as written.
 */
#include "engine/sections/SectionOptimizer.h"

#include "core/StringFunctions.h"
#include "engine/css/CSSOptimizer.h"
#include "engine/markup/CharacterReferences.h"
#include "engine/markup/HTMLParse.h"
#include "engine/script/ScriptLexer.h"
#include "engine/script/ScriptPasses.h"

#include <optional>

namespace mConditions {

namespace {

QString processJavaScript(const QString &content, bool isiWebSite, const SectionSettings &s)
{
    // The text is trimmed even when JavaScript optimisation is off, so such a script comes back
    // trimmed; a script of white space alone gives the empty text and stays as written.
    const QString text = StringFunctions::TrimWhiteSpaces(content);
    if (!s.OptimizeJavascript || text.isEmpty())
        return text;
    return ProcessJavaScriptSection(text, s.UseCompressor, s.RemoveJSComments, !isiWebSite);
}

QString processSection(const QString &kind, const QString &tag, const QString &content, bool isiWebSite,
                       const SectionSettings &settings)
{
    // Kinds match without regard to letter case, so "SCRIPT" and "Script" both count as "script".
    const auto is = [&kind](const char16_t *name) { return kind.compare(QStringView(name), Qt::CaseInsensitive) == 0; };
    if (is(u"script")) {
        // A script with an empty tag (a whole script file) or a tag without a type attribute falls
        // through to JavaScript below.
        if (!tag.isEmpty()) {
            HTMLParse parser;
            const HTMLParse::Attributes attributes = parser.ParseTag(tag);
            if (const QString *type = attributes.value(u"type")) {
                if (type->compare(u"text/javascript", Qt::CaseInsensitive) == 0)
                    return processJavaScript(content, isiWebSite, settings);
                if (type->compare(u"text/vbscript", Qt::CaseInsensitive) == 0)
                    return ProcessVBScriptSection(content, settings.RemoveVBScriptComments, settings.OptimizeVBScript);
                return content;  // another kind of script, or data
            }
        }
        return processJavaScript(content, isiWebSite, settings);
    }
    // A style whose tag IsStyleSheetTag refuses comes back unchanged rather than empty.
    if (is(u"style"))
        return IsStyleSheetTag(tag) ? ProcessStyleSection(content, settings.RemoveCSSComments, settings.OptimizeCSS)
                                    : content;
    if (is(u"noop"))
        return QString();
    if (is(u"%"))
        return content;
    // Both spellings of the PHP opening go to the same PHP passes.
    if (is(u"?") || is(u"?php"))
        return ProcessPHPSection(content, settings.RemovePHPComments, settings.OptimizePHP);
    if (is(u"pre"))
        return QString();
    return content;
}

}  // namespace

QString ProcessSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite,
                           const SectionSettings &settings)
{
    // Too deep to read safely: the section stays as written.
    return ScriptLexing::unlessTooDeep(content,
                                       [&] { return processSection(kind, tag, content, isiWebSite, settings); });
}

QString ProcessSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite)
{
    return ProcessSectionText(kind, tag, content, isiWebSite, SectionSettings::Current());
}

QString ProcessForeignSectionText(const QString &kind, const QString &tag, const QString &content, bool isiWebSite,
                                  const SectionSettings &settings)
{
    // Without '&' or '<' the parser reads the content exactly as written, so it is optimised
    // directly with nothing to decode or encode back.
    if (!content.contains(u'&') && !content.contains(u'<'))
        return ProcessSectionText(kind, tag, content, isiWebSite, settings);
    // The text the parser makes of it: references read outside CDATA
    // sections, nothing read inside them.
    const QStringView raw(content);
    QString text;
    text.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        // Finds the next '<' that begins markup, that is one followed by '!', '/', '?' or an ASCII
        // letter; in "a < b" the '<' is followed by a space and stays text.
        qsizetype lt = raw.indexOf(u'<', i);
        while (lt >= 0 && lt + 1 < raw.size()) {
            const char16_t next = raw[lt + 1].unicode();
            const bool markup = next == u'!' || next == u'/' || next == u'?' || (next >= u'a' && next <= u'z')
                                || (next >= u'A' && next <= u'Z');
            if (markup)
                break;
            lt = raw.indexOf(u'<', lt + 1);  // a "<" that starts nothing is text
        }
        // A '<' as the very last character starts nothing either, so lt becomes -1 and everything
        // from i on is plain text.
        if (lt + 1 >= raw.size())
            lt = -1;
        const qsizetype textEnd = lt < 0 ? raw.size() : lt;
        // Only the stretch before the markup is decoded; a reference DecodeText cannot read makes
        // the whole section stay as written.
        const std::optional<QString> decoded = CharacterReferences::DecodeText(raw.mid(i, textEnd - i));
        if (!decoded)
            return QString();
        text += *decoded;
        if (lt < 0)
            break;
        // The only markup allowed here is a CDATA section; its inside is copied undecoded and
        // reading resumes after "]]>", so "x&amp;<![CDATA[&lt;]]>" gives the text "x&&lt;".
        static constexpr QStringView kOpen = u"<![CDATA[";
        if (!raw.mid(lt).startsWith(kOpen))
            return QString();  // a comment or a tag: not text alone
        const qsizetype close = raw.indexOf(u"]]>", lt + kOpen.size());
        if (close < 0)
            return QString();  // it would run on past the element's end tag
        text += raw.mid(lt + kOpen.size(), close - lt - kOpen.size());
        i = close + 3;
    }
    // The rebuilt text goes through the same passes as an HTML element's content.
    const QString optimised = ProcessSectionText(kind, tag, text, isiWebSite, settings);
    // Nothing shrunk (a script of another language, a sheet of another
    // type): the content stays as written.
    if (optimised.isEmpty() || optimised == text)
        return QString();
    return CharacterReferences::EncodeText(optimised, content);
}

}  // namespace mConditions
