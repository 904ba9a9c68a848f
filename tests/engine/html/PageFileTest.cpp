// Optimising files: reading in the page's encoding, writing in the same one,
// atomically, dated like the source; failures keep the page unchanged.
#include "PageTestSupport.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/RuntimeExceptionPlus.h"
#include "engine/html/HTMLPageParser.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using pagetest::PageTest;

// Each test writes its sources under dir/in/ and its outputs beside that folder as dir/out-name.
// Source and destination are therefore never the same file.
class PageFile : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        dir = testenv::makeDir(QStringLiteral("files"));
    }

    // Writes the bytes, then stamps them with kDate. The file is opened first because
    // QFileDevice::setFileTime works on an open file. Tests then check that the output carries the
    // same date.
    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = testenv::writeFile(dir + QStringLiteral("/in/") + name, bytes);
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(kDate, QFileDevice::FileModificationTime);
        return path;
    }
    // Outputs stay in dir itself, outside the in/ folder of the sources.
    QString out(const QString &name) const { return dir + QStringLiteral("/out-") + name; }

    // A fixed UTC time. Results are converted to UTC before comparing, so the local time zone does
    // not matter.
    const QDateTime kDate = QDateTime(QDate(2011, 4, 5), QTime(6, 7, 8), Qt::UTC);
    QString dir;
};

// The meta declares Latin-1, so é and è stay single bytes 0xE9 and 0xE8 in the output. The CRLFs
// and indentation go, strong becomes b, and quotes around Content-Type are dropped.
TEST_F(PageFile, PageIsOptimisedInItsEncodingAndDatedLikeTheSource)
{
    const QByteArray latin1("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\r\n"
                            "<p>\n  caf\xE9 <strong>cr\xE8me</strong>\n</p>\r\n");
    const QString in = source(QStringLiteral("a.html"), latin1);
    HTMLPageParser parser;
    parser.OptimizeFile(FolderItem(in), FolderItem(out(QStringLiteral("a.html"))), QStringLiteral("HTML"));
    EXPECT_EQ(testenv::readFile(out(QStringLiteral("a.html"))),
              QByteArray("<meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\">"
                         "<p>caf\xE9 <b>cr\xE8me</b></p>"));
    EXPECT_EQ(QFileInfo(out(QStringLiteral("a.html"))).lastModified().toUTC(), kDate);
    // The source is left untouched, and MyFile is set to the input file.
    EXPECT_EQ(testenv::readFile(in), latin1);
    EXPECT_EQ(parser.MyFile->path(), in);
    EXPECT_TRUE(parser.ErrorLog.isEmpty());
}

TEST_F(PageFile, ByteOrderMarkIsKept)
{
    // UTF-8 with a byte order mark. The mark is written back, and the euro sign keeps its three
    // UTF-8 bytes.
    const QString in = source(QStringLiteral("b.html"), QByteArray("\xEF\xBB\xBF<p>\n\xE2\x82\xAC\n</p>"));
    HTMLPageParser parser;
    parser.OptimizeFile(FolderItem(in), FolderItem(out(QStringLiteral("b.html"))), QStringLiteral("html"));
    EXPECT_EQ(testenv::readFile(out(QStringLiteral("b.html"))), QByteArray("\xEF\xBB\xBF<p>\xE2\x82\xAC</p>"));
}

TEST_F(PageFile, UTF16PageComesBackInUTF16)
{
    // FF FE is the little-endian UTF-16 mark. The QString's UTF-16 units follow in memory order,
    // two bytes each.
    QByteArray page("\xFF\xFE", 2);
    const QString text = QStringLiteral("<p>\n  \u4E2D\n</p>");
    page.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const QString in = source(QStringLiteral("c.html"), page);
    HTMLPageParser parser;
    parser.OptimizeFile(FolderItem(in), FolderItem(out(QStringLiteral("c.html"))), QStringLiteral("HTML"));
    QByteArray expected("\xFF\xFE", 2);
    const QString expectedText = QStringLiteral("<p>\u4E2D</p>");
    expected.append(reinterpret_cast<const char *>(expectedText.utf16()), expectedText.size() * 2);
    EXPECT_EQ(testenv::readFile(out(QStringLiteral("c.html"))), expected);
}

