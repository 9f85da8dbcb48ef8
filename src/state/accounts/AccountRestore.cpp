#include "state/accounts/AccountRestore.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/JsonCoding.h"
#include "models/EmailAccount.h"
#include "services/security/KeychainService.h"
#include "services/store/DatabaseService.h"
#include "services/store/MigrationService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/accounts/AccountsState.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Mailbox, sign-in address and provider: a shared mailbox opened with some
// address is no duplicate of that address's own account.
QString duplicateKey(const EmailAccount& account)
{
    return account.email.toLower() + u'|' + account.loginEmail.value_or(QString()).toLower() + u'|'
           + enumToString(account.provider);
}

const EmailAccount* findById(const QList<EmailAccount>& accounts, const QUuid& id)
{
    const auto found =
        std::find_if(accounts.begin(), accounts.end(), [&id](const EmailAccount& a) { return a.id == id; });
    return found == accounts.end() ? nullptr : &*found;
}

} // namespace

AccountRestore::AccountRestore(AccountsState& accounts, KeychainService& keychain, DatabaseService& database,
                               TaskDatabaseService& tasks, MigrationService& migration)
    : m_accounts(accounts)
    , m_keychain(keychain)
    , m_database(database)
    , m_tasks(tasks)
    , m_migration(migration)
{
}

QCoro::Task<bool> AccountRestore::restore()
{
    co_await migrateLegacyMail();
    const std::optional<QList<EmailAccount>> stored = m_accounts.readStoredAccounts();
    if (!stored)
        co_return false;
    const QList<EmailAccount> decoded = co_await withRefreshTokens(*stored);
    QHash<QUuid, QUuid> removed;
    QList<EmailAccount> kept = collapseDuplicates(decoded, removed);
    if (!removed.isEmpty())
        kept = co_await reassociate(kept, decoded, removed);

    m_accounts.setAccounts(kept);
    m_accounts.restoreCurrentAccount();
    if (kept.size() < decoded.size()) {
        AppLogger::general().info(u"Removed %1 duplicate account(s) on load (data reassociated)"_s,
                                  decoded.size() - kept.size());
        m_accounts.saveSettings();
    }
    co_return true;
}

QCoro::Task<void> AccountRestore::migrateLegacyMail()
{
    // Counting reads a whole cache document, on this thread: only for a
    // migration that will read it anyway.
    if (!m_migration.isMigrationNeeded()) {
        AppLogger::general().info(u"Migration check: needed=false"_s);
        co_return;
    }
    const qint64 count = m_migration.getEmailCountInSettingsStore().value_or(0);
    AppLogger::general().info(u"Migration check: needed=true, emailCount=%1"_s, count);
    AppLogger::general().info(u"Migration needed, starting email migration for %1 emails..."_s, count);
    try {
        co_await m_migration.performMigration();
        AppLogger::general().info(u"Migration completed successfully"_s);
    } catch (...) {
        AppLogger::general().error(u"Migration failed: %1"_s, errorDescription(std::current_exception()));
    }
}

QCoro::Task<QList<EmailAccount>> AccountRestore::withRefreshTokens(QList<EmailAccount> accounts)
{
    const Logger& auth = AppLogger::auth();
    for (EmailAccount& account : accounts) {
        account.accessToken.reset();
        try {
            const std::optional<QString> token =
                co_await m_keychain.loadToken(account.id, TokenType::refreshToken, account.provider);
            if (!token) {
                auth.error(u"No refresh token found in keychain for: %1"_s, pub(account.email));
                account.refreshToken.reset();
                continue;
            }
            account.refreshToken = token;
            auth.debug(u"Loaded refresh token for: %1"_s, pub(account.email));
        } catch (...) {
            auth.error(u"Failed to load refresh token for %1: %2"_s, pub(account.email),
                       errorDescription(std::current_exception()));
        }
    }
    co_return accounts;
}

