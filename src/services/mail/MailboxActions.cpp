#include "services/mail/MailboxActions.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/JsonCoding.h"
#include "services/auth/AuthenticationError.h"

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// How a token renewal ended: the renewed account, or why there is none.
struct Renewal
{
    std::optional<EmailAccount> account;
    bool networkUnavailable = false;
    QString failure;
};

// The run's listener for one account's requests.
BatchListener forAccount(const BulkBatchListener& listener, const QUuid& accountId)
{
    BatchListener forOne;
    if (listener.sending)
        forOne.sending = [sending = listener.sending, accountId](const QStringList& ids) { sending(accountId, ids); };
    if (listener.succeeded) {
        forOne.succeeded = [succeeded = listener.succeeded, accountId](const QStringList& ids) {
            succeeded(accountId, ids);
        };
    }
    return forOne;
}

QCoro::Task<Renewal> renew(AccountSession session)
{
    Renewal renewal;
    try {
        renewal.account = co_await session.ready();
    } catch (const std::exception& error) {
        renewal.networkUnavailable = AuthenticationError::isNetworkUnavailable(error);
        renewal.failure = errorDescription(error);
    }
    co_return renewal;
}

} // namespace

MailboxActions::MailboxActions(const ProviderHttp& http, AccessTokens& tokens, Sleeper sleeper)
    : m_tokens(tokens)
    , m_retry(std::move(sleeper))
    , m_gmail(http, m_retry)
    , m_office365(http, m_retry)
    , m_gmailState(http)
    , m_office365State(http)
{
}

QCoro::Task<std::optional<EmailAccount>> MailboxActions::performBulkAction(BulkEmailAction action, Email email,
                                                                           AccountSession session) const
{
    const Logger& log = AppLogger::email();
    if (session.needsRenewal()) {
        log.info(u"Token expired for %1 during bulk action, attempting refresh"_s, session.account().email);
        const Renewal renewal = co_await renew(session);
        if (!renewal.account && renewal.networkUnavailable) {
            log.info(u"Token refresh failed for bulk action due to network unavailability"_s);
            throw AuthenticationError(AuthenticationError::Code::networkUnavailable);
        }
        if (!renewal.account) {
            log.error(u"Token refresh failed for bulk action: %1"_s, pub(renewal.failure));
            throw AuthenticationError(AuthenticationError::Code::tokenExpired);
        }
        log.info(u"Token refreshed successfully for bulk action"_s);
    }
    if (!session.account().accessToken) {
        log.error(u"No access token available for bulk action on account: %1"_s, session.account().email);
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    }
    if (session.account().provider == EmailProvider::gmail)
        co_await m_gmail.performGmailBulkAction(action, std::move(email), session);
    else
        co_await m_office365.performOffice365BulkAction(action, std::move(email), session);
    co_return session.isRenewed() ? std::optional(session.account()) : std::nullopt;
}

QCoro::Task<BulkActionResult> MailboxActions::performBulkActionBatch(BulkEmailAction action, QList<Email> emails,
                                                                     QList<EmailAccount> accounts, CancelToken cancel,
                                                                     BulkBatchListener listener) const
{
    const Logger& log = AppLogger::email();
    BulkActionResult result;
    bool networkLost = false;
    const QHash<QUuid, QStringList> groups = groupIdsByAccount(emails);
    QList<QUuid> order = groups.keys();
    std::sort(order.begin(), order.end(),
              [](const QUuid& a, const QUuid& b) { return json::uuidText(a) < json::uuidText(b); });

    for (const QUuid& accountId : std::as_const(order)) {
        const QStringList ids = groups.value(accountId);
        if (cancel.isCancelled()) {
            result.failedEmailIds.append(ids);
            continue;
        }
        const auto found = std::find_if(accounts.cbegin(), accounts.cend(),
                                        [&accountId](const EmailAccount& known) { return known.id == accountId; });
        if (found == accounts.cend()) {
            log.error(u"No account found for providerAccountId: %1"_s, json::uuidText(accountId));
            result.failedEmailIds.append(ids);
            continue;
        }
        const AccountSession session(m_tokens, *found);
        EmailAccount account = session.account();
        if (session.needsRenewal()) {
            log.info(u"Token expired for %1 during batch action, attempting refresh"_s, account.email);
            const Renewal renewal = co_await renew(session);
            if (!renewal.account) {
                if (renewal.networkUnavailable) {
                    log.info(u"Token refresh failed for batch action due to network unavailability"_s);
                    networkLost = true;
                } else {
                    log.error(u"Token refresh failed for batch action: %1"_s, pub(renewal.failure));
                    if (!result.authErrorAccount)
                        result.authErrorAccount = account;
                }
                result.failedEmailIds.append(ids);
                continue;
            }
            account = *renewal.account;
            log.info(u"Token refreshed successfully for batch action"_s);
        }
        if (!account.accessToken) {
            log.error(u"No access token available for batch action on account: %1"_s, account.email);
            if (!result.authErrorAccount)
                result.authErrorAccount = account;
            result.failedEmailIds.append(ids);
            continue;
        }
        QCoro::Task<BatchActionOutcome> sending =
            performProviderBatch(action, ids, session, cancel, forAccount(listener, accountId));
        const BatchActionOutcome outcome = co_await std::move(sending);
        // Renewed before the batches or for one of them.
        account = session.account();
        if (session.isRenewed())
            result.refreshedAccounts.insert(account.id, account);
        result.successfulEmailIds.append(outcome.succeeded);
        result.failedEmailIds.append(outcome.failed);
        for (const QString& id : outcome.unanswered)
            result.unansweredEmails.append(EmailKey{id, accountId});
        networkLost = networkLost || outcome.isNetworkError;
        if (outcome.isAuthError && !result.authErrorAccount)
            result.authErrorAccount = account;
    }
    result.networkError = networkLost;
    if (cancel.isCancelled())
        log.info(u"Batch action cancelled: %1 succeeded, %2 cut off before their answer, %3 failed or not attempted"_s,
                 result.successfulEmailIds.size(), result.unansweredEmails.size(), result.failedEmailIds.size());
    co_return result;
}

