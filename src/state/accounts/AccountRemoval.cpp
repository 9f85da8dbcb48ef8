/*
 * Takes an account out of the keychain, the store, the memory of the other state parts and the
 * settings. Both entry points share `removeAll`, which waits for the keychain first and does the
 * rest without suspending, then leaves saving to its caller so that several removals cost one
 * save. Removals decided by an import go through a list in the settings: `noteRemovals` writes it,
 * and `finishNotedRemovals` works through it and keeps what the store refused to delete. Memory is
 * cleared even when the store fails, so the account disappears for the user either way.
 */
#include "state/accounts/AccountRemoval.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/JsonDecodeError.h"
#include "core/UuidText.h"
#include "models/EmailAccount.h"
#include "platform/SettingsStore.h"
#include "services/security/KeychainService.h"
#include "services/store/AccountDataDeletion.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/settings/Preferences.h"
#include "state/settings/StoredJson.h"
#include "state/tasks/TaskState.h"

#include <QJsonArray>
#include <QJsonObject>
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
    // A message can be cached without being loaded, and loaded without being cached, so both
    // sources are gathered; the set drops the overlap.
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
    // Equal sizes mean nothing was filtered out: 5 items of which 2 belong give a list of 3, while
    // 5 of which none belong give none.
    if (kept.size() == list.size())
        return std::nullopt;
    return kept;
}

bool holds(const QList<EmailAccount>& accounts, const QUuid& id)
{
    return std::any_of(accounts.cbegin(), accounts.cend(), [&id](const EmailAccount& a) { return a.id == id; });
}

} // namespace

AccountRemoval::AccountRemoval(Parts parts, Services services)
    : m_parts(parts)
    , m_services(std::move(services))
{
}

QCoro::Task<void> AccountRemoval::removeAccount(EmailAccount account)
{
    // The store's outcome is ignored here, since it is already logged and no note is kept for a
    // removal made this way.
    QCoro::Task<bool> removing = removeAll(std::move(account));
    (void)co_await std::move(removing);
    saveSettings();
}

QCoro::Task<bool> AccountRemoval::removeAll(EmailAccount account)
{
    try {
        QCoro::Task<void> deleting = m_services.keychain.deleteToken(account.id, TokenType::refreshToken);
        co_await std::move(deleting);
    } catch (const std::exception&) {
        // The item is unreachable now; nothing reads it once the account is gone.
    }
    // From here on nothing suspends, so no other work sees the account half gone.
    const bool deleted = deleteStoredData(account);
    m_services.forgetSyncState(account.id);
    forgetInMemory(account);
    clearSelectionsNaming(account);
    // Reports the store's result alone; a failed token deletion does not count against it.
    co_return deleted;
}

void AccountRemoval::saveSettings()
{
    m_parts.accounts.saveSettings();
    m_parts.preferences.saveSettings();
}

bool AccountRemoval::deleteStoredData(const EmailAccount& account)
{
    const Logger& log = AppLogger::general();
    try {
        const AccountDataDeletion::Deleted deleted = m_services.store.deleteAll(account.id);
        log.info(u"Deleted all emails for removed account: %1"_s, account.email);
        log.info(u"Deleted all tasks for removed account: %1"_s, account.email);
        if (deleted.bulkOperations > 0 || !deleted.newsletterSenders.isEmpty())
            log.info(u"Deleted %1 bulk operation(s) and %2 newsletter sender(s) of removed account: %3"_s,
                     deleted.bulkOperations, deleted.newsletterSenders.size(), account.email);
        // Reached only when the deletion went through, so the senders in memory stay in step with
        // those in the store.
        m_parts.newsletters.forgetSenders(deleted.newsletterSenders);
        return true;
    } catch (const std::exception& error) {
        log.error(u"Failed to delete data for account %1: %2"_s, account.email, errorDescription(error));
        return false;
    }
}

void AccountRemoval::forgetInMemory(const EmailAccount& account)
{
    const QUuid id = account.id;
    if (auto tasks =
            without(m_parts.tasks.tasks(), [&id](const EmailTask& task) { return task.providerAccountId == id; }))
        m_parts.tasks.setTasks(*tasks);
    forgetMail(account);
    forgetBulkOperations(account);
    m_parts.preferences.removeImportProgress(id);
    // Repeats until the list reports nothing more to remove, so several entries with the same id
    // all go.
    while (m_parts.accounts.removeAccount(id)) {
    }
}

void AccountRemoval::forgetMail(const EmailAccount& account)
{
    const QUuid id = account.id;
    // Collected before the loaded messages are filtered below, because the keys come partly from
    // that list and would be missed afterwards.
    const QSet<EmailKey> cachedKeys = cachedKeysOf(m_parts.mail, id);
    EmailList emails = m_parts.mail.emails();
    // Announces a new list only when at least one message was dropped.
    if (emails.removeIf([&id](const Email& email) { return email.providerAccountId == id; }) > 0)
        m_parts.mail.setEmails(std::move(emails));
    if (!cachedKeys.isEmpty())
        m_parts.mail.removeEmailsFromCaches(cachedKeys);
}

// The runs offered for resume follow the store: the account's own go, and a
// run of several accounts goes on without it.
void AccountRemoval::forgetBulkOperations(const EmailAccount& account)
{
    // Runs name their accounts by text, so the id is put in that form before comparing.
    const QString id = json::uuidText(account.id);
    QList<BulkOperation> kept;
    for (const BulkOperation& operation : m_parts.processing.pendingBulkOperations()) {
        // For a removed account A, a run of B is kept as it is, a run of A and B is kept for B,
        // and a run of A alone yields none and is dropped.
        if (!operation.accountIds.contains(id))
            kept.append(operation);
        else if (const std::optional<BulkOperation> rest = operation.withoutAccount(id))
            kept.append(*rest);
    }
    m_parts.processing.setPendingBulkOperations(kept);
}

