/*
 * Holds the matching, writing-back and XML round trip shared by every rule kind. Matches picks its
 * test by the condition code and borrows the name part from MayMatchName. DoAction runs Matches,
 * then the subclass's Event_DoAction, then rebuilds the tag text through mConditions::RecreateTag
 * with the context's writer options. AsXMLElement and ReadXML carry the fields and codes to and
 * from child elements. The on/off switch travels through Preferences under PreferenceName, so
 * reading "isChecked" writes a setting rather than a field.
 */
#include "engine/rules/ParseCondition.h"

#include "core/GLOBALS.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/TransportManager.h"
#include "engine/rules/mConditions.h"

namespace {

// The attribute's value for conditions 1 and 6: a missing one reads "***".
bool valueEquals(const HTMLParse::Attributes &attrs, const QString &attribute, const QString &expected)
{
    const QString *v = attrs.value(attribute);
    // Comparison goes through HTMLParse::sameText; a rule whose Value is "***" therefore matches
    // tags lacking the attribute.
    return HTMLParse::sameText(v ? QStringView(*v) : QStringView(u"***"), expected);
}

// Comments that must survive "remove comments": conditional comments (and the
// closing marker of a downlevel-revealed one) and server-side includes.
bool isProtectedComment(QStringView tagText)
{
    // The "<!--#" test covers server-side includes such as "<!--#include"; the other two prefixes
    // ignore case.
    return tagText.startsWith(u"<!--[if", Qt::CaseInsensitive) ||
           tagText.startsWith(u"<!--<![endif]", Qt::CaseInsensitive) || tagText.startsWith(u"<!--#");
}

// The whole number at the start of the text, as far as it goes; 0 when none.
int32_t leadingNumber(QStringView text)
{
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // Worked cases: "-42px" gives -42, " +7" gives 7, "px" gives 0.
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    int64_t n = 0;
    // Only ASCII digits count, since isDigit alone accepts other scripts' digits, whose code minus
    // '0' is no digit value.
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        n = n * 10 + (t[i].unicode() - u'0');
        // Checked after every digit, so the 64-bit sum never runs far past the int32 range;
        // "-2147483648" reaches 2147483648 and returns INT32_MIN.
        if (n > INT32_MAX)
            return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -n : n);
}

// Exactly one text node, which is the first child that ReadXML reads back.
platform::XmlNode textElement(const QString &name, const QString &text)
{
    platform::XmlNode element = TransportManager::NewXMLElement(name);
    element.appendChild(TransportManager::NewXMLText(text));
    return element;
}

}  // namespace

TagWriterOptions TagWriterOptions::FromPreferences()
{
    TagWriterOptions options;
    options.TrimAttributeValues = Preferences::BooleanValue(PreferenceKeys::TrimAttributeValues, true);
    options.RemoveUnneededAttributeQuotes =
        Preferences::BooleanValue(PreferenceKeys::RemoveUnneededAttributeQuotes, true);
    return options;
}

// Every field is a value, so later changes to the settings leave a built context as it was.
RuleContext RuleContext::FromPreferences()
{
    RuleContext context;
    context.Writer = TagWriterOptions::FromPreferences();
    context.DomainName = mConditions::DomainName();
    context.Sections = mConditions::SectionSettings::Current();
    return context;
}

ParseCondition::~ParseCondition() = default;

bool ParseCondition::Matches(const HTMLParse &tag, const Attributes &attrs, QStringView tagText) const
{
    // Start tags fail here before the condition code is looked at.
    if (EndTagOnly && !tag.IsEndingTag)
        return false;
    switch (m_condition) {
    case ConditionCode::AttributeValueEquals:
        return valueEquals(attrs, Attribute, Value);
    case ConditionCode::HasAttribute:
        return attrs.hasKey(Attribute);
    case ConditionCode::TagNameEquals:
    case ConditionCode::TagNameContains:
        return MayMatchName(tag.ActualTagName);
    case ConditionCode::TagNameBeginsWith:
        // When the caller passes no tag text, the tag's RawText is tested for protection instead.
        if (tag.IsComment && isProtectedComment(tagText.isEmpty() ? QStringView(tag.RawText) : tagText))
            return false;
        return MayMatchName(tag.ActualTagName);
    case ConditionCode::TagWithAttributeValue:
        return MayMatchName(tag.ActualTagName) && valueEquals(attrs, Attribute, Value);
    case ConditionCode::TagContentContains:
        return tagText.contains(InTagContent, Qt::CaseInsensitive);
    case ConditionCode::TagWithAttribute:
        return MayMatchName(tag.ActualTagName) && attrs.hasKey(Attribute);
    case ConditionCode::TagNameInSet:
        return TagNames.hasKey(tag.TagName);
    // Unknown codes, including the default 0, match no tag.
    default:
        return false;
    }
}

bool ParseCondition::MayMatchName(QStringView name) const
{
    switch (m_condition) {
    case ConditionCode::TagNameEquals:
    case ConditionCode::TagWithAttributeValue:
    case ConditionCode::TagWithAttribute:
        return HTMLParse::sameText(name, TagName);
    case ConditionCode::TagNameContains:
        return name.contains(TagName, Qt::CaseInsensitive);
    case ConditionCode::TagNameBeginsWith:
        return name.startsWith(TagName, Qt::CaseInsensitive);
    default:
        // A caller that filters tags by name never drops one for a condition that does not look at
        // names.
        return true;
    }
}

