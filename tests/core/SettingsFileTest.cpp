/*
 * Tests Preferences, the keyed settings store kept as an XML file, and the TransportManager
 * encoding and decoding beneath it. The fixture resets the store, clears any override path and
 * deletes both possible settings files under the generic config location. It also installs a
 * handler that gathers user messages into a vector, and TearDown restores the previous one. Tests
 * write XML by hand or through Save, then load it and check values, exact file bytes, permissions,
 * files moved aside and how often the user is told. A file directly in the config folder is used
 * when present; otherwise the file sits inside a subfolder.
 */
#include "core/FTPAccounts.h"
#include "core/FileFilter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/RuntimeExceptionPlus.h"
#include "core/TransportManager.h"
#include "core/TransportableValues.h"
#include "platform/MessagePrompt.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <vector>

using platform::XmlNode;

namespace {

// Save writes this declaration with no newline after it, so the expected texts below are built by
// plain concatenation.
const QByteArray kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

class SettingsFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences::ResetForTesting();
        Preferences::SetPreferencesFileOverride(QString());
        // Each test starts without a settings file, also when run in one process.
        QFile::remove(configDir() + QStringLiteral("/com.osmundsoft.trevalon.xml"));
        QDir(configDir() + QStringLiteral("/Trevalon")).removeRecursively();
        // Messages are gathered rather than shown. Tests compare the count to check that each
        // failure is reported once.
        previous = platform::setMessageHandler([this](const platform::UserMessage &m) { messages.push_back(m); });
    }
    void TearDown() override
    {
        platform::setMessageHandler(previous);
        Preferences::SetPreferencesFileOverride(QString());
        Preferences::ResetForTesting();
    }

    static QString configDir()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    // Only the owner may read and write the file.
    static bool ownerOnly(const QString &path)
    {
        namespace fs = std::filesystem;
        // Compares the full permission set, so any group, other or execute bit makes this false.
        return fs::status(path.toStdString()).permissions() == (fs::perms::owner_read | fs::perms::owner_write);
    }
    static QString defaultFile() { return configDir() + QStringLiteral("/Trevalon/com.osmundsoft.trevalon.xml"); }

    // Writes a settings file at the default place and loads it.
    bool loadText(const QByteArray &xml)
    {
        testenv::writeFile(defaultFile(), xml);
        return Preferences::Load();
    }

    // Parses without a file and decodes directly. A parse failure records its error text, but the
    // null node is still handed to the decoder.
    static std::shared_ptr<TransportableItem> decode(const QByteArray &xml)
    {
        QString error;
        const XmlNode doc = XmlNode::parse(xml, &error);
        EXPECT_FALSE(doc.isNull()) << error.toStdString();
        return TransportManager::DecodeTransportableItem(doc);
    }

    static QStringList asideFiles(const QString &folder)
    {
        // Files moved aside carry ".unreadable-" in their names. Directories and hidden entries
        // are listed too, so nothing with that pattern is missed.
        return QDir(folder).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files | QDir::Dirs | QDir::Hidden);
    }

    std::vector<platform::UserMessage> messages;
    platform::MessageHandler previous;
};

QByteArray wrapDictionary(const QByteArray &items)
{
    // Builds a body the way Save writes it: the header, the TransportableItem wrapper, then a
    // dictionary around the given item elements.
    return kHeader + "<TransportableItem><dictionary>" + items + "</dictionary></TransportableItem>";
}

}  // namespace

