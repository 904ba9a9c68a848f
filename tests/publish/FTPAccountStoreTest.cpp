/*
 * Tests FTPAccountStore against FakeKeyring, with Preferences backed by a test settings file. Save
 * writes the accounts into the settings and their passwords into the keyring under KeyringKey.
 * Load reads the accounts back and fills in their passwords, either before it returns or later,
 * with one PasswordLoaded signal for each password found. The fixture resets Preferences and the
 * store's per-session state before and after each test, so nothing carries over from one test to
 * the next. The tests cover passwords never reaching the file, an older file's password moving
 * into the keyring, a missing or silent keyring, entries of removed or changed accounts, late
 * answers, and older accounts sharing one "user@server" entry.
 */
#include "FakeKeyring.h"
#include "../core/RecordedMessages.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "publish/FTPAccountStore.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QUuid>

namespace {

// An account as this version stores it, with an id of its own.
std::shared_ptr<FTPAccountItem> account(const QString &name, const QString &login, const QString &server,
                                        const QString &password = QString())
{
    auto a = std::make_shared<FTPAccountItem>();
    // Each account gets a fresh random id; the tests rely on it to give two accounts with the same
    // login and server separate keyring entries.
    a->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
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
        // Clears the passwords the store holds for the session when there is no keyring; without
        // this, one test's passwords would show up in the next.
        FTPAccountStore::ResetSessionForTesting();
        // A fresh fake for each test, so its secrets, recorded calls and held answers never carry
        // over.
        keyring = std::make_shared<FakeKeyring>();
    }
    void TearDown() override
    {
        FTPAccountStore::ResetSessionForTesting();
        Preferences::ResetForTesting();
    }

    // The raw bytes of the settings file, for checking that no password appears on disk.
    static QByteArray settingsFile() { return testenv::readFile(Preferences::GetPreferencesFile().path()); }

    // Starts afresh from the settings file, as the next run of the program.
    static void reloadSettings()
    {
        // Drops the settings held in memory and reads the file again, as the next run of the
        // program would, so only what was saved survives.
        Preferences::ResetForTesting();
        ASSERT_TRUE(Preferences::Load());
    }

    static void expectNotInFile(const QByteArray &file, const QString &password)
    {
        // A password must appear in the file neither as UTF-8 nor as base64, the encoding the file
        // uses for account fields.
        EXPECT_FALSE(file.contains(password.toUtf8())) << password.toStdString();
        EXPECT_FALSE(file.contains(password.toUtf8().toBase64())) << password.toStdString();
    }

    std::shared_ptr<FakeKeyring> keyring;
};

}  // namespace

