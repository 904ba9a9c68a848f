/*
 * Checks the publishing window and its prompts through the fixture's helpers: how stored accounts
 * are listed, picked and edited, and when they reach the settings. It also checks what a press of
 * Upload does against a closed port, a malformed address and a small FTP server, and how message
 * boxes show server text. Most cases store accounts first, open the window, act on its controls,
 * then close it and let the event loop run so the accounts are written back. After that,
 * `storedAccounts()`, the keyring fake or the settings file on disk are inspected. The `notices`
 * list collects the message boxes a run raises.
 */
#include "PublishFixture.h"

#include "controls/AddRemoveButtons.h"
#include "publish/FTPAccountList.h"
#include "publish/mServer.h"
#include "support/FtpTestServer.h"
#include "support/LocalHttpServer.h"
#include "support/TextFit.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

// Adds helpers that write and reload a settings file as a new start of the program would, and that
// compare the window's five account fields at once.
class PublishWindowTest : public PublishFixture
{
protected:
    // An account as the settings file of an older version holds it: its
    // eight children and nothing after them.
    static QByteArray olderAccount(const QByteArray &name, const QByteArray &server, const QByteArray &login,
                                   const QByteArray &directory, bool secure)
    {
        // Each text child is the Base64 of its bytes, while `secure`, `port` and `usepassive` are
        // plain digits and `pass` is always empty. The password of such an account must therefore
        // come from the keyring, which is why the cases below seed it there.
        return "<AccountItem><directory>" + directory.toBase64() + "</directory><login>" + login.toBase64()
            + "</login><name>" + name.toBase64() + "</name><pass></pass><secure>" + (secure ? "1" : "0")
            + "</secure><server>" + server.toBase64() + "</server><port>0</port><usepassive>1</usepassive>"
              "</AccountItem>";
    }
    // Writes the settings file with these accounts and reads it, as the next
    // start of the program does.
    static void loadSettingsFile(const QList<QByteArray> &accounts)
    {
        // The accounts are joined with no separator, so they sit side by side inside the
        // `Accounts` element of the single `FTP_Accounts` dictionary item.
        testenv::writeFile(Preferences::GetPreferencesFile().path(),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TransportableItem><dictionary><item><key>"
                           "FTP_Accounts</key><Accounts>"
                               + accounts.join() + "</Accounts></item></dictionary></TransportableItem>");
        // Without this reload, the window would keep showing whatever accounts were loaded before
        // the file was written.
        reloadSettings();
    }
    static void reloadSettings()
    {
        // The reset drops what was loaded before, so `Load` has to read the file. Because the
        // `ASSERT` only leaves this helper, callers wrap it in `ASSERT_NO_FATAL_FAILURE` to stop
        // the test as well.
        Preferences::ResetForTesting();
        ASSERT_TRUE(Preferences::Load()) << Preferences::LastError().toStdString();
    }

    // A site folder holding one page; site receives the folder.
    static FolderItem onePageSite(QString &site)
    {
        // The caller receives the folder path through `site` and gets back the page inside it, so
        // it can pass both to `openWindow`.
        site = testenv::makeDir(QStringLiteral("site"));
        return FolderItem(testenv::writeFile(site + QStringLiteral("/index.html"), "<p>hi</p>"));
    }

    // Reads column 0 of every row in list order, so the comparisons also check the order of the
    // accounts.
    static QStringList rowNames(FTPAccountList *list)
    {
        QStringList names;
        for (int row = 0; row < list->ListCount(); ++row)
            names << list->Cell(row, 0);
        return names;
    }
    // Compares what the window's fields show, not the account objects, so it also covers the
    // password once the keyring has delivered it.
    static void expectFields(WNDFTPUpload *w, const QString &server, const QString &login, const QString &password,
                             const QString &directory, bool secure)
    {
        EXPECT_EQ(w->TXTServer->Text(), server);
        EXPECT_EQ(w->TXTName->Text(), login);
        EXPECT_EQ(w->TXTPass->Text(), password);
        EXPECT_EQ(w->TXTDir->Text(), directory);
        EXPECT_EQ(w->chkSecure->isChecked(), secure);
    }
};

}  // namespace