// A value set before Load survives a Load that finds no file. Keys match without regard to case,
// so RemoveComments is read back as removecomments. The subfolder exists once GetPreferencesFile
// has been called, and the first Save creates the file with owner-only access.
TEST_F(SettingsFile, WithoutAFileLoadKeepsMemoryAndTheFirstSaveCreatesAPrivateFile)
{
    Preferences::SetBooleanValue(QStringLiteral("RemoveComments"), false);  // a rule default set before loading
    EXPECT_EQ(Preferences::FileName(), QStringLiteral("com.osmundsoft.trevalon.xml"));
    EXPECT_EQ(Preferences::GetPreferencesFile().path(), defaultFile());
    EXPECT_TRUE(QFileInfo(configDir() + QStringLiteral("/Trevalon")).isDir());

    EXPECT_TRUE(Preferences::Load());
    EXPECT_FALSE(Preferences::BooleanValue(QStringLiteral("removecomments"), true));
    EXPECT_FALSE(QFileInfo::exists(defaultFile()));

    ASSERT_TRUE(Preferences::Save());
    ASSERT_TRUE(QFileInfo::exists(defaultFile()));
    EXPECT_TRUE(ownerOnly(defaultFile()));
    EXPECT_EQ(testenv::readFile(defaultFile()),
              wrapDictionary("<item><key>RemoveComments</key><boolean>0</boolean></item>"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsFile, LoadingAFileReplacesEverythingStoredBefore)
{
    Preferences::SetBooleanValue(QStringLiteral("RemoveComments"), false);
    // Once a file is read, its contents replace the whole map. RemoveComments is gone, so the
    // default true comes back.
    ASSERT_TRUE(loadText(wrapDictionary("<item><key>Optimize_PNG</key><boolean>0</boolean></item>")));
    EXPECT_TRUE(Preferences::BooleanValue(QStringLiteral("RemoveComments"), true));
    EXPECT_FALSE(Preferences::HasKey(QStringLiteral("RemoveComments")));
    EXPECT_FALSE(Preferences::BooleanValue(PreferenceKeys::OptimizePNG, true));
}

// With a root file present and no subfolder, Load and Save both use the root file, and the
// subfolder is never created.
TEST_F(SettingsFile, AFileDirectlyInTheConfigFolderIsUsedForLoadAndSave)
{
    const QString direct = configDir() + QStringLiteral("/com.osmundsoft.trevalon.xml");
    testenv::writeFile(direct, wrapDictionary("<item><key>JPEG_Compression_Percentage</key><integer>55</integer></item>"));
    QDir(configDir() + QStringLiteral("/Trevalon")).removeRecursively();

    EXPECT_EQ(Preferences::GetPreferencesFile().path(), direct);
    ASSERT_TRUE(Preferences::Load());
    EXPECT_EQ(Preferences::IntegerValue(PreferenceKeys::JPEGCompressionPercentage, 70), 55);
    Preferences::SetIntegerValue(PreferenceKeys::JPEGCompressionPercentage, 60);
    ASSERT_TRUE(Preferences::Save());
    EXPECT_TRUE(testenv::readFile(direct).contains("<integer>60</integer>"));
    EXPECT_FALSE(QFileInfo::exists(configDir() + QStringLiteral("/Trevalon")));
}

// Round trip of every value kind: text with markup, CRLF, a tab and characters beyond two UTF-16
// units, an empty string, a negative integer and two doubles. It also covers booleans, a folder,
// an array, a file filter rule, an account list and a nested dictionary with a colour and binary
// data. ResetForTesting between Save and Load makes sure every value read back comes from the
// file.
TEST_F(SettingsFile, EveryValueKindSurvivesASaveAndALoad)
{
    const QString folder = testenv::makeDir(QStringLiteral("site"));
    const QString text = QString::fromUtf8("<b>&amp; \"quoted\"</b>\r\nline two\ttab \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    Preferences::SetStringValue(QStringLiteral("string"), text);
    Preferences::SetStringValue(QStringLiteral("emptystring"), QString());
    Preferences::SetIntegerValue(QStringLiteral("integer"), -123456);
    Preferences::SetDoubleValue(PreferenceKeys::LastUpdateCheck, 3912345678.25);
    Preferences::SetDoubleValue(QStringLiteral("tiny"), 1e-300);
    Preferences::SetBooleanValue(QStringLiteral("yes"), true);
    Preferences::SetBooleanValue(QStringLiteral("no"), false);
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(folder));

    auto strings = std::make_shared<TransportableArray>();
    strings->Append(std::make_shared<TransportableString>(QStringLiteral("one")));
    strings->Append(std::make_shared<TransportableString>(QStringLiteral("two")));
    Preferences::SetObjectValue(QStringLiteral("strings"), strings);

    auto filters = std::make_shared<TransportableArray>();
    auto rule = std::make_shared<FileFilter>();
    rule->Filter = FileFilter::kFilePath;
    rule->Condition = FileFilter::kContains;
    rule->ConditionText = QStringLiteral("/private & <draft>/");
    filters->Append(rule);
    Preferences::SetObjectValue(PreferenceKeys::FileFilters, filters);

    auto account = std::make_shared<FTPAccountItem>();
    account->Name = QStringLiteral("Home");
    account->server = QStringLiteral("ftp.example.org");
    account->login = QStringLiteral("me");
    account->directory = QString::fromUtf8("/htdocs/\xC3\xBC");
    account->secure = true;
    account->port = 2121;
    account->UsePassive = false;
    Preferences::SetObjectValue(PreferenceKeys::FTPAccounts, std::make_shared<FTPAccounts>(FTPAccounts::List{account}));

    auto nested = std::make_shared<TransportableDictionary>();
    nested->SetValue(QStringLiteral("color"), std::make_shared<TransportableColor>(0x0A141Eu));
    nested->SetValue(QStringLiteral("binary"), std::make_shared<TransportableBinary>(QByteArray(100, '\xFF')));
    Preferences::SetObjectValue(QStringLiteral("nested"), nested);

    ASSERT_TRUE(Preferences::Save());
    Preferences::ResetForTesting();
    ASSERT_TRUE(Preferences::Load()) << Preferences::LastError().toStdString();

    EXPECT_EQ(Preferences::StringValue(QStringLiteral("string"), QString()), text);
    EXPECT_EQ(Preferences::StringValue(QStringLiteral("emptystring"), QStringLiteral("d")), QString());
    EXPECT_EQ(Preferences::IntegerValue(QStringLiteral("integer"), 0), -123456);
    // Equality is exact, so the written form must keep every digit of 3912345678.25 and 1e-300.
    EXPECT_EQ(Preferences::DoubleValue(PreferenceKeys::LastUpdateCheck, 0), 3912345678.25);
    EXPECT_EQ(Preferences::DoubleValue(QStringLiteral("tiny"), 0), 1e-300);
    EXPECT_TRUE(Preferences::BooleanValue(QStringLiteral("yes"), false));
    EXPECT_FALSE(Preferences::BooleanValue(QStringLiteral("no"), true));
    EXPECT_EQ(Preferences::FolderItemValue(PreferenceKeys::SaveLocation, std::nullopt), FolderItem(folder));

    // dynamic_pointer_cast checks that decoding recreated each object's own class, such as
    // FileFilter or FTPAccounts, not just a generic item.
    auto readStrings = std::dynamic_pointer_cast<TransportableArray>(Preferences::ObjectValue(QStringLiteral("strings")));
    ASSERT_TRUE(readStrings);
    ASSERT_EQ(readStrings->Count(), 2);
    EXPECT_EQ(std::static_pointer_cast<TransportableString>(readStrings->Item(1))->Value, QStringLiteral("two"));

    auto readFilters = std::dynamic_pointer_cast<TransportableArray>(Preferences::ObjectValue(PreferenceKeys::FileFilters));
    ASSERT_TRUE(readFilters);
    auto readRule = std::dynamic_pointer_cast<FileFilter>(readFilters->Item(0));
    ASSERT_TRUE(readRule);
    EXPECT_EQ(readRule->Filter, FileFilter::kFilePath);
    EXPECT_EQ(readRule->Condition, FileFilter::kContains);
    EXPECT_EQ(readRule->ConditionText, rule->ConditionText);

    auto readAccounts = std::dynamic_pointer_cast<FTPAccounts>(Preferences::ObjectValue(PreferenceKeys::FTPAccounts));
    ASSERT_TRUE(readAccounts);
    ASSERT_EQ(readAccounts->Count(), 1);
    const FTPAccountItem &a = *readAccounts->Item(0);
    EXPECT_EQ(a.Name, account->Name);
    EXPECT_EQ(a.server, account->server);
    EXPECT_EQ(a.login, account->login);
    EXPECT_EQ(a.directory, account->directory);
    EXPECT_TRUE(a.secure);
    EXPECT_EQ(a.port, 2121);
    EXPECT_FALSE(a.UsePassive);

    auto readNested = std::dynamic_pointer_cast<TransportableDictionary>(Preferences::ObjectValue(QStringLiteral("nested")));
    ASSERT_TRUE(readNested);
    EXPECT_EQ(std::static_pointer_cast<TransportableColor>(readNested->Value(QStringLiteral("color")))->Value, 0x0A141Eu);
    EXPECT_EQ(std::static_pointer_cast<TransportableBinary>(readNested->Value(QStringLiteral("binary")))->Value,
              QByteArray(100, '\xFF'));
}

// Fixes the exact bytes SaveUtf8 writes. Text gets entities, a boolean is 0 or 1, and a colour is
// three decimal parts without the top byte, so 0xFF102030 gives 16,32,48. Binary data and files
// are written as Base64.
TEST_F(SettingsFile, ValueElementsHaveTheirExactWrittenForm)
{
    struct Case
    {
        std::shared_ptr<TransportableItem> item;
        QByteArray xml;
    };
    // The path is 73 bytes, which become 100 Base64 characters, split as 76 then 24 with a newline
    // between.
    const QString longPath = QStringLiteral("/") + QString(70, u'a') + QStringLiteral("/b");
    const std::vector<Case> cases = {
        {std::make_shared<TransportableString>(QStringLiteral("a<b&c")), "<string>a&lt;b&amp;c</string>"},
        {std::make_shared<TransportableInteger>(-7), "<integer>-7</integer>"},
        {std::make_shared<TransportableDouble>(0.5), "<double>0.5</double>"},
        {std::make_shared<TransportableBoolean>(true), "<boolean>1</boolean>"},
        {std::make_shared<TransportableColor>(0xFF102030u), "<color>16,32,48</color>"},
        {std::make_shared<TransportableBinary>(QByteArray("hi")), "<binary>aGk=</binary>"},
        // Base64 of a long path comes in lines of 76 characters.
        {std::make_shared<TransportableFolderItem>(FolderItem(longPath)),
         "<file>" + longPath.toUtf8().toBase64().left(76) + "\n" + longPath.toUtf8().toBase64().mid(76) + "</file>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TransportManager::SaveUtf8(*c.item), kHeader + "<TransportableItem>" + c.xml + "</TransportableItem>")
            << c.xml.constData();
    }
    // Nothing to write: no element at all.
    EXPECT_EQ(TransportManager::SaveUtf8(TransportableFolderItem()), kHeader + "<TransportableItem/>");
    TransportableArray array;
    array.Append(nullptr);
    array.Append(std::make_shared<TransportableFolderItem>());
    array.Append(std::make_shared<TransportableInteger>(1));
    EXPECT_EQ(TransportManager::SaveUtf8(array),
              kHeader + "<TransportableItem><array><integer>1</integer></array></TransportableItem>");
}

TEST_F(SettingsFile, DecoderReadsElementNamesInAnyLetterCase)
{
    // Element names match in any letter case, the root included. Integers read their leading
    // digits, so "42abc" gives 42 and "abc" gives 0, and " 2.5e3x" gives 2500 past its leading
    // blank.
    const auto dict = std::dynamic_pointer_cast<TransportableDictionary>(decode(
        "<TRANSPORTABLEITEM><Dictionary><ITEM><KEY>s</KEY><STRING>x</STRING></ITEM>"
        "<item><key>b</key><Boolean>1</Boolean></item>"
        "<item><key>word</key><boolean>true</boolean></item>"
        "<item><key>n</key><Integer>42abc</Integer></item>"
        "<item><key>none</key><integer>abc</integer></item>"
        "<item><key>d</key><DOUBLE> 2.5e3x</DOUBLE></item>"
        "<item><key>a</key><ARRAY><String>y</String></ARRAY></item></Dictionary></TRANSPORTABLEITEM>"));
    ASSERT_TRUE(dict);
    EXPECT_EQ(std::static_pointer_cast<TransportableString>(dict->Value(QStringLiteral("s")))->Value, QStringLiteral("x"));
    EXPECT_TRUE(std::static_pointer_cast<TransportableBoolean>(dict->Value(QStringLiteral("b")))->Value);
    // Only "1" is true.
    EXPECT_FALSE(std::static_pointer_cast<TransportableBoolean>(dict->Value(QStringLiteral("word")))->Value);
    EXPECT_EQ(std::static_pointer_cast<TransportableInteger>(dict->Value(QStringLiteral("n")))->Value, 42);
    EXPECT_EQ(std::static_pointer_cast<TransportableInteger>(dict->Value(QStringLiteral("none")))->Value, 0);
    EXPECT_EQ(std::static_pointer_cast<TransportableDouble>(dict->Value(QStringLiteral("d")))->Value, 2500.0);
    EXPECT_EQ(std::static_pointer_cast<TransportableArray>(dict->Value(QStringLiteral("a")))->Count(), 1);
}

TEST_F(SettingsFile, DecoderEdgeCases)
{
    // Unknown names, text nodes and nothing decode to nothing.
    EXPECT_EQ(decode("<unknown>1</unknown>"), nullptr);
    EXPECT_EQ(decode("<RemoveAttribute/>"), nullptr);
    EXPECT_EQ(TransportManager::DecodeTransportableItem(XmlNode()), nullptr);
    EXPECT_EQ(TransportManager::DecodeTransportableItem(XmlNode::text(QStringLiteral("string"))), nullptr);

    // Elements without children keep the initial values.
    EXPECT_EQ(std::static_pointer_cast<TransportableInteger>(decode("<integer/>"))->Value, 0);
    EXPECT_EQ(std::static_pointer_cast<TransportableString>(decode("<string></string>"))->Value, QString());
    EXPECT_EQ(std::static_pointer_cast<TransportableColor>(decode("<color/>"))->Value, 0u);
    EXPECT_FALSE(std::static_pointer_cast<TransportableFolderItem>(decode("<file/>"))->Value);

    // Colours need three parts.
    EXPECT_EQ(std::static_pointer_cast<TransportableColor>(decode("<color>10,20,30</color>"))->Value, 0x0A141Eu);
    // With only two parts, decoding throws instead of giving a value.
    EXPECT_THROW(decode("<color>10,20</color>"), RuntimeException);

    // A file that can no longer be found reads as a file value without a file.
    const QByteArray gone = QByteArray("/no/such/folder/anywhere").toBase64();
    const auto file = std::dynamic_pointer_cast<TransportableFolderItem>(decode("<file>" + gone + "</file>"));
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->Value);

    // An unknown entry of an array stays as an entry holding nothing.
    const auto array = std::dynamic_pointer_cast<TransportableArray>(decode("<array><integer>1</integer><what/><integer>3</integer></array>"));
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Count(), 3);
    EXPECT_EQ(array->Item(1), nullptr);
    // The null entry is dropped on writing, so three entries read in become two written out.
    EXPECT_EQ(TransportManager::SaveUtf8(*array),
              kHeader + "<TransportableItem><array><integer>1</integer><integer>3</integer></array></TransportableItem>");

    // Dictionary children: a missing key fails, an empty key is skipped, the
    // later of two equal keys wins, a bare "dictionary" root reads the same.
    EXPECT_THROW(decode("<dictionary><item><string>x</string></item></dictionary>"), RuntimeException);
    // A wrapper with no child is an error, not an empty dictionary.
    EXPECT_THROW(decode("<TransportableItem></TransportableItem>"), RuntimeException);
    // Of the five items, the empty key is skipped. K and k are one key because case is ignored,
    // and the later value 2 wins. "odd" and "nothing" are kept with null values, which gives a
    // Count of 3.
    const auto dict = std::dynamic_pointer_cast<TransportableDictionary>(decode(
        "<dictionary><item><key/><string>skipped</string></item>"
        "<item><key>K</key><integer>1</integer></item><item><key>k</key><integer>2</integer></item>"
        "<item><key>odd</key><unknown/></item><item><key>nothing</key></item></dictionary>"));
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->Count(), 3);
    EXPECT_EQ(std::static_pointer_cast<TransportableInteger>(dict->Value(QStringLiteral("k")))->Value, 2);
    EXPECT_TRUE(dict->HasKey(QStringLiteral("odd")));
    EXPECT_EQ(dict->Value(QStringLiteral("odd")), nullptr);
    EXPECT_TRUE(dict->HasKey(QStringLiteral("nothing")));
}