TEST_F(FTPAccountStoreTest, PasswordsGoToTheKeyringAndComeBackWithoutTouchingTheFile)
{
    // Runs once with a keyring that answers later and once with one that answers at once, so both
    // timings of the answer are covered.
    for (const auto mode : {FakeKeyring::Mode::Later, FakeKeyring::Mode::AtOnce}) {
        SCOPED_TRACE(mode == FakeKeyring::Mode::Later ? "answers later" : "answers at once");
        // SetUp again, so the second pass starts with empty settings, a new keyring and a cleared
        // session before the mode is set.
        SetUp();
        keyring->mode = mode;
        const QString first = QString::fromUtf8("p\xC3\xA4" "55 w\xC3\xB6rd");
        {
            FTPAccountStore store(keyring);
            const auto one = account(QStringLiteral("One"), QStringLiteral("me"), QStringLiteral("ftp.one"), first);
            const auto two = account(QStringLiteral("Two"), QString(), QStringLiteral("ftp.two"), QStringLiteral("second"));
            // The third account has no password, so it gets no keyring entry: the expected secrets
            // hold only two.
            ASSERT_TRUE(store.Save({one, two, account(QStringLiteral("None"), QStringLiteral("x"), QStringLiteral("ftp.three"))}));
            // Save has waited for the keyring.
            EXPECT_EQ(keyring->secrets, (QHash<QString, QString>{{FTPAccountStore::KeyringKey(*one), first},
                                                                 {FTPAccountStore::KeyringKey(*two), QStringLiteral("second")}}));
        }
        const QByteArray file = settingsFile();
        // The accounts are in the file, but neither password is, in either encoding.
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
        // Only the two accounts with passwords get a PasswordLoaded signal; "None" stays empty.
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 2; }, 10000));
        // The signal carries the same object that Load returned, so the password is filled in
        // place and the caller needs no second lookup.
        EXPECT_EQ(loaded[0], accounts[0]);
        EXPECT_EQ(accounts[0]->password, first);
        EXPECT_EQ(accounts[1]->password, QStringLiteral("second"));
        EXPECT_EQ(accounts[2]->password, QString());

        // Saving unchanged passwords leaves the keyring alone.
        keyring->calls.clear();
        // With the passwords unchanged since loading, Save must make no keyring call at all.
        ASSERT_TRUE(store.Save(accounts));
        EXPECT_TRUE(keyring->calls.isEmpty()) << keyring->calls.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(FTPAccountStoreTest, AnOlderFilesPasswordMovesToTheKeyringAndOutOfTheFile)
{
    const QString path = Preferences::GetPreferencesFile().path();
    // An older settings file with one account that has no id, and whose fields, the password among
    // them, are stored base64-encoded.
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
    // The password comes from the file, so Load asks the keyring nothing.
    EXPECT_TRUE(keyring->calls.isEmpty());  // the file's password is not asked of the keyring

    // This Save moves the password into the keyring under the account's key and takes it out of
    // the file.
    ASSERT_TRUE(store.Save(accounts));
    EXPECT_EQ(keyring->secrets.value(FTPAccountStore::KeyringKey(*accounts[0])), QStringLiteral("old secret"));
    expectNotInFile(settingsFile(), QStringLiteral("old secret"));
    reloadSettings();
    const auto stored = std::static_pointer_cast<FTPAccounts>(Preferences::ObjectValue(PreferenceKeys::FTPAccounts));
    ASSERT_EQ(stored->Count(), 1);
    // The other fields survive the move.
    EXPECT_EQ(stored->Item(0)->directory, QStringLiteral("/www"));
    EXPECT_EQ(stored->Item(0)->password, QString());
    // The file names the entry the password is under now.
    EXPECT_EQ(stored->Item(0)->id, accounts[0]->id);
}

TEST_F(FTPAccountStoreTest, WithoutAKeyringPasswordsLastTheSessionAndTheUserIsToldOnce)
{
    testmessages::RecordedMessages recorded;
    // Unavailable: every keyring call fails, so a password can only be held for the session.
    keyring->mode = FakeKeyring::Mode::Unavailable;
    auto a = account(QStringLiteral("A"), QStringLiteral("me"), QStringLiteral("host"), QStringLiteral("typed"));
    {
        FTPAccountStore store(keyring);
        ASSERT_TRUE(store.Save({a}));
    }
    // Even without a keyring, the password is never written to the file as a fallback.
    expectNotInFile(settingsFile(), QStringLiteral("typed"));
    ASSERT_EQ(recorded.messages.size(), 1);
    EXPECT_EQ(recorded.messages[0].headline, QStringLiteral("Your FTP password cannot be remembered."));

    // The window opened again in this session has the password at once.
    FTPAccountStore store(keyring);
    // A new store in the same session gets the password from the session at once, with no keyring
    // answer needed.
    FTPAccounts::List accounts = store.Load();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]->password, QStringLiteral("typed"));
    accounts[0]->password = QStringLiteral("changed");
    ASSERT_TRUE(store.Save(accounts));
    // A second failed save does not tell the user again.
    EXPECT_EQ(recorded.messages.size(), 1);  // told once only
    expectNotInFile(settingsFile(), QStringLiteral("changed"));

    // The next session has nothing to give back.
    FTPAccountStore::ResetSessionForTesting();
    FTPAccountStore next(keyring);
    accounts = next.Load();
    ASSERT_EQ(accounts.size(), 1u);
    // Gives any queued answer time to arrive; the password must still be empty, since a new
    // session keeps nothing.
    QTest::qWait(50);
    EXPECT_EQ(accounts[0]->password, QString());
}

