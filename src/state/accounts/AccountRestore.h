#pragma once

#include <QHash>
#include <QList>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace qm {

class AccountsState;
class DatabaseService;
class KeychainService;
class MigrationService;
class TaskDatabaseService;
struct EmailAccount;

// The accounts as start-up brings them back: the one-time move of mail kept
// in the settings into the store, the stored list with each account's
// refresh token from the keychain (access tokens are never restored), and
// one account for each mailbox, sign-in address and provider. A duplicate's
// mail and tasks move to the account kept for it, and so does its refresh
// token when the kept account has none, before the duplicate's keychain item
// goes. A duplicate whose token cannot be stored under the kept account stays
// as it is, data and all, so that no launch finds the kept account without a
// token; the next start tries again. When duplicates went, "accounts" and
// "currentAccountId" are written back and nothing else. Failures are logged;
// none stops start-up. Main thread.
class AccountRestore
{
public:
    AccountRestore(AccountsState& accounts, KeychainService& keychain, DatabaseService& database,
                   TaskDatabaseService& tasks, MigrationService& migration);

    // False when no account list is stored, or it cannot be read: the list
    // and the current account then stay as they were.
    [[nodiscard]] QCoro::Task<bool> restore();

private:
    [[nodiscard]] QCoro::Task<void> migrateLegacyMail();
    [[nodiscard]] QCoro::Task<QList<EmailAccount>> withRefreshTokens(QList<EmailAccount> accounts);
    // Kept accounts in stored order; `removed` maps each dropped id to the kept one.
    [[nodiscard]] static QList<EmailAccount> collapseDuplicates(const QList<EmailAccount>& accounts,
                                                                QHash<QUuid, QUuid>& removed);
    // Moves each dropped account's data to the account kept for it; returns
    // the accounts to keep in stored order: the kept ones with the tokens
    // they took over, and every duplicate whose token could not move.
    [[nodiscard]] QCoro::Task<QList<EmailAccount>> reassociate(QList<EmailAccount> kept, QList<EmailAccount> decoded,
                                                               QHash<QUuid, QUuid> removed);
    // Gives `kept` the token of `removed` when it has none of its own, in the
    // keychain first. False when that save failed: the removed account's
    // item is then the only copy, and `kept` is left as it was.
    [[nodiscard]] QCoro::Task<bool> takeOverToken(EmailAccount removed, EmailAccount* kept);
    // Moves the mail, then the tasks; false, after logging, when either fails.
    bool moveRows(const QUuid& removed, const QUuid& kept);

    AccountsState& m_accounts;
    KeychainService& m_keychain;
    DatabaseService& m_database;
    TaskDatabaseService& m_tasks;
    MigrationService& m_migration;
};

} // namespace qm