// The kind string picks the optimiser. An empty script still yields an output file, empty, while
// the style sheet comes out smaller; both carry the source's date.
TEST_F(PageFile, StyleSheetsAndScriptsGoThroughTheSectionOptimiser)
{
    const QString css = source(QStringLiteral("s.css"), "p {\n  color : #ffffff;\n}\n");
    const QString js = source(QStringLiteral("s.js"), "");
    HTMLPageParser parser;
    parser.OptimizeFile(FolderItem(css), FolderItem(out(QStringLiteral("s.css"))), QStringLiteral("CSS"));
    parser.OptimizeFile(FolderItem(js), FolderItem(out(QStringLiteral("s.js"))), QStringLiteral("Javascript"));
    const QByteArray cssOut = testenv::readFile(out(QStringLiteral("s.css")));
    EXPECT_FALSE(cssOut.isEmpty());
    EXPECT_LT(cssOut.size(), QByteArray("p {\n  color : #ffffff;\n}\n").size());
    EXPECT_TRUE(QFileInfo::exists(out(QStringLiteral("s.js"))));
    EXPECT_EQ(testenv::readFile(out(QStringLiteral("s.js"))), QByteArray());
    EXPECT_EQ(QFileInfo(out(QStringLiteral("s.css"))).lastModified().toUTC(), kDate);
}

// A missing source, or a kind other than page, sheet or script, leaves no output file at all.
TEST_F(PageFile, MissingSourceOrOtherKindWritesNothing)
{
    HTMLPageParser parser;
    parser.OptimizeFile(FolderItem(dir + QStringLiteral("/nothing.html")), FolderItem(out(QStringLiteral("n.html"))),
                        QStringLiteral("HTML"));
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("n.html"))));
    const QString in = source(QStringLiteral("i.png"), "png");
    parser.OptimizeFile(FolderItem(in), FolderItem(out(QStringLiteral("i.png"))), QStringLiteral("PNG"));
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("i.png"))));
}

// The destination's folder would have to be created where a file named blocker already exists.
TEST_F(PageFile, DestinationThatCannotBeWrittenRaisesWithTheTrail)
{
    const QString in = source(QStringLiteral("d.html"), "<p>x</p>");
    // A file stands where the destination's folder must be.
    testenv::writeFile(dir + QStringLiteral("/blocker"), "x");
    HTMLPageParser parser;
    try {
        parser.OptimizeFile(FolderItem(in), FolderItem(dir + QStringLiteral("/blocker/d.html")), QStringLiteral("HTML"));
        FAIL() << "no exception";
    } catch (const RuntimeException &e) {
        // The trail's first entry names OptimizeFile, and the message includes the destination
        // path.
        ASSERT_FALSE(e.Trail.isEmpty());
        EXPECT_EQ(e.Trail.first(), QStringLiteral("HTMLPageParser.OptimizeFile"));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("blocker/d.html")));
    }
    // The failed write must not replace or remove the blocking file.
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/blocker")).isFile());
}

// A rule that fails on a tag, as any step of the optimisation might.
class FailingRule : public ParseCondition
{
public:
    // Fires on every b tag, which the page below contains.
    FailingRule()
    {
        SetCondition(ConditionCode::TagNameEquals);
        TagName = QStringLiteral("b");
        OtherName = QStringLiteral("failing test rule");
    }
    QString GetConditionType() const override { return QStringLiteral("FailingRule"); }

protected:
    // Throws each time the rule fires. The message contains a colon of its own, checked against
    // the log line below.
    int32_t Event_DoAction(QString &, Attributes &, const RuleContext &) override
    {
        throw RuntimeException(QStringLiteral("regular expression: bad pattern"));
    }
};

TEST_F(PageFile, AFailureWritesThePageUnchangedAndSaysSo)
{
    auto rule = std::make_shared<FailingRule>();
    rule->SetIsChecked(true);
    mConditions::AddCondition(rule);

    const QByteArray page("<p>\r\n  <em>a</em>  <b>x</b>\n</p>\xE9");
    const QString in = source(QStringLiteral("f.html"), page);
    HTMLPageParser parser;
    parser.OptimizeFile(FolderItem(in), FolderItem(out(QStringLiteral("f.html"))), QStringLiteral("HTML"));
    EXPECT_EQ(testenv::readFile(out(QStringLiteral("f.html"))), page);
    EXPECT_TRUE(parser.ErrorLog.startsWith(QStringLiteral("Line 1 Column 1 - Error: ")));
    EXPECT_TRUE(parser.ErrorLog.contains(QStringLiteral("bad pattern")));
    // One line, cut nowhere by a colon of its own.
    EXPECT_EQ(parser.ErrorLog.count(u'\n'), 1);
    // The only colon is the one after "Error". The colon in the exception text does not reach the
    // log as written, so the line splits cleanly at that point.
    EXPECT_EQ(parser.ErrorLog.count(u':'), 1);

    // The same for a text without file.
    HTMLPageParser bare;
    const QString text = QStringLiteral("<b>keep</b>\r\n");
    // ParseString returns its input as given when the rule fails, and still logs the error.
    EXPECT_EQ(bare.ParseString(text), text);
    EXPECT_FALSE(bare.ErrorLog.isEmpty());
}


