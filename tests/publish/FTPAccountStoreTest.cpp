#include "FakeKeyring.h"
#include "../core/RecordedMessages.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "publish/FTPAccountStore.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

std::shared_ptr<FTPAccountItem> account(const QString &name, const QString &login, const QString &server,
                                        const QString &password = QString())
{
    auto a = std::make_shared<FTPAccountItem>();
    a->Name = name;
    a->login = login;
    a->server = server;
    a->password = password;
    return a;
}

class FTPAccountStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences::ResetForTesting();
        Preferences::TestSetup();
        FTPAccountStore::ResetSessionForTesting();
        keyring = std::make_shared<FakeKeyring>();
    }
    void TearDown() override
    {
        FTPAccountStore::ResetSessionForTesting();
        Preferences::ResetForTesting();
    }

    static QByteArray settingsFile() { return testenv::readFile(Preferences::GetPreferencesFile().path()); }

    // Starts afresh from the settings file, as the next run of the program.
    static void reloadSettings()
    {
        Preferences::ResetForTesting();
        ASSERT_TRUE(Preferences::Load());
    }

    static void expectNotInFile(const QByteArray &file, const QString &password)
    {
        EXPECT_FALSE(file.contains(password.toUtf8())) << password.toStdString();
        EXPECT_FALSE(file.contains(password.toUtf8().toBase64())) << password.toStdString();
    }

    std::shared_ptr<FakeKeyring> keyring;
};

}  // namespace

TEST_F(FTPAccountStoreTest, PasswordsGoToTheKeyringAndComeBackWithoutTouchingTheFile)
{
    for (const auto mode : {FakeKeyring::Mode::Later, FakeKeyring::Mode::AtOnce}) {
        SCOPED_TRACE(mode == FakeKeyring::Mode::Later ? "answers later" : "answers at once");
        SetUp();
        keyring->mode = mode;
        const QString first = QString::fromUtf8("p\xC3\xA4" "55 w\xC3\xB6rd");
        {
            FTPAccountStore store(keyring);
            ASSERT_TRUE(store.Save({account(QStringLiteral("One"), QStringLiteral("me"), QStringLiteral("ftp.one"), first),
                                    account(QStringLiteral("Two"), QString(), QStringLiteral("ftp.two"), QStringLiteral("second")),
                                    account(QStringLiteral("None"), QStringLiteral("x"), QStringLiteral("ftp.three"))}));
            // Save has waited for the keyring.
            EXPECT_EQ(keyring->secrets, (QHash<QString, QString>{{QStringLiteral("me@ftp.one"), first},
                                                                 {QStringLiteral("@ftp.two"), QStringLiteral("second")}}));
        }
        const QByteArray file = settingsFile();
        ASSERT_TRUE(file.contains("FTP_Accounts"));
        expectNotInFile(file, first);
        expectNotInFile(file, QStringLiteral("second"));

        reloadSettings();
        FTPAccountStore store(keyring);
        std::vector<std::shared_ptr<FTPAccountItem>> loaded;
        QObject::connect(&store, &FTPAccountStore::PasswordLoaded,
                         [&](std::shared_ptr<FTPAccountItem> a) { loaded.push_back(a); });
        const FTPAccounts::List accounts = store.Load();
        ASSERT_EQ(accounts.size(), 3u);
        EXPECT_EQ(accounts[0]->Name, QStringLiteral("One"));
        EXPECT_EQ(accounts[2]->Name, QStringLiteral("None"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 2; }, 10000));
        EXPECT_EQ(loaded[0], accounts[0]);
        EXPECT_EQ(accounts[0]->password, first);
        EXPECT_EQ(accounts[1]->password, QStringLiteral("second"));
        EXPECT_EQ(accounts[2]->password, QString());

        // Saving unchanged passwords leaves the keyring alone.
        keyring->calls.clear();
        ASSERT_TRUE(store.Save(accounts));
        EXPECT_TRUE(keyring->calls.isEmpty()) << keyring->calls.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(FTPAccountStoreTest, AnOlderFilesPasswordMovesToTheKeyringAndOutOfTheFile)
{
    const QString path = Preferences::GetPreferencesFile().path();
    testenv::writeFile(path,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TransportableItem><dictionary>"
                       "<item><key>FTP_Accounts</key><Accounts><AccountItem><directory>L3d3dw==</directory>"
                       "<login>bWU=</login><name>U2l0ZQ==</name><pass>b2xkIHNlY3JldA==</pass><secure>0</secure>"
                       "<server>aG9zdA==</server><port>0</port><usepassive>1</usepassive></AccountItem></Accounts>"
                       "</item></dictionary></TransportableItem>");
    reloadSettings();
    // A save before the move keeps the password where it was.
    ASSERT_TRUE(Preferences::Save());
    EXPECT_TRUE(settingsFile().contains("b2xkIHNlY3JldA=="));

    FTPAccountStore store(keyring);
    const FTPAccounts::List accounts = store.Load();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]->password, QStringLiteral("old secret"));
    EXPECT_TRUE(keyring->calls.isEmpty());  // the file's password is not asked of the keyring

    ASSERT_TRUE(store.Save(accounts));
    EXPECT_EQ(keyring->secrets.value(QStringLiteral("me@host")), QStringLiteral("old secret"));
    expectNotInFile(settingsFile(), QStringLiteral("old secret"));
    reloadSettings();
    const auto stored = std::static_pointer_cast<FTPAccounts>(Preferences::ObjectValue(PreferenceKeys::FTPAccounts));
    ASSERT_EQ(stored->Count(), 1);
    EXPECT_EQ(stored->Item(0)->directory, QStringLiteral("/www"));
    EXPECT_EQ(stored->Item(0)->password, QString());
}

