// File kinds by extension under the seven extension lists.
#include "engine/FileKinds.h"

#include "core/Preferences.h"

#include <gtest/gtest.h>

namespace {

TEST(FileKinds, DefaultLists)
{
    // Matching ignores letter case and a leading dot and needs a whole list item, so prefixes such
    // as ht, jpe or pn and single characters match nothing; php5 and txt are in no default list.
    const struct
    {
        const char *extension;
        const char *kind;
    } cases[] = {
        {"html", "HTML"}, {"htm", "HTML"},       {"HTM", "HTML"},  {"Html", "HTML"},     {"shtml", "HTML"},
        {"php", "HTML"},  {"php3", "HTML"},      {"php4", "HTML"}, {"xhtml", "XHTML"},   {"xhtm", "XHTML"},
        {"css", "CSS"},   {"js", "Javascript"},  {"jpg", "JPEG"},  {"jpeg", "JPEG"},     {"gif", "GIF"},
        {"png", "PNG"},   {".png", "PNG"},       {"php5", ""},     {"txt", ""},          {"swf", ""},
        {"pdf", ""},      {"", ""},              {"c", ""},        {"h", ""},            {"ht", ""},
        {"s", ""},        {"3", ""},             {"x", ""},        {"j", ""},            {"jpe", ""},
        {"g", ""},        {"pn", ""},            {"tm", ""},       {";", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mConditions::GetFileType(QString::fromLatin1(c.extension)), QString::fromLatin1(c.kind)) << c.extension;
}

TEST(FileKinds, EditedListsApplyAtTheNextCall)
{
    // The list is read again on each call. Its items are trimmed and compared without regard to
    // letter case, and php stops matching once it is left off the list.
    Preferences::SetStringValue(QStringLiteral("HTML"), QStringLiteral("htm; html ;ASP"));
    EXPECT_EQ(mConditions::GetFileType(QStringLiteral("asp")), QStringLiteral("HTML"));
    EXPECT_EQ(mConditions::GetFileType(QStringLiteral("html")), QStringLiteral("HTML"));
    EXPECT_EQ(mConditions::GetFileType(QStringLiteral("php")), QString());

    // An emptied list matches nothing; later lists decide by whole items.
    Preferences::SetStringValue(QStringLiteral("HTML"), QString());
    EXPECT_EQ(mConditions::GetFileType(QStringLiteral("html")), QString());
    EXPECT_EQ(mConditions::GetFileType(QStringLiteral("xhtml")), QStringLiteral("XHTML"));

    // The settings key is spelled Javscript, as the table names it, while the kind returned stays
    // Javascript.
    Preferences::SetStringValue(QStringLiteral("Javscript"), QStringLiteral("js;mjs"));
    EXPECT_EQ(mConditions::GetFileType(QStringLiteral("mjs")), QStringLiteral("Javascript"));
}

TEST(FileKinds, TableNamesTheSettingsKeys)
{
    // Entries are checked by index, so reordering the table changes which settings key each
    // position names.
    const auto &table = FileKinds::FileKindTable();
    EXPECT_EQ(QString(table[3].SettingsKey), QStringLiteral("Javscript"));
    EXPECT_EQ(QString(table[3].Kind), QStringLiteral("Javascript"));
    // The first entry carries the default HTML extension list.
    EXPECT_EQ(QString(table[0].DefaultList), QStringLiteral("html;htm;shtml;php;php3;php4"));
}

}  // namespace
