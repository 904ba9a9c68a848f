/*
 * Checks FileFilter, a rule made of a filter kind, a condition and a text: the XML that
 * AsXMLElement writes and the node constructor reads back, the sentence GetDisplayString makes of
 * it, and whether DoExcludeFile and DoExcludeURL exclude given files and addresses. The file cases
 * need real files on disk, written through testenv before the FolderItems that name them are made.
 */
#include "core/FileFilter.h"
#include "core/TransportManager.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <vector>

using platform::XmlNode;

namespace {

// Sets only the three fields the tests look at, positionally, so rule(2, 1, "a<b") is Filter 2,
// Condition 1.
FileFilter rule(int filter, int condition, const QString &text)
{
    FileFilter f;
    f.Filter = filter;
    f.Condition = condition;
    f.ConditionText = text;
    return f;
}

}  // namespace

TEST(FileFilterXml, WritesItsThreeChildrenInOrderAndReadsThemInAnyOrder)
{
    // The '<' in the text has to come out escaped as &lt;, and the children are written in the
    // fixed order Condition, ConditionText, Filter.
    const FileFilter f = rule(2, 1, QStringLiteral("a<b"));
    EXPECT_EQ(f.AsXMLElement().toString(),
              QStringLiteral("<FileFilter><Condition>1</Condition><ConditionText>a&lt;b</ConditionText>"
                             "<Filter>2</Filter></FileFilter>"));
    EXPECT_EQ(f.Type(), 0);

    // Reading matches child names whatever their letter case and skips unknown ones such as Other;
    // Filter appears twice, as 1 and then as 2.
    const FileFilter back(XmlNode::parse(
        QByteArrayLiteral("<FileFilter><filter>1</filter><CONDITIONTEXT>x</CONDITIONTEXT><Condition>-3</Condition>"
                          "<Other>9</Other><Filter>2</Filter></FileFilter>")).firstChild());
    EXPECT_EQ(back.Filter, 2);  // the later child wins
    EXPECT_EQ(back.Condition, -3);
    EXPECT_EQ(back.ConditionText, QStringLiteral("x"));

    // A Condition that is no number reads as 0 and an empty ConditionText gives a null string, yet
    // the valid Filter still loads.
    const FileFilter partial(XmlNode::parse(
        QByteArrayLiteral("<FileFilter><Condition>abc</Condition><ConditionText/><Filter>1</Filter></FileFilter>")).firstChild());
    EXPECT_EQ(partial.Condition, 0);
    EXPECT_EQ(partial.ConditionText, QString());
    EXPECT_EQ(partial.Filter, 1);

    // The written element has to come back from TransportManager as a FileFilter, not just as some
    // transportable item.
    const auto decoded = TransportManager::DecodeTransportableItem(f.AsXMLElement());
    ASSERT_TRUE(std::dynamic_pointer_cast<FileFilter>(decoded));
}

TEST(FileFilterDisplay, DescribesTheRule)
{
    // Filters 0, 1 and 2 read File Name, Parent Directory and File Path, conditions 0 and 1 read
    // 'is' and 'contains'; an unknown pair leaves only the quoted text.
    EXPECT_EQ(rule(0, 0, QStringLiteral("a.js")).GetDisplayString(), QStringLiteral("File Name is 'a.js'"));
    EXPECT_EQ(rule(1, 1, QStringLiteral("x")).GetDisplayString(), QStringLiteral("Parent Directory contains 'x'"));
    EXPECT_EQ(rule(2, 0, QString()).GetDisplayString(), QStringLiteral("File Path is ''"));
    EXPECT_EQ(rule(5, 9, QStringLiteral("t")).GetDisplayString(), QStringLiteral("'t'"));
}

TEST(FileFilterMatch, FilesAgainstRules)
{
    // Index.HTML keeps its capitals to show that case is ignored; libimages holds the letters
    // 'images' without the slashes of lib/images.
    const QString site = testenv::makeDir(QStringLiteral("Site"));
    testenv::writeFile(site + QStringLiteral("/Index.HTML"), "x");
    testenv::writeFile(site + QStringLiteral("/lib/images/deep/pic.png"), "x");
    testenv::writeFile(site + QStringLiteral("/libimages/pic.png"), "x");
    const FolderItem index(site + QStringLiteral("/Index.HTML"));
    const FolderItem deep(site + QStringLiteral("/lib/images/deep/pic.png"));
    const FolderItem imagesFolder(site + QStringLiteral("/lib/images"));
    const FolderItem other(site + QStringLiteral("/libimages/pic.png"));

    struct Case
    {
        FileFilter filter;
        FolderItem item;
        bool excluded;
    };
    // Filter 1 looks only at the item's own parent folder, so Site matches Index.HTML but not
    // pic.png three levels down; filter 2 with condition 1 searches the whole path, and '/images/'
    // must hit the folder lib/images itself too.
    const std::vector<Case> cases = {
        {rule(0, 0, QStringLiteral("index.html")), index, true},   // letter case ignored
        {rule(0, 0, QStringLiteral("index.htm")), index, false},
        {rule(0, 1, QStringLiteral("DEX")), index, true},
        {rule(1, 0, QStringLiteral("site")), index, true},        // directly in the top folder
        {rule(1, 0, QStringLiteral("Site")), deep, false},        // not in a subfolder
        {rule(1, 0, QStringLiteral("deep")), deep, true},
        {rule(2, 1, QStringLiteral("/images/")), deep, true},     // any depth below the folder
        {rule(2, 1, QStringLiteral("/images/")), imagesFolder, true},  // and the folder itself
        {rule(2, 1, QStringLiteral("/images/")), other, false},
        {rule(1, 0, QStringLiteral("anything")), FolderItem(QStringLiteral("/")), true},  // no parent folder
        {rule(0, 7, QStringLiteral("Index.HTML")), index, false},  // unknown condition never matches
        {rule(9, 0, QString()), index, true},                      // unknown filter compares an empty text
        {rule(9, 0, QStringLiteral("x")), index, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].filter.DoExcludeFile(cases[i].item), cases[i].excluded) << "case " << i;
}

TEST(FileFilterMatch, UrlsAgainstRules)
{
    struct Case
    {
        FileFilter filter;
        QString url;
        bool excluded;
    };
    // On addresses the parent is the segment before the last, so a bare page.html has none and
    // fails even an empty parent text; '/DIR/' finds '/dir/' whatever its case.
    const std::vector<Case> cases = {
        {rule(0, 0, QStringLiteral("page.html")), QStringLiteral("http://www.example.org/dir/page.html"), true},
        {rule(1, 0, QStringLiteral("dir")), QStringLiteral("http://www.example.org/dir/page.html"), true},
        {rule(1, 0, QString()), QStringLiteral("page.html"), false},  // no parent name: never a match
        {rule(2, 1, QStringLiteral("/DIR/")), QStringLiteral("http://www.example.org/dir/page.html"), true},
        {rule(2, 0, QStringLiteral("x")), QStringLiteral("y"), false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].filter.DoExcludeURL(cases[i].url), cases[i].excluded) << "case " << i;
}