QCoro::Task<BatchActionOutcome> MailboxActions::performProviderBatch(BulkEmailAction action, QStringList emailIds,
                                                                     AccountSession session, CancelToken cancel,
                                                                     BatchListener listener) const
{
    BatchActionOutcome outcome;
    if (session.account().provider == EmailProvider::office365)
        outcome = co_await m_office365.performOffice365BulkActionBatch(action, emailIds, session, cancel,
                                                                       std::move(listener));
    else if (action == BulkEmailAction::delete_)
        outcome = co_await m_gmail.performGmailBatchTrash(emailIds, session, cancel, std::move(listener));
    else
        outcome = co_await m_gmail.performGmailBatchModify(action, emailIds, session, cancel, std::move(listener));
    co_return outcome;
}

QCoro::Task<ActionStates> MailboxActions::checkBulkActionApplied(BulkEmailAction action, QList<EmailKey> emails,
                                                                 QList<EmailAccount> accounts, CancelToken cancel) const
{
    const Logger& log = AppLogger::email();
    QHash<QUuid, QStringList> groups;
    QList<QUuid> order;
    for (const EmailKey& key : std::as_const(emails)) {
        if (!groups.contains(key.providerAccountId))
            order.append(key.providerAccountId);
        groups[key.providerAccountId].append(key.id);
    }
    ActionStates states;
    for (const QUuid& accountId : std::as_const(order)) {
        const QStringList ids = groups.value(accountId);
        const auto found = std::find_if(accounts.cbegin(), accounts.cend(),
                                        [&accountId](const EmailAccount& known) { return known.id == accountId; });
        ActionStateMap answered;
        if (found != accounts.cend() && !cancel.isCancelled()) {
            const AccountSession session(m_tokens, *found, {}, cancel);
            try {
                answered = co_await checkAccount(action, ids, session);
            } catch (const std::exception& error) {
                // A cancel is the caller's own doing.
                if (!cancel.isCancelled())
                    log.error(u"Could not check what became of a bulk %1: %2"_s, pub(enumToString(action)),
                              pub(errorDescription(error)));
                const bool signIn = dynamic_cast<const AuthenticationError*>(&error)
                                    && !AuthenticationError::isNetworkUnavailable(error);
                if (signIn && !states.authErrorAccount)
                    states.authErrorAccount = session.account();
            }
            if (session.isRenewed())
                states.refreshedAccounts.insert(accountId, session.account());
        }
        for (const QString& id : ids) {
            const auto state = answered.constFind(id);
            QList<EmailKey>& list = state == answered.cend() ? states.unknown
                                    : *state                 ? states.applied
                                                             : states.notApplied;
            list.append(EmailKey{id, accountId});
        }
    }
    co_return states;
}

QCoro::Task<ActionStateMap> MailboxActions::checkAccount(BulkEmailAction action, QStringList emailIds,
                                                         AccountSession session) const
{
    co_await session.ready();
    ActionStateMap states;
    if (session.account().provider == EmailProvider::gmail)
        states = co_await m_gmailState.check(action, emailIds, session);
    else
        states = co_await m_office365State.check(action, emailIds, session);
    co_return states;
}

QHash<QUuid, QStringList> MailboxActions::groupIdsByAccount(const QList<Email>& emails)
{
    QHash<QUuid, QStringList> groups;
    for (const Email& email : emails)
        groups[email.providerAccountId].append(email.id);
    return groups;
}

} // namespace qm
