#include "services/sync/InboxStatusChecks.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "platform/CancellationError.h"
#include "platform/PendingWork.h"
#include "platform/SystemStateMonitor.h"
#include "services/mail/EmailFetchService.h"
#include "services/store/DatabaseService.h"
#include "services/sync/SyncPassContext.h"
#include "services/sync/SyncStateTable.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

struct Texts
{
    QStringView disabled;
    QStringView resources;
    QStringView accountSkipped;
    QStringView end;
    QStringView label;
    QStringView nothing;
    QStringView updateFailed;
    QStringView failed;
    QStringView done;
};

constexpr Texts recentTexts{
    u"Recent email status check skipped: sync disabled",
    u"Recent email status check skipped: system resources constrained",
    u"Account %1 sync disabled, skipping recent status check",
    u"Recent email status check complete: %1 checked, %2 archived",
    u"Recent status check",
    u"No recent emails need status check for %1",
    u"Recent status check: failed to update inbox status for %1: %2",
    u"Recent status check failed for %1: %2",
    u"Recent status check for %1: %2 checked, %3 archived",
};

constexpr Texts historicalTexts{
    u"Historical window status check skipped: sync disabled",
    u"Historical window status check skipped: system resources constrained",
    u"Account %1 sync disabled, skipping historical window check",
    u"Historical window status check complete: %1 checked, %2 archived",
    u"Historical window check",
    u"No emails found in window [%1, %2) for %3; advancing cursor",
    u"Historical window check: failed to update inbox status for %1: %2",
    u"Historical window check failed for %1: %2",
    u"Historical window check for %1 [%2, %3): %4 checked, %5 archived; cursor advanced",
};

constexpr Texts reconciliationTexts{
    {},
    {},
    u"Account %1 sync disabled, skipping status reconciliation",
    u"Status reconciliation complete: %1 emails checked, %2 marked as archived",
    u"Status reconciliation",
    u"No emails need status verification for %1",
    u"Failed to update inbox status for %1: %2",
    u"Status reconciliation failed for %1: %2",
    u"Status reconciliation for %1: %2 checked, %3 archived",
};

template <typename Kind>
const Texts& textsFor(Kind kind)
{
    switch (kind) {
    case Kind::recent:
        return recentTexts;
    case Kind::historical:
        return historicalTexts;
    case Kind::reconciliation:
        break;
    }
    return reconciliationTexts;
}

QString text(QStringView view)
{
    return view.toString();
}

QString dateText(const QDateTime& date)
{
    return date.toString(Qt::ISODate);
}

void logStopped(const Texts& texts, qsizetype done, qsizetype total)
{
    AppLogger::general().info(u"%1 stopped after %2 of %3 accounts: the program is ending"_s, text(texts.label), done,
                              total);
}

void logTotals(const Texts& texts, const QList<StatusReconciliationResult>& results)
{
    int checked = 0;
    int archived = 0;
    for (const StatusReconciliationResult& result : results) {
        checked += result.emailsChecked;
        archived += result.emailsArchived;
    }
    AppLogger::general().info(text(texts.end), checked, archived);
}

} // namespace

InboxStatusChecks::InboxStatusChecks(SyncPassContext& context, SystemStateMonitor& monitor)
    : m_context(context)
    , m_monitor(monitor)
{
}

bool InboxStatusChecks::accountDisabled(const EmailAccount& account, Kind kind) const
{
    const auto state = m_context.states.find(json::uuidText(account.id));
    if (!state || state->isEnabled)
        return false;
    AppLogger::general().debug(text(textsFor(kind).accountSkipped), pub(json::uuidText(account.id)));
    return true;
}

bool InboxStatusChecks::mayRunLightweight(Kind kind, const BackgroundSyncConfig& config)
{
    if (!config.isEnabled) {
        AppLogger::general().debug(text(textsFor(kind).disabled));
        return false;
    }
    if (!m_monitor.shouldAllowLightweightNetworkOperation(config.machineLimits())) {
        AppLogger::general().debug(text(textsFor(kind).resources));
        return false;
    }
    return true;
}