// A page of many megabytes is read, held and written in blocks of its own;
// it must come out exactly as its pieces do on a small page. The page is a
// head, a block repeated, and a tail; tables join without a blank, so the
// optimised page is the optimised head, block and tail put together.
TEST_F(PageFile, AVeryLargePageComesOutAsASmallOneDoes)
{
    namespace K = PreferenceKeys;
    // The head precedes the repeated block. The entities flag sets both ReplaceAmp and
    // ReplaceQuote for that case.
    struct Case
    {
        const char *what;
        QByteArray head;
        QByteArray block;
        bool entities;
    };
    const Case cases[] = {
        {"UTF-8", "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>t</title></head><body>\n",
         "<table class=\"a\">\r\n  <tr><td>caf\xC3\xA9 \xE2\x82\xAC</td></tr>\n\n   <tr><td>two\n   lines</td></tr>\n"
         "<!-- a\n note -->\n</table>\n",
         false},
        {"declared Latin-1, entity switches on",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head><body>\n",
         "<table>\n  <tr><td>caf\xE9 &amp;amp; cr&AMP;quote;me &quote;q&quote;</td></tr>\n"
         "  <tr><td><pre>\n  kept\n</pre></td></tr>\n</table>\n",
         true},
    };
    const QByteArray tail("<p>end</p>\n</body></html>\n");
    for (const Case &c : cases) {
        Preferences::SetBooleanValue(K::ReplaceAmp, c.entities);
        Preferences::SetBooleanValue(K::ReplaceQuote, c.entities);
        // Builds head, copies blocks and the shared tail, then optimises it as a file. Each copy
        // count gets its own name, so outputs never overwrite each other.
        auto optimise = [&](int copies) {
            QByteArray page = c.head;
            for (int k = 0; k < copies; ++k)
                page += c.block;
            page += tail;
            const QString name = QStringLiteral("big%1.html").arg(copies);
            HTMLPageParser parser;
            parser.OptimizeFile(FolderItem(source(name, page)), FolderItem(out(name)), QStringLiteral("HTML"));
            return testenv::readFile(out(name));
        };
        const QByteArray one = optimise(1);
        const QByteArray two = optimise(2);
        // The optimised block is what the second copy added; it ends where the
        // two outputs part (the tail starts differently from a block).
        const qsizetype blockSize = two.size() - one.size();
        // The outputs part where one starts its tail and two its second block. So common = H+B,
        // and head and block are cut back from that point.
        qsizetype common = 0;
        while (common < one.size() && one[common] == two[common])
            ++common;
        ASSERT_GT(blockSize, 0) << c.what;
        ASSERT_GE(common, blockSize) << c.what;
        const QByteArray head = one.left(common - blockSize);
        const QByteArray block = two.mid(common - blockSize, blockSize);
        const QByteArray end = one.mid(common);
        // Checks the split: two must begin with the head and two whole blocks.
        ASSERT_TRUE(two.startsWith(head + block + block)) << c.what;

        // Enough copies for a source of about 9 MiB. The optimised size must then be exactly head
        // + copies × block + end.
        const int copies = int(9 * 1024 * 1024 / c.block.size());
        const QByteArray big = optimise(copies);
        ASSERT_EQ(big.size(), head.size() + qsizetype(copies) * block.size() + end.size()) << c.what;
        EXPECT_TRUE(big.startsWith(head)) << c.what;
        EXPECT_TRUE(big.endsWith(end)) << c.what;
        // The first 1000 copies are checked on their own before the whole middle is compared in
        // one piece.
        EXPECT_EQ(big.mid(head.size(), block.size() * 1000), block.repeated(1000)) << c.what;
        EXPECT_TRUE(big.mid(head.size(), big.size() - head.size() - end.size()) == block.repeated(copies)) << c.what;
    }
}

}  // namespace
