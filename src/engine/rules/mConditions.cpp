/*
 * Holds the program-wide rule list and the domain name, writes tags back out, and sets up the
 * built-in rules. The list and the domain live in function-local statics, so each is built on
 * first use, and only the domain sits behind a mutex. LoadDefaultConditions turns each
 * kBuiltInRules row into an object through makeRule and appends it with AddCondition.
 * TakeRuleSnapshot later filters that list down to the rules that are on. AppendTag builds a tag
 * in a TagText buffer and passes each attribute value to appendValue, which uses walkValue so that
 * quotes inside server code never decide the quoting.
 */
#include "engine/rules/mConditions.h"

#include "core/Preferences.h"
#include "core/StringFunctions.h"
#include "core/TransportManager.h"
#include "engine/rules/BGColor.h"
#include "engine/rules/CustomParseCondition.h"
#include "engine/rules/QualifyURLs.h"
#include "engine/rules/RelativeLinks.h"
#include "engine/rules/RemoveAttribute.h"
#include "engine/rules/RemoveTag.h"
#include "engine/rules/ReplaceAttribute.h"
#include "engine/rules/ReplaceTag.h"
#include "engine/rules/SkipContent.h"
#include "engine/rules/StyleAttribute.h"

#include <QMutex>
#include <QVarLengthArray>
#include <QMutexLocker>

