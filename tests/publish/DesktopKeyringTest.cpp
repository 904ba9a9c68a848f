// The desktop keyring against a real Secret Service. The test re-runs itself
// in a child process on a private session bus (dbus-run-session) where it
// starts its own keyring daemon, with its keyring in the child's private
// home; the user's own keyring is never reached.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "publish/DesktopKeyring.h"
#include "publish/FTPAccountStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace {

const char *const kChildVariable = "TREVALON_PRIVATE_KEYRING";
const QString kTestName = QStringLiteral("DesktopKeyring.KeepsPasswordsInARealSecretService");

struct Answer
{
    PasswordKeyring::Status status = PasswordKeyring::Status::Unavailable;
    QString password;
};

// Generous waits: the keyring answers over D-Bus on a busy machine.
constexpr int kWaitMs = 60000;

std::optional<Answer> readPassword(PasswordKeyring &keyring, const QString &key)
{
    std::optional<Answer> answer;
    keyring.Read(key, [&](PasswordKeyring::Status s, const QString &p) { answer = Answer{s, p}; });
    // The caller checks the answer; none means the keyring never answered.
    static_cast<void>(QTest::qWaitFor([&] { return answer.has_value(); }, kWaitMs));
    return answer;
}

std::optional<PasswordKeyring::Status> wait(const std::function<void(PasswordKeyring::Done)> &operation)
{
    std::optional<PasswordKeyring::Status> status;
    operation([&](PasswordKeyring::Status s) { status = s; });
    static_cast<void>(QTest::qWaitFor([&] { return status.has_value(); }, kWaitMs));
    return status;
}

// Starts the keyring daemon on this process' (private) session bus with a
// new, unlocked default keyring.
void startKeyringDaemon()
{
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(daemon.waitForStarted(kWaitMs));
    daemon.write("\n");  // the new keyring's password: this keyring dies with the bus
    daemon.closeWriteChannel();
    ASSERT_TRUE(daemon.waitForFinished(kWaitMs)) << daemon.readAll().toStdString();
    ASSERT_EQ(daemon.exitCode(), 0) << daemon.readAll().toStdString();
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([bus] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
                                kWaitMs));
}

void runAgainstThePrivateKeyring()
{
    ASSERT_NO_FATAL_FAILURE(startKeyringDaemon());
    const auto keyring = std::make_shared<DesktopKeyring>(QStringLiteral("Trevalon FTP test"));
    const QString password = QString::fromUtf8("s\xC3\xA9" "cr\xC3\xA8t \xE2\x82\xAC 1");

    EXPECT_EQ(readPassword(*keyring, QStringLiteral("me@host"))->status, PasswordKeyring::Status::NotFound);
    EXPECT_EQ(wait([&](auto done) { keyring->Write(QStringLiteral("me@host"), password, done); }),
              PasswordKeyring::Status::Ok);
    const auto read = readPassword(*keyring, QStringLiteral("me@host"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, PasswordKeyring::Status::Ok);
    EXPECT_EQ(read->password, password);

    // The account store through the real keyring: out of the file, back on load.
    Preferences::ResetForTesting();
    Preferences::TestSetup();
    auto account = std::make_shared<FTPAccountItem>();
    account->Name = QStringLiteral("Real");
    account->login = QStringLiteral("user");
    account->server = QStringLiteral("ftp.example.test");
    account->password = QStringLiteral("through the keyring");
    {
        FTPAccountStore store(keyring);
        ASSERT_TRUE(store.Save({account}));
    }
    QFile file(Preferences::GetPreferencesFile().path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("through the keyring"));
    EXPECT_FALSE(bytes.contains(QByteArray("through the keyring").toBase64()));
    Preferences::ResetForTesting();
    ASSERT_TRUE(Preferences::Load());
    FTPAccountStore store(keyring);
    int loaded = 0;
    QObject::connect(&store, &FTPAccountStore::PasswordLoaded, [&] { ++loaded; });
    const FTPAccounts::List accounts = store.Load();
    ASSERT_EQ(accounts.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded == 1; }, kWaitMs));
    EXPECT_EQ(accounts[0]->password, QStringLiteral("through the keyring"));
    // Removing the account removes its password.
    ASSERT_TRUE(store.Save({}));
    EXPECT_EQ(readPassword(*keyring, FTPAccountStore::KeyringKey(*accounts[0]))->status,
              PasswordKeyring::Status::NotFound);

    EXPECT_EQ(wait([&](auto done) { keyring->Remove(QStringLiteral("me@host"), done); }), PasswordKeyring::Status::Ok);
    EXPECT_EQ(readPassword(*keyring, QStringLiteral("me@host"))->status, PasswordKeyring::Status::NotFound);

    // An account of an older settings file finds the entry older versions
    // filed under "user@server"; a second account for that user and server
    // keeps a password of its own, and the older entry is left as it was.
    const QString shared = QStringLiteral("pair@ftp.example.test");
    ASSERT_EQ(wait([&](auto done) { keyring->Write(shared, QStringLiteral("older"), done); }), PasswordKeyring::Status::Ok);
    auto older = std::make_shared<FTPAccountItem>();
    older->Name = QStringLiteral("Older");
    older->login = QStringLiteral("pair");
    older->server = QStringLiteral("ftp.example.test");
    Preferences::SetObjectValue(PreferenceKeys::FTPAccounts, std::make_shared<FTPAccounts>(FTPAccounts::List{older}));
    const auto loadAll = [](FTPAccountStore &from, int passwords) {
        int arrived = 0;
        QObject::connect(&from, &FTPAccountStore::PasswordLoaded, [&arrived] { ++arrived; });
        const FTPAccounts::List all = from.Load();
        EXPECT_TRUE(QTest::qWaitFor([&] { return arrived == passwords; }, kWaitMs));
        QObject::disconnect(&from, &FTPAccountStore::PasswordLoaded, nullptr, nullptr);
        return all;
    };
    {
        FTPAccountStore first(keyring);
        const FTPAccounts::List pair = loadAll(first, 1);
        ASSERT_EQ(pair.size(), 1u);
        EXPECT_EQ(pair[0]->password, QStringLiteral("older"));
        auto second = std::make_shared<FTPAccountItem>();
        second->Name = QStringLiteral("Second");
        second->login = older->login;
        second->server = older->server;
        second->password = QStringLiteral("mistyped");
        ASSERT_TRUE(first.Save({pair[0], second}));
    }
    Preferences::ResetForTesting();
    ASSERT_TRUE(Preferences::Load());
    FTPAccountStore next(keyring);
    const FTPAccounts::List pair = loadAll(next, 2);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0]->password, QStringLiteral("older"));
    EXPECT_EQ(pair[1]->password, QStringLiteral("mistyped"));
    EXPECT_EQ(readPassword(*keyring, shared)->password, QStringLiteral("older"));
}

}  // namespace

TEST(DesktopKeyring, KeepsPasswordsInARealSecretService)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        runAgainstThePrivateKeyring();
        return;
    }
    const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runSession.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        GTEST_SKIP() << "needs dbus-run-session and gnome-keyring-daemon (packages dbus and gnome-keyring)";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(runSession, {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                             QStringLiteral("--gtest_filter=") + kTestName});
    ASSERT_TRUE(child.waitForFinished(240000)) << child.readAll().toStdString();
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
