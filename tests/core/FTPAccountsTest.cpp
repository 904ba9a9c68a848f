/*
 * Tests how an FTP account is written to and read from XML, and how a list of accounts
 * round-trips. An account is written as eight children in a fixed order, with texts in Base64
 * apart from the flags and the port, and with an empty password. A reader takes those eight by
 * position, ignoring their names, and finds the optional certsha256, lastused and id elements
 * after them by name. The list element holds one child per account, and the transport decoder
 * turns a root named accounts into the list type.
 */
#include "core/FTPAccounts.h"
#include "core/TransportManager.h"

#include <gtest/gtest.h>

using platform::XmlNode;

namespace {

// XmlNode::parse gives the document; its first child is the root element that the item and list
// constructors take.
XmlNode parseElement(const QByteArray &xml)
{
    return XmlNode::parse(xml).firstChild();
}

}  // namespace

TEST(FTPAccountItemXml, IsWrittenInItsFixedOrderWithAnEmptyPassword)
{
    FTPAccountItem account;
    account.Name = QStringLiteral("Site");
    account.server = QStringLiteral("ftp.example.org");
    account.password = QStringLiteral("s3cret!");
    account.login = QStringLiteral("user");
    account.secure = true;
    account.directory = QStringLiteral("/www");
    // The expected text shows a negative port written unchanged.
    account.port = -21;
    const QString xml = account.AsXMLElement().toString();
    // The order is directory, login, name, pass, secure, server, port, usepassive. usepassive is 1
    // though it was never set, because that is its initial value.
    EXPECT_EQ(xml, QStringLiteral("<AccountItem><directory>L3d3dw==</directory><login>dXNlcg==</login>"
                                  "<name>U2l0ZQ==</name><pass></pass><secure>1</secure>"
                                  "<server>ZnRwLmV4YW1wbGUub3Jn</server><port>-21</port>"
                                  "<usepassive>1</usepassive></AccountItem>"));
    EXPECT_FALSE(xml.contains(QStringLiteral("s3cret")));
    // The password must be absent both as plain text and in the Base64 form that the other fields
    // use.
    EXPECT_FALSE(xml.contains(QString::fromLatin1(QByteArray("s3cret!").toBase64())));
}

TEST(FTPAccountItemXml, ALegacyPasswordIsStillReadAndChildrenCountByPosition)
{
    // Names are not looked at, only positions; Base64 may come in lines.
    const FTPAccountItem a(parseElement(
        "<AccountItem><x>L3d3dw==</x><x>dXNl\ncg==</x><x>U2l0ZQ==</x><x>c2VjcmV0</x><x>0</x>"
        "<x>aG9zdA==</x><x>2121</x><x>0</x><ignored>1</ignored></AccountItem>"));
    // The second child's Base64 is split by a newline and still decodes. The fourth child, the
    // password's position, is read even though the writer leaves it empty, and the eighth child's
    // "0" turns passive mode off.
    EXPECT_EQ(a.directory, QStringLiteral("/www"));
    EXPECT_EQ(a.login, QStringLiteral("user"));
    EXPECT_EQ(a.Name, QStringLiteral("Site"));
    EXPECT_EQ(a.password, QStringLiteral("secret"));
    EXPECT_FALSE(a.secure);
    EXPECT_EQ(a.server, QStringLiteral("host"));
    EXPECT_EQ(a.port, 2121);
    EXPECT_FALSE(a.UsePassive);
}

TEST(FTPAccountItemXml, MissingOrEmptyChildrenKeepTheInitialValues)
{
    // An empty or absent child leaves its field at the initial value: empty directory, port 0,
    // passive on, secure off.
    const FTPAccountItem a(parseElement("<AccountItem><directory/><login>bWU=</login></AccountItem>"));
    EXPECT_EQ(a.directory, QString());
    EXPECT_EQ(a.login, QStringLiteral("me"));
    EXPECT_EQ(a.port, 0);
    EXPECT_TRUE(a.UsePassive);
    // A null node gives the same initial values.
    const FTPAccountItem none{XmlNode()};
    EXPECT_TRUE(none.UsePassive);
    EXPECT_FALSE(none.secure);
    // Numbers above 0 are true, others false.
    const FTPAccountItem b(parseElement("<AccountItem><a/><a/><a/><a/><a>-1</a><a/><a/><a>7</a></AccountItem>"));
    // The fifth child's "-1" is not above 0, so secure stays false. The eighth child's "7" is, so
    // passive is on.
    EXPECT_FALSE(b.secure);
    EXPECT_TRUE(b.UsePassive);
}

