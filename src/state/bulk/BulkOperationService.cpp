#include "state/bulk/BulkOperationService.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "platform/CancellationError.h"
#include "platform/PendingWork.h"
#include "services/mail/EmailFetchService.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/sync/BackgroundSyncErrorHandler.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/bulk/BulkOperationBookkeeping.h"
#include "state/mail/MailState.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString shortId(const QUuid& id)
{
    return json::uuidText(id).left(8);
}

QString actionText(BulkEmailAction action)
{
    return enumToString(action);
}

// Every store write after the first save: a failure (the record may never
// have been stored) must not stop the run, whose record lives on in memory.
template <typename Write>
void ignoringFailure(Write&& write)
{
    try {
        write();
    } catch (...) {
    }
}

QString retriesUsedUpText()
{
    return u"Operation failed after %1 attempts. Click Resume to try again."_s.arg(BulkOperationService::attempts);
}

QString retryText(qint16 retryCountBefore)
{
    return u"Retrying automatically (attempt %1 of %2)"_s.arg(retryCountBefore + 2).arg(BulkOperationService::attempts);
}

// Only the token fields: the listed account may have changed otherwise while
// the run went on.
EmailAccount withTokensOf(EmailAccount listed, const EmailAccount& renewed)
{
    listed.accessToken = renewed.accessToken;
    listed.tokenExpiry = renewed.tokenExpiry;
    if (renewed.refreshToken)
        listed.refreshToken = renewed.refreshToken;
    return listed;
}

} // namespace

BulkOperationService::BulkOperationService(Parts parts, Services services)
    : m_parts(parts)
    , m_services(std::move(services))
{
}

QCoro::Task<BulkActionResult> BulkOperationService::startOperation(BulkEmailAction action, QList<Email> emails,
                                                                   QList<EmailAccount> accounts, CancelToken cancel,
                                                                   BulkBatchApplied onApplied)
{
    const QDateTime now = m_services.clock.now();
    BulkOperation operation;
    operation.id = QUuid::createUuid();
    operation.actionType = action;
    operation.status = BulkOperationStatus::pending;
    operation.totalCount = qint32(emails.size());
    for (const Email& email : std::as_const(emails))
        operation.pendingEmailIds.append(email.id);
    operation.accountIds = BulkOperationBookkeeping::accountIdsOf(emails);
    operation.createdDate = now;
    operation.lastUpdatedDate = now;
    try {
        m_services.dbService.saveOperation(operation);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to persist bulk operation: %1"_s, errorDescription(error));
    }
    setStatus(operation, BulkOperationStatus::inProgress, std::nullopt);
    m_parts.processing.setActiveBulkOperation(operation);
    AppLogger::general().info(u"Bulk operation started: %1 for %2 emails (id: %3)"_s, pub(actionText(action)),
                              emails.size(), pub(shortId(operation.id)));

    Run started{.operation = std::move(operation),
                .emails = std::move(emails),
                .accounts = std::move(accounts),
                .cancel = std::move(cancel),
                .onApplied = std::move(onApplied)};
    QCoro::Task<Run> running = executeBatch(std::move(started));
    const Run run = co_await std::move(running);

    m_parts.processing.setActiveBulkOperation(std::nullopt);
    const BulkOperation& done = run.operation;
    AppLogger::general().info(u"Bulk operation finished: %1 status=%2 completed=%3 failed=%4 pending=%5"_s,
                              pub(shortId(done.id)), pub(enumToString(done.status)), done.completedEmailIds.size(),
                              done.failedEmailIds.size(), done.pendingEmailIds.size());
    co_return resultOf(run);
}