TEST_F(FTPAccountStoreTest, AKeyringThatNeverAnswersDoesNotHoldTheSaveForever)
{
    testmessages::RecordedMessages recorded;
    keyring->mode = FakeKeyring::Mode::Never;
    FTPAccountStore store(keyring);
    // A short keyring timeout, so that Save gives up on the silent keyring instead of waiting for
    // it.
    store.SetKeyringTimeout(200);
    ASSERT_TRUE(store.Save({account(QStringLiteral("A"), QStringLiteral("me"), QStringLiteral("host"),
                                    QStringLiteral("typed"))}));
    // The timed-out write counts as a failure: the user is told once, and the password stays out
    // of the file.
    EXPECT_EQ(recorded.messages.size(), 1);
    expectNotInFile(settingsFile(), QStringLiteral("typed"));
    // The fake kept the unanswered write; answering it now must leave the store unharmed.
    ASSERT_EQ(keyring->held.size(), 1u);
    keyring->held[0]();  // a late answer is harmless
    // The password stays available for the session, as it would with no keyring.
    EXPECT_EQ(store.Load().at(0)->password, QStringLiteral("typed"));
}

TEST_F(FTPAccountStoreTest, PasswordsOfRemovedOrChangedAccountsLeaveTheKeyring)
{
    const FTPAccounts::List stored{account(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("s1"), QStringLiteral("p1")),
                                   account(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("s2"), QStringLiteral("p2")),
                                   account(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("s3"), QStringLiteral("p3"))};
    // Files each password in the keyring and clears it from the account, as accounts loaded from a
    // file would be.
    for (const auto &a : stored) {
        keyring->secrets.insert(FTPAccountStore::KeyringKey(*a), a->password);
        a->password.clear();
    }
    Preferences::SetObjectValue(PreferenceKeys::FTPAccounts, std::make_shared<FTPAccounts>(stored));
    FTPAccountStore store(keyring);
    const FTPAccounts::List accounts = store.Load();
    // Waits for the last answer, C's, so that every password is known before anything changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accounts[2]->password == QStringLiteral("p3"); }, 10000));
    // C's key must not depend on its server: after the change, KeyringKey(*accounts[2]) still
    // holds p3.
    accounts[2]->server = QStringLiteral("s4");
    keyring->calls.clear();
    // B is dropped, so its entry must leave the keyring; A's unchanged password must not be
    // written again.
    ASSERT_TRUE(store.Save({accounts[0], accounts[2]}));
    EXPECT_EQ(keyring->secrets, (QHash<QString, QString>{{FTPAccountStore::KeyringKey(*accounts[0]), QStringLiteral("p1")},
                                                         {FTPAccountStore::KeyringKey(*accounts[2]), QStringLiteral("p3")}}));
    EXPECT_FALSE(keyring->calls.contains(QStringLiteral("write ") + FTPAccountStore::KeyringKey(*accounts[0])));

    // A password cleared by the user leaves the keyring too.
    accounts[0]->password.clear();
    // A cleared password is removed from the keyring rather than written as an empty string.
    ASSERT_TRUE(store.Save({accounts[0], accounts[2]}));
    EXPECT_FALSE(keyring->secrets.contains(FTPAccountStore::KeyringKey(*accounts[0])));
}

TEST_F(FTPAccountStoreTest, APasswordStillOnItsWayIsNeitherLostNorOverwritten)
{
    const FTPAccounts::List stored{account(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("s1")),
                                   account(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("s2")),
                                   account(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("s3"))};
    keyring->secrets = {{FTPAccountStore::KeyringKey(*stored[0]), QStringLiteral("p1")},
                        {FTPAccountStore::KeyringKey(*stored[1]), QStringLiteral("p2")}};
    Preferences::SetObjectValue(PreferenceKeys::FTPAccounts, std::make_shared<FTPAccounts>(stored));
    // The keyring holds every answer from here on, so all reads stay open until the test releases
    // them.
    keyring->mode = FakeKeyring::Mode::Never;
    FTPAccountStore store(keyring);
    int loadedSignals = 0;
    QObject::connect(&store, &FTPAccountStore::PasswordLoaded, [&] { ++loadedSignals; });
    const FTPAccounts::List accounts = store.Load();
    // One read per account, C's included, even though nothing is filed for C.
    ASSERT_EQ(keyring->held.size(), 3u);

    // Closed before the keyring answered: its entries stay as they are.
    keyring->calls.clear();
    // Passwords not yet known must be neither written nor removed: this Save makes no keyring
    // call.
    ASSERT_TRUE(store.Save(accounts));
    EXPECT_TRUE(keyring->calls.isEmpty()) << keyring->calls.join(QLatin1Char(',')).toStdString();

    // What the user typed, or a server changed meanwhile, wins over the late answer.
    accounts[0]->password = QStringLiteral("typed");
    accounts[1]->server = QStringLiteral("elsewhere");
    // Releasing the late answers: A's typed password wins over p1, B's answer no longer applies
    // after its server changed, and no answer counts as loaded.
    for (const auto &answer : keyring->held)
        answer();
    EXPECT_EQ(accounts[0]->password, QStringLiteral("typed"));
    EXPECT_EQ(accounts[1]->password, QString());
    EXPECT_EQ(loadedSignals, 0);
}

