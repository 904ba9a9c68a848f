/*
 * Unit tests for the string helpers, the global conversion and Java-detection helpers, and the
 * localized texts, each pinning edge cases to exact expected values. Most tests stand alone. The
 * Java tests write small shell scripts into a folder from the test environment support and run
 * them as fake runtimes, and the installed-runtime test skips itself when no java executable is on
 * the PATH. Width-based truncation is checked against widths measured with the same font and size,
 * so the expectations follow the local font metrics.
 */
#include "core/GLOBALS.h"
#include "core/StringFunctions.h"
#include "core/StringUtils.h"
#include "core/mLocalization.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include <vector>

using namespace StringFunctions;

TEST(StringFunctions, TrimWhiteSpacesDropsOnlyItsFourCharacters)
{
    EXPECT_EQ(TrimWhiteSpaces(QString()), QString());
    // Mixed spaces, tabs, carriage returns and line feeds collapse to an empty string.
    EXPECT_EQ(TrimWhiteSpaces(QStringLiteral(" \t\r\n \n")), QString());
    EXPECT_EQ(TrimWhiteSpaces(QStringLiteral("\t a b \r\n")), QStringLiteral("a b"));
    // A no-break space and a form feed lie outside the trimmed set, so this string comes back
    // unchanged.
    const QString nbsp = QString(QChar(0xA0)) + QStringLiteral("x\f");
    EXPECT_EQ(TrimWhiteSpaces(nbsp), nbsp);
}

TEST(StringFunctions, TruncStringShortensUntilStrictlyNarrower)
{
    const QString font = QStringLiteral("DejaVu Sans");
    const QString text = QStringLiteral("abcdefgh");
    // Every width bound below is derived from GetStringWidth with the same font and size 12.
    const double full = GetStringWidth(text, font, 12, false, false);
    ASSERT_GT(full, 0);
    // A limit one pixel above the full width leaves the text whole.
    EXPECT_EQ(TruncString(text, static_cast<int>(full) + 1, true, font, 12), text);
    // The first middle candidate of eight characters keeps three on each side.
    const double firstCandidate = GetStringWidth(QStringLiteral("abc...fgh"), font, 12, false, false);
    const QString cut = TruncString(text, static_cast<int>(firstCandidate) + 1, true, font, 12);
    // This is checked only when the candidate is narrower than the whole text, since otherwise
    // truncation has no reason to stop at it.
    if (firstCandidate < full)
        EXPECT_EQ(cut, QStringLiteral("abc...fgh"));
    const QString end = TruncString(text, static_cast<int>(full) - 1, false, font, 12);
    EXPECT_TRUE(end.endsWith(QStringLiteral("...")));
    // The result must be narrower than full - 1, which is stricter than the integer limit passed.
    EXPECT_LT(GetStringWidth(end, font, 12, false, false), full - 1);
    // When nothing with its ellipsis fits in one pixel, the result is empty rather than
    // overflowing.
    EXPECT_EQ(TruncString(QStringLiteral("W"), 1, true, font, 12), QString());
    EXPECT_GT(GetStringWidth(text, font, 12, true, false), 0);
}

TEST(StringFunctions, IsAlphaNumericAllowsLinkCharactersOnly)
{
    // An empty string passes, because none of its characters breaks the rule.
    EXPECT_TRUE(isAlphaNumeric(u""));
    EXPECT_TRUE(isAlphaNumeric(u"http://example.org/a_b-c/1.html"));
    EXPECT_TRUE(isAlphaNumeric(u"ABCxyz"));
    EXPECT_FALSE(isAlphaNumeric(u"a b"));
    EXPECT_FALSE(isAlphaNumeric(u"a\"b"));
    // Accented letters and the query characters ? and = are rejected, even though they can appear
    // in links.
    EXPECT_FALSE(isAlphaNumeric(u"caf\u00e9"));
    EXPECT_FALSE(isAlphaNumeric(u"a?b=c"));
}

TEST(StringFunctions, LineAndColumnOfAPosition)
{
    const QString text = QStringLiteral("ab\ncd\r\nef");
    EXPECT_EQ(GetLineNumberFromPos(text, 1), 1);
    EXPECT_EQ(GetLineNumberFromPos(text, 3), 2);  // the line feed itself ends line 1 and counts
    EXPECT_EQ(GetLineNumberFromPos(text, 4), 2);
    EXPECT_EQ(GetLineNumberFromPos(text, 9), 3);
    // A column is the count of characters after the last line feed among the first pos characters.
    // For position 8 those characters end with the CRLF line feed and then e, so the column is 1.
    EXPECT_EQ(GetColumnNumberFromPos(text, 2), 2);
    EXPECT_EQ(GetColumnNumberFromPos(text, 3), 0);
    EXPECT_EQ(GetColumnNumberFromPos(text, 4), 1);
    EXPECT_EQ(GetColumnNumberFromPos(text, 8), 1);
}

