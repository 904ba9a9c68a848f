#include "publish/FTPAccountStore.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/MessagePrompt.h"
#include "publish/DesktopKeyring.h"

#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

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

// The name older versions filed an account's password under, shared by
// every account with its user name and server.
QString sharedKey(const FTPAccountItem &account)
{
    return account.login + QLatin1Char('@') + account.server;
}

// Where an account's password is looked for: its own entry, or the shared
// one while it may still be there alone.
QString readKey(const FTPAccountItem &account)
{
    return account.sharedKeyringEntry ? sharedKey(account) : FTPAccountStore::KeyringKey(account);
}

QString newAccountId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

FTPAccountStore::FTPAccountStore(std::shared_ptr<PasswordKeyring> keyring, QObject *parent)
    : QObject(parent)
    , m_keyring(keyring ? std::move(keyring) : std::make_shared<DesktopKeyring>())
{
}

FTPAccountStore::~FTPAccountStore() = default;

QString FTPAccountStore::KeyringKey(const FTPAccountItem &account)
{
    QString key = sharedKey(account);
    if (!account.id.isEmpty())
        key += QLatin1Char('#') + account.id;
    return key;
}

void FTPAccountStore::ResetSessionForTesting()
{
    sessionPasswords().clear();
    userWasTold() = false;
}

FTPAccounts::List FTPAccountStore::Load()
{
    m_inKeyring.clear();
    m_sharedKeys.clear();
    m_sharedFound.clear();
    m_loadedShared.clear();
    m_pendingReads.clear();
    const auto stored = std::dynamic_pointer_cast<FTPAccounts>(Preferences::ObjectValue(PreferenceKeys::FTPAccounts));
    if (!stored)
        return {};
    // An account without an id comes from an older file: its password can
    // only be under the shared name. The id is given to the stored account,
    // so that it stays the same for the rest of this session.
    for (const auto &account : stored->AccountItems) {
        if (account && account->id.isEmpty()) {
            account->id = newAccountId();
            account->sharedKeyringEntry = true;
        }
    }
    // Copies, so that the accounts the settings hold never change under a
    // reader; the copies keep an older file's password, which the XML form
    // would not carry.
    FTPAccounts::List accounts = stored->Copy()->AccountItems;
    accounts.erase(std::remove(accounts.begin(), accounts.end(), nullptr), accounts.end());
    for (const auto &account : accounts) {
        m_sharedKeys.insert(sharedKey(*account));
        if (account->sharedKeyringEntry)
            m_loadedShared.insert(account->id, sharedKey(*account));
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
    const QString key = readKey(*account);
    const bool shared = account->sharedKeyringEntry;
    const std::weak_ptr<FTPAccountItem> weak = account;
    m_pendingReads.emplace_back(weak, key);
    m_keyring->Read(key, [self = QPointer<FTPAccountStore>(this), weak, key, shared](PasswordKeyring::Status status,
                                                                                    const QString &password) {
        if (self)
            self->finishRead(weak, key, shared, status, password);
    });
}

void FTPAccountStore::finishRead(const std::weak_ptr<FTPAccountItem> &account, const QString &key, bool shared,
                                 PasswordKeyring::Status status, const QString &password)
{
    const auto target = account.lock();
    const auto pending = std::find_if(m_pendingReads.begin(), m_pendingReads.end(), [&](const auto &entry) {
        return entry.second == key && !entry.first.owner_before(account) && !account.owner_before(entry.first);
    });
    if (pending != m_pendingReads.end())
        m_pendingReads.erase(pending);
    if (status == PasswordKeyring::Status::Unavailable)
        return;
    // The answer is the account's unless it got another user name or server
    // meanwhile, or its password went under its own name.
    const bool current = target && target->sharedKeyringEntry == shared && readKey(*target) == key;
    if (status != PasswordKeyring::Status::Ok)
        return;
    if (shared && current)
        m_sharedFound.insert(target->id);
    // A shared entry is read, never written: only own keys count as known.
    if (!shared)
        m_inKeyring.insert(key, password);
    if (!current || !target->password.isEmpty())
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
    // What each own key must hold afterwards. An account whose password is
    // still being read keeps whatever the keyring holds for it. Every
    // account gets an id of its own: a new one has none yet, and one copied
    // with its id (a settings file edited by hand) would share a password.
    QHash<QString, QString> wanted;
    QSet<QString> undecided;
    QSet<QString> ids;
    // Shared keys that stay: those of the accounts, and any still being read.
    QSet<QString> sharedInUse;
    for (const auto &pending : m_pendingReads)
        sharedInUse.insert(pending.second);
    for (const auto &account : accounts) {
        if (!account)
            continue;
        if (account->id.isEmpty() || ids.contains(account->id))
            account->id = newAccountId();
        ids.insert(account->id);
        sharedInUse.insert(sharedKey(*account));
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
    // A shared entry goes once no account signs in as its user on its
    // server: until then an account may still find its password there (one
    // of an older settings file, or one whose password is not yet under its
    // own name).
    for (const QString &key : std::as_const(m_sharedKeys)) {
        if (!sharedInUse.contains(key))
            toRemove.append(key);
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
        if (it.value() != PasswordKeyring::Status::Unavailable) {
            m_inKeyring.remove(it.key());
            m_sharedKeys.remove(it.key());
        }
    }
    if (keptForSession)
        tellPasswordsAreNotRemembered();

    // An account from an older file has its password under its own name once
    // the keyring holds it there, or, without a password, once the user has
    // cleared the one its shared entry gave; until then it keeps looking in
    // the shared entry. "Not there" is no proof: a locked keyring whose
    // unlock was dismissed answers so. An account that now signs in as
    // another user or on another server is done with it too: the shared
    // entry of its new user and server is another account's.
    for (const auto &account : accounts) {
        if (!account || !account->sharedKeyringEntry)
            continue;
        const auto loaded = m_loadedShared.constFind(account->id);
        const bool moved = loaded != m_loadedShared.cend() && *loaded != sharedKey(*account);
        const bool ownNow = moved
            || (account->password.isEmpty()
                    ? !isReadPending(*account) && m_sharedFound.contains(account->id)
                    : m_inKeyring.value(KeyringKey(*account)) == account->password);
        if (ownNow)
            account->sharedKeyringEntry = false;
    }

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