// Left in place, a selection would name an account that no list shows any more.
void AccountRemoval::clearSelectionsNaming(const EmailAccount& account)
{
    const QUuid id = account.id;
    AccountsState& accounts = m_parts.accounts;
    if (const auto& current = accounts.currentAccount(); current && current->id == id) {
        // The account has already left the list by now, so the first entry is a different one.
        // This is why the selections are cleared after `forgetInMemory`.
        const QList<EmailAccount>& remaining = accounts.accounts();
        accounts.setCurrentAccount(remaining.isEmpty() ? std::nullopt : std::optional(remaining.first()));
    }
    ProcessingState& processing = m_parts.processing;
    if (const auto& waiting = processing.pendingReauthAccount(); waiting && waiting->id == id)
        processing.setPendingReauthAccount(std::nullopt);
    processing.clearNeedsSignIn(id);
    processing.clearSyncFailed(id);
    TaskState& tasks = m_parts.tasks;
    // An unset filter, meaning all accounts, equals no id and is left alone.
    if (tasks.taskAccountFilter() == id)
        tasks.setTaskAccountFilter(std::nullopt);
    if (tasks.historyAccountFilter() == id)
        tasks.setHistoryAccountFilter(std::nullopt);
    if (m_parts.preferences.newsletterAccountFilter() == id)
        m_parts.preferences.setNewsletterAccountFilter(std::nullopt);
}

// ---- Removals an import decided ----------------------------------------------------

void AccountRemoval::noteRemovals(const QList<EmailAccount>& accounts)
{
    if (accounts.isEmpty())
        return;
    // Lets a `finishNotedRemovals` that is waiting on the keychain notice that the stored list has
    // changed under it.
    ++m_notes;
    QList<EmailAccount> noted = notedRemovals();
    for (const EmailAccount& account : accounts) {
        // Checked against the growing list, so an account given twice, or noted earlier, is kept
        // once. The tokens are left off because a removal needs only the id and address.
        if (!holds(noted, account.id))
            noted.append(account.withoutTokens());
    }
    writeNotedRemovals(noted);
}

// The list is read once and written once, however long it is, and so are
// the accounts and preferences: each is a whole settings document.
QCoro::Task<void> AccountRemoval::finishNotedRemovals()
{
    const QList<EmailAccount> noted = notedRemovals();
    if (noted.isEmpty())
        co_return;
    // If the count is 3 here and still 3 after the loop, the list read above is current; at 4, a
    // note arrived during a wait and the list must be read again.
    const quint64 notesBefore = m_notes;
    QSet<QUuid> finished;
    bool removedAny = false;
    for (const EmailAccount& account : noted) {
        // Asked for each account just before its turn, as it may have been connected again while
        // an earlier removal was waiting.
        if (m_parts.accounts.isAccountActive(account.id)) {
            AppLogger::general().info(u"Account %1 is listed again and stays"_s, account.email);
            finished.insert(account.id);
            continue;
        }
        AppLogger::general().info(u"Removing account %1, which an import left out of the account list"_s,
                                  account.email);
        QCoro::Task<bool> removing = removeAll(account);
        const bool removed = co_await std::move(removing);
        // Set even when the store kept its data: the account has left memory all the same, and the
        // settings must show that.
        removedAny = true;
        // What the store kept is tried again at the next start.
        if (removed)
            finished.insert(account.id);
    }
    if (removedAny)
        saveSettings();
    // A note made meanwhile must outlast this pass: only then is the list read again.
    QList<EmailAccount> left = m_notes == notesBefore ? noted : notedRemovals();
    // With A listed again, B removed and C refused by the store, A and B are dropped and C stays
    // noted.
    left.removeIf([&finished](const EmailAccount& account) { return finished.contains(account.id); });
    writeNotedRemovals(left);
}

QList<EmailAccount> AccountRemoval::notedRemovals() const
{
    QList<EmailAccount> noted;
    const std::optional<QByteArray> bytes = StoredJson::storedBytes(m_services.settings, notedRemovalsKey.toString());
    const std::optional<QJsonArray> array = bytes ? StoredJson::arrayIn(*bytes) : std::nullopt;
    // Nothing stored and bytes that hold no array both count as no removals noted.
    if (!array)
        return noted;
    for (const QJsonValue& element : *array) {
        try {
            // Each element is decoded on its own, so one that cannot be read does not stop the
            // others from being removed.
            noted.append(EmailAccount::fromJson(element.toObject()));
        } catch (const JsonDecodeError& error) {
            AppLogger::general().error(u"Skipped an account noted for removal that cannot be read: %1"_s,
                                       pub(error.message()));
        }
    }
    return noted;
}

void AccountRemoval::writeNotedRemovals(const QList<EmailAccount>& accounts)
{
    // An empty list removes the key, so a finished pass leaves nothing behind in the settings.
    if (accounts.isEmpty()) {
        m_services.settings.remove(notedRemovalsKey.toString());
        return;
    }
    QJsonArray array;
    for (const EmailAccount& account : accounts)
        array.append(account.toSettingsJson());
    StoredJson::write(m_services.settings, notedRemovalsKey.toString(), array);
}

} // namespace qm
