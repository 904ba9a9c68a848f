#pragma once

// The program-wide list of page rules, the tag writer and the set-up of the
// built-in rules. (The section text optimiser, the file kinds and the other
// functions of this namespace have headers of their own.)
//
// The list is built once on the main thread at start-up and never changed
// afterwards, so page optimisers on any thread read it without locks. Which
// rules are on lives in the settings; a page takes one RuleSnapshot before its
// first tag instead of asking the settings for every tag.

#include "engine/markup/HTMLParse.h"
#include "engine/rules/ParseCondition.h"

#include <QString>

#include <memory>
#include <vector>

namespace mConditions {

using ParseConditionPtr = std::shared_ptr<ParseCondition>;

// The rule list, in the order the page optimiser tries the rules.
const std::vector<ParseConditionPtr> &Conditions();
// Appends rule to the end of the list. Start-up only (main thread).
void AddCondition(ParseConditionPtr rule);
// Empties the list, as at process start (tests only).
void ClearConditionsForTesting();

// The site's own domain, read by the RelativeLinks rules (empty: they do nothing).
QString DomainName();
void SetDomainName(const QString &domain);

// Builds the 39 built-in rules, appends them to the list and switches the 28
// default-on ones on in the settings (in memory). Also registers the decoders
// of the rule kinds that the settings file may hold. Called once at start-up,
// before the settings file is loaded; a second call appends 39 more rules.
void LoadDefaultConditions();
// Lets TransportManager build the rule kinds ReplaceTag, RemoveTag,
// QualifyURLs, CustomParseCondition, SkipContent and RelativeLinks from their
// XML elements. Safe to call more than once.
void RegisterRuleDecoders();

// The rules that are on, in list order, with the writer switches and domain,
// as the settings say now. Take one per page.
struct RuleSnapshot
{
    std::vector<ParseCondition *> Active;
    RuleContext Context;
};
RuleSnapshot TakeRuleSnapshot();

// Writes a tag back from its parse, an attribute dictionary and the name to
// write, in the compact form: one blank before each attribute, no blanks
// around "=", quotes dropped where the value allows it (never on an XHTML page).
// An attribute without a value is written as its bare name, an empty value as
// name="". A value holding a double quote is written in single quotes (or, when
// it holds both kinds, in double quotes with &quot;). End tags get no
// attributes. Comments, declarations and server blocks come back as written
// when the name is their own.
QString RecreateTag(const HTMLParse &tag, const HTMLParse::Attributes &attrs, const QString &name, bool isXHTML,
                    const TagWriterOptions &options);
// The same, with the writer switches read from the settings now.
QString RecreateTag(const HTMLParse &tag, const HTMLParse::Attributes &attrs, const QString &name, bool isXHTML);
// RecreateTag's text appended to out.
void AppendTag(QString &out, const HTMLParse &tag, const HTMLParse::Attributes &attrs, const QString &name,
               bool isXHTML, const TagWriterOptions &options);

}  // namespace mConditions