TEST_F(SettingsFile, AnUnknownValueLeavesItsKeyEmptyAndTheNextSaveDropsIt)
{
    // The unknown value decodes to null, so the key exists but BooleanValue falls back to its
    // default. Save then leaves out keys whose value is null.
    ASSERT_TRUE(loadText(wrapDictionary("<item><key>flag</key><mystery>1</mystery></item>"
                                        "<item><key>n</key><integer>4</integer></item>")));
    EXPECT_TRUE(Preferences::HasKey(QStringLiteral("flag")));
    EXPECT_TRUE(Preferences::BooleanValue(QStringLiteral("flag"), true));
    ASSERT_TRUE(Preferences::Save());
    EXPECT_EQ(testenv::readFile(defaultFile()), wrapDictionary("<item><key>n</key><integer>4</integer></item>"));
}

TEST_F(SettingsFile, ABareDictionaryRootReadsLikeTheWrappedOne)
{
    // A bare dictionary root decodes the same as the wrapped one.
    ASSERT_TRUE(loadText("<dictionary><item><key>x</key><integer>9</integer></item></dictionary>"));
    EXPECT_EQ(Preferences::IntegerValue(QStringLiteral("x"), 0), 9);
}

TEST_F(SettingsFile, AFileIndentedByHandLoads)
{
    // Whitespace between elements is ignored, but blanks inside a string value are kept. An array
    // and the account list that hold only whitespace read as empty. An empty message list shows no
    // failure was reported.
    ASSERT_TRUE(loadText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<TransportableItem>\n"
                         "  <dictionary>\n"
                         "    <item>\n"
                         "      <key>s</key>\n"
                         "      <string>  keep my blanks  </string>\n"
                         "    </item>\n"
                         "    <item>\n"
                         "      <key>list</key>\n"
                         "      <array>\n"
                         "        <integer>1</integer>\n"
                         "      </array>\n"
                         "    </item>\n"
                         "    <item><key>empty</key><array>\n    </array></item>\n"
                         "    <item><key>FTP_Accounts</key><Accounts>\n    </Accounts></item>\n"
                         "  </dictionary>\n"
                         "</TransportableItem>\n"))
        << Preferences::LastError().toStdString();
    EXPECT_EQ(Preferences::StringValue(QStringLiteral("s"), QString()), QStringLiteral("  keep my blanks  "));
    EXPECT_EQ(std::static_pointer_cast<TransportableArray>(Preferences::ObjectValue(QStringLiteral("list")))->Count(), 1);
    EXPECT_EQ(std::static_pointer_cast<TransportableArray>(Preferences::ObjectValue(QStringLiteral("empty")))->Count(), 0);
    EXPECT_EQ(std::static_pointer_cast<FTPAccounts>(Preferences::ObjectValue(PreferenceKeys::FTPAccounts))->Count(), 0);
    EXPECT_TRUE(messages.empty());
}

