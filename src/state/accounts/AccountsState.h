#pragma once

#include "models/EmailAccount.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

namespace qm {

class DatabaseService;
class SettingsStore;

// The connected mailboxes, in display order, with their tokens in memory, and
// the one chosen in the sidebar. Every change of the list tells the store which
// accounts are live, since the store lets a message row move only away from
// an account that is not.
//
// A list model follows `accountsReset` for a new list and the three
// per-account signals for single changes; `accountsChanged` comes with each.
// Main thread only.
class AccountsState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<qm::EmailAccount> accounts READ accounts WRITE setAccounts NOTIFY accountsChanged)
    Q_PROPERTY(std::optional<qm::EmailAccount> currentAccount READ currentAccount WRITE setCurrentAccount NOTIFY
                   currentAccountChanged)

public:
    // The settings keys: the list without tokens, and the current account's id.
    static constexpr QStringView accountsKey = u"accounts";
    static constexpr QStringView currentAccountIdKey = u"currentAccountId";

    AccountsState(SettingsStore& settings, DatabaseService& database, QObject* parent = nullptr);

    [[nodiscard]] const QList<EmailAccount>& accounts() const { return m_accounts; }
    // A new list: one reset.
    void setAccounts(const QList<EmailAccount>& accounts);
    // None means all accounts. Kept as given: the list's changes never touch it.
    [[nodiscard]] const std::optional<EmailAccount>& currentAccount() const { return m_currentAccount; }
    void setCurrentAccount(const std::optional<EmailAccount>& account);

    void appendAccount(const EmailAccount& account);
    // Replaces the first account with the same id; false when there is none.
    bool updateAccount(const EmailAccount& account);
    // Removes the first account with the id; false when there is none.
    bool removeAccount(const QUuid& id);

    // The position of the first account with the id, or -1.
    [[nodiscard]] qsizetype indexOf(const QUuid& id) const;
    // A copy of the first account with the id; none when there is none.
    [[nodiscard]] std::optional<EmailAccount> account(const QUuid& id) const;
    // Every account in the list syncs and is processed.
    [[nodiscard]] QSet<QUuid> activeAccountIds() const;
    [[nodiscard]] bool isAccountActive(const QUuid& id) const { return indexOf(id) >= 0; }
    // Each mailbox address in lower case to its account's id; of two accounts
    // with the same address the later one in the list wins.
    [[nodiscard]] QHash<QString, QUuid> accountIdsByAddress() const;

    // The list kept in the settings, without tokens; none when the key is
    // absent, holds no bytes or is not a JSON array of accounts (one bad
    // element spoils the whole list). An empty array is a list.
    [[nodiscard]] std::optional<QList<EmailAccount>> readStoredAccounts() const;
    // Sets the current account from the stored id: the first account of the
    // list with that id, or none when no account has it. An absent key or a
    // text that is no UUID leaves the current account as it is.
    void restoreCurrentAccount();
    // Writes the list without tokens, then the current account's id (the key
    // is removed when there is none).
    void saveSettings() const;

Q_SIGNALS:
    void accountsChanged();
    void currentAccountChanged();
    void accountsReset();
    void accountInserted(int index, const QUuid& id);
    void accountUpdated(int index, const QUuid& id);
    void accountRemoved(int index, const QUuid& id);

private:
    // Tells the store which accounts are live, then announces the new list.
    void listChanged();

    SettingsStore& m_settings;
    DatabaseService& m_database;
    QList<EmailAccount> m_accounts;
    std::optional<EmailAccount> m_currentAccount;
};

} // namespace qm
