/*
 * XmlNode builds trees from document(), element() and text() nodes joined with appendChild().
 * toUtf8() writes a tree and returns false when some text cannot be carried. parse() takes bytes
 * or a QString and returns the null node on failure, with the reason in error when one is asked
 * for. Reading back goes through name(), childCount(), child(), firstChild() and firstChildText().
 * MessagePrompt is checked here too: setMessageHandler() swaps the handler and returns the one it
 * replaced.
 */
#include "platform/MessagePrompt.h"
#include "platform/XmlNode.h"

#include <gtest/gtest.h>

#include <vector>

using platform::XmlNode;

TEST(XmlNode, WritesAndParsesBackAnElementTree)
{
    XmlNode doc = XmlNode::document();
    XmlNode root = XmlNode::element(QStringLiteral("root"));
    XmlNode a = XmlNode::element(QStringLiteral("a"));
    // Markup characters, both quote kinds, CR LF and a tab, so that every escape is tested on the
    // way out and back.
    a.appendChild(XmlNode::text(QStringLiteral("x < y & z > w \"q\" 'r'\r\nnext\tline")));
    root.appendChild(a);
    root.appendChild(XmlNode::element(QStringLiteral("empty")));
    doc.appendChild(root);

    QByteArray utf8;
    ASSERT_TRUE(doc.toUtf8(&utf8));
    // The declaration is followed directly by the root, with no whitespace added between elements.
    EXPECT_TRUE(utf8.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><a>"));

    QString error;
    const XmlNode back = XmlNode::parse(utf8, &error);
    ASSERT_FALSE(back.isNull()) << error.toStdString();
    EXPECT_EQ(back.name(), QStringLiteral("#document"));
    const XmlNode &r = back.firstChild();
    EXPECT_EQ(r.name(), QStringLiteral("root"));
    ASSERT_EQ(r.childCount(), 2);
    // Carriage returns survive the trip (a raw one would come back as a line feed).
    EXPECT_EQ(r.child(0).firstChildText(), QStringLiteral("x < y & z > w \"q\" 'r'\r\nnext\tline"));
    EXPECT_EQ(r.child(1).childCount(), 0);
    // An index past the end or below zero gives the null node.
    EXPECT_TRUE(r.child(2).isNull());
    EXPECT_TRUE(r.child(-1).isNull());
}

TEST(XmlNode, IndentationBesideElementsIsDroppedButWhitespaceContentIsKept)
{
    // The comment, the processing instruction and the indentation between elements are all
    // dropped. The spaces inside <a> are its whole content and are kept.
    const XmlNode doc = XmlNode::parse(QByteArrayLiteral(
        "<?xml version=\"1.0\"?>\n<!-- hand edited -->\n<root>\n  <a>   </a>\n  <b><![CDATA[x]]>y&amp;z</b>\n"
        "  <?pi data?>\n</root>\n"));
    ASSERT_FALSE(doc.isNull());
    // The comment before the root is not kept, so the document has one child.
    ASSERT_EQ(doc.childCount(), 1);
    const XmlNode &root = doc.firstChild();
    ASSERT_EQ(root.childCount(), 2);
    EXPECT_EQ(root.child(0).firstChildText(), QStringLiteral("   "));
    EXPECT_TRUE(root.child(0).firstChild().isWhitespaceText());
    // Character data in pieces becomes one text node.
    ASSERT_EQ(root.child(1).childCount(), 1);
    EXPECT_EQ(root.child(1).firstChildText(), QStringLiteral("xy&z"));
}

TEST(XmlNode, MalformedInputGivesTheNullNodeAndAReason)
{
    // Empty and blank input, an unclosed element, mismatched tags, two root elements, plain text
    // and an undefined entity.
    const std::vector<QByteArray> cases = {
        "", "   ", "<a>", "<a></b>", "<a/><b/>", "not xml", "<a>&undefined;</a>",
    };
    for (const QByteArray &input : cases) {
        QString error;
        EXPECT_TRUE(XmlNode::parse(input, &error).isNull()) << input.constData();
        EXPECT_FALSE(error.isEmpty()) << input.constData();
    }
}

TEST(XmlNode, TreesNestedTooDeeplyAreRefused)
{
    // 100000 levels are refused with an error mentioning "nested", while 200 parse, so the depth
    // limit lies between them.
    QByteArray deep = QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000);
    QString error;
    EXPECT_TRUE(XmlNode::parse(deep, &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("nested")));
    QByteArray fine = QByteArray("<a>").repeated(200) + QByteArray("</a>").repeated(200);
    EXPECT_FALSE(XmlNode::parse(fine).isNull());
}

