#pragma once

// The saved FTP accounts of the publishing window, with their passwords in the
// keyring.
//
// The accounts live in the settings under "FTP_Accounts" without their
// passwords; each password is filed in the keyring under a name of its own
// account (KeyringKey: the user name and server, for the reader of a keyring
// manager, and the account's id), so accounts that log in as the same user
// on the same server keep a password each.
//
// Older versions filed the password under "user@server" alone, one entry
// shared by every account with that user and server. An account from an
// older settings file (one without an id) reads that shared entry until its
// password is under its own name, which the next save with a password does;
// one the entry gave nothing keeps reading it, and one moved to another user
// or server stops. The shared entry is never written again, and it is
// removed once no account signs in as that user on that server any longer,
// so that no account still able to find its password there loses it.
//
// Reading is asynchronous: Load returns the accounts at once and the passwords
// follow through PasswordLoaded. Saving waits for the keyring (at most the
// keyring time-out, with user input held back) so that quitting right after
// a save loses nothing.

#include "core/FTPAccounts.h"
#include "publish/PasswordKeyring.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>
#include <utility>
#include <vector>

class FTPAccountStore : public QObject
{
    Q_OBJECT
public:
    // keyring: where the passwords live; nullptr takes the desktop keyring.
    explicit FTPAccountStore(std::shared_ptr<PasswordKeyring> keyring = nullptr, QObject *parent = nullptr);
    ~FTPAccountStore() override;

    // New copies of the stored accounts in their stored order (none when the
    // settings hold none). A password that an older settings file held comes
    // with its account, as does one kept for this session only; every other
    // password is asked of the keyring and arrives through PasswordLoaded.
    FTPAccounts::List Load();

    // Stores the accounts, in this order, under "FTP_Accounts" and writes the
    // settings file; before that, gives an id to each account without one,
    // puts their passwords into the keyring and removes the passwords that no
    // account uses any longer. A password the keyring does not take in time
    // is kept for the rest of this session, and the user is told, once per
    // session, that it cannot be remembered. Answers whether the settings
    // file was written.
    bool Save(const FTPAccounts::List &accounts);

    // The key of an account's own password in the keyring:
    // "user@server#id"; "user@server" alone for an account without an id.
    static QString KeyringKey(const FTPAccountItem &account);

    // How long Save waits for the keyring's answers; 30 seconds by default,
    // room for the user to unlock a locked keyring.
    void SetKeyringTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // Forgets the passwords kept for this session and whether the user has
    // been told about them, as at start-up.
    static void ResetSessionForTesting();

Q_SIGNALS:
    // The keyring's password has been put into account. It is not put there
    // when the account got a password, or another user name or server, while
    // the keyring was being asked.
    void PasswordLoaded(std::shared_ptr<FTPAccountItem> account);

private:
    void startRead(const std::shared_ptr<FTPAccountItem> &account);
    void finishRead(const std::weak_ptr<FTPAccountItem> &account, const QString &key, bool shared,
                    PasswordKeyring::Status status, const QString &password);
    bool isReadPending(const FTPAccountItem &account) const;

    std::shared_ptr<PasswordKeyring> m_keyring;
    // Own keys known to hold a password in the keyring, with that password.
    QHash<QString, QString> m_inKeyring;
    // The shared keys ("user@server") of the accounts loaded: each may still
    // hold a password an older version filed.
    QSet<QString> m_sharedKeys;
    // The ids of the accounts whose shared entry gave a password.
    QSet<QString> m_sharedFound;
    // The shared key each account loaded from an older file reads, by id.
    QHash<QString, QString> m_loadedShared;
    std::vector<std::pair<std::weak_ptr<FTPAccountItem>, QString>> m_pendingReads;
    int m_timeoutMs = 30000;
};