TEST(StringFunctions, SearchesAndEscapes)
{
    // Each backslash is doubled and the dollar sign gains a backslash, so both stay literal in a
    // replacement string.
    EXPECT_EQ(StringToRegExReplacement(QStringLiteral("\\$")), QStringLiteral("\\\\\\$"));
    // Results are 1-based start positions with 0 for none. The overlapping match in aaa starts at
    // 2, and the search ignores case, so ab at index 4 gives 5.
    EXPECT_EQ(FindLastOccuranceOfString(u"aaa", u"aa"), 2);
    EXPECT_EQ(FindLastOccuranceOfString(u"xAbyab", u"AB"), 5);
    EXPECT_EQ(FindLastOccuranceOfString(u"abc", u"d"), 0);
    // An empty needle also gives 0.
    EXPECT_EQ(FindLastOccuranceOfString(u"abc", u""), 0);
}

TEST(StringFunctions, ValReadsTheNumberAtTheStart)
{
    // Val reads a leading number after optional spaces and sign and stops at the first character
    // that cannot extend it. An exponent with no digits, as in 1e, is dropped, and a lone sign or
    // no digits gives 0.
    const std::vector<std::pair<QString, double>> cases = {
        {QStringLiteral("42"), 42},     {QStringLiteral(" -7x"), -7},   {QStringLiteral("3.5e2"), 350},
        {QStringLiteral("1e"), 1},      {QStringLiteral("abc"), 0},     {QString(), 0},
        {QStringLiteral(".5"), 0.5},    {QStringLiteral("-"), 0},       {QStringLiteral("+8"), 8},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(Val(text), value) << text.toStdString();
    // ValInt truncates toward zero and clamps values out of range to the 32-bit limits.
    EXPECT_EQ(ValInt(u"2.9"), 2);
    EXPECT_EQ(ValInt(u"-2.9"), -2);
    EXPECT_EQ(ValInt(u"99999999999"), INT32_MAX);
    EXPECT_EQ(ValInt(u"-99999999999"), INT32_MIN);
}

TEST(StringFunctions, Base64InLinesOf76)
{
    // 120 bytes encode to 160 characters, which split into lines of 76, 76 and 8.
    const QByteArray data(120, 'z');
    const QString encoded = EncodeBase64(data);
    const QStringList lines = encoded.split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 76);
    EXPECT_EQ(DecodeBase64(encoded), data);
    // A trailing CR LF does not change the decoded bytes.
    EXPECT_EQ(DecodeBase64(encoded + QStringLiteral("\r\n")), data);
    // Empty input gives an empty string, not a lone line break.
    EXPECT_EQ(EncodeBase64(QByteArray()), QString());
}