// The keyring fake in `Never` mode parks each lookup in `held` until the test runs it. This lets
// the test pick an account while its password is still on the way.
TEST_F(PublishWindowTest, ShowsTheStoredAccountsAndFillsTheFieldsFromTheSelectedOne)
{
    auto a = account(QStringLiteral("Work"), QStringLiteral("ftp.work.example"), QStringLiteral("ann"),
                     QStringLiteral("/www"), true);
    a->password = QStringLiteral("pa55");
    auto b = account(QStringLiteral("Empty"), QString(), QStringLiteral("bob"));
    storeAccounts({a, b});
    // The keyring has not answered yet when the user picks the account.
    keyring->mode = FakeKeyring::Mode::Never;

    WNDFTPUpload *w = openWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("FTP Details"));
    // These are the window's size and the absence of clipped texts before any run; a run grows it
    // to at least 497 pixels high.
    EXPECT_EQ(w->size(), QSize(438, 358));
    EXPECT_EQ(testenv::clippedTexts(w), "");
    EXPECT_EQ(rowNames(w->LSTAccounts), (QStringList{QStringLiteral("Work"), QStringLiteral("Empty")}));
    EXPECT_EQ(w->LSTAccounts->SelCount(), 0);
    EXPECT_FALSE(w->BTNUpload->isEnabled());
    EXPECT_FALSE(w->BTNStop->isEnabled());
    EXPECT_TRUE(w->TXTPass->Password());
    // With the window opened by default, the option to upload all files stays hidden.
    EXPECT_FALSE(w->chkUploadAllFiles->isVisibleTo(w));
    // The status area lies below the window's height until a run starts.
    EXPECT_GE(w->TXTResponse->mapTo(w, QPoint(0, 0)).y(), w->height());

    // Selecting the row fills every field except the password, which is still held by the keyring.
    w->LSTAccounts->SetListIndex(0);
    expectFields(w, QStringLiteral("ftp.work.example"), QStringLiteral("ann"), QString(), QStringLiteral("/www"), true);
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    EXPECT_TRUE(w->AddRemoveButtons1->RemoveEnabled());
    // The password arrives from the keyring and reaches the empty field.
    ASSERT_FALSE(keyring->held.empty());
    // Running each parked answer delivers the password. Clearing the list afterwards keeps a later
    // run from delivering the same answers twice.
    for (auto &answer : keyring->held)
        answer();
    keyring->held.clear();
    EXPECT_EQ(w->TXTPass->Text(), QStringLiteral("pa55"));

    // An account without a server: Upload follows the server field.
    w->LSTAccounts->SetListIndex(1);
    expectFields(w, QString(), QStringLiteral("bob"), QString(), QString(), false);
    // Upload is enabled only while the server field holds text, whatever account is selected.
    EXPECT_FALSE(w->BTNUpload->isEnabled());
    type(w->TXTServer, QStringLiteral("ftp.bob.example"));
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    type(w->TXTServer, QString());
    EXPECT_FALSE(w->BTNUpload->isEnabled());
}

// Shows that field edits land in the selected account object at once, that switching rows keeps
// them, and that the settings see them only on close.
TEST_F(PublishWindowTest, EditsGoIntoTheSelectedAccountAndReachTheSettingsWhenTheWindowCloses)
{
    auto a = account(QStringLiteral("Site"), QStringLiteral("ftp.site.example"), QStringLiteral("ann"),
                     QStringLiteral("/old"));
    a->password = QStringLiteral("first");
    storeAccounts({a, account(QStringLiteral("Other"), QStringLiteral("ftp.other.example"))});

    WNDFTPUpload *w = openWindow();
    w->LSTAccounts->SetListIndex(0);
    ASSERT_EQ(w->TXTPass->Text(), QStringLiteral("first"));
    type(w->TXTDir, QStringLiteral("/new"));
    type(w->TXTPass, QStringLiteral("second"));
    QTest::mouseClick(w->chkSecure, Qt::LeftButton);
    // `SelectedAccount` returns the very object the list holds, so the edits can be read from it
    // directly.
    const auto edited = w->LSTAccounts->SelectedAccount();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->directory, QStringLiteral("/new"));
    EXPECT_EQ(edited->password, QStringLiteral("second"));
    EXPECT_TRUE(edited->secure);
    // Nothing reaches the settings before the window closes.
    EXPECT_EQ(storedAccounts()[0]->directory, QStringLiteral("/old"));

    // Moving to the other account and back shows the edits.
    w->LSTAccounts->SetListIndex(1);
    expectFields(w, QStringLiteral("ftp.other.example"), QString(), QString(), QString(), false);
    w->LSTAccounts->SetListIndex(0);
    expectFields(w, QStringLiteral("ftp.site.example"), QStringLiteral("ann"), QStringLiteral("second"),
                 QStringLiteral("/new"), true);

    // Even Cancel closes the window and stores the edited accounts. The `processEvents` call lets
    // the close finish, so `Existing` then returns null.
    w->PushButton2->click();  // Cancel
    QCoreApplication::processEvents();
    EXPECT_EQ(WNDFTPUpload::Existing(), nullptr);
    const auto stored = storedAccounts();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]->Name, QStringLiteral("Site"));
    EXPECT_EQ(stored[0]->directory, QStringLiteral("/new"));
    EXPECT_TRUE(stored[0]->secure);
    // The password stays out of the account as stored. It lives in the keyring under the key built
    // from the stored account, whose `id` is the same one the account had before the edits.
    EXPECT_TRUE(stored[0]->password.isEmpty());
    // Under the account's own name, which stays the same through the edits.
    EXPECT_EQ(stored[0]->id, a->id);
    EXPECT_EQ(keyring->secrets.value(FTPAccountStore::KeyringKey(*stored[0])), QStringLiteral("second"));
    const QByteArray file = testenv::readFile(Preferences::GetPreferencesFile().path());
    EXPECT_TRUE(file.contains("FTP_Accounts"));
    // The settings file holds neither the plain password nor its Base64, the form that older files
    // use for their values.
    EXPECT_FALSE(file.contains("second"));
    EXPECT_FALSE(file.contains(QByteArray("second").toBase64()));
}

