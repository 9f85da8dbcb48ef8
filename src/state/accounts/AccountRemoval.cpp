#include "state/accounts/AccountRemoval.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/EmailAccount.h"
#include "services/security/KeychainService.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <QSet>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The account's messages as the caches may know them: its loaded messages
// and its cache entries.
QSet<EmailKey> cachedKeysOf(const MailState& mail, const QUuid& accountId)
{
    QSet<EmailKey> own;
    for (const Email& email : mail.emails()) {
        if (email.providerAccountId == accountId)
            own.insert(email.key());
    }
    const EmailsByKey& cache = mail.categorizedEmails();
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        if (it.key().providerAccountId == accountId)
            own.insert(it.key());
    }
    return own;
}

// The list less the items that belong to the account; none when it holds
// none, so that an untouched list is not announced as changed.
template <typename T, typename Predicate>
std::optional<QList<T>> without(const QList<T>& list, Predicate belongs)
{
    QList<T> kept;
    kept.reserve(list.size());
    std::copy_if(list.cbegin(), list.cend(), std::back_inserter(kept), [&](const T& item) { return !belongs(item); });
    if (kept.size() == list.size())
        return std::nullopt;
    return kept;
}

} // namespace

AccountRemoval::AccountRemoval(AccountsState& accounts, MailState& mail, TaskState& tasks, Preferences& preferences,
                               ProcessingState& processing, KeychainService& keychain, DatabaseService& database,
                               TaskDatabaseService& taskStore)
    : m_accounts(accounts)
    , m_mail(mail)
    , m_tasks(tasks)
    , m_preferences(preferences)
    , m_processing(processing)
    , m_keychain(keychain)
    , m_database(database)
    , m_taskStore(taskStore)
{
}

QCoro::Task<void> AccountRemoval::removeAccount(EmailAccount account)
{
    try {
        QCoro::Task<void> deleting = m_keychain.deleteToken(account.id, TokenType::refreshToken);
        co_await std::move(deleting);
    } catch (const std::exception&) {
        // The item is unreachable now; nothing reads it once the account is gone.
    }
    // From here on nothing suspends, so no other work sees the account half gone.
    deleteStoredData(account);
    forgetInMemory(account);
    clearSelectionsNaming(account);
    m_accounts.saveSettings();
    m_preferences.saveSettings();
}

void AccountRemoval::deleteStoredData(const EmailAccount& account)
{
    const Logger& log = AppLogger::general();
    try {
        m_database.deleteAllEmails(account.id);
        log.info(u"Deleted all emails for removed account: %1"_s, account.email);
        m_taskStore.deleteAllTasks(account.id);
        log.info(u"Deleted all tasks for removed account: %1"_s, account.email);
    } catch (const std::exception& error) {
        log.error(u"Failed to delete data for account %1: %2"_s, account.email, errorDescription(error));
    }
}

void AccountRemoval::forgetInMemory(const EmailAccount& account)
{
    const QUuid id = account.id;
    if (auto tasks = without(m_tasks.tasks(), [&id](const EmailTask& task) { return task.providerAccountId == id; }))
        m_tasks.setTasks(*tasks);
    forgetMail(account);
    if (m_preferences.importProgress().contains(id)) {
        QHash<QUuid, ImportProgress> progress = m_preferences.importProgress();
        progress.remove(id);
        m_preferences.setImportProgress(progress);
    }
    while (m_accounts.removeAccount(id)) {
    }
}

void AccountRemoval::forgetMail(const EmailAccount& account)
{
    const QUuid id = account.id;
    const QSet<EmailKey> cachedKeys = cachedKeysOf(m_mail, id);
    EmailList emails = m_mail.emails();
    if (emails.removeIf([&id](const Email& email) { return email.providerAccountId == id; }) > 0)
        m_mail.setEmails(std::move(emails));
    if (!cachedKeys.isEmpty())
        m_mail.removeEmailsFromCaches(cachedKeys);
}

// Left in place, a selection would name an account that no list shows any more.
void AccountRemoval::clearSelectionsNaming(const EmailAccount& account)
{
    const QUuid id = account.id;
    if (const auto& current = m_accounts.currentAccount(); current && current->id == id) {
        const QList<EmailAccount>& remaining = m_accounts.accounts();
        m_accounts.setCurrentAccount(remaining.isEmpty() ? std::nullopt : std::optional(remaining.first()));
    }
    if (const auto& waiting = m_processing.pendingReauthAccount(); waiting && waiting->id == id)
        m_processing.setPendingReauthAccount(std::nullopt);
    m_processing.clearNeedsSignIn(id);
    if (m_tasks.taskAccountFilter() == id)
        m_tasks.setTaskAccountFilter(std::nullopt);
    if (m_tasks.historyAccountFilter() == id)
        m_tasks.setHistoryAccountFilter(std::nullopt);
    if (m_preferences.newsletterAccountFilter() == id)
        m_preferences.setNewsletterAccountFilter(std::nullopt);
}

} // namespace qm
