/*
 * Carries read and unread changes from the loaded mail to the provider and on to the stored rows.
 * A single change shows the new value, awaits the provider, then either puts the earlier value
 * back and rethrows or updates the row. A bulk change shows all its messages as read, lets a
 * callback store each batch as it succeeds, and turns the failed ones back at the end. Both find
 * messages through `m_mail` by id and account, because ids alone can repeat between accounts.
 */
#include "state/mail/ReadStatusChange.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/BulkActionResult.h"
#include "services/mail/EmailFetchService.h"
#include "services/store/DatabaseService.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/MailState.h"

#include <QHash>
#include <QSet>

#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

ReadStatusChange::ReadStatusChange(MailState& mail, AccountsState& accounts, ProcessingState& processing,
                                   EmailFetchService& fetch, DatabaseService& database,
                                   RefreshTokenPersistence& refreshTokens, BulkOperationService& bulk)
    : m_mail(mail)
    , m_accounts(accounts)
    , m_processing(processing)
    , m_fetch(fetch)
    , m_database(database)
    , m_refreshTokens(refreshTokens)
    , m_bulk(bulk)
{
}

QCoro::Task<void> ReadStatusChange::setReadStatus(Email email, bool isRead)
{
    // Must be read before showReadState overwrites it. For an unread message being marked read
    // this is false, and a refusal brings that false back.
    const bool earlier = currentReadState(email);
    const qsizetype accountIndex = m_accounts.indexOf(email.providerAccountId);
    if (accountIndex < 0) {
        AppLogger::email().error(u"No account found for email %1"_s, email.id);
        throw Error(u"ReadStatusService"_s, -1, u"Account not found for email"_s);
    }
    // A copy, since the account list may change while the coroutine is suspended.
    const EmailAccount account = m_accounts.accounts().at(accountIndex);
    showReadState(email, isRead);
    const BulkEmailAction action = isRead ? BulkEmailAction::markRead : BulkEmailAction::markUnread;
    std::optional<EmailAccount> refreshed;
    std::exception_ptr failure;
    bool needsSignIn = false;
    try {
        refreshed = co_await m_fetch.performBulkAction(action, email, account);
    } catch (const std::exception& error) {
        failure = std::current_exception();
        needsSignIn = AuthenticationError::isAuthError(error);
    }
    if (failure) {
        showReadState(email, earlier);
        AppLogger::email().error(u"Failed to sync read status: %1"_s, errorDescription(failure));
        if (needsSignIn)
            m_processing.setPendingReauthAccount(account);
        std::rethrow_exception(failure);
    }
    // Looked up again after the wait: a message that has left the loaded mail in the meantime gets
    // no row update.
    if (m_mail.indexOf(email.id, email.providerAccountId) >= 0) {
        try {
            m_database.updateReadState({email.key()}, isRead);
        } catch (const std::exception&) {
            // The provider has the change; the row catches up at the next save.
        }
    }
    if (refreshed && m_accounts.updateAccount(*refreshed))
        m_refreshTokens.saveRefreshToken(*refreshed);
    AppLogger::ui().info(u"Synced read status (%1) for: %2"_s, isRead, email.subject);
}

QCoro::Task<void> ReadStatusChange::toggleReadStatus(Email email)
{
    // The loaded state wins over the given copy: if the copy says unread but the loaded message is
    // already read, the toggle marks it unread.
    const bool isRead = !currentReadState(email);
    co_await setReadStatus(std::move(email), isRead);
}

QCoro::Task<int> ReadStatusChange::bulkMarkAsRead(QList<Email> emails)
{
    // Goes by the given copies, not by the loaded messages as toggleReadStatus does.
    emails.removeIf([](const Email& email) { return email.isRead; });
    if (emails.isEmpty())
        co_return 0;
    QList<EmailKey> keys;
    keys.reserve(emails.size());
    for (const Email& email : std::as_const(emails))
        keys.append(email.key());
    m_mail.setReadState(keys, true);

    // Each answered batch is stored at once: the provider has it, and the
    // run may wait minutes before it gives up on a failure.
    QSet<EmailKey> stored;
    // `stored` lives in this coroutine's frame, which stays in place while the run is awaited, so
    // the callback can hold it by reference.
    BulkBatchApplied onApplied = [this, &stored](const QList<Email>& done) {
        QList<EmailKey> doneKeys;
        doneKeys.reserve(done.size());
        for (const Email& email : done) {
            doneKeys.append(email.key());
            stored.insert(email.key());
        }
        // Set once more, in case the loaded mail was changed after the value was first shown.
        m_mail.setReadState(doneKeys, true);
        storeRead(doneKeys);
    };
    QCoro::Task<BulkActionResult> running =
        m_bulk.startOperation(BulkEmailAction::markRead, emails, m_accounts.accounts(), {}, std::move(onApplied));
    const BulkActionResult result = co_await std::move(running);

    m_bulk.applyResult(result);
    // Messages already stored start out as matched, so a failed id cannot fall on them. Say id "7"
    // exists in accounts A and B, A was stored and B failed: `matched` is [true, false], the
    // reported "7" passes over A, and only B turns unread.
    QList<bool> matched(emails.size(), false);
    for (qsizetype i = 0; i < emails.size(); ++i)
        matched[i] = stored.contains(emails.at(i).key());
    m_mail.setReadState(keysOf(emails, result.failedEmailIds, matched), false);
    co_return int(result.failedEmailIds.size());
}

// Runs inside the batch callback, so a store failure is caught here and does not break into the
// bulk run.
void ReadStatusChange::storeRead(const QList<EmailKey>& keys)
{
    try {
        m_database.updateReadState(keys, true);
    } catch (const std::exception& error) {
        // The provider has the change; the rows catch up at the next sync.
        AppLogger::email().error(u"Failed to store read status: %1"_s, errorDescription(error));
    }
}

// The run reports provider ids only: each reported occurrence takes the next
// message with that id not `matched` yet, in the order given.
QList<EmailKey> ReadStatusChange::keysOf(const QList<Email>& emails, const QStringList& ids, QList<bool>& matched)
{
    // Counts how often each id was reported. With ids "7", "7" and unmatched messages 7/A, 7/B,
    // 9/A, the count for "7" goes from 2 to 0 and the keys of 7/A and 7/B are returned.
    QHash<QString, qsizetype> wanted;
    for (const QString& id : ids)
        ++wanted[id];
    QList<EmailKey> keys;
    for (qsizetype i = 0; i < emails.size(); ++i) {
        const auto it = wanted.find(emails.at(i).id);
        if (matched.at(i) || it == wanted.end() || *it == 0)
            continue;
        --*it;
        matched[i] = true;
        keys.append(emails.at(i).key());
    }
    return keys;
}

bool ReadStatusChange::currentReadState(const Email& email) const
{
    const qsizetype index = m_mail.indexOf(email.id, email.providerAccountId);
    return index >= 0 ? m_mail.emails().at(index).isRead : email.isRead;
}

// Changes a copy of the loaded message rather than writing `email` back, whose other fields may be
// older. Does nothing when the message is not loaded.
void ReadStatusChange::showReadState(const Email& email, bool isRead)
{
    const qsizetype index = m_mail.indexOf(email.id, email.providerAccountId);
    if (index < 0)
        return;
    Email loaded = m_mail.emails().at(index);
    loaded.isRead = isRead;
    m_mail.updateEmail(loaded);
}

} // namespace qm