QCoro::Task<QList<StatusReconciliationResult>> InboxStatusChecks::performRecentEmailStatusCheck(
    QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload, BackgroundSyncConfig config)
{
    QList<StatusReconciliationResult> results;
    if (!mayRunLightweight(Kind::recent, config))
        co_return results;
    AppLogger::general().info(u"Starting recent email status check for %1 accounts (batch: %2)"_s, accounts.size(),
                              config.recentStatusCheckBatchSize);
    const Request request{Kind::recent, config.recentStatusCheckBatchSize, {}};
    const CancelToken programEnd = PendingWork::token();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const EmailAccount& account = accounts.at(i);
        if (programEnd.isCancelled()) {
            logStopped(recentTexts, i, accounts.size());
            co_return results;
        }
        if (accountDisabled(account, Kind::recent))
            continue;
        const std::optional<StatusReconciliationResult> result = co_await check(request, account, database, reload);
        if (!result) {
            logStopped(recentTexts, i, accounts.size());
            co_return results;
        }
        results.append(*result);
    }
    logTotals(recentTexts, results);
    co_return results;
}

QCoro::Task<QList<StatusReconciliationResult>> InboxStatusChecks::performHistoricalWindowStatusCheck(
    QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload,
    QHash<QUuid, ImportProgress> importProgress, BackgroundSyncConfig config)
{
    QList<StatusReconciliationResult> results;
    if (!mayRunLightweight(Kind::historical, config))
        co_return results;
    AppLogger::general().info(u"Starting historical window status check for %1 accounts"_s, accounts.size());
    const CancelToken programEnd = PendingWork::token();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const EmailAccount& account = accounts.at(i);
        if (programEnd.isCancelled()) {
            logStopped(historicalTexts, i, accounts.size());
            co_return results;
        }
        if (accountDisabled(account, Kind::historical))
            continue;
        const std::optional<StatusReconciliationResult> result =
            co_await checkHistoricalWindow(account, database, reload, importProgress, config);
        if (!result) {
            logStopped(historicalTexts, i, accounts.size());
            co_return results;
        }
        results.append(*result);
    }
    logTotals(historicalTexts, results);
    co_return results;
}

QCoro::Task<QList<StatusReconciliationResult>> InboxStatusChecks::performStatusReconciliation(
    QList<EmailAccount> accounts, DatabaseService& database, ReloadEmails reload)
{
    QList<StatusReconciliationResult> results;
    AppLogger::general().info(u"Starting inbox status reconciliation for %1 accounts"_s, accounts.size());
    const Request request{Kind::reconciliation, reconciliationLimit, {}};
    const CancelToken programEnd = PendingWork::token();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const EmailAccount& account = accounts.at(i);
        if (programEnd.isCancelled()) {
            logStopped(reconciliationTexts, i, accounts.size());
            co_return results;
        }
        if (accountDisabled(account, Kind::reconciliation))
            continue;
        AppLogger::general().info(u"Reconciling inbox status for account %1"_s, pub(json::uuidText(account.id)));
        const std::optional<StatusReconciliationResult> result = co_await check(request, account, database, reload);
        if (!result) {
            logStopped(reconciliationTexts, i, accounts.size());
            co_return results;
        }
        results.append(*result);
    }
    logTotals(reconciliationTexts, results);
    co_return results;
}

QCoro::Task<std::optional<StatusReconciliationResult>> InboxStatusChecks::checkHistoricalWindow(
    EmailAccount account, DatabaseService& database, ReloadEmails reload, QHash<QUuid, ImportProgress> importProgress,
    BackgroundSyncConfig config)
{
    const QString key = json::uuidText(account.id);
    const QDateTime now = m_context.clock.now().toTimeZone(m_context.timeZone);
    const auto state = m_context.states.find(key);
    QDateTime start;
    if (state && state->historicalStatusCheckCursor)
        start = *state->historicalStatusCheckCursor;
    else if (importProgress.contains(account.id))
        start = importProgress.value(account.id).oldestImportedDate;
    else
        start = now.addDays(-firstHistoricalDays);
    const QDateTime end = start.toTimeZone(m_context.timeZone).addDays(config.historicalWindowDays);

    if (start >= now.date().startOfDay(m_context.timeZone)) {
        AppLogger::general().debug(u"Historical window check for %1: reached today, resetting cursor"_s, pub(key));
        setCursor(key, std::nullopt);
        co_return StatusReconciliationResult{key, true, 0, 0, std::nullopt};
    }
    const Request request{Kind::historical, config.historicalWindowCheckBatchSize, {start, end}};
    const std::optional<StatusReconciliationResult> result = co_await check(request, account, database, reload);
    co_return result;
}