QList<EmailAccount> AccountRestore::collapseDuplicates(const QList<EmailAccount>& accounts,
                                                       QHash<QUuid, QUuid>& removed)
{
    QHash<QString, QUuid> seen;
    QList<EmailAccount> kept;
    for (const EmailAccount& account : accounts) {
        const QString key = duplicateKey(account);
        const auto first = seen.constFind(key);
        if (first == seen.cend()) {
            seen.insert(key, account.id);
            kept.append(account);
            continue;
        }
        removed.insert(account.id, *first);
        AppLogger::general().error(u"Duplicate account detected: %1 (will reassociate %2 → %3)"_s, pub(account.email),
                                   json::uuidText(account.id), json::uuidText(*first));
    }
    return kept;
}

QCoro::Task<QList<EmailAccount>> AccountRestore::reassociate(QList<EmailAccount> kept, QList<EmailAccount> decoded,
                                                             QHash<QUuid, QUuid> removed)
{
    AppLogger::general().info(u"Reassociating data for %1 duplicate account(s)"_s, removed.size());
    QSet<QUuid> staying;
    for (auto entry = removed.cbegin(); entry != removed.cend(); ++entry) {
        const QUuid removedId = entry.key();
        const auto keeper =
            std::find_if(kept.begin(), kept.end(), [&entry](const EmailAccount& a) { return a.id == entry.value(); });
        const bool tokenMoved = co_await takeOverToken(*findById(decoded, removedId), &*keeper);
        if (!tokenMoved) {
            // Saved without it, the list would leave the kept account with no
            // token at the next launch: both stay until the token can move.
            staying.insert(removedId);
            AppLogger::general().error(u"Keeping duplicate account %1 until its refresh token can move to %2"_s,
                                       json::uuidText(removedId), json::uuidText(keeper->id));
            continue;
        }
        if (!moveRows(removedId, keeper->id))
            continue;
        try {
            co_await m_keychain.deleteToken(removedId, TokenType::refreshToken);
        } catch (...) {
            // The item is unreachable once its account is gone; nothing to do.
        }
        AppLogger::general().info(u"Cleaned up Keychain tokens for removed account: %1"_s, json::uuidText(removedId));
    }
    if (staying.isEmpty())
        co_return kept;
    QList<EmailAccount> accounts;
    for (const EmailAccount& account : decoded) {
        if (const EmailAccount* keptAccount = findById(kept, account.id))
            accounts.append(*keptAccount);
        else if (staying.contains(account.id))
            accounts.append(account);
    }
    co_return accounts;
}

QCoro::Task<bool> AccountRestore::takeOverToken(EmailAccount removed, EmailAccount* kept)
{
    if (kept->refreshToken || !removed.refreshToken)
        co_return true;
    try {
        co_await m_keychain.saveToken(*removed.refreshToken, kept->id, TokenType::refreshToken, kept->provider);
    } catch (...) {
        AppLogger::auth().error(u"Failed to keep the refresh token of %1 for %2: %3"_s, json::uuidText(removed.id),
                                json::uuidText(kept->id), errorDescription(std::current_exception()));
        co_return false;
    }
    kept->refreshToken = removed.refreshToken;
    AppLogger::auth().info(u"Kept the refresh token of removed account %1 for %2"_s, json::uuidText(removed.id),
                           json::uuidText(kept->id));
    co_return true;
}

bool AccountRestore::moveRows(const QUuid& removed, const QUuid& kept)
{
    try {
        const qint64 emails = m_database.bulkReassociateEmails(removed, kept);
        if (emails > 0)
            AppLogger::general().info(u"Reassociated %1 email(s) from %2 to %3"_s, emails, json::uuidText(removed),
                                      json::uuidText(kept));
        const qint64 tasks = m_tasks.bulkReassociateTasks(removed, kept);
        if (tasks > 0)
            AppLogger::general().info(u"Reassociated %1 task(s) from %2 to %3"_s, tasks, json::uuidText(removed),
                                      json::uuidText(kept));
    } catch (...) {
        AppLogger::general().error(u"Failed to reassociate data for account %1: %2"_s, json::uuidText(removed),
                                   errorDescription(std::current_exception()));
        return false;
    }
    return true;
}

} // namespace qm