TEST_F(FTPAccountStoreTest, WithoutAKeyringPasswordsLastTheSessionAndTheUserIsToldOnce)
{
    testmessages::RecordedMessages recorded;
    keyring->mode = FakeKeyring::Mode::Unavailable;
    auto a = account(QStringLiteral("A"), QStringLiteral("me"), QStringLiteral("host"), QStringLiteral("typed"));
    {
        FTPAccountStore store(keyring);
        ASSERT_TRUE(store.Save({a}));
    }
    expectNotInFile(settingsFile(), QStringLiteral("typed"));
    ASSERT_EQ(recorded.messages.size(), 1);
    EXPECT_EQ(recorded.messages[0].headline, QStringLiteral("Your FTP password cannot be remembered."));

    // The window opened again in this session has the password at once.
    FTPAccountStore store(keyring);
    FTPAccounts::List accounts = store.Load();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]->password, QStringLiteral("typed"));
    accounts[0]->password = QStringLiteral("changed");
    ASSERT_TRUE(store.Save(accounts));
    EXPECT_EQ(recorded.messages.size(), 1);  // told once only
    expectNotInFile(settingsFile(), QStringLiteral("changed"));

    // The next session has nothing to give back.
    FTPAccountStore::ResetSessionForTesting();
    FTPAccountStore next(keyring);
    accounts = next.Load();
    ASSERT_EQ(accounts.size(), 1u);
    QTest::qWait(50);
    EXPECT_EQ(accounts[0]->password, QString());
}

TEST_F(FTPAccountStoreTest, AKeyringThatNeverAnswersDoesNotHoldTheSaveForever)
{
    testmessages::RecordedMessages recorded;
    keyring->mode = FakeKeyring::Mode::Never;
    FTPAccountStore store(keyring);
    store.SetKeyringTimeout(200);
    ASSERT_TRUE(store.Save({account(QStringLiteral("A"), QStringLiteral("me"), QStringLiteral("host"),
                                    QStringLiteral("typed"))}));
    EXPECT_EQ(recorded.messages.size(), 1);
    expectNotInFile(settingsFile(), QStringLiteral("typed"));
    ASSERT_EQ(keyring->held.size(), 1u);
    keyring->held[0]();  // a late answer is harmless
    EXPECT_EQ(store.Load().at(0)->password, QStringLiteral("typed"));
}

TEST_F(FTPAccountStoreTest, PasswordsOfRemovedOrChangedAccountsLeaveTheKeyring)
{
    keyring->secrets = {{QStringLiteral("a@s1"), QStringLiteral("p1")},
                        {QStringLiteral("b@s2"), QStringLiteral("p2")},
                        {QStringLiteral("c@s3"), QStringLiteral("p3")}};
    Preferences::SetObjectValue(PreferenceKeys::FTPAccounts,
                                std::make_shared<FTPAccounts>(FTPAccounts::List{
                                    account(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("s1")),
                                    account(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("s2")),
                                    account(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("s3"))}));
    FTPAccountStore store(keyring);
    const FTPAccounts::List accounts = store.Load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accounts[2]->password == QStringLiteral("p3"); }, 10000));
    accounts[2]->server = QStringLiteral("s4");
    keyring->calls.clear();
    ASSERT_TRUE(store.Save({accounts[0], accounts[2]}));
    EXPECT_EQ(keyring->secrets, (QHash<QString, QString>{{QStringLiteral("a@s1"), QStringLiteral("p1")},
                                                         {QStringLiteral("c@s4"), QStringLiteral("p3")}}));
    EXPECT_FALSE(keyring->calls.contains(QStringLiteral("write a@s1")));

    // A password cleared by the user leaves the keyring too.
    accounts[0]->password.clear();
    ASSERT_TRUE(store.Save({accounts[0], accounts[2]}));
    EXPECT_FALSE(keyring->secrets.contains(QStringLiteral("a@s1")));
}

TEST_F(FTPAccountStoreTest, APasswordStillOnItsWayIsNeitherLostNorOverwritten)
{
    keyring->secrets = {{QStringLiteral("a@s1"), QStringLiteral("p1")}, {QStringLiteral("b@s2"), QStringLiteral("p2")}};
    Preferences::SetObjectValue(PreferenceKeys::FTPAccounts,
                                std::make_shared<FTPAccounts>(FTPAccounts::List{
                                    account(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("s1")),
                                    account(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("s2")),
                                    account(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("s3"))}));
    keyring->mode = FakeKeyring::Mode::Never;
    FTPAccountStore store(keyring);
    int loadedSignals = 0;
    QObject::connect(&store, &FTPAccountStore::PasswordLoaded, [&] { ++loadedSignals; });
    const FTPAccounts::List accounts = store.Load();
    ASSERT_EQ(keyring->held.size(), 3u);

    // Closed before the keyring answered: its entries stay as they are.
    keyring->calls.clear();
    ASSERT_TRUE(store.Save(accounts));
    EXPECT_TRUE(keyring->calls.isEmpty()) << keyring->calls.join(QLatin1Char(',')).toStdString();

    // What the user typed, or a server changed meanwhile, wins over the late answer.
    accounts[0]->password = QStringLiteral("typed");
    accounts[1]->server = QStringLiteral("elsewhere");
    for (const auto &answer : keyring->held)
        answer();
    EXPECT_EQ(accounts[0]->password, QStringLiteral("typed"));
    EXPECT_EQ(accounts[1]->password, QString());
    EXPECT_EQ(loadedSignals, 0);
}