// `Instance()` creates a window that is never shown. Closing it must not replace the stored
// accounts with its own, possibly empty, list.
TEST_F(PublishWindowTest, AWindowClosedBeforeItOpenedLeavesTheStoredAccountsAlone)
{
    storeAccounts({account(QStringLiteral("Kept"), QStringLiteral("kept.example"))});
    WNDFTPUpload::Instance()->close();
    QCoreApplication::processEvents();
    const auto stored = storedAccounts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->Name, QStringLiteral("Kept"));
}

// Shows that Add copies the typed fields into a new account, and that Remove selects the row that
// moves up into the freed place.
TEST_F(PublishWindowTest, AddTakesTheFieldsAndRemoveShowsTheAccountThatTakesItsPlace)
{
    storeAccounts({account(QStringLiteral("One"), QStringLiteral("one.example")),
                   account(QStringLiteral("Two"), QStringLiteral("two.example"), QStringLiteral("two")),
                   account(QStringLiteral("Three"), QStringLiteral("three.example"), QStringLiteral("three"),
                           QStringLiteral("/3"))});
    WNDFTPUpload *w = openWindow();

    // With no row selected the fields belong to no account.
    type(w->TXTServer, QStringLiteral("new.example"));
    type(w->TXTName, QStringLiteral("me"));
    type(w->TXTPass, QStringLiteral("pw"));
    // With no row selected, typing changes none of the three stored accounts.
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(w->LSTAccounts->AccountAt(row)->server, QStringLiteral("new.example"));

    // The new row takes the server, login and password as typed, with port 0, passive mode and the
    // name "New Account".
    w->AddRemoveButtons1->PushAdd();
    ASSERT_EQ(w->LSTAccounts->ListCount(), 4);
    const auto added = w->LSTAccounts->AccountAt(3);
    EXPECT_EQ(added->Name, QStringLiteral("New Account"));
    EXPECT_EQ(added->server, QStringLiteral("new.example"));
    EXPECT_EQ(added->login, QStringLiteral("me"));
    EXPECT_EQ(added->password, QStringLiteral("pw"));
    EXPECT_EQ(added->port, 0);
    EXPECT_TRUE(added->UsePassive);
    EXPECT_EQ(w->TXTServer->Text(), QStringLiteral("new.example"));
    // Its name is open for editing.
    QLineEdit *editor = w->LSTAccounts->ActiveCell();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("Mine"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->LSTAccounts->ActiveCell() == nullptr; }, 5000));
    EXPECT_EQ(added->Name, QStringLiteral("Mine"));

    // Removing the middle row shows the row that took its place.
    w->LSTAccounts->SetListIndex(1);
    // Removing row 1 leaves `ListIndex` at 1, which now holds "Three". Its fields show an empty
    // password because that account never had one.
    w->AddRemoveButtons1->PushRemove();
    EXPECT_EQ(rowNames(w->LSTAccounts),
              (QStringList{QStringLiteral("One"), QStringLiteral("Three"), QStringLiteral("Mine")}));
    EXPECT_EQ(w->LSTAccounts->ListIndex(), 1);
    expectFields(w, QStringLiteral("three.example"), QStringLiteral("three"), QString(), QStringLiteral("/3"), false);

    w->close();
    QCoreApplication::processEvents();
    const auto stored = storedAccounts();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2]->Name, QStringLiteral("Mine"));
    // The new account's password reaches the keyring under the key of its final name.
    EXPECT_EQ(keyring->secrets.value(FTPAccountStore::KeyringKey(*stored[2])), QStringLiteral("pw"));
}

