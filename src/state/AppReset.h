#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QUuid>

namespace qm {

class AccountsState;
class ApplicationPasswordService;
class KeychainService;
class SettingsStore;

// The lock screen's "Reset App": the program starts as on a first launch
// afterwards. Deletes the master key, then every setting, then the
// refresh-token item of every account. The local store, the backups and
// other keyring items stay.
//
// The accounts come from the stored account list as well as from memory:
// the lock screen shows before the accounts are loaded, so memory alone would
// leave every token behind.
class AppReset
{
public:
    AppReset(ApplicationPasswordService& passwords, SettingsStore& settings, KeychainService& keychain,
             AccountsState& accounts);

    // Throws what deleting the master key throws; nothing else is deleted
    // then. A token that cannot be deleted is skipped.
    [[nodiscard]] QCoro::Task<void> reset();

    // The ids of the accounts in memory, then those of the stored account
    // list that memory lacks; an unreadable list or entry adds none.
    [[nodiscard]] QList<QUuid> accountIds() const;

private:
    ApplicationPasswordService& m_passwords;
    SettingsStore& m_settings;
    KeychainService& m_keychain;
    AccountsState& m_accounts;
};

} // namespace qm