void InboxStatusChecks::setCursor(const QString& key, const std::optional<QDateTime>& cursor)
{
    m_context.states.updateExisting(key,
                                    [&cursor](AccountSyncState& state) { state.historicalStatusCheckCursor = cursor; });
}

QCoro::Task<QList<Email>> InboxStatusChecks::selectEmails(Request request, QUuid accountId, DatabaseService& database)
{
    QList<Email> selected;
    switch (request.kind) {
    case Kind::recent:
        selected = co_await database.fetchRecentEmailsForStatusCheck(accountId, request.limit, recentWindowDays);
        break;
    case Kind::historical:
        selected = co_await database.fetchEmailsInWindowForStatusCheck(accountId, request.window.start,
                                                                       request.window.end, request.limit);
        break;
    case Kind::reconciliation:
        selected = co_await database.fetchEmailsNeedingStatusVerification(accountId, request.limit);
        break;
    }
    co_return selected;
}

QCoro::Task<std::optional<StatusReconciliationResult>> InboxStatusChecks::check(Request request, EmailAccount account,
                                                                                DatabaseService& database,
                                                                                ReloadEmails reload)
{
    const QString key = json::uuidText(account.id);
    const Texts& texts = textsFor(request.kind);
    const bool historical = request.kind == Kind::historical;
    const QString windowStart = dateText(request.window.start);
    const QString windowEnd = dateText(request.window.end);
    const AccountUpdate handler = m_context.tokenHandler(text(texts.label));

    InboxStatusMap answer;
    QSet<QString> asked;
    try {
        const QList<Email> selected = co_await selectEmails(request, account.id, database);
        if (selected.isEmpty()) {
            if (historical) {
                AppLogger::general().debug(text(texts.nothing), windowStart, windowEnd, pub(key));
                setCursor(key, request.window.end);
            } else {
                AppLogger::general().debug(text(texts.nothing), pub(key));
            }
            co_return StatusReconciliationResult{key, true, 0, 0, std::nullopt};
        }
        QStringList ids;
        for (const Email& email : selected)
            ids.append(email.id);
        asked = QSet<QString>(ids.begin(), ids.end());
        answer = co_await m_context.mail.checkInboxStatus(account, ids, handler);
    } catch (const std::exception& error) {
        // The only cancel a check meets is the program's end: nothing failed.
        if (isCancellation(error))
            co_return std::nullopt;
        AppLogger::general().error(text(texts.failed), pub(key), pub(errorDescription(error)));
        co_return StatusReconciliationResult{key, false, 0, 0, errorDescription(error)};
    }

    int checked = 0;
    int archived = 0;
    for (auto it = answer.constBegin(); it != answer.constEnd(); ++it) {
        if (!asked.contains(it.key()))
            continue;
        ++checked;
        try {
            database.updateInboxStatus(it.key(), account.id, it.value());
            if (!it.value())
                ++archived;
        } catch (const std::exception& error) {
            AppLogger::general().error(text(texts.updateFailed), pub(it.key()), pub(errorDescription(error)));
        }
    }
    if (historical)
        setCursor(key, request.window.end);
    if (archived > 0 && reload) {
        QCoro::Task<void> reloading = reload();
        co_await reloading;
    }
    if (historical)
        AppLogger::general().info(text(texts.done), pub(key), windowStart, windowEnd, checked, archived);
    else
        AppLogger::general().info(text(texts.done), pub(key), checked, archived);
    co_return StatusReconciliationResult{key, true, checked, archived, std::nullopt};
}

} // namespace qm