// Runs twice, once with no row selected and once with the only account selected, and checks that
// the name and the fields typed after Add go into the new row.
TEST_F(PublishWindowTest, WhatIsTypedAfterAddGoesIntoTheNewAccount)
{
    storeAccounts({account(QStringLiteral("Old"), QStringLiteral("old.example"), QStringLiteral("ann"))});
    for (const bool oneSelected : {false, true}) {
        SCOPED_TRACE(oneSelected ? "an account selected" : "none selected");
        WNDFTPUpload *w = openWindow();
        // The only account is selected when the window opens.
        w->LSTAccounts->SetListIndex(oneSelected ? 0 : -1);
        // A click at point (10, 10) of the add/remove control is expected to add a row, as the
        // count of 2 shows.
        QTest::mouseClick(w->AddRemoveButtons1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        ASSERT_EQ(w->LSTAccounts->ListCount(), 2);
        const auto added = w->LSTAccounts->AccountAt(1);
        // The added row becomes the selected one, so the fields typed next belong to it and the
        // old account keeps its own values.
        EXPECT_EQ(w->LSTAccounts->SelectedAccount(), added);
        EXPECT_TRUE(w->AddRemoveButtons1->RemoveEnabled());

        // The name in place, then the fields, as a user goes on.
        QLineEdit *editor = w->LSTAccounts->ActiveCell();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QStringLiteral("Mine"));
        type(w->TXTServer, QStringLiteral("mine.example"));
        type(w->TXTName, QStringLiteral("me"));
        type(w->TXTPass, QStringLiteral("pw"));
        EXPECT_EQ(added->Name, QStringLiteral("Mine"));
        EXPECT_EQ(added->server, QStringLiteral("mine.example"));
        EXPECT_EQ(added->login, QStringLiteral("me"));

        w->close();
        QCoreApplication::processEvents();
        const auto stored = storedAccounts();
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[0]->Name, QStringLiteral("Old"));
        EXPECT_EQ(stored[0]->server, QStringLiteral("old.example"));
        EXPECT_EQ(stored[0]->login, QStringLiteral("ann"));
        EXPECT_EQ(stored[1]->Name, QStringLiteral("Mine"));
        EXPECT_EQ(stored[1]->server, QStringLiteral("mine.example"));
        EXPECT_EQ(stored[1]->login, QStringLiteral("me"));
        EXPECT_EQ(keyring->secrets.value(FTPAccountStore::KeyringKey(*stored[1])), QStringLiteral("pw"));
        // The next window starts from the stored pair again.
        storeAccounts({stored[0]});
    }
}

// Shows that Add with an account selected does not copy that account. It starts empty, with the
// `secure` default of a default-built `FTPAccountItem`.
TEST_F(PublishWindowTest, AddWithAnAccountSelectedStartsAnEmptyAccountReadyToTypeInto)
{
    auto work = account(QStringLiteral("Work"), QStringLiteral("ftp.work.example"), QStringLiteral("ann"),
                        QStringLiteral("/www"), true);
    work->password = QStringLiteral("pa55");
    storeAccounts({work, account(QStringLiteral("Other"), QStringLiteral("other.example"))});
    WNDFTPUpload *w = openWindow();
    w->LSTAccounts->SetListIndex(0);
    expectFields(w, QStringLiteral("ftp.work.example"), QStringLiteral("ann"), QStringLiteral("pa55"),
                 QStringLiteral("/www"), true);

    QTest::mouseClick(w->AddRemoveButtons1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(w->LSTAccounts->ListCount(), 3);
    const auto added = w->LSTAccounts->AccountAt(2);
    EXPECT_EQ(w->LSTAccounts->SelectedAccount(), added);
    EXPECT_NE(w->LSTAccounts->ActiveCell(), nullptr);
    // Empty, with the secure default of any new account.
    const FTPAccountItem fresh;
    EXPECT_EQ(added->server, QString());
    EXPECT_EQ(added->login, QString());
    EXPECT_EQ(added->password, QString());
    EXPECT_EQ(added->directory, QString());
    EXPECT_EQ(added->secure, fresh.secure);
    expectFields(w, QString(), QString(), QString(), QString(), fresh.secure);
    EXPECT_FALSE(w->BTNUpload->isEnabled());
    // The account that was selected keeps its own details.
    const auto first = w->LSTAccounts->AccountAt(0);
    EXPECT_EQ(first->server, QStringLiteral("ftp.work.example"));
    EXPECT_EQ(first->password, QStringLiteral("pa55"));
    EXPECT_TRUE(first->secure);

    w->close();
    QCoreApplication::processEvents();
    const auto stored = storedAccounts();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2]->Name, QStringLiteral("New Account"));
    EXPECT_EQ(stored[2]->server, QString());
    EXPECT_EQ(stored[2]->login, QString());
    // After close, the keyring holds only the first account's password: the empty new account adds
    // no entry, and "Other" had none.
    EXPECT_EQ(keyring->secrets,
              (QHash<QString, QString>{{FTPAccountStore::KeyringKey(*stored[0]), QStringLiteral("pa55")}}));
}