namespace {

// A settings file of an older version: accounts without an id, whose
// passwords the keyring holds under "user@server".
QByteArray olderAccount(const QByteArray &name, const QByteArray &login, const QByteArray &server)
{
    // An older account: no id, an empty directory and password, and text fields base64-encoded as
    // in the older file.
    return "<AccountItem><directory></directory><login>" + login.toBase64() + "</login><name>" + name.toBase64()
        + "</name><pass></pass><secure>0</secure><server>" + server.toBase64()
        + "</server><port>0</port><usepassive>1</usepassive></AccountItem>";
}

void writeOlderSettingsFile(const QList<QByteArray> &accounts)
{
    // Replaces the whole settings file with a dictionary that holds only these accounts.
    testenv::writeFile(Preferences::GetPreferencesFile().path(),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TransportableItem><dictionary><item><key>"
                       "FTP_Accounts</key><Accounts>"
                           + accounts.join() + "</Accounts></item></dictionary></TransportableItem>");
}

// "Name=password, ..." in list order.
std::string passwordsOf(const FTPAccounts::List &accounts)
{
    QStringList passwords;
    for (const auto &a : accounts)
        passwords << a->Name + u'=' + a->password;
    return passwords.join(QStringLiteral(", ")).toStdString();
}

}  // namespace

TEST_F(FTPAccountStoreTest, AccountsWithOneUserAndServerKeepAPasswordEach)
{
    // Answered at once, so that what Load returns is complete.
    keyring->mode = FakeKeyring::Mode::AtOnce;
    const auto work = account(QStringLiteral("Work"), QStringLiteral("ann"), QStringLiteral("ftp.example"),
                              QStringLiteral("good"));
    const auto second = account(QStringLiteral("Second"), QStringLiteral("ann"), QStringLiteral("ftp.example"),
                                QStringLiteral("wrong"));
    {
        FTPAccountStore store(keyring);
        // Two accounts with the same login and server each get an entry of their own.
        ASSERT_TRUE(store.Save({work, second}));
    }
    ASSERT_NO_FATAL_FAILURE(reloadSettings());
    FTPAccountStore store(keyring);
    FTPAccounts::List accounts = store.Load();
    EXPECT_EQ(passwordsOf(accounts), "Work=good, Second=wrong");

    // Renamed and in the other order, each keeps its own.
    accounts[0]->Name = QStringLiteral("Work renamed");
    // Saved in reverse order, with Work renamed; each password follows its account, not its
    // position or its name.
    ASSERT_TRUE(store.Save({accounts[1], accounts[0]}));
    ASSERT_NO_FATAL_FAILURE(reloadSettings());
    accounts = store.Load();
    EXPECT_EQ(passwordsOf(accounts), "Second=wrong, Work renamed=good");

    // Removing one removes its password and nothing else.
    ASSERT_TRUE(store.Save({accounts[1]}));
    // Only the renamed Work remains, so only its entry, holding good, is left.
    EXPECT_EQ(keyring->secrets,
              (QHash<QString, QString>{{FTPAccountStore::KeyringKey(*accounts[1]), QStringLiteral("good")}}));
    ASSERT_NO_FATAL_FAILURE(reloadSettings());
    EXPECT_EQ(passwordsOf(store.Load()), "Work renamed=good");
}

