// The page walk compares tag names and markers as ASCII instead of through
// case-blind text searches, and tries each rule only on tags whose name it
// can match. These cases hold it to what the case-blind forms find.
#include "PageTestSupport.h"

#include "engine/html/HTMLPageParser.h"
#include "engine/rules/RemoveTag.h"
#include "engine/rules/ReplaceTag.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using pagetest::PageTest;

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

QString optimise(const QString &page)
{
    HTMLPageParser parser;
    return parser.ParseString(page);
}

// What the ASCII comparisons rely on: besides the two cases of each ASCII
// letter, only the Kelvin sign folds to "k" and the long s to "s", and
// nothing folds to "<", "/" or ">".
TEST(CaseBlind, OnlyTwoCharactersOutsideASCIIFoldToASCII)
{
    for (char16_t target : u"abcdefghijklmnopqrstuvwxyz</>") {
        if (!target)
            continue;
        const QString wanted(QChar{target});
        for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QString one = QString(QChar(char16_t(c)));
            const bool folds = one.compare(wanted, Qt::CaseInsensitive) == 0;
            const bool expected = (target == u'k' && c == 0x212A) || (target == u's' && c == 0x017F);
            EXPECT_EQ(folds, expected) << "U+" << std::hex << unsigned(c) << " against " << char(target);
        }
    }
}

class CaseBlindPage : public PageTest
{
};

TEST_F(CaseBlindPage, NoopMarkersGoInAnyCaseOneRemovalAfterTheOther)
{
    const struct
    {
        const char16_t *page;
        const char16_t *expected;
    } cases[] = {
        {u"<p>a<NOOP>b</NoOp>c</p>", u"<p>abc</p>"},
        // Removing the opening marker makes a closing one, which goes too.
        {u"<p>a</<noop>noop>b</p>", u"<p>ab</p>"},
        // The markers are removed wherever they stand, in scripts as well.
        {u"<script>var s = \"<nOOp>x</NOOP>\";</script>", u"<script>var s=\"x\";</script>"},
        // Near misses stay.
        {u"<p>a<noopx>b</noop >c<no op>d</p>", u"<p>a<noopx>b</noop >c<no op>d</p>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(optimise(QString::fromUtf16(c.page)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.page).toStdString();
}

TEST_F(CaseBlindPage, RawTextEndsAtItsEndTagInAnyCase)
{
    // "</ſcript>" closes a script for a case-blind search; the tag after it
    // is walked (its comment goes) while the script's own text stays.
    EXPECT_EQ(optimise(s(u"<script>var a = \"<!--x-->\";</\u017fcript><p>b<!--c--></p>")),
              s(u"<script>var a=\"<!--x-->\";</\u017fcript><p>b</p>"));
    EXPECT_EQ(optimise(s(u"<STYLE>p  {  color : red }</Style ><p>x</p>")), s(u"<STYLE>p{color:red}</Style ><p>x</p>"));
}

TEST_F(CaseBlindPage, RulesOfOneNameMatchEverySpellingOfIt)
{
    // A rule of the user's on a name in capitals, one with a Kelvin sign in
    // its name, and one that tests the start of the name: each sees its
    // tags whatever their letter case, and only those.
    const auto add = [](std::shared_ptr<ParseCondition> rule, const char16_t *name, int32_t condition,
                        const char16_t *title) {
        rule->TagName = s(name);
        rule->SetCondition(condition);
        rule->DisplayName = s(title);
        rule->SetIsChecked(true);
        mConditions::AddCondition(rule);
        return rule;
    };
    // (A rename is made only between names browsers show alike.)
    auto rename = std::make_shared<ReplaceTag>();
    rename->ReplaceTagNameWith = s(u"i");
    rename->SetAction(ActionCode::TagRewritten);
    add(rename, u"VAR", ConditionCode::TagNameEquals, u"var to i");
    add(std::make_shared<RemoveTag>(), u"\u212Abd", ConditionCode::TagNameEquals, u"remove kbd");
    add(std::make_shared<RemoveTag>(), u"Fo", ConditionCode::TagNameBeginsWith, u"remove fo...");

    EXPECT_EQ(optimise(s(u"<var>a</var><Var>b</VAR><variable>c</variable>")),
              s(u"<i>a</i><i>b</i><variable>c</variable>"));
    EXPECT_EQ(optimise(s(u"<p><KBD>x</kbd><font>y</FONT><form>z</form><of>w</of></p>")), s(u"<p>xyz<of>w</of></p>"));
}

}  // namespace