// The keyring entry uses the login@server form under which an account from an older file finds its
// password. The only account shows it as "pw1" once it is selected.
TEST_F(PublishWindowTest, AnOlderSettingsFileOpensWithItsOnlyAccountSelectedAndNoneOfSeveral)
{
    keyring->secrets.insert(QStringLiteral("ann@ftp.one.example"), QStringLiteral("pw1"));
    const QByteArray one = olderAccount("One", "ftp.one.example", "ann", "/www", true);
    const QByteArray two = olderAccount("Two", "ftp.two.example", "bob", "/", false);
    const struct
    {
        const char *name;
        QList<QByteArray> accounts;
        bool firstSelected;
    } cases[] = {
        {"none", {}, false},
        {"only one", {one}, true},
        {"two", {one, two}, false},
    };
    // When the file holds zero or two accounts, nothing is selected and all fields are empty. When
    // it holds exactly one, that account is selected and its fields and buttons are live.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(loadSettingsFile(c.accounts));
        WNDFTPUpload *w = openWindow();
        EXPECT_EQ(w->LSTAccounts->ListCount(), c.accounts.size());
        if (c.firstSelected) {
            EXPECT_EQ(w->LSTAccounts->SelCount(), 1);
            EXPECT_EQ(w->LSTAccounts->ListIndex(), 0);
            expectFields(w, QStringLiteral("ftp.one.example"), QStringLiteral("ann"), QStringLiteral("pw1"),
                         QStringLiteral("/www"), true);
            EXPECT_TRUE(w->BTNUpload->isEnabled());
            EXPECT_TRUE(w->AddRemoveButtons1->RemoveEnabled());
        } else {
            EXPECT_EQ(w->LSTAccounts->SelCount(), 0);
            expectFields(w, QString(), QString(), QString(), QString(), false);
            EXPECT_FALSE(w->BTNUpload->isEnabled());
        }
        w->close();
        QCoreApplication::processEvents();
    }
}

// Every press fails at once with socket error 22 on the closed port. `Save` writes the accounts to
// the file, because each round reloads the settings from disk.
TEST_F(PublishWindowTest, TheAccountPublishedWithLastIsSelectedWhenTheWindowOpensAgain)
{
    // Each press ends at once on the refused connection.
    WNDFTPUpload::ServerPort = testhttp::ClosedPort();
    QString site;
    const FolderItem page = onePageSite(site);
    auto a = account(QStringLiteral("A"), QStringLiteral("127.0.0.1"), QStringLiteral("ann"), QStringLiteral("/a"));
    auto b = account(QStringLiteral("B"), QStringLiteral("127.0.0.1"), QStringLiteral("bob"), QStringLiteral("/b"));
    b->password = QStringLiteral("pw-b");
    auto c = account(QStringLiteral("C"), QStringLiteral("127.0.0.1"), QStringLiteral("cy"), QStringLiteral("/c"), true);
    c->password = QStringLiteral("pw-c");
    storeAccounts({a, b, c});
    ASSERT_TRUE(Preferences::Save());

    // In the first round nothing is selected at open, and row 2 is used. In the second round, row
    // 2 is already shown at open because it was used last, and row 1 is used this time.
    const struct
    {
        int used;
        int shownAtOpen;  // -1: none
    } presses[] = {{2, -1}, {1, 2}};
    for (const auto &press : presses) {
        SCOPED_TRACE(press.used);
        ASSERT_NO_FATAL_FAILURE(reloadSettings());
        WNDFTPUpload *w = openWindow(true, FolderItem(site), {page});
        EXPECT_EQ(w->LSTAccounts->ListIndex(), press.shownAtOpen);
        w->LSTAccounts->SetListIndex(press.used);
        w->BTNUpload->click();
        // The wait ends when the status shows the refused connection, so the press has been
        // handled before the window closes.
        QTRY_COMPARE_WITH_TIMEOUT(w->TXTResponse->text(), mServer::ReturnSocketError(22), 30000);
        w->close();
        QCoreApplication::processEvents();

        // The next start of the program reads the file and shows that account.
        ASSERT_NO_FATAL_FAILURE(reloadSettings());
        w = openWindow();
        EXPECT_EQ(w->LSTAccounts->SelCount(), 1);
        EXPECT_EQ(w->LSTAccounts->ListIndex(), press.used);
        const auto shown = press.used == 2 ? c : b;
        expectFields(w, shown->server, shown->login, shown->password, shown->directory, shown->secure);
        w->close();
        QCoreApplication::processEvents();
        // Each round leaves exactly one `<lastused>` element in the file, so a new press replaces
        // the mark instead of adding another.
        EXPECT_EQ(testenv::readFile(Preferences::GetPreferencesFile().path()).count("<lastused>"), 1);
    }
}