TEST_F(FTPAccountStoreTest, APasswordAnOlderVersionSharedIsFoundByEachOfItsAccountsAndNeverOverwritten)
{
    keyring->mode = FakeKeyring::Mode::AtOnce;
    // The keyring as an older version left it, with entries filed under user@server.
    keyring->secrets = {{QStringLiteral("ann@ftp.example"), QStringLiteral("good")},
                        {QStringLiteral("bob@other.example"), QStringLiteral("bobs")}};
    const QList<QByteArray> older{olderAccount("Work", "ann", "ftp.example"), olderAccount("Second", "ann", "ftp.example"),
                                  olderAccount("Bob", "bob", "other.example")};
    writeOlderSettingsFile(older);
    ASSERT_NO_FATAL_FAILURE(reloadSettings());
    FTPAccountStore store(keyring);
    FTPAccounts::List accounts = store.Load();
    // Both ann accounts find the one shared entry.
    EXPECT_EQ(passwordsOf(accounts), "Work=good, Second=good, Bob=bobs");

    // A wrong password typed into the second account is its own.
    accounts[1]->password = QStringLiteral("wrong");
    // Second's new password goes under its own key, and the shared entry keeps good.
    ASSERT_TRUE(store.Save(accounts));
    EXPECT_EQ(keyring->secrets.value(QStringLiteral("ann@ftp.example")), QStringLiteral("good"));
    ASSERT_NO_FATAL_FAILURE(reloadSettings());
    accounts = store.Load();
    EXPECT_EQ(passwordsOf(accounts), "Work=good, Second=wrong, Bob=bobs");
    // Now under their own names, they no longer read the shared entries.
    keyring->calls.clear();
    // After the save, each account has an id in the file, so Load reads its own key and never asks
    // for the shared one.
    static_cast<void>(store.Load());
    EXPECT_FALSE(keyring->calls.contains(QStringLiteral("read ann@ftp.example")));

    // Removing the second account removes its own password only.
    ASSERT_TRUE(store.Save({accounts[0], accounts[2]}));
    // Removing Second removes only its own entry; the shared entries stay, since Work still signs
    // in as ann and Bob as bob.
    EXPECT_EQ(keyring->secrets, (QHash<QString, QString>{{QStringLiteral("ann@ftp.example"), QStringLiteral("good")},
                                                         {QStringLiteral("bob@other.example"), QStringLiteral("bobs")},
                                                         {FTPAccountStore::KeyringKey(*accounts[0]), QStringLiteral("good")},
                                                         {FTPAccountStore::KeyringKey(*accounts[2]), QStringLiteral("bobs")}}));

    // The older version's file put back still finds what it had.
    writeOlderSettingsFile(older);
    ASSERT_NO_FATAL_FAILURE(reloadSettings());
    // The older file has no ids, so its accounts read the shared entries again and find what they
    // had.
    accounts = store.Load();
    EXPECT_EQ(passwordsOf(accounts), "Work=good, Second=good, Bob=bobs");

    // Once no account signs in as ann on that server, her shared entry goes;
    // bob's stays for his account.
    ASSERT_TRUE(store.Save({accounts[2]}));
    // With no account left signing in as ann on ftp.example, her shared entry is removed.
    EXPECT_FALSE(keyring->secrets.contains(QStringLiteral("ann@ftp.example")));
    EXPECT_EQ(keyring->secrets.value(QStringLiteral("bob@other.example")), QStringLiteral("bobs"));
}