// A file that cannot be read is moved aside with its bytes intact, the user is
// told once, the settings in memory stay, and saving writes a fresh file
// without touching the kept one.
TEST_F(SettingsFile, AnUnreadableFileIsKeptAsideAndNeverOverwritten)
{
    const std::vector<QByteArray> unreadable = {
        "this is not xml",
        "<TransportableItem><dictionary><item><key>a</key>",                               // cut short
        wrapDictionary("<item><string>no key</string></item>"),                            // no key element
        wrapDictionary("<item><key>c</key><color>1,2</color></item>"),                     // bad colour
        kHeader + "<TransportableItem><string>not a dictionary</string></TransportableItem>",  // other kind
        kHeader + "<preferences><a>1</a></preferences>",                                   // unknown root
    };
    // Files are moved aside within the folder of the settings file.
    const QString folder = QFileInfo(defaultFile()).absolutePath();
    for (const QByteArray &content : unreadable) {
        SCOPED_TRACE(content.constData());
        // Each round starts with a fresh store, one value in memory, no messages and no earlier
        // aside files, so the counts of 1 refer to this round only.
        Preferences::ResetForTesting();
        messages.clear();
        for (const QString &old : asideFiles(folder))
            QFile::remove(folder + u'/' + old);
        Preferences::SetBooleanValue(QStringLiteral("RuleDefault"), false);

        // Load fails and sets LastError with one message. RuleDefault keeps its false from memory,
        // and nothing is left at the default path because the file was moved.
        EXPECT_FALSE(loadText(content));
        EXPECT_FALSE(Preferences::LastError().isEmpty());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].headline, QStringLiteral("Error: Could not read preferences file."));
        EXPECT_FALSE(Preferences::BooleanValue(QStringLiteral("ruledefault"), true));

        const QStringList aside = asideFiles(folder);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(testenv::readFile(folder + u'/' + aside[0]), content);
        EXPECT_FALSE(QFileInfo::exists(defaultFile()));

        // Save writes a new default file from memory, leaves the aside copy byte for byte as it
        // was, and adds no message.
        ASSERT_TRUE(Preferences::Save());
        EXPECT_EQ(testenv::readFile(folder + u'/' + aside[0]), content);
        EXPECT_TRUE(testenv::readFile(defaultFile()).contains("RuleDefault"));
        EXPECT_EQ(messages.size(), 1u);
    }
}

