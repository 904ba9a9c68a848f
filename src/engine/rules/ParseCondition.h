#pragma once

// A page rule: which tags it concerns (one of nine conditions) and what its
// kind does with a matching tag (the event Event_DoAction of a subclass). The
// answer is an action code that tells the page optimiser what to do next.
//
// A rule's on/off switch is not a field: it lives in the settings under the
// rule's PreferenceName. Built-in rules are shared by every page and every
// thread; their events only ever change the tag's name and attributes, never
// the rule.

#include "core/TransportableItem.h"
#include "engine/markup/HTMLParse.h"
#include "engine/sections/SectionSettings.h"

#include <QString>

#include <cstdint>

// What a tag writer needs to know from the settings; read once per page.
struct TagWriterOptions
{
    bool TrimAttributeValues = true;             // "Trim_Attribute_Values"
    bool RemoveUnneededAttributeQuotes = true;   // "Remove_Unneeded_Attribute_Quotes"

    static TagWriterOptions FromPreferences();
};

// What a rule may read besides the tag itself; taken once per page.
struct RuleContext
{
    TagWriterOptions Writer;
    // The site's own domain for the RelativeLinks kind; empty: that kind does nothing.
    QString DomainName;
    // The section optimiser's switches, for the StyleAttribute kind.
    mConditions::SectionSettings Sections;

    // The writer and section switches and mConditions::DomainName as they are now.
    static RuleContext FromPreferences();
};

// The condition codes.
namespace ConditionCode {
constexpr int32_t AttributeValueEquals = 1;  // attrs[Attribute] == Value (absent counts as "***")
constexpr int32_t HasAttribute = 2;          // attrs has Attribute
constexpr int32_t TagNameEquals = 3;         // ActualTagName == TagName
constexpr int32_t TagNameContains = 4;       // ActualTagName contains TagName
constexpr int32_t TagNameBeginsWith = 5;     // ActualTagName begins with TagName; never a "<!--[if" comment
constexpr int32_t TagWithAttributeValue = 6; // 3 and 1
constexpr int32_t TagContentContains = 7;    // the whole tag text contains InTagContent
constexpr int32_t TagWithAttribute = 8;      // 3 and 2
constexpr int32_t TagNameInSet = 9;          // TagNames has the raw TagName ("/a" for </a>)
}  // namespace ConditionCode

// The action codes the page optimiser acts on.
namespace ActionCode {
constexpr int32_t Nothing = 0;           // no match, or nothing to do
constexpr int32_t RemoveTag = 1;         // cut the tag; no further rule
constexpr int32_t AttributeRemoved = 2;  // put the new tag text in place
constexpr int32_t RawSection = 3;        // hand the content to the section optimiser; no further rule
constexpr int32_t TagRewritten = 4;      // put the new tag text in place
constexpr int32_t ValueReplaced = 5;     // put the new tag text in place
constexpr int32_t NoChange = -1;         // nothing changes (RelativeLinks without domain, a broken link)
}  // namespace ActionCode

class ParseCondition : public TransportableItem
{
public:
    using Attributes = HTMLParse::Attributes;

    ParseCondition() = default;
    ~ParseCondition() override;

    // Tests the rule against a tag. On a match raises Event_DoAction, writes the
    // tag back (under the event's name, or the rule's TagName, or the tag's own
    // name) into newTagText and answers the event's code; without a match
    // answers 0 and leaves newTagText alone. attrs is changed in place by the
    // events that change attributes.
    int32_t DoAction(const HTMLParse &tag, Attributes &attrs, const QString &tagText, QString &newTagText,
                     bool isXHTML, const RuleContext &context);
    // The same, with the writer switches and domain read from the settings now.
    int32_t DoAction(const HTMLParse &tag, Attributes &attrs, const QString &tagText, QString &newTagText,
                     bool isXHTML);

    // Only the condition test of DoAction.
    bool Matches(const HTMLParse &tag, const Attributes &attrs, QStringView tagText) const;
    // The part of the condition that tests the tag's name (equals, contains,
    // begins with, alone or with an attribute): false when no tag of this
    // name can match. True for conditions that do not test the name.
    bool MayMatchName(QStringView name) const;

    int32_t MyAction() const { return m_action; }
    int32_t MyCondition() const { return m_condition; }
    void SetCondition(int32_t code) { m_condition = code; }
    void SetAction(int32_t code) { m_action = code; }

    int Type() const override { return TransportableType::Object; }
    platform::XmlNode AsXMLElement() const override;
    // Fills the fields from the rule's XML element (see AsXMLElement); a null
    // node changes nothing. Children with empty texts or other names are skipped.
    void ReadXML(const platform::XmlNode &node);

    // DisplayName (or OtherName when that is empty) without blanks, "<" and ">".
    QString PreferenceName() const;
    // The switch in the settings; a missing key gives defaultValue.
    bool IsChecked(bool defaultValue) const;
    void SetIsChecked(bool value);

    // The element name of the rule's XML form: the kind's class name.
    virtual QString GetConditionType() const = 0;
    // The name a rule that renames tags gives the tags it matches; nullptr
    // for the kinds that do not rename. The page optimiser makes such a
    // rename only where the page cannot tell (TagRenames).
    virtual const QString *Renaming() const { return nullptr; }

    QString TagName;
    QString Attribute;
    QString Value;
    QString ReplaceTagNameWith;
    bool EndTagOnly = false;
    QString InTagContent;
    QString DisplayName;
    QString OtherName;
    QString EndTag;
    bool SearchWithinTag = false;
    // The keys are the tag names of condition 9; values are not used.
    platform::Dictionary<QString> TagNames;
    QString ReplaceAttributeValueWith;
    QString ReplaceAttribute;

protected:
    // The kind's work on a matching tag. name holds the rule's TagName on
    // entry; an empty name on return means the tag's own name. Answers the
    // action code.
    virtual int32_t Event_DoAction(QString &name, Attributes &attrs, const RuleContext &context) = 0;

private:
    int32_t m_condition = 0;
    int32_t m_action = 0;
};
