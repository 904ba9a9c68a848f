#include "publish/FTPAccountStore.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/MessagePrompt.h"
#include "publish/DesktopKeyring.h"

#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// Passwords that no keyring would take, by key, for the rest of this run.
QHash<QString, QString> &sessionPasswords()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

bool &userWasTold()
{
    static bool told = false;
    return told;
}

void tellPasswordsAreNotRemembered()
{
    if (userWasTold())
        return;
    userWasTold() = true;
    platform::showMessage(
        QStringLiteral("Your FTP password cannot be remembered."),
        QStringLiteral("No desktop keyring answered, so the password is kept only until you quit. Passwords are "
                       "never written to the settings file; start your desktop's keyring service to have them "
                       "remembered."));
}

// The answers Save waits for. Shared with the keyring's callbacks, which may
// come after Save has stopped waiting.
struct SaveRound
{
    int pending = 0;
    QEventLoop *loop = nullptr;
    QHash<QString, PasswordKeyring::Status> written;  // key -> answer
    QHash<QString, PasswordKeyring::Status> removed;

    void answered()
    {
        if (--pending == 0 && loop)
            loop->quit();
    }
};

}  // namespace

FTPAccountStore::FTPAccountStore(std::shared_ptr<PasswordKeyring> keyring, QObject *parent)
    : QObject(parent)
    , m_keyring(keyring ? std::move(keyring) : std::make_shared<DesktopKeyring>())
{
}

FTPAccountStore::~FTPAccountStore() = default;

QString FTPAccountStore::KeyringKey(const FTPAccountItem &account)
{
    return account.login + QLatin1Char('@') + account.server;
}

void FTPAccountStore::ResetSessionForTesting()
{
    sessionPasswords().clear();
    userWasTold() = false;
}

FTPAccounts::List FTPAccountStore::Load()
{
    m_inKeyring.clear();
    m_pendingReads.clear();
    const auto stored = std::dynamic_pointer_cast<FTPAccounts>(Preferences::ObjectValue(PreferenceKeys::FTPAccounts));
    if (!stored)
        return {};
    // Copies, so that the accounts the settings hold never change under a
    // reader; the copies keep an older file's password, which the XML form
    // would not carry.
    FTPAccounts::List accounts = stored->Copy()->AccountItems;
    accounts.erase(std::remove(accounts.begin(), accounts.end(), nullptr), accounts.end());
    for (const auto &account : accounts) {
        if (account->passwordInFile)
            continue;  // from an older file: it goes to the keyring at the next save
        account->password.clear();
        const auto kept = sessionPasswords().constFind(KeyringKey(*account));
        if (kept != sessionPasswords().cend())
            account->password = *kept;
        else
            startRead(account);
    }
    return accounts;
}

void FTPAccountStore::startRead(const std::shared_ptr<FTPAccountItem> &account)
{
    const QString key = KeyringKey(*account);
    const std::weak_ptr<FTPAccountItem> weak = account;
    m_pendingReads.emplace_back(weak, key);
    m_keyring->Read(key, [self = QPointer<FTPAccountStore>(this), weak, key](PasswordKeyring::Status status,
                                                                            const QString &password) {
        if (self)
            self->finishRead(weak, key, status, password);
    });
}

void FTPAccountStore::finishRead(const std::weak_ptr<FTPAccountItem> &account, const QString &key,
                                 PasswordKeyring::Status status, const QString &password)
{
    const auto target = account.lock();
    const auto pending = std::find_if(m_pendingReads.begin(), m_pendingReads.end(), [&](const auto &entry) {
        return entry.second == key && !entry.first.owner_before(account) && !account.owner_before(entry.first);
    });
    if (pending != m_pendingReads.end())
        m_pendingReads.erase(pending);
    if (status != PasswordKeyring::Status::Ok)
        return;
    m_inKeyring.insert(key, password);
    if (!target || !target->password.isEmpty() || KeyringKey(*target) != key)
        return;
    target->password = password;
    Q_EMIT PasswordLoaded(target);
}

bool FTPAccountStore::isReadPending(const FTPAccountItem &account) const
{
    return std::any_of(m_pendingReads.begin(), m_pendingReads.end(),
                       [&](const auto &entry) { return entry.first.lock().get() == &account; });
}

bool FTPAccountStore::Save(const FTPAccounts::List &accounts)
{
    // What each key must hold afterwards. Of two accounts with one key the
    // later one's password wins. An account whose password is still being
    // read keeps whatever the keyring holds for it.
    QHash<QString, QString> wanted;
    QSet<QString> undecided;
    for (const auto &account : accounts) {
        if (!account)
            continue;
        const QString key = KeyringKey(*account);
        if (!account->password.isEmpty())
            wanted.insert(key, account->password);
        else if (isReadPending(*account))
            undecided.insert(key);
    }

    const auto round = std::make_shared<SaveRound>();
    QHash<QString, QString> toWrite;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const auto known = m_inKeyring.constFind(it.key());
        if (known == m_inKeyring.cend() || *known != it.value())
            toWrite.insert(it.key(), it.value());
    }
    QStringList toRemove;
    for (auto it = m_inKeyring.cbegin(); it != m_inKeyring.cend(); ++it) {
        if (!wanted.contains(it.key()) && !undecided.contains(it.key()))
            toRemove.append(it.key());
    }
    for (auto it = sessionPasswords().begin(); it != sessionPasswords().end();) {
        if (wanted.contains(it.key()))
            ++it;
        else
            it = sessionPasswords().erase(it);
    }

    round->pending = static_cast<int>(toWrite.size() + toRemove.size());
    for (auto it = toWrite.cbegin(); it != toWrite.cend(); ++it) {
        const QString key = it.key();
        m_keyring->Write(key, it.value(), [round, key](PasswordKeyring::Status status) {
            round->written.insert(key, status);
            round->answered();
        });
    }
    for (const QString &key : std::as_const(toRemove)) {
        m_keyring->Remove(key, [round, key](PasswordKeyring::Status status) {
            round->removed.insert(key, status);
            round->answered();
        });
    }
    if (round->pending > 0) {
        QEventLoop loop;
        round->loop = &loop;
        QTimer::singleShot(m_timeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        round->loop = nullptr;
    }

    bool keptForSession = false;
    for (auto it = toWrite.cbegin(); it != toWrite.cend(); ++it) {
        if (round->written.value(it.key(), PasswordKeyring::Status::Unavailable) == PasswordKeyring::Status::Ok) {
            m_inKeyring.insert(it.key(), it.value());
            sessionPasswords().remove(it.key());
        } else {
            sessionPasswords().insert(it.key(), it.value());
            keptForSession = true;
        }
    }
    for (auto it = round->removed.cbegin(); it != round->removed.cend(); ++it) {
        if (it.value() != PasswordKeyring::Status::Unavailable)
            m_inKeyring.remove(it.key());
    }
    if (keptForSession)
        tellPasswordsAreNotRemembered();

    // Every password is now in the keyring or kept for this session: none
    // goes into the file, an older file's included.
    for (const auto &account : accounts) {
        if (account)
            account->passwordInFile = false;
    }
    // The settings get copies without the passwords: the caller may go on
    // editing its accounts, and the settings hold no secret, not even in memory.
    const auto stored = FTPAccounts(accounts).Copy();
    for (const auto &account : stored->AccountItems) {
        if (account)
            account->password.clear();
    }
    Preferences::SetObjectValue(PreferenceKeys::FTPAccounts, stored);
    return Preferences::Save();
}