// /proc/version is readable, is no settings file and cannot be renamed: the
// load fails, and no later save may replace it.
TEST_F(SettingsFile, AnUnreadableFileThatCannotBeMovedIsNotOverwritten)
{
    if (!QFileInfo::exists(QStringLiteral("/proc/version")))
        GTEST_SKIP() << "no /proc";
    // The override points Load and Save at a system file that cannot be parsed or moved. Load's
    // message says it will not be overwritten, and Save then refuses with LastError set.
    Preferences::SetPreferencesFileOverride(QStringLiteral("/proc/version"));
    const QByteArray before = testenv::readFile(QStringLiteral("/proc/version"));
    EXPECT_FALSE(Preferences::Load());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].explanation.contains(QStringLiteral("will not be overwritten")));

    Preferences::SetIntegerValue(QStringLiteral("x"), 1);
    EXPECT_FALSE(Preferences::Save());
    EXPECT_FALSE(Preferences::LastError().isEmpty());
    EXPECT_EQ(messages.size(), 1u);  // told once
    EXPECT_EQ(testenv::readFile(QStringLiteral("/proc/version")), before);
}

TEST_F(SettingsFile, SavingReplacesTheFileWholeWithOwnerOnlyAccess)
{
    testenv::writeFile(defaultFile(), wrapDictionary("<item><key>old</key><integer>1</integer></item>"));
    // The group and other read bits must not carry over into the saved file.
    QFile::setPermissions(defaultFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                             | QFileDevice::ReadOther);
    ASSERT_TRUE(Preferences::Load());
    Preferences::SetIntegerValue(QStringLiteral("new"), 2);
    ASSERT_TRUE(Preferences::Save());
    EXPECT_TRUE(ownerOnly(defaultFile()));
    // The loaded key comes before the new one, in the order they were added.
    EXPECT_EQ(testenv::readFile(defaultFile()),
              wrapDictionary("<item><key>old</key><integer>1</integer></item><item><key>new</key><integer>2</integer></item>"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(defaultFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(SettingsFile, AFailedSaveIsReportedAndLeavesTheOldFile)
{
    // A file stands where the settings folder must go.
    const QString obstacle = testenv::writeFile(testenv::home() + QStringLiteral("/obstacle"), "x");
    Preferences::SetPreferencesFileOverride(obstacle + QStringLiteral("/settings.xml"));
    Preferences::SetIntegerValue(QStringLiteral("x"), 1);
    EXPECT_FALSE(Preferences::Save());
    EXPECT_FALSE(Preferences::LastError().isEmpty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].headline, QStringLiteral("Error: Could not save preferences file."));
    EXPECT_EQ(testenv::readFile(obstacle), QByteArray("x"));

    // A value that XML cannot carry fails the save before the file is touched.
    Preferences::SetPreferencesFileOverride(QString());
    testenv::writeFile(defaultFile(), wrapDictionary(""));
    // U+0001 is a control character that XML 1.0 cannot hold. Save fails before writing, so the
    // previous empty-dictionary file stays.
    Preferences::SetStringValue(QStringLiteral("bad"), QStringLiteral("nul\x01"));
    EXPECT_FALSE(Preferences::Save());
    EXPECT_EQ(testenv::readFile(defaultFile()), wrapDictionary(""));
}

TEST_F(SettingsFile, NothingInMemoryWritesNothingButAnyAccessMakesTheMap)
{
    // With no map in memory, Save succeeds but writes no file. Any read, such as IntegerValue,
    // creates the empty map. After that, Save writes an empty dictionary element that Load
    // accepts.
    EXPECT_TRUE(Preferences::Save());
    EXPECT_FALSE(QFileInfo::exists(defaultFile()));
    EXPECT_EQ(Preferences::IntegerValue(QStringLiteral("x"), 3), 3);
    EXPECT_TRUE(Preferences::Save());
    EXPECT_EQ(testenv::readFile(defaultFile()), kHeader + "<TransportableItem><dictionary/></TransportableItem>");
    EXPECT_TRUE(Preferences::Load());
}

TEST_F(SettingsFile, RegisteredDecodersChooseTheirClassByName)
{
    struct Marker : TransportableItem
    {
        int Type() const override { return 0; }
        XmlNode AsXMLElement() const override { return TransportManager::NewXMLElement(QStringLiteral("MarkerRule")); }
    };
    // Decoders are chosen by element name, and the registered name matches in any letter case.
    // Before registration "MarkerRule" decodes to nullptr; after it, "markerrule" inside the
    // wrapper gives a Marker.
    EXPECT_EQ(decode("<MarkerRule/>"), nullptr);
    TransportManager::RegisterDecoder(QStringLiteral("MarkerRule"),
                                      [](const XmlNode &) { return std::make_shared<Marker>(); });
    const auto item = decode("<TransportableItem><markerrule/></TransportableItem>");
    ASSERT_TRUE(item);
    EXPECT_TRUE(dynamic_cast<Marker *>(item.get()));
}