int32_t ParseCondition::DoAction(const HTMLParse &tag, Attributes &attrs, const QString &tagText,
                                 QString &newTagText, bool isXHTML, const RuleContext &context)
{
    // Without a match newTagText is not touched.
    if (!Matches(tag, attrs, tagText))
        return ActionCode::Nothing;
    // name begins as the rule's TagName, so an event that leaves it alone writes the tag under
    // that name.
    QString name = TagName;
    const int32_t code = Event_DoAction(name, attrs, context);
    // RemoveTag clears name, so its tag is written back under its own name with no attributes.
    if (name.isEmpty())
        name = tag.ActualTagName;
    // Runs on every match, whatever code the event answered, including 0 and 3.
    newTagText = mConditions::RecreateTag(tag, attrs, name, isXHTML, context.Writer);
    return code;
}

int32_t ParseCondition::DoAction(const HTMLParse &tag, Attributes &attrs, const QString &tagText,
                                 QString &newTagText, bool isXHTML)
{
    // A fresh context is built from the settings on each call, so every tag pays for those reads.
    return DoAction(tag, attrs, tagText, newTagText, isXHTML, RuleContext::FromPreferences());
}

platform::XmlNode ParseCondition::AsXMLElement() const
{
    platform::XmlNode element = TransportManager::NewXMLElement(GetConditionType());
    element.appendChild(textElement(QStringLiteral("DisplayName"), DisplayName));
    element.appendChild(textElement(QStringLiteral("attribute"), Attribute));
    element.appendChild(textElement(QStringLiteral("InTagContent"), InTagContent));
    element.appendChild(textElement(QStringLiteral("ReplaceTagNameWith"), ReplaceTagNameWith));
    element.appendChild(textElement(QStringLiteral("TagName"), TagName));
    element.appendChild(textElement(QStringLiteral("Value"), Value));
    element.appendChild(textElement(QStringLiteral("EndTagOnly"), QString::number(GLOBALS::BoolToInt(EndTagOnly))));
    element.appendChild(textElement(QStringLiteral("MyAction"), QString::number(m_action)));
    element.appendChild(textElement(QStringLiteral("MyCondition"), QString::number(m_condition)));
    // The switch comes from the settings, and a rule with no stored key is written as off.
    element.appendChild(
        textElement(QStringLiteral("isChecked"), QString::number(GLOBALS::BoolToInt(IsChecked(false)))));
    element.appendChild(textElement(QStringLiteral("ReplaceAttributeValueWith"), ReplaceAttributeValueWith));
    element.appendChild(textElement(QStringLiteral("ReplaceAttribute"), ReplaceAttribute));
    return element;
}

void ParseCondition::ReadXML(const platform::XmlNode &node)
{
    // The text fields by their element names ("attribute" is written in lower case).
    static const struct
    {
        const char16_t *name;
        QString ParseCondition::*field;
    } kTextFields[] = {
        {u"DisplayName", &ParseCondition::DisplayName},
        {u"Attribute", &ParseCondition::Attribute},
        {u"InTagContent", &ParseCondition::InTagContent},
        {u"ReplaceTagNameWith", &ParseCondition::ReplaceTagNameWith},
        {u"TagName", &ParseCondition::TagName},
        {u"Value", &ParseCondition::Value},
        {u"ReplaceAttributeValueWith", &ParseCondition::ReplaceAttributeValueWith},
        {u"ReplaceAttribute", &ParseCondition::ReplaceAttribute},
    };
    // Fields that are missing, childless or have empty text keep their current values, so an empty
    // string in the XML never clears one.
    if (node.isNull())
        return;
    for (const platform::XmlNode &child : node.children()) {
        if (!child.isElement() || child.childCount() == 0)
            continue;
        const QString text = child.firstChild().value();
        if (text.isEmpty())
            continue;
        const QString name = child.name();
        bool done = false;
        // The table is tried first, and the first name that matches wins.
        for (const auto &entry : kTextFields) {
            if (HTMLParse::sameText(name, entry.name)) {
                this->*entry.field = text;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        // "junk" for MyAction or MyCondition reads as 0, which matches nothing. OtherName, EndTag,
        // SearchWithinTag and TagNames are neither written nor read. "isChecked" is stored under
        // PreferenceName, so it lands under the rule's own key only when DisplayName was read
        // before it, which holds for AsXMLElement's order.
        if (HTMLParse::sameText(name, u"EndTagOnly"))
            EndTagOnly = GLOBALS::StringToBool(text);
        else if (HTMLParse::sameText(name, u"MyAction"))
            m_action = leadingNumber(text);
        else if (HTMLParse::sameText(name, u"MyCondition"))
            m_condition = leadingNumber(text);
        else if (HTMLParse::sameText(name, u"isChecked"))
            SetIsChecked(GLOBALS::StringToBool(text));
    }
}

QString ParseCondition::PreferenceName() const
{
    // DisplayName "Remove <font> tags" gives "Removefonttags"; only blanks are dropped, not tabs,
    // and two empty names give an empty key.
    const QString &base = DisplayName.isEmpty() ? OtherName : DisplayName;
    QString key;
    key.reserve(base.size());
    for (const QChar c : base) {
        if (c != u' ' && c != u'<' && c != u'>')
            key += c;
    }
    return key;
}

bool ParseCondition::IsChecked(bool defaultValue) const
{
    return Preferences::BooleanValue(PreferenceName(), defaultValue);
}

void ParseCondition::SetIsChecked(bool value)
{
    Preferences::SetBooleanValue(PreferenceName(), value);
}