TEST_F(FTPAccountStoreTest, WithoutAKeyringAPasswordTypedIntoOneAccountReachesNoOtherAndTheSharedOneStaysFound)
{
    testmessages::RecordedMessages recorded;
    keyring->secrets = {{QStringLiteral("ann@ftp.example"), QStringLiteral("good")}};
    writeOlderSettingsFile({olderAccount("Work", "ann", "ftp.example"), olderAccount("Second", "ann", "ftp.example")});
    ASSERT_NO_FATAL_FAILURE(reloadSettings());
    // Unavailable from here on: Load can read nothing, so both accounts start empty.
    keyring->mode = FakeKeyring::Mode::Unavailable;
    FTPAccountStore store(keyring);
    FTPAccounts::List accounts = store.Load();
    EXPECT_EQ(passwordsOf(accounts), "Work=, Second=");
    accounts[1]->password = QStringLiteral("wrong");
    // The failed save keeps "wrong" for the session, for Second only.
    ASSERT_TRUE(store.Save(accounts));
    EXPECT_EQ(recorded.messages.size(), 1);
    // Not yet under their own names: the file still reads as the older one.
    EXPECT_FALSE(settingsFile().contains("<id>"));

    // The window opened again in this session.
    accounts = store.Load();
    // Work shares Second's login and server, yet it must not receive Second's password.
    EXPECT_EQ(passwordsOf(accounts), "Work=, Second=wrong");

    // The next session, with the keyring back, finds the shared password.
    FTPAccountStore::ResetSessionForTesting();
    keyring->mode = FakeKeyring::Mode::AtOnce;
    ASSERT_NO_FATAL_FAILURE(reloadSettings());
    // The file still has no ids, so both accounts read the shared entry again and find good; the
    // session's "wrong" is gone.
    EXPECT_EQ(passwordsOf(store.Load()), "Work=good, Second=good");
}

// An older account whose shared entry did not answer with a password keeps
// looking there: a locked keyring whose unlock was dismissed answers as if
// the entry were not there, and the password must still be found once the
// keyring is open. One that found it and had it cleared by the user, or that
// now signs in as another user or on another server, is done with it: the
// entry under its new name is another account's.
TEST_F(FTPAccountStoreTest, AnOlderAccountLeavesTheSharedEntryOnlyWithItsPasswordOrItsUserAndServer)
{
    keyring->mode = FakeKeyring::Mode::AtOnce;
    const QHash<QString, QString> filed{{QStringLiteral("ann@ftp.example"), QStringLiteral("good")},
                                        {QStringLiteral("ann@other.example"), QStringLiteral("others")}};
    const QList<QByteArray> older{olderAccount("Work", "ann", "ftp.example"),
                                  olderAccount("Other", "ann", "other.example")};
    {
        SCOPED_TRACE("the keyring locked, then open");
        writeOlderSettingsFile(older);
        ASSERT_NO_FATAL_FAILURE(reloadSettings());
        // With the secrets empty, every read answers as not found, as a locked keyring whose
        // unlock was dismissed would.
        keyring->secrets.clear();
        FTPAccountStore store(keyring);
        const FTPAccounts::List accounts = store.Load();
        EXPECT_EQ(passwordsOf(accounts), "Work=, Other=");
        // This save writes the accounts with ids, yet since the shared entries never answered with
        // a password, the accounts must keep reading them.
        ASSERT_TRUE(store.Save(accounts));
        keyring->secrets = filed;
        ASSERT_NO_FATAL_FAILURE(reloadSettings());
        EXPECT_EQ(passwordsOf(store.Load()), "Work=good, Other=others");
    }
    {
        SCOPED_TRACE("moved to the other account's server, the keyring locked");
        writeOlderSettingsFile(older);
        ASSERT_NO_FATAL_FAILURE(reloadSettings());
        keyring->mode = FakeKeyring::Mode::Unavailable;
        FTPAccountStore store(keyring);
        const FTPAccounts::List accounts = store.Load();
        accounts[0]->server = QStringLiteral("other.example");
        ASSERT_TRUE(store.Save(accounts));
        keyring->mode = FakeKeyring::Mode::AtOnce;
        keyring->secrets = filed;
        ASSERT_NO_FATAL_FAILURE(reloadSettings());
        EXPECT_EQ(passwordsOf(store.Load()), "Work=, Other=others");
    }
    {
        SCOPED_TRACE("found, then cleared by the user");
        writeOlderSettingsFile(older);
        ASSERT_NO_FATAL_FAILURE(reloadSettings());
        FTPAccountStore store(keyring);
        const FTPAccounts::List accounts = store.Load();
        EXPECT_EQ(passwordsOf(accounts), "Work=good, Other=others");
        // Found, then cleared by the user: after this save, the next load must not bring good back
        // from the shared entry.
        accounts[0]->password.clear();
        ASSERT_TRUE(store.Save(accounts));
        ASSERT_NO_FATAL_FAILURE(reloadSettings());
        EXPECT_EQ(passwordsOf(store.Load()), "Work=, Other=others");
    }
}