TEST_F(PublishWindowTest, AWrongPasswordTriedInASecondAccountForTheSameUserAndServerLeavesTheFirstOnesPassword)
{
    QString site;
    const FolderItem page = onePageSite(site);
    const QString root = testenv::makeDir(QStringLiteral("server"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("www")));
    testenv::FtpTestServer::Options options;
    options.root = root;
    testenv::FtpTestServer server(options);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    WNDFTPUpload::ServerPort = server.port();

    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "the first account from an older settings file" : "the first account stored by this version");
        keyring->secrets.clear();
        if (older) {
            keyring->secrets.insert(QStringLiteral("tester@127.0.0.1"), QStringLiteral("secret"));
            ASSERT_NO_FATAL_FAILURE(loadSettingsFile({olderAccount("Site", "127.0.0.1", "tester", "/www", false)}));
        } else {
            auto first = account(QStringLiteral("Site"), QStringLiteral("127.0.0.1"), QStringLiteral("tester"),
                                 QStringLiteral("/www"));
            first->password = QStringLiteral("secret");
            storeAccounts({first});
        }
        WNDFTPUpload *w = openWindow(true, FolderItem(site), {page});
        ASSERT_EQ(w->LSTAccounts->ListIndex(), 0);
        ASSERT_EQ(w->TXTPass->Text(), QStringLiteral("secret"));

        // A second account for the same user and server, tried once with a
        // wrong password.
        w->AddRemoveButtons1->PushAdd();
        type(w->TXTServer, QStringLiteral("127.0.0.1"));
        type(w->TXTName, QStringLiteral("tester"));
        type(w->TXTPass, QStringLiteral("wrong"));
        type(w->TXTDir, QStringLiteral("/www"));
        w->BTNUpload->click();
        ASSERT_TRUE(QTest::qWaitFor([w] { return w->TXTResponse->text().contains(QStringLiteral("(530")); }, 90000))
            << w->TXTResponse->text().toStdString();
        w->close();
        QCoreApplication::processEvents();

        // The next start of the program: each account has its own password,
        // and the first still publishes.
        ASSERT_NO_FATAL_FAILURE(reloadSettings());
        w = openWindow(true, FolderItem(site), {page});
        ASSERT_EQ(w->LSTAccounts->ListCount(), 2);
        w->LSTAccounts->SetListIndex(1);
        EXPECT_EQ(w->TXTPass->Text(), QStringLiteral("wrong"));
        w->LSTAccounts->SetListIndex(0);
        EXPECT_EQ(w->TXTPass->Text(), QStringLiteral("secret"));
        w->BTNUpload->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !notices.empty() || w->TXTResponse->text().contains(QStringLiteral("(530")); }, 90000));
        ASSERT_FALSE(notices.empty()) << w->TXTResponse->text().toStdString();
        EXPECT_EQ(notices[0].headline, QStringLiteral("Your files have been successfully published to your server."));
        EXPECT_EQ(testenv::readFile(root + QStringLiteral("/www/index.html")), QByteArray("<p>hi</p>"));
        // Removing the uploaded page and clearing `notices` makes the second round start from an
        // empty server folder and no messages.
        QCoreApplication::processEvents();
        notices.clear();
        QFile::remove(root + QStringLiteral("/www/index.html"));
    }
}