TEST(FTPAccountsXml, EveryChildBecomesAnAccountAndNothingIsSkippedOnWrite)
{
    // The second child is not an AccountItem, yet it still becomes an account, with every field at
    // its initial value and so an empty name.
    const FTPAccounts accounts(parseElement(
        "<Accounts><AccountItem><a/><a/><a>T25l</a></AccountItem><other/></Accounts>"));
    ASSERT_EQ(accounts.Count(), 2);
    EXPECT_EQ(accounts.Item(0)->Name, QStringLiteral("One"));
    EXPECT_EQ(accounts.Item(1)->Name, QString());
    // Indexes outside 0 to Count() - 1 give nullptr.
    EXPECT_EQ(accounts.Item(2), nullptr);
    EXPECT_EQ(accounts.Item(-1), nullptr);

    // A null entry in the list is not written, so two entries give one child. An empty list writes
    // a self-closing element.
    FTPAccounts::List list{std::make_shared<FTPAccountItem>(), nullptr};
    const FTPAccounts written(list);
    EXPECT_EQ(written.AsXMLElement().childCount(), 1);
    EXPECT_EQ(FTPAccounts().AsXMLElement().toString(), QStringLiteral("<Accounts/>"));

    // The decoder takes the lowercase element name and builds an FTPAccounts holding one item.
    const auto decoded = TransportManager::DecodeTransportableItem(parseElement("<accounts><accountitem/></accounts>"));
    ASSERT_TRUE(std::dynamic_pointer_cast<FTPAccounts>(decoded));
    EXPECT_EQ(std::static_pointer_cast<FTPAccounts>(decoded)->Count(), 1);
}

TEST(FTPAccountsCopy, KeepsThePasswordInNewObjects)
{
    auto account = std::make_shared<FTPAccountItem>();
    account->password = QStringLiteral("pw");
    const FTPAccounts accounts(FTPAccounts::List{account});
    // Copy keeps the password, which AsXMLElement drops, so the copy does not come from the
    // written XML. Each copied item is a new object.
    const auto copy = accounts.Copy();
    ASSERT_EQ(copy->Count(), 1);
    EXPECT_NE(copy->Item(0).get(), account.get());
    EXPECT_EQ(copy->Item(0)->password, QStringLiteral("pw"));
}

TEST(FTPAccountItemXml, AnOlderFilesPasswordIsWrittenBackUntilTakenOver)
{
    // Saving the settings before the keyring has the password must not lose it.
    FTPAccountItem legacy(parseElement(
        "<AccountItem><a/><a/><a/><pass>c2VjcmV0</pass><a>0</a><a/><a>0</a><a>1</a></AccountItem>"));
    // A non-empty fourth child sets passwordInFile. While it stays set, the writer puts the file's
    // password text back at the fourth position.
    EXPECT_TRUE(legacy.passwordInFile);
    EXPECT_EQ(legacy.AsXMLElement().child(3).firstChildText(), QStringLiteral("c2VjcmV0"));
    legacy.passwordInFile = false;  // taken over by the keyring
    EXPECT_EQ(legacy.AsXMLElement().child(3).firstChildText(), QString());

    // An empty password element leaves passwordInFile false.
    const FTPAccountItem empty(parseElement("<AccountItem><a/><a/><a/><pass/></AccountItem>"));
    EXPECT_FALSE(empty.passwordInFile);
}

TEST(FTPAccountItemXml, ATrustedCertificateFollowsTheEightChildren)
{
    const QByteArray digest = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    FTPAccountItem account;
    account.server = QStringLiteral("host");
    account.trustedCertificateSHA256 = digest;
    const XmlNode written = account.AsXMLElement();
    // With a digest set, a ninth child holds it as lowercase hex; without one, only the eight are
    // written.
    ASSERT_EQ(written.childCount(), 9);
    EXPECT_EQ(written.child(8).name(), QStringLiteral("certsha256"));
    EXPECT_EQ(written.child(8).firstChildText(), QString::fromLatin1(digest.toHex()));

    // The first eight children stand where a reader of the older form looks.
    const FTPAccountItem back(XmlNode::parse(written.toString()).firstChild());
    EXPECT_EQ(back.server, QStringLiteral("host"));
    EXPECT_TRUE(back.UsePassive);
    EXPECT_EQ(back.trustedCertificateSHA256, digest);
    EXPECT_EQ(FTPAccountItem().AsXMLElement().childCount(), 8);

    // Upper-case hex and colon-separated pairs are both accepted. Any length other than 32 bytes,
    // a non-hex character or empty text leaves the digest empty.
    const struct
    {
        const char *text;
        bool accepted;
    } cases[] = {
        {"00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF", true},
        {"00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF", true},
        {"00112233445566778899aabbccddeeff00112233445566778899aabbccddee", false},    // 31 bytes
        {"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00", false},  // 33 bytes
        {"zz112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", false},
        {"", false},
    };
    for (const auto &c : cases) {
        const FTPAccountItem read(parseElement(QByteArray("<AccountItem><a/><a/><a/><a/><a/><a/><a/><a/><certsha256>")
                                               + c.text + "</certsha256></AccountItem>"));
        EXPECT_EQ(read.trustedCertificateSHA256, c.accepted ? digest : QByteArray()) << c.text;
    }
}