namespace mConditions {

namespace {

// A function-local static, built on its first call, so it does not depend on the order in which
// other files' statics are initialised. It has no lock: AddCondition and ClearConditionsForTesting
// change it directly.
std::vector<ParseConditionPtr> &ruleList()
{
    static std::vector<ParseConditionPtr> list;
    return list;
}

// Guards domainName(). DomainName returns a copy made under this lock, so a caller never holds a
// reference into the shared string.
QMutex &domainMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &domainName()
{
    static QString domain;
    return domain;
}

// Calls each(i, inServerCode) for every character of value. Server code
// ("<?...?>", "<%...%>") is replaced by the server before a browser reads the
// tag, so its quotes are the code's own and never change the attribute's quoting.
template <typename F>
void walkValue(QStringView value, F each)
{
    // For example, in a<?= "x" ?>b the '<' at 1 finds "?>" at 9, so positions 1 to 10 are reported
    // as code and 'b' at 11 as text. When the closer is missing, the code runs to the end of the
    // value.
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (value[i] == u'<' && i + 1 < n && (value[i + 1] == u'?' || value[i + 1] == u'%')) {
            const char16_t closer[2] = {value[i + 1].unicode(), u'>'};
            const qsizetype close = value.indexOf(QStringView(closer, 2), i + 2);
            const qsizetype last = close < 0 ? n - 1 : close + 1;
            for (; i <= last; ++i)
                each(i, true);
            // The inner loop stops one past last, and the outer ++i would then skip a character,
            // so i is stepped back first.
            --i;
            continue;
        }
        each(i, false);
    }
}

// A name that a browser would take for a tag begins with a letter; "<" before
// anything else ("< b >", "<3") is text on the page.
bool isTagName(QStringView name)
{
    if (name.isEmpty())
        return false;
    // Only ASCII letters count, so names such as "!--", "?" or "3" fail the test.
    const char16_t u = name.front().unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// A tag's text as it is written: characters are added in place, and the
// whole tag reaches its string in one piece.
class TagText
{
public:
    void add(char16_t c) { m_buffer.append(c); }
    void add(QStringView text)
    {
        m_buffer.append(reinterpret_cast<const char16_t *>(text.data()), text.size());
    }
    template <size_t N>
    void add(const char16_t (&literal)[N])
    {
        // N - 1 leaves out the literal's terminating null.
        m_buffer.append(literal, qsizetype(N - 1));
    }
    QStringView text() const { return QStringView(m_buffer.constData(), m_buffer.size()); }

private:
    // A tag of up to 512 UTF-16 units stays in inline storage; a longer one moves to the heap.
    QVarLengthArray<char16_t, 512> m_buffer;
};

// The quoting is chosen in this order: empty, bare, plain double quotes, then a scan outside
// server code. A value whose only double quote sits in server code, such as <?="x"?>, still gets
// plain double quotes.
void appendValue(TagText &out, QStringView value, bool isXHTML, const TagWriterOptions &options)
{
    // An empty value always gets "", even where quotes could be dropped, because a bare name= with
    // nothing after it would not read as an empty value.
    if (value.isEmpty()) {
        out.add(u"\"\"");
        return;
    }
    if (!isXHTML && options.RemoveUnneededAttributeQuotes && StringFunctions::isAlphaNumeric(value)) {
        out.add(value);
        return;
    }
    // This is the fast path: with no double quote anywhere, the walk below is not needed.
    if (!value.contains(u'"')) {
        out.add(u'"');
        out.add(value);
        out.add(u'"');
        return;
    }
    bool doubleQuote = false;
    bool singleQuote = false;
    walkValue(value, [&](qsizetype i, bool code) {
        if (!code) {
            doubleQuote = doubleQuote || value[i] == u'"';
            singleQuote = singleQuote || value[i] == u'\'';
        }
    });
    // For example, a"b becomes 'a"b', while a"b'c has both kinds and becomes "a&quot;b'c".
    if (!doubleQuote || singleQuote) {
        // Double quotes; a double quote of the value itself (both kinds occur)
        // as a character reference.
        out.add(u'"');
        walkValue(value, [&](qsizetype i, bool code) {
            // Quotes inside server code stay as they are; the server replaces that code before the
            // browser reads the attribute.
            if (!code && value[i] == u'"')
                out.add(u"&quot;");
            else
                out.add(value[i].unicode());
        });
        out.add(u'"');
    } else {
        out.add(u'\'');
        out.add(value);
        out.add(u'\'');
    }
}

}  // namespace

const std::vector<ParseConditionPtr> &Conditions()
{
    return ruleList();
}

void AddCondition(ParseConditionPtr rule)
{
    ruleList().push_back(std::move(rule));
}

// The domain is reset as well, so a test starts with the RelativeLinks rules doing nothing.
void ClearConditionsForTesting()
{
    ruleList().clear();
    SetDomainName(QString());
}

QString DomainName()
{
    QMutexLocker lock(&domainMutex());
    return domainName();
}

void SetDomainName(const QString &domain)
{
    QMutexLocker lock(&domainMutex());
    domainName() = domain;
}

// The snapshot holds raw pointers into rules that the list's shared_ptrs own. They stay valid only
// while the list is not cleared. Null entries are skipped.
RuleSnapshot TakeRuleSnapshot()
{
    RuleSnapshot snapshot;
    const auto &list = ruleList();
    snapshot.Active.reserve(list.size());
    for (const auto &rule : list) {
        if (rule && rule->IsChecked(false))
            snapshot.Active.push_back(rule.get());
    }
    // The context is read once here, so a page keeps the same writer switches and domain even if
    // the settings change while it is processed.
    snapshot.Context = RuleContext::FromPreferences();
    return snapshot;
}

QString RecreateTag(const HTMLParse &tag, const HTMLParse::Attributes &attrs, const QString &name, bool isXHTML,
                    const TagWriterOptions &options)
{
    QString out;
    AppendTag(out, tag, attrs, name, isXHTML, options);
    return out;
}

void AppendTag(QString &out, const HTMLParse &tag, const HTMLParse::Attributes &attrs, const QString &name,
               bool isXHTML, const TagWriterOptions &options)
{
    // The raw text can only be reused when the tag is written under its own name; a renamed tag,
    // such as strong written as b, is always rebuilt.
    const bool ownName = HTMLParse::sameText(name, tag.ActualTagName);
    if (ownName && !tag.RawText.isEmpty()) {
        // Server code and text that only looks like a tag are given back as
        // they stand; so are comments and declarations (below).
        if (tag.IsServerBlock || (!tag.IsComment && !tag.IsXMLDeclarationTag && !isTagName(tag.ActualTagName))) {
            out += tag.RawText;
            return;
        }
    }

    TagText text;
    text.add(u'<');
    if (tag.IsEndingTag)
        text.add(u'/');
    text.add(name);
    // End tags and comments get only their name, without attributes.
    if (!tag.IsEndingTag && !tag.IsComment) {
        for (const auto &[key, value] : attrs) {
            text.add(u' ');
            text.add(key);
            // A null value and an empty one are told apart: null gives the bare name, empty gives
            // name="".
            if (value.isNull())
                continue;  // written without a value, as it was
            text.add(u'=');
            QStringView v(value);
            if (options.TrimAttributeValues) {
                // HTML's own white space only: a no-break space is content.
                while (!v.isEmpty() && HTMLParse::isTagSpace(v.front()))
                    v = v.mid(1);
                // full is the length after the leading trim, so a smaller size below means
                // trailing blanks were cut.
                const qsizetype full = v.size();
                while (!v.isEmpty() && HTMLParse::isTagSpace(v.back()))
                    v.chop(1);
                // In a style the blank after a backslash is an escaped
                // character ("list-style-type:a\ "): cutting it would leave
                // the backslash to escape the end of the value instead.
                if (v.size() < full && HTMLParse::sameText(key, u"style")) {
                    qsizetype backslashes = 0;
                    while (backslashes < v.size() && v[v.size() - 1 - backslashes] == u'\\')
                        ++backslashes;
                    if (backslashes % 2 == 1)
                        v = QStringView(value).mid(v.data() - value.data(), v.size() + 1);
                }
            }
            appendValue(text, v, isXHTML, options);
        }
    }
    // XHTML empty elements are closed with " /", and XML declarations end in "?>".
    if (tag.IsXHTMLTag)
        text.add(u" /");
    if (tag.IsXMLDeclarationTag)
        text.add(u'?');
    text.add(u'>');
    out += text.text();
}

// This overload reads the preferences on every call; a page loop should take its options once and
// call the overload that takes them.
QString RecreateTag(const HTMLParse &tag, const HTMLParse::Attributes &attrs, const QString &name, bool isXHTML)
{
    return RecreateTag(tag, attrs, name, isXHTML, TagWriterOptions::FromPreferences());
}

// Each decoder is keyed by the kind's name and builds a fresh object from its XML element.
void RegisterRuleDecoders()
{
    using platform::XmlNode;
    TransportManager::RegisterDecoder(QStringLiteral("ReplaceTag"),
                                      [](const XmlNode &n) { return std::make_shared<ReplaceTag>(n); });
    TransportManager::RegisterDecoder(QStringLiteral("RemoveTag"),
                                      [](const XmlNode &n) { return std::make_shared<RemoveTag>(n); });
    TransportManager::RegisterDecoder(QStringLiteral("QualifyURLs"),
                                      [](const XmlNode &n) { return std::make_shared<QualifyURLs>(n); });
    TransportManager::RegisterDecoder(QStringLiteral("CustomParseCondition"),
                                      [](const XmlNode &n) { return std::make_shared<CustomParseCondition>(n); });
    TransportManager::RegisterDecoder(QStringLiteral("SkipContent"),
                                      [](const XmlNode &n) { return std::make_shared<SkipContent>(n); });
    TransportManager::RegisterDecoder(QStringLiteral("RelativeLinks"),
                                      [](const XmlNode &n) { return std::make_shared<RelativeLinks>(n); });
}

namespace {

// Rows are aggregate-initialised, so the trailing fields keep their defaults unless a row lists
// them. Most rows stop at on.
struct RuleRow
{
    enum Kind { Remove, ReplaceAttr, Rename, RemoveAttr, Relative, Qualify, Color, Style, Skip } kind;
    int32_t condition;
    const char16_t *tagName;
    const char16_t *attribute;
    const char16_t *value;
    const char16_t *displayName;  // empty for rules known only by their other name
    const char16_t *otherName;
    bool on;
    // Its meaning depends on kind: for Rename it is the new tag name, and for ReplaceAttr it is
    // the new attribute value.
    const char16_t *replaceWith = u"";  // ReplaceTagNameWith or ReplaceAttributeValueWith
    const char16_t *replaceAttribute = u"";
    bool endTagOnly = false;
    const char16_t *endTag = u"";
    bool searchWithinTag = false;
};

// The built-in rules in the order the page optimiser tries them.
const RuleRow kBuiltInRules[] = {
    {RuleRow::Remove, 6, u"meta", u"name", u"author", u"Remove <META NAME='author'", u"", true},
    {RuleRow::Remove, 6, u"meta", u"name", u"formatter", u"Remove <META NAME='formatter'", u"", true},
    {RuleRow::Remove, 6, u"meta", u"name", u"generator", u"Remove <META NAME='generator'", u"", true},
    {RuleRow::Remove, 6, u"meta", u"name", u"copyright", u"Remove <META NAME='copyright'", u"", true},
    {RuleRow::Remove, 6, u"meta", u"http-equiv", u"content-type", u"Remove <META HTTP-EQUIV='content-type'", u"",
     false},
    {RuleRow::Remove, 6, u"meta", u"name", u"iWeb-Build", u"Remove iWeb Build Date Meta Tag", u"", true},
    {RuleRow::ReplaceAttr, 6, u"meta", u"http-equiv", u"X-UA-Compatible", u"Improve Internet Explorer Compatibility",
     u"", true, u"IE=edge", u"content"},
    {RuleRow::Remove, 3, u"html", u"", u"", u"Remove </HTML>", u"", false, u"", u"", true},
    {RuleRow::Remove, 3, u"body", u"", u"", u"Remove </BODY>", u"", false, u"", u"", true},
    {RuleRow::Remove, 3, u"colgroup", u"", u"", u"Remove </COLGROUP>", u"", false, u"", u"", true},
    {RuleRow::Remove, 3, u"dd", u"", u"", u"Remove </DD>", u"", false, u"", u"", true},
    {RuleRow::Remove, 3, u"dt", u"", u"", u"Remove </DT>", u"", false, u"", u"", true},
    {RuleRow::Remove, 3, u"li", u"", u"", u"Remove </LI>", u"", false, u"", u"", true},
    {RuleRow::Remove, 3, u"option", u"", u"", u"Remove </OPTION>", u"", false, u"", u"", true},
    {RuleRow::Remove, 5, u"!--This file created", u"", u"", u"Remove <!--This file created...", u"", true},
    {RuleRow::Remove, 5, u"!--last modified ", u"", u"", u"Remove <!--last modified...", u"", true},
    {RuleRow::Remove, 5, u"!--", u"", u"", u"Remove all HTML comments", u"", true},
    {RuleRow::Rename, 3, u"strong", u"", u"", u"Replace <STRONG> with <b>", u"", true, u"b"},
    {RuleRow::Rename, 3, u"address", u"", u"", u"Replace <ADDRESS> with <I>", u"", true, u"i"},
    {RuleRow::Rename, 3, u"cite", u"", u"", u"Replace <CITE> with <I>", u"", true, u"i"},
    {RuleRow::Rename, 3, u"code", u"", u"", u"Replace <CODE> with <TT>", u"", true, u"tt"},
    {RuleRow::Rename, 3, u"dfn", u"", u"", u"Replace <DFN> with <I>", u"", true, u"i"},
    {RuleRow::Rename, 3, u"em", u"", u"", u"Replace <EM> with <I>", u"", true, u"i"},
    {RuleRow::Rename, 3, u"kbd", u"", u"", u"Replace <KBD> with <TT>", u"", true, u"tt"},
    {RuleRow::Rename, 3, u"samp", u"", u"", u"Replace <SAMP> with <TT>", u"", true, u"tt"},
    {RuleRow::RemoveAttr, 8, u"html", u"xmlns", u"", u"Remove xmlns attribute from html", u"", true},
    {RuleRow::RemoveAttr, 8, u"html", u"xml:lang", u"", u"Remove xml:lang attribute from html", u"", true},
    {RuleRow::Relative, 2, u"", u"href", u"",
     u"Remove domain name from internal links (must specify domain name)", u"", false},
    {RuleRow::Relative, 2, u"", u"src", u"",
     u"Remove domain name from internal images (must specify domain name)", u"", false},
    {RuleRow::Qualify, 2, u"", u"href", u"", u"Qualify URLs", u"", false},
    {RuleRow::Color, 2, u"", u"bgcolor", u"", u"Optimize color values", u"", true},
    {RuleRow::Style, 2, u"", u"style", u"", u"Optimize style attributes", u"", true},
    {RuleRow::Skip, 3, u"script", u"", u"", u"", u"optimize script", true},
    {RuleRow::Skip, 3, u"noop", u"", u"", u"", u"Skip noop", true},
    {RuleRow::Skip, 3, u"?", u"", u"", u"", u"Skip PHP code", true, u"", u"", false, u"?>", true},
    {RuleRow::Skip, 3, u"?php", u"", u"", u"", u"Skip PHP code 2", true, u"", u"", false, u"?>", true},
    {RuleRow::Skip, 3, u"%", u"", u"", u"", u"Skip ASP code", true, u"", u"", false, u"%>", true},
    {RuleRow::Skip, 3, u"style", u"", u"", u"", u"optimize style", true},
    {RuleRow::Skip, 3, u"pre", u"", u"", u"", u"skip pre", true},
};

// Maps each Kind to one rule class, each built with its default constructor. The fields are filled
// in by LoadDefaultConditions.
ParseConditionPtr makeRule(RuleRow::Kind kind)
{
    switch (kind) {
    case RuleRow::Remove: return std::make_shared<RemoveTag>();
    case RuleRow::ReplaceAttr: return std::make_shared<ReplaceAttribute>();
    case RuleRow::Rename: return std::make_shared<ReplaceTag>();
    case RuleRow::RemoveAttr: return std::make_shared<RemoveAttribute>();
    case RuleRow::Relative: return std::make_shared<RelativeLinks>();
    case RuleRow::Qualify: return std::make_shared<QualifyURLs>();
    case RuleRow::Color: return std::make_shared<BGColor>();
    case RuleRow::Style: return std::make_shared<StyleAttribute>();
    case RuleRow::Skip: return std::make_shared<SkipContent>();
    }
    return nullptr;
}

}  // namespace

void LoadDefaultConditions()
{
    RegisterRuleDecoders();
    for (const RuleRow &row : kBuiltInRules) {
        ParseConditionPtr rule = makeRule(row.kind);
        rule->TagName = QString::fromUtf16(row.tagName);
        rule->Attribute = QString::fromUtf16(row.attribute);
        rule->Value = QString::fromUtf16(row.value);
        rule->EndTagOnly = row.endTagOnly;
        rule->EndTag = QString::fromUtf16(row.endTag);
        rule->SearchWithinTag = row.searchWithinTag;
        // replaceWith lands in a different field depending on the kind; the other kinds leave both
        // fields as they were constructed.
        if (row.kind == RuleRow::Rename)
            rule->ReplaceTagNameWith = QString::fromUtf16(row.replaceWith);
        else if (row.kind == RuleRow::ReplaceAttr)
            rule->ReplaceAttributeValueWith = QString::fromUtf16(row.replaceWith);
        rule->ReplaceAttribute = QString::fromUtf16(row.replaceAttribute);
        rule->DisplayName = QString::fromUtf16(row.displayName);
        rule->OtherName = QString::fromUtf16(row.otherName);
        rule->SetCondition(row.condition);
        // The name is set first: the switch's key comes from it.
        if (row.on)
            rule->SetIsChecked(true);
        // Rows are appended in table order, which is the order the page optimiser tries them.
        AddCondition(std::move(rule));
    }
}

}  // namespace mConditions