// `ShowMe` on the open window appends `c` to the pending files `a` and `b`. It also moves the site
// folder to /out2, shows the upload-all option, and takes its `false` as the only-modified choice.
TEST_F(PublishWindowTest, ShowMeKeepsTheFilesNotYetPublishedAndShowsTheModesOption)
{
    const FolderItem a(QStringLiteral("/out/a.html")), b(QStringLiteral("/out/b.css")), c(QStringLiteral("/out/c.js"));
    WNDFTPUpload *w = openWindow(true, FolderItem(QStringLiteral("/out")), {a, b});
    EXPECT_FALSE(w->chkUploadAllFiles->isVisibleTo(w));
    EXPECT_EQ(WNDFTPUpload::Instance(), w);
    w->ShowMe(FolderItem(QStringLiteral("/out2")), nullptr, false, {c});
    EXPECT_TRUE(w->chkUploadAllFiles->isVisibleTo(w));
    EXPECT_FALSE(w->OnlyPublishModifiedFiles());
    EXPECT_EQ(w->AllModifiedFiles(), (std::vector<FolderItem>{a, b, c}));
    ASSERT_TRUE(w->SiteFolder);
    EXPECT_EQ(w->SiteFolder->path(), QStringLiteral("/out2"));
}

// With no files pending, the run reports success without dialing the port, where nothing listens.
// The window then closes itself once the event loop has run.
TEST_F(PublishWindowTest, NothingToPublishIsASuccessWithoutAConnection)
{
    WNDFTPUpload *w = openWindow(true, FolderItem(testenv::makeDir(QStringLiteral("site"))), {});
    type(w->TXTServer, QStringLiteral("127.0.0.1"));
    WNDFTPUpload::ServerPort = 1;  // nothing listens there: a connection would fail
    w->BTNUpload->click();
    // The message comes from the event loop, as after every run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 5000));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].headline, QStringLiteral("Your files have been successfully published to your server."));
    QCoreApplication::processEvents();
    EXPECT_EQ(WNDFTPUpload::Existing(), nullptr);
}

// Both presses leave the height at exactly 497, so the window grows on the first press only. The
// server field keeps the text as typed, and the unsent page stays pending.
TEST_F(PublishWindowTest, AServerThatCannotBeReachedIsReportedAndTheWindowGrowsOnce)
{
    WNDFTPUpload::ServerPort = testhttp::ClosedPort();
    QString site;
    const FolderItem page = onePageSite(site);
    WNDFTPUpload *w = openWindow(true, FolderItem(site), {page});
    // The "http://" a user may type in front of the server is dropped.
    type(w->TXTServer, QStringLiteral("HTTP://127.0.0.1"));

    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        w->BTNUpload->click();
        EXPECT_EQ(w->height(), 497);
        QTRY_COMPARE_WITH_TIMEOUT(w->TXTResponse->text(), mServer::ReturnSocketError(22), 30000);
        EXPECT_TRUE(w->BTNUpload->isEnabled());
        EXPECT_FALSE(w->BTNStop->isEnabled());
        EXPECT_TRUE(w->TXTServer->isEnabled());
        EXPECT_EQ(w->TXTServer->Text(), QStringLiteral("HTTP://127.0.0.1"));
        // The file was not sent: it waits for the next press.
        EXPECT_EQ(w->AllModifiedFiles(), std::vector<FolderItem>{page});
        EXPECT_TRUE(notices.empty());
    }
}

// The port text "…x" cannot be parsed. The notice is checked right after the click, with no wait,
// so the check happens before any connection could start. The listener, checked after 200 ms, must
// have received no connection.
TEST_F(PublishWindowTest, AMalformedPortIsExplainedAndNothingIsDialled)
{
    // A listening port that must stay untouched.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    WNDFTPUpload::ServerPort = listener.serverPort();
    WNDFTPUpload *w = openWindow(true, std::nullopt, {FolderItem(testenv::writeFile(
                                                         testenv::makeDir(QStringLiteral("s")) + "/a.html", "a"))});
    type(w->TXTServer, QStringLiteral("127.0.0.1:%1x").arg(listener.serverPort()));
    type(w->TXTName, QStringLiteral("me"));
    w->BTNUpload->click();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].headline, QStringLiteral("The server address is not valid."));
    EXPECT_TRUE(notices[0].explanation.contains(QStringLiteral("1 to 65535"))) << notices[0].explanation.toStdString();
    EXPECT_TRUE(w->TXTResponse->text().contains(QStringLiteral("is not valid"))) << w->TXTResponse->text().toStdString();
    EXPECT_TRUE(w->BTNUpload->isEnabled());
    EXPECT_TRUE(w->TXTServer->isEnabled());
    QTest::qWait(200);
    EXPECT_FALSE(listener.hasPendingConnections());
}