TEST(StringUtils, ReverseSearchAndRanges)
{
    EXPECT_EQ(StringUtils::Reverse(u""), QString());
    EXPECT_EQ(StringUtils::Reverse(u"abc"), QStringLiteral("cba"));
    // A four-byte UTF-8 character, held as a surrogate pair, must move as one unit instead of
    // having its halves swapped.
    EXPECT_EQ(StringUtils::Reverse(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")), QString::fromUtf8("b\xF0\x9F\x98\x80" "a"));

    // Positions are 1-based with 0 for none, and -1 searches from the end. A positive start keeps
    // the whole match within the first start characters: with 4 the match at 5 is skipped and 2 is
    // found, and with 2 even that one no longer fits.
    EXPECT_EQ(StringUtils::InStrReverse(-1, u"abcabc", u"bc"), 5);
    EXPECT_EQ(StringUtils::InStrReverse(4, u"abcabc", u"bc"), 2);
    EXPECT_EQ(StringUtils::InStrReverse(2, u"abcabc", u"bc"), 0);
    // Case is ignored, so BC at the end still matches at 5.
    EXPECT_EQ(StringUtils::InStrReverse(-1, u"abcABC", u"bc"), 5);
    EXPECT_EQ(StringUtils::InStrReverse(-1, u"abc", u"x"), 0);

    // The start is 1-based, so start 2 with length 3 removes bcd.
    EXPECT_EQ(StringUtils::ReplaceRange(u"abcdef", 2, 3, u"XY"), QStringLiteral("aXYef"));
    // A zero length inserts after the start character instead of replacing it.
    EXPECT_EQ(StringUtils::ReplaceRange(u"abcdef", 2, 0, u"XY"), QStringLiteral("abXYcdef"));
    // A length past the end is clipped, so only the final f is replaced.
    EXPECT_EQ(StringUtils::ReplaceRange(u"abcdef", 6, 5, u"Z"), QStringLiteral("abcdeZ"));

    // Double quotes gain a backslash, while commas and the line feed are left alone.
    EXPECT_EQ(StringUtils::CSVify(QStringLiteral("say \"hi\", ok\n")), QStringLiteral("say \\\"hi\\\", ok\n"));
}

TEST(GlobalsConversions, BooleansIntegersAndCodes)
{
    EXPECT_TRUE(GLOBALS::IntToBool(1));
    EXPECT_FALSE(GLOBALS::IntToBool(0));
    // Only 1 counts as true here; -1 is false.
    EXPECT_FALSE(GLOBALS::IntToBool(-1));
    EXPECT_EQ(GLOBALS::BoolToInt(true), 1);
    EXPECT_EQ(GLOBALS::BoolToInt(false), 0);
    // StringToBool accepts true in any letter case and 1. Leading spaces, other numbers,
    // abbreviations and other words are all false.
    for (const char *yes : {"true", "TRUE", "True", "1"})
        EXPECT_TRUE(GLOBALS::StringToBool(QString::fromLatin1(yes))) << yes;
    for (const char *no : {"", "yes", "0", "2", " true", "t"})
        EXPECT_FALSE(GLOBALS::StringToBool(QString::fromLatin1(no))) << no;
    EXPECT_EQ(GLOBALS::OSTypeToUInt(QStringLiteral("chrp")), 0x63687270u);
    EXPECT_EQ(GLOBALS::OSTypeToUInt(QStringLiteral("ab")), 0x61620000u);
    // The preview flag is an atomic that starts out false.
    EXPECT_FALSE(GLOBALS::PreviewWindowVisible.load());
}

TEST(GlobalsJava, RecognisesBothVersionLinesOnEitherStream)
{
    const QString dir = testenv::makeDir(QStringLiteral("fakejava"));
    // Each fake runtime is a shell script that only its owner may execute, so isJavaEnabled runs
    // it as a real program.
    const auto script = [&dir](const QString &name, const QByteArray &body) {
        const QString path = testenv::writeFile(dir + u'/' + name, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // The version line counts even when it is written to standard error and the exit status is
    // non-zero.
    EXPECT_TRUE(GLOBALS::isJavaEnabled(script(QStringLiteral("openjdk"),
                                              "echo 'openjdk version \"17.0.9\" 2023-10-17' >&2; exit 1"), 10000));
    // The older java version form, printed on standard output, also counts.
    EXPECT_TRUE(GLOBALS::isJavaEnabled(script(QStringLiteral("oracle"), "echo 'java version \"1.8.0\"'"), 10000));
    EXPECT_FALSE(GLOBALS::isJavaEnabled(script(QStringLiteral("other"), "echo 'command not found' >&2"), 10000));
    // A script that prints nothing before the shorter wait limit runs out is not taken as Java.
    EXPECT_FALSE(GLOBALS::isJavaEnabled(script(QStringLiteral("slow"), "exec sleep 30"), 300));
    // A missing executable gives false rather than an error.
    EXPECT_FALSE(GLOBALS::isJavaEnabled(dir + QStringLiteral("/missing"), 10000));
}

TEST(GlobalsJava, FindsTheInstalledRuntime)
{
    if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty())
        GTEST_SKIP() << "no java on the PATH";
    // With no arguments, the runtime is looked up through the default path.
    EXPECT_TRUE(GLOBALS::isJavaEnabled());
}

TEST(LocalisedTexts, EnglishTextsWithoutTranslations)
{
    // With no translations loaded, these return their English defaults.
    EXPECT_EQ(mLocalization::kBytesSaved(), QStringLiteral("Bytes Saved"));
    EXPECT_EQ(mLocalization::kOPenFromFTP(), QStringLiteral("Download From FTP"));
    EXPECT_EQ(mLocalization::kNoSlashesMsg(),
              QStringLiteral("Do not use slashes (/) when specifying folder or file names.\r\rJust enter the name of "
                             "the folder or file."));
    // One file error text ends with a full stop and the other does not, which pins their exact
    // English wording.
    EXPECT_TRUE(FileCommands::kFileError_InvalidName().endsWith(u'.'));
    EXPECT_FALSE(FileCommands::kFileError_FileInUse().endsWith(u'.'));
    // LocalizedText falls back to the given default when the key has no translation.
    EXPECT_EQ(mLocalization::LocalizedText(QStringLiteral("mLocalization.kNew"), QStringLiteral("New")),
              QStringLiteral("New"));
}

TEST(LocalisedTexts, PlaceholdersReplaceTheirFirstOccurrence)
{
    // Each ^n placeholder is replaced only at its first occurrence, and substituted text is not
    // scanned again, so the ^0 brought in by the third value survives.
    EXPECT_EQ(mLocalization::ReplacePlaceholders(QStringLiteral("^0 of ^1 (^0) ^2"),
                                                 {QStringLiteral("3"), QStringLiteral("9"), QStringLiteral("^0")}),
              QStringLiteral("3 of 9 (^0) ^0"));
    // A placeholder with no matching value is left as it is.
    EXPECT_EQ(mLocalization::ReplacePlaceholders(QStringLiteral("^1 only"), {QStringLiteral("a")}),
              QStringLiteral("^1 only"));
}