TEST(FTPAccountItemXml, TheLastUsedMarkFollowsTheEightChildrenOnlyWhenSet)
{
    FTPAccountItem account;
    account.server = QStringLiteral("host");
    account.lastUsed = true;
    account.trustedCertificateSHA256 = QByteArray(32, '\x5a');
    const XmlNode marked = account.AsXMLElement();
    // With both set, the certificate is the ninth child and lastused the tenth.
    ASSERT_EQ(marked.childCount(), 10);
    EXPECT_EQ(marked.child(9).name(), QStringLiteral("lastused"));
    const FTPAccountItem back(XmlNode::parse(marked.toString()).firstChild());
    EXPECT_TRUE(back.lastUsed);
    EXPECT_EQ(back.server, QStringLiteral("host"));
    EXPECT_EQ(back.trustedCertificateSHA256, account.trustedCertificateSHA256);
    account.lastUsed = false;
    EXPECT_EQ(account.AsXMLElement().childCount(), 9);

    // Before or after a trusted certificate; "0", no text or no element is no mark.
    const struct
    {
        const char *after;
        bool lastUsed;
    } cases[] = {
        {"<lastused>1</lastused><certsha256>00</certsha256>", true},
        {"<certsha256>00</certsha256><lastused>1</lastused>", true},
        {"<lastused>0</lastused>", false},
        {"<lastused/>", false},
        {"", false},
    };
    // The certsha256 "00" here is one byte and is rejected. Only where lastused stands relative to
    // it matters.
    for (const auto &c : cases) {
        const FTPAccountItem read(parseElement(QByteArray("<AccountItem><a/><a/><a/><a/><a/><a/><a/><a/>") + c.after
                                               + "</AccountItem>"));
        EXPECT_EQ(read.lastUsed, c.lastUsed) << c.after;
    }
}

TEST(FTPAccountItemXml, TheIdFollowsTheEightChildrenUnlessThePasswordMayStillBeShared)
{
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    FTPAccountItem account;
    account.server = QStringLiteral("host");
    account.id = id;
    const XmlNode written = account.AsXMLElement();
    // With only an id set, the id is the ninth child. Setting sharedKeyringEntry then drops it, so
    // the item is written as the older eight children.
    ASSERT_EQ(written.childCount(), 9);
    EXPECT_EQ(written.child(8).name(), QStringLiteral("id"));
    EXPECT_EQ(written.child(8).firstChildText(), id);
    const FTPAccountItem back(XmlNode::parse(written.toString()).firstChild());
    EXPECT_EQ(back.id, id);
    EXPECT_EQ(back.server, QStringLiteral("host"));
    // Until its password is under its own name, the account reads as one of
    // an older file again.
    account.sharedKeyringEntry = true;
    EXPECT_EQ(account.AsXMLElement().childCount(), 8);

    const struct
    {
        const char *after;
        const char *id;
    } cases[] = {
        {"<id>0f8fad5b-d9cb-469f-a165-70867728950e</id>", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"<lastused>1</lastused><id>{0F8FAD5B-D9CB-469F-A165-70867728950E}</id>", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"<id>not an id</id>", ""},
        {"<id/>", ""},
        {"", ""},
    };
    // The reader accepts an id in braces and in upper case, and stores it lowercase without
    // braces. Text that is not such an id, empty text or a missing element leaves it empty.
    for (const auto &c : cases) {
        const FTPAccountItem read(parseElement(QByteArray("<AccountItem><a/><a/><a/><a/><a/><a/><a/><a/>") + c.after
                                               + "</AccountItem>"));
        EXPECT_EQ(read.id, QString::fromLatin1(c.id)) << c.after;
    }
}