TEST_F(PublishWindowTest, TheStatusLineShowsServerTextAsItCame)
{
    WNDFTPUpload *w = openWindow();
    // Plain-text format makes markup from a server show as literal characters rather than as bold
    // text or a link.
    EXPECT_EQ(w->TXTResponse->textFormat(), Qt::PlainText);
    w->ShowStatus(QStringLiteral("<b>550</b> <a href=\"x\">no</a>"));
    EXPECT_EQ(w->TXTResponse->text(), QStringLiteral("<b>550</b> <a href=\"x\">no</a>"));
}

TEST(PublishPrompts, TheBoxesShowWhatServersSendAsPlainTextAndTrustNeedsAClick)
{
    // Each box is answered from the event loop once it is up.
    struct Seen
    {
        Qt::TextFormat format = Qt::AutoText;
        Qt::TextFormat informativeFormat = Qt::AutoText;
        QString informative;
    };
    // The answer runs from a zero-delay timer, so it fires inside the modal box's own event loop
    // once the box is up. It records the formats and the informative text, then clicks the named
    // button. An empty name clicks the reject-role button; with no match, `done(0)` closes the
    // box.
    auto answer = [](Seen &seen, const QString &button) {
        QTimer::singleShot(0, [&seen, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.format = box->textFormat();
            // The informative text is read from the box's child label, found by the object name
            // that `QMessageBox` gives it.
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            ASSERT_NE(label, nullptr);
            seen.informativeFormat = label->textFormat();
            seen.informative = label->text();
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == button || (button.isEmpty() && box->buttonRole(b) == QMessageBox::RejectRole)) {
                    b->click();
                    return;
                }
            }
            box->done(0);
        });
    };

    Seen told;
    answer(told, QStringLiteral("OK"));
    PublishPrompts::Tell(nullptr, QStringLiteral("<b>1 file</b>"), QStringLiteral("a.html: 550 <i>denied</i>"));
    EXPECT_EQ(told.format, Qt::PlainText);
    EXPECT_EQ(told.informativeFormat, Qt::PlainText);
    EXPECT_EQ(told.informative, QStringLiteral("a.html: 550 <i>denied</i>"));

    // The three fingerprint bytes must appear in the informative text as "00:FF:10", that is, as
    // uppercase hex pairs joined by colons.
    const QByteArray fingerprint = QByteArray::fromHex("00ff10");
    const PublishPrompts::CertificateQuestion question{QStringLiteral("ftp.example"), QStringLiteral("Expired"),
                                                       fingerprint};
    Seen cancelled;
    answer(cancelled, QString());
    // Rejecting the box returns false. The informative text starts with the certificate's error,
    // here "Expired", before the fingerprint.
    EXPECT_FALSE(PublishPrompts::AskTrust(nullptr, question));
    EXPECT_EQ(cancelled.informativeFormat, Qt::PlainText);
    EXPECT_TRUE(cancelled.informative.contains(QStringLiteral("00:FF:10"))) << cancelled.informative.toStdString();
    EXPECT_TRUE(cancelled.informative.startsWith(QStringLiteral("Expired")));

    Seen trusted;
    answer(trusted, QStringLiteral("Trust Certificate"));
    EXPECT_TRUE(PublishPrompts::AskTrust(nullptr, question));
}

// Shows that `ItemLines` names up to 20 items, one per line, and that above 20 a 21st line counts
// the rest. For 250 items, 20 are named and the last line reads "… and 230 more." (250 − 20).
TEST(PublishPrompts, ASummaryNamesTwentyItemsAndCountsTheRest)
{
    const auto items = [](int count) {
        QStringList list;
        for (int i = 1; i <= count; ++i)
            list << QStringLiteral("f%1").arg(i);
        return list;
    };
    const struct
    {
        int items;
        int lines;
        QString last;
    } cases[] = {
        {0, 1, QString()},
        {1, 1, QStringLiteral("f1")},
        {20, 20, QStringLiteral("f20")},
        {21, 21, QStringLiteral("… and 1 more.")},
        {250, 21, QStringLiteral("… and 230 more.")},
    };
    // No items give an empty text. Splitting it still yields one empty line, which is why the case
    // for 0 expects one line with nothing in it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.items);
        const QStringList lines = PublishPrompts::ItemLines(items(c.items)).split(u'\n');
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.last().toStdString(), c.last.toStdString());
        EXPECT_EQ(lines.first().toStdString(), c.items > 0 ? "f1" : "");
    }
}