QCoro::Task<BulkOperationService::Run> BulkOperationService::executeBatch(Run run)
{
    // The caller's cancel, a restore and the program's end each stop the
    // run; only the first is the caller's to hear of.
    CancelToken stopping;
    const CancelToken::Registration byCaller = run.cancel.forwardTo(stopping);
    const WritingRuns::Run writing = m_parts.processing.writingRuns().start();
    const CancelToken::Registration byRestore = writing.token().forwardTo(stopping);
    const CancelToken programEnd = PendingWork::token();
    const CancelToken::Registration byQuit = programEnd.forwardTo(stopping);
    run.cancel = stopping;
    const auto interruption = [&programEnd] {
        return programEnd.isCancelled() ? BulkOperation::interruptedByQuitText.toString()
                                        : BulkOperation::interruptedText.toString();
    };
    for (;;) {
        const QList<Email> batch = BulkOperationBookkeeping::selectPending(run.operation, run.emails).emails;
        // Each request is recorded before it goes out, so that a quit or a
        // kill before its answer leaves it to be asked about rather than
        // counted failed; each batch's successes are shown as they come, so
        // that a quit during a later batch, or the wait before a retry, shows
        // none of them undone.
        Run* const running = &run;
        BulkBatchListener listener;
        listener.sending = [this, running](const QUuid& accountId, const QStringList& ids) {
            recordSending(*running, accountId, ids);
        };
        listener.succeeded = [this, running, &batch](const QUuid& accountId, const QStringList& succeeded) {
            takeBatchSuccesses(*running, batch, accountId, succeeded);
        };
        QCoro::Task<BulkActionResult> sending = m_services.fetch.performBulkActionBatch(
            run.operation.actionType, batch, run.accounts, run.cancel, std::move(listener));
        const BulkActionResult result = co_await std::move(sending);
        takeBatchResult(run, result);
        if (run.operation.failedEmailIds.isEmpty() && run.operation.unansweredEmails.isEmpty()) {
            setStatus(run.operation, BulkOperationStatus::completed, std::nullopt);
            co_return run;
        }
        if (run.lastBatch.authErrorAccount) {
            stop(run, u"Authentication required"_s);
            co_return run;
        }
        if (run.cancel.isCancelled()) {
            interrupt(run.operation, interruption());
            co_return run;
        }
        if (stopAfterFailures(run))
            co_return run;
        const int wait = scheduleRetry(run);
        bool cancelled = false;
        try {
            QCoro::Task<void> waiting = m_services.sleeper.sleep(std::chrono::seconds(wait), run.cancel);
            co_await std::move(waiting);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        if (cancelled) {
            // Nothing will attempt them now: they failed, as far as the
            // caller and a later resume are concerned.
            run.operation.failedEmailIds = std::exchange(run.operation.pendingEmailIds, {});
            storeProgress(run.operation);
            interrupt(run.operation, interruption());
            co_return run;
        }
        setStatus(run.operation, BulkOperationStatus::inProgress, std::nullopt);
    }
}

void BulkOperationService::recordSending(Run& run, const QUuid& accountId, const QStringList& ids)
{
    run.operation =
        BulkOperationBookkeeping::bookSending(std::move(run.operation), accountId, ids, m_services.clock.now());
    storeProgress(run.operation);
}

// Stored with the next request, or with the batch's result: in between, the
// record says the answered request may have taken effect, which is true.
void BulkOperationService::takeBatchSuccesses(Run& run, const QList<Email>& sent, const QUuid& accountId,
                                              const QStringList& succeeded)
{
    run.operation =
        BulkOperationBookkeeping::bookSucceeded(std::move(run.operation), accountId, succeeded, m_services.clock.now());
    if (!run.onApplied)
        return;
    const QSet<QString> ids(succeeded.cbegin(), succeeded.cend());
    QList<Email> done;
    for (const Email& email : sent) {
        if (email.providerAccountId != accountId || !ids.contains(email.id) || run.applied.contains(email.key()))
            continue;
        run.applied.insert(email.key());
        done.append(email);
    }
    if (!done.isEmpty())
        run.onApplied(done);
}

void BulkOperationService::takeBatchResult(Run& run, const BulkActionResult& result)
{
    run.lastBatch = result;
    // Later attempts go out with the renewed tokens rather than renewing the
    // same expired ones again.
    for (auto it = result.refreshedAccounts.cbegin(); it != result.refreshedAccounts.cend(); ++it) {
        run.refreshedAccounts.insert(it.key(), it.value());
        for (EmailAccount& account : run.accounts) {
            if (account.id == it.key())
                account = it.value();
        }
    }
    run.operation = BulkOperationBookkeeping::bookResult(std::move(run.operation), result, m_services.clock.now());
    storeProgress(run.operation);
}

bool BulkOperationService::stopAfterFailures(Run& run)
{
    if (run.operation.retryCount < automaticRetries)
        return false;
    stop(run, retriesUsedUpText());
    return true;
}

int BulkOperationService::scheduleRetry(Run& run)
{
    BulkOperation& operation = run.operation;
    const qint16 retryCountBefore = operation.retryCount;
    const int wait =
        BackgroundSyncErrorHandler::calculateBackoffDelay(retryBaseDelay, retryCountBefore + 1, retryMaxDelay);
    ignoringFailure([&] { m_services.dbService.incrementRetryCount(operation.id); });
    ++operation.retryCount;
    AppLogger::general().info(u"Bulk operation %1: scheduling auto-retry in %2s (auto-retry %3 of %4)"_s,
                              json::uuidText(operation.id), wait, operation.retryCount, automaticRetries);
    operation.pendingEmailIds.append(operation.failedEmailIds);
    operation.failedEmailIds.clear();
    storeProgress(operation);
    setStatus(operation, BulkOperationStatus::pending, retryText(retryCountBefore));
    return wait;
}

// Whether the run got anywhere counts over all its attempts: a run that
// finished 90 of 100 before its retries failed is partly done, not failed.
void BulkOperationService::stop(Run& run, const QString& reason)
{
    const BulkOperationStatus status = run.operation.completedEmailIds.isEmpty() ? BulkOperationStatus::failed
                                                                                 : BulkOperationStatus::partiallyFailed;
    setStatus(run.operation, status, reason);
    if (status == BulkOperationStatus::partiallyFailed)
        offerForResume(run.operation);
}

void BulkOperationService::interrupt(BulkOperation& operation, const QString& reason)
{
    setStatus(operation, BulkOperationStatus::partiallyFailed, reason);
    offerForResume(operation);
    AppLogger::general().info(u"Bulk operation marked interrupted (task cancelled): %1"_s, pub(shortId(operation.id)));
}

BulkActionResult BulkOperationService::resultOf(const Run& run)
{
    BulkActionResult result;
    result.successfulEmailIds = run.operation.completedEmailIds;
    result.failedEmailIds = run.operation.failedEmailIds;
    result.unansweredEmails = run.operation.unansweredEmails;
    if (run.operation.wasInterrupted())
        result.interruption = run.operation.lastError;
    result.refreshedAccounts = run.refreshedAccounts;
    result.authErrorAccount = run.lastBatch.authErrorAccount;
    result.networkError = run.lastBatch.networkError;
    return result;
}

void BulkOperationService::resumeIncompleteOperations()
{
    QList<BulkOperation> incomplete;
    try {
        incomplete = m_services.dbService.fetchIncompleteOperations();
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to fetch incomplete bulk operations: %1"_s, errorDescription(error));
        return;
    }
    if (incomplete.isEmpty()) {
        AppLogger::general().info(u"No incomplete bulk operations found from previous session"_s);
        return;
    }
    AppLogger::general().info(u"Found %1 incomplete bulk operation(s) from previous session"_s, incomplete.size());
    for (BulkOperation& operation : incomplete) {
        // A run stored waiting for its automatic retry was cut off as surely
        // as one stored in progress: that retry will never come.
        const bool waitingForRetry = operation.status == BulkOperationStatus::pending && operation.retryCount > 0;
        if (operation.status == BulkOperationStatus::inProgress || waitingForRetry) {
            setStatus(operation, BulkOperationStatus::partiallyFailed, BulkOperation::interruptedByQuitText.toString());
            AppLogger::general().info(u"Bulk operation marked interrupted by app quit: %1 %2 %3 remaining"_s,
                                      pub(shortId(operation.id)), pub(actionText(operation.actionType)),
                                      operation.failedEmailIds.size() + operation.pendingEmailIds.size());
        }
        offerForResume(operation);
    }
}

QCoro::Task<void> BulkOperationService::confirmUnanswered(QUuid id, BulkBatchApplied onApplied)
{
    const std::optional<BulkOperation> asked = storedOperation(id);
    if (!asked || asked->unansweredEmails.isEmpty())
        co_return;
    stopConfirming(id);
    const CancelToken cancel;
    m_confirming.insert(id, cancel);
    m_parts.processing.setActiveBulkOperation(*asked);
    QCoro::Task<ActionStates> asking = askAboutUnanswered(*asked, cancel);
    const ActionStates states = co_await std::move(asking);
    // A resume or a dismiss took the run over, and holds it now.
    if (cancel.isCancelled())
        co_return;
    m_confirming.remove(id);
    // As it stands now: the run may have lost an account meanwhile.
    std::optional<BulkOperation> operation = storedOperation(id);
    if (operation) {
        takeChecked(*operation, states, onApplied);
        const bool done = operation->failedEmailIds.isEmpty() && operation->pendingEmailIds.isEmpty()
                          && operation->unansweredEmails.isEmpty();
        if (done) {
            setStatus(*operation, BulkOperationStatus::completed, std::nullopt);
            withdrawOffer(id);
        } else {
            updateOffer(*operation);
        }
    }
    // Last: the history reloads when the run is no longer active.
    m_parts.processing.setActiveBulkOperation(std::nullopt);
}

QCoro::Task<ActionStates> BulkOperationService::askAboutUnanswered(BulkOperation operation, CancelToken cancel)
{
    AppLogger::general().info(u"Bulk operation %1: asking what became of %2 emails whose %3 was cut off"_s,
                              pub(shortId(operation.id)), operation.unansweredEmails.size(),
                              pub(actionText(operation.actionType)));
    QCoro::Task<ActionStates> checking = m_services.fetch.checkBulkActionApplied(
        operation.actionType, operation.unansweredEmails, m_parts.accounts.accounts(), std::move(cancel));
    const ActionStates states = co_await std::move(checking);
    co_return states;
}

void BulkOperationService::takeChecked(BulkOperation& operation, const ActionStates& states,
                                       const BulkBatchApplied& onApplied)
{
    operation = BulkOperationBookkeeping::bookChecked(std::move(operation), states, m_services.clock.now());
    storeProgress(operation);
    takeRenewedAccounts(states.refreshedAccounts);
    AppLogger::general().info(u"Bulk operation %1: %2 done, %3 still to do, %4 unconfirmed"_s,
                              pub(shortId(operation.id)), states.applied.size(), states.notApplied.size(),
                              states.unknown.size());
    if (onApplied && !states.applied.isEmpty())
        onApplied(messagesOf(states.applied));
}

QList<Email> BulkOperationService::messagesOf(const QList<EmailKey>& keys) const
{
    QList<Email> messages;
    messages.reserve(keys.size());
    for (const EmailKey& key : keys) {
        const qsizetype index = m_parts.mail.indexOf(key.id, key.providerAccountId);
        if (index >= 0) {
            messages.append(m_parts.mail.emails().at(index));
            continue;
        }
        Email named;
        named.id = key.id;
        named.providerAccountId = key.providerAccountId;
        messages.append(named);
    }
    return messages;
}

void BulkOperationService::stopConfirming(const QUuid& id)
{
    const auto asking = m_confirming.find(id);
    if (asking == m_confirming.end())
        return;
    asking->cancel();
    m_confirming.erase(asking);
    const std::optional<BulkOperation>& active = m_parts.processing.activeBulkOperation();
    if (active && active->id == id)
        m_parts.processing.setActiveBulkOperation(std::nullopt);
}

std::optional<BulkOperation> BulkOperationService::storedOperation(const QUuid& id)
{
    try {
        return m_services.dbService.fetchOperation(id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<void> BulkOperationService::retryOperation(QUuid id, BulkBatchApplied onApplied)
{
    // Offered or not, a run without a record can never be resumed.
    withdrawOffer(id);
    stopConfirming(id);
    const std::optional<BulkOperation> found = storedOperation(id);
    if (!found) {
        AppLogger::general().error(u"Cannot retry bulk operation %1: not found"_s, json::uuidText(id));
        co_return;
    }
    BulkOperation operation = *found;
    if (operation.retryCount > 0) {
        operation.retryCount = 0;
        ignoringFailure([&] { m_services.dbService.resetRetryCount(operation.id); });
    }
    operation.pendingEmailIds.append(operation.failedEmailIds);
    operation.failedEmailIds.clear();
    operation.lastUpdatedDate = m_services.clock.now();
    setStatus(operation, BulkOperationStatus::inProgress, std::nullopt);
    storeProgress(operation);
    m_parts.processing.setActiveBulkOperation(operation);
    AppLogger::general().info(u"User resumed bulk operation: %1 %2 %3 remaining"_s, pub(shortId(operation.id)),
                              pub(actionText(operation.actionType)), operation.pendingEmailIds.size());

    // Nothing is sent again before its mailbox has said what became of it.
    if (!operation.unansweredEmails.isEmpty()) {
        QCoro::Task<ActionStates> asking = askAboutUnanswered(operation, CancelToken());
        const ActionStates states = co_await std::move(asking);
        takeChecked(operation, states, onApplied);
        if (states.authErrorAccount)
            m_services.authErrors.promptForSignIn(*states.authErrorAccount, m_parts.accounts.accounts());
        if (!operation.unansweredEmails.isEmpty()) {
            AppLogger::general().info(u"Deferring retry: %1 unconfirmed emails could not be checked"_s,
                                      operation.unansweredEmails.size());
            setStatus(operation, BulkOperationStatus::pending, std::nullopt);
            offerForResume(operation);
            m_parts.processing.setActiveBulkOperation(std::nullopt);
            co_return;
        }
    }

    // Only the run's own accounts: the same message id may stand in another.
    BulkOperationBookkeeping::Selection selection =
        BulkOperationBookkeeping::selectPending(operation, m_parts.mail.emails(), operation.accountIds);
    if (selection.missingCount > 0) {
        AppLogger::general().info(u"Deferring retry: %1 pending emails not loaded in memory"_s, selection.missingCount);
        setStatus(operation, BulkOperationStatus::pending, std::nullopt);
        offerForResume(operation);
        m_parts.processing.setActiveBulkOperation(std::nullopt);
        co_return;
    }
    Run resumed{.operation = std::move(operation),
                .emails = std::move(selection.emails),
                .accounts = m_parts.accounts.accounts(),
                .onApplied = std::move(onApplied)};
    QCoro::Task<Run> running = executeBatch(std::move(resumed));
    const Run run = co_await std::move(running);
    m_parts.processing.setActiveBulkOperation(std::nullopt);
    applyResult(resultOf(run));
}

void BulkOperationService::markOperationInterrupted(const QUuid& id)
{
    std::optional<BulkOperation> found;
    try {
        found = m_services.dbService.fetchOperation(id);
    } catch (const std::exception&) {
        return;
    }
    if (!found || found->status != BulkOperationStatus::inProgress)
        return;
    m_parts.processing.setActiveBulkOperation(std::nullopt);
    interrupt(*found, BulkOperation::interruptedText.toString());
}

void BulkOperationService::dismissOperation(const QUuid& id)
{
    withdrawOffer(id);
    stopConfirming(id);
    ignoringFailure(
        [&] { m_services.dbService.updateStatus(id, BulkOperationStatus::failed, u"Dismissed by user"_s); });
}

void BulkOperationService::applyResult(const BulkActionResult& result)
{
    takeRenewedAccounts(result.refreshedAccounts);
    if (result.authErrorAccount)
        m_services.authErrors.promptForSignIn(*result.authErrorAccount, m_parts.accounts.accounts());
}

void BulkOperationService::takeRenewedAccounts(const QHash<QUuid, EmailAccount>& renewed)
{
    for (const EmailAccount& account : renewed) {
        const qsizetype index = m_parts.accounts.indexOf(account.id);
        if (index < 0)
            continue;
        const EmailAccount listed = withTokensOf(m_parts.accounts.accounts().at(index), account);
        m_parts.accounts.updateAccount(listed);
        m_services.refreshTokens.saveRefreshToken(listed);
    }
}

void BulkOperationService::setStatus(BulkOperation& operation, BulkOperationStatus status,
                                     const std::optional<QString>& lastError)
{
    operation.status = status;
    operation.lastError = lastError;
    ignoringFailure([&] { m_services.dbService.updateStatus(operation.id, status, lastError); });
}

void BulkOperationService::storeProgress(const BulkOperation& operation)
{
    ignoringFailure([&] {
        m_services.dbService.updateProgress(operation.id, operation.completedEmailIds, operation.failedEmailIds,
                                            operation.pendingEmailIds, operation.unansweredEmails);
    });
}

// Listed once: a second launch listing or a repeated stop replaces the copy.
void BulkOperationService::offerForResume(const BulkOperation& operation)
{
    QList<BulkOperation> offered = m_parts.processing.pendingBulkOperations();
    offered.removeIf([&](const BulkOperation& listed) { return listed.id == operation.id; });
    offered.append(operation);
    m_parts.processing.setPendingBulkOperations(offered);
}

void BulkOperationService::updateOffer(const BulkOperation& operation)
{
    QList<BulkOperation> offered = m_parts.processing.pendingBulkOperations();
    const auto listed = std::find_if(offered.begin(), offered.end(),
                                     [&operation](const BulkOperation& one) { return one.id == operation.id; });
    if (listed == offered.end())
        return;
    *listed = operation;
    m_parts.processing.setPendingBulkOperations(offered);
}

void BulkOperationService::withdrawOffer(const QUuid& id)
{
    QList<BulkOperation> offered = m_parts.processing.pendingBulkOperations();
    if (offered.removeIf([&](const BulkOperation& listed) { return listed.id == id; }) > 0)
        m_parts.processing.setPendingBulkOperations(offered);
}

} // namespace qm