TEST(XmlNode, TextThatXmlCannotCarryIsRefused)
{
    XmlNode e = XmlNode::element(QStringLiteral("a"));
    // U+0007 is not a character allowed in XML 1.0, so toUtf8() fails rather than writing a
    // document that could not be read back.
    e.appendChild(XmlNode::text(QStringLiteral("bell\x07")));
    QByteArray out;
    EXPECT_FALSE(e.toUtf8(&out));

    XmlNode ok = XmlNode::element(QStringLiteral("a"));
    // Two-byte characters and one outside the Basic Multilingual Plane, which a QString holds as a
    // surrogate pair, all come back whole.
    ok.appendChild(XmlNode::text(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80")));
    ASSERT_TRUE(ok.toUtf8(&out));
    const XmlNode back = XmlNode::parse(out);
    EXPECT_EQ(back.firstChild().firstChildText(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"));
}

TEST(XmlNode, ChildrenGoOnlyIntoElementsAndDocuments)
{
    XmlNode text = XmlNode::text(QStringLiteral("t"));
    // appendChild() ignores a child given to a text node and ignores a null node, so neither count
    // changes.
    text.appendChild(XmlNode::element(QStringLiteral("x")));
    EXPECT_EQ(text.childCount(), 0);
    XmlNode e = XmlNode::element(QStringLiteral("e"));
    e.appendChild(XmlNode());
    EXPECT_EQ(e.childCount(), 0);
    EXPECT_EQ(XmlNode().name(), QString());
    EXPECT_EQ(text.name(), QStringLiteral("#text"));
}

TEST(MessagePrompt, AnInstalledHandlerReceivesMessagesUntilRemoved)
{
    std::vector<platform::UserMessage> seen;
    const platform::MessageHandler previous =
        platform::setMessageHandler([&seen](const platform::UserMessage &m) { seen.push_back(m); });
    platform::showMessage(QStringLiteral("Headline"), QStringLiteral("Why"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headline, QStringLiteral("Headline"));
    EXPECT_EQ(seen[0].explanation, QStringLiteral("Why"));

    // The earlier handler is put back, so later messages no longer reach the lambda or the vector
    // it captured, which goes out of scope when the test ends.
    platform::setMessageHandler(previous);
    platform::showMessage(QStringLiteral("to stderr"));
    EXPECT_EQ(seen.size(), 1u);
}

TEST(XmlNode, ParsesTextAndBytesInTheirDeclaredEncoding)
{
    const QString expected = QString::fromUtf8("caf\xC3\xA9");
    // A QString is already decoded text, so its declared ISO-8859-1 is not applied again. Bytes
    // are decoded by their declaration, and bytes without one are read as UTF-8.
    const XmlNode fromText = XmlNode::parse(QString::fromUtf8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xC3\xA9</a>"));
    EXPECT_EQ(fromText.firstChild().firstChildText(), expected);
    const XmlNode fromLatin1 = XmlNode::parse(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>"));
    EXPECT_EQ(fromLatin1.firstChild().firstChildText(), expected);
    const XmlNode fromUtf8 = XmlNode::parse(QByteArray("<a>caf\xC3\xA9</a>"));
    EXPECT_EQ(fromUtf8.firstChild().firstChildText(), expected);
}
