/*
 * Imports older mail one chunk per call and moves an account's import record back once the chunk
 * is dealt with. performAutoProgressiveImport takes the first account that
 * accountsNeedingProgressiveImport returns, lists its next range, settles and saves what came,
 * then calls recordRange and reloads the mail. The record in the preferences is the only memory
 * between calls: an exit before recordRange leaves it alone, so the next call asks for the same
 * range again. importedFrom decides how far back a chunk that reached the message limit may be
 * recorded.
 */
#include "state/sync/ProgressiveImport.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "models/Email.h"
#include "platform/CancellationError.h"
#include "platform/NetworkMonitor.h"
#include "services/mail/EmailFetchService.h"
#include "services/store/DatabaseService.h"
#include "services/sync/FetchedMailSaver.h"
#include "services/sync/MailboxAgreement.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Converts to UTC first, which is what makes the literal +0000 in the pattern true.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(u"yyyy-MM-dd HH:mm:ss +0000"_s);
}

} // namespace

// The state and the services other than the clock are held by reference, so they must outlive this
// object.
ProgressiveImport::ProgressiveImport(AppState& state, Services services, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
{
}

QList<EmailAccount> ProgressiveImport::accountsNeedingProgressiveImport() const
{
    const Preferences& preferences = *m_state.preferences();
    if (!preferences.autoProgressiveImportEnabled())
        return {};
    QList<EmailAccount> needing;
    for (const EmailAccount& account : m_state.accounts()->accounts()) {
        // Looks at the stored record directly, so that only an explicit manual setting excludes an
        // account. One without a stored record goes on to the completeness test below.
        const auto stored = preferences.importProgress().constFind(account.id);
        if (stored != preferences.importProgress().cend() && !stored->smartImportEnabled)
            continue;
        if (!preferences.getImportProgress(account.id).isComplete())
            needing.append(account);
    }
    return needing;
}

std::optional<ProgressiveImport::Aggregate> ProgressiveImport::aggregateImportProgress() const
{
    const QList<EmailAccount>& accounts = m_state.accounts()->accounts();
    const Preferences& preferences = *m_state.preferences();
    const QDateTime now = m_services.clock.now();
    const QTimeZone& zone = m_services.fetch.timeZone();
    std::optional<Aggregate> aggregate;
    double lowest = 0;
    for (const EmailAccount& account : accounts) {
        const ImportProgress progress = preferences.getImportProgress(account.id);
        if (progress.isComplete())
            continue;
        const double percentage = progress.progressPercentage(now, zone);
        if (!aggregate) {
            // The count starts at 0 because the increment at the end of the loop counts this
            // account too, while the total includes finished accounts. With accounts at 100, 40
            // and 10 percent, the result is the third one's record, 2 incomplete of 3.
            aggregate = Aggregate{progress, 0, int(accounts.size())};
            // The comparison is strict, so on a tie the account earlier in the list keeps its
            // place.
            lowest = percentage;
        } else if (percentage < lowest) {
            aggregate->progress = progress;
            lowest = percentage;
        }
        ++aggregate->incompleteCount;
    }
    return aggregate;
}

QCoro::Task<void> ProgressiveImport::performAutoProgressiveImport(CancelToken stop)
{
    // This object can be destroyed while the coroutine is suspended, so the pointer is tested
    // after each await before a member is used.
    const QPointer<ProgressiveImport> self(this);
    if (stop.isCancelled())
        co_return;
    if (!m_services.network.isConnected()) {
        AppLogger::general().debug(u"Auto-progressive import deferred: no network"_s);
        co_return;
    }
    const QList<EmailAccount> needing = accountsNeedingProgressiveImport();
    if (needing.isEmpty())
        co_return;
    const EmailAccount account = needing.first();
    const QTimeZone zone = m_services.fetch.timeZone();
    const auto range = m_state.preferences()->getImportProgress(account.id).nextImportRange(chunkDays, zone);
    if (!range)
        co_return;
    AppLogger::general().info(u"Auto-progressive import: fetching %1 to %2 for %3"_s, dateText(range->start),
                              dateText(range->end), pub(account.email));
    const QString name = account.displayName.isEmpty() ? account.email : account.displayName;
    m_state.processing()->setBackgroundSyncStatus(u"Importing history for "_s + name + u"..."_s);

    const AccountUpdate onAccountUpdate = m_services.refreshTokens.keepRenewedAccount(*m_state.accounts());
    // Taken before the listing is awaited, since the store may change during the wait; settle
    // needs the state from before it.
    const QHash<QString, QString> before =
        MailboxAgreement::beforeListing(m_services.database, account.id, range->start, range->end);
    FetchedEmails listed;
    // Null means that nothing failed. The check below uses isNull, so even an empty description
    // would count as a failure.
    QString failure;
    bool cancelled = false;
    try {
        listed = co_await m_services.fetch.fetchEmails(account, range->start, range->end, maxEmailsPerChunk, false,
                                                       FetchProgress(), onAccountUpdate, stop);
    } catch (const std::exception& error) {
        // The pass's stop, or the program ending under it: nothing failed.
        cancelled = isCancellation(error);
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    // Tested ahead of the failure so that a stop is logged as information, not as an error. A
    // listing that returned normally is dropped too once the stop is cancelled, because it may be
    // incomplete and recording it would mark unfetched mail as done.
    if (stop.isCancelled() || cancelled) {
        AppLogger::general().info(u"Auto-progressive import stopped for %1"_s, pub(account.email));
        co_return;
    }
    if (!failure.isNull()) {
        AppLogger::general().error(u"Auto-progressive import failed for %1: %2"_s, pub(account.email), pub(failure));
        co_return;
    }
    const QList<Email>& fetched = listed.emails;
    if (fetched.isEmpty()) {
        // An empty range is recorded in full; otherwise each later pass would ask for the same
        // empty days and never reach older mail.
        recordRange(account.id, range->start, range->end);
        AppLogger::general().info(u"Auto-progressive import: no emails in range, advancing progress for %1"_s,
                                  pub(account.email));
        co_return;
    }
    const MailboxAgreement::Agreement agreement = MailboxAgreement::settle(
        m_services.database, fetched, before, m_state.preferences()->categories(), json::uuidText(account.id));
    const FetchedMailSaver::Outcome saved =
        FetchedMailSaver::saveChunk(m_services.database, MailboxAgreement::withoutStoredDecisions(fetched, agreement),
                                    u"Auto-import email save issue: %2"_s);
    if (saved.error) {
        AppLogger::general().error(u"Auto-progressive import saved %1 of %2 emails for %3; the range stays to do: %4"_s,
                                   saved.saved, fetched.size(), pub(account.email), pub(*saved.error));
        co_return;
    }
    // Recorded before the reload is awaited, so the progress is kept even if this object is gone
    // when the reload returns.
    recordRange(account.id, importedFrom(*range, fetched, account), range->end);
    co_await m_state.mail()->loadEmailsFromDatabase(true);
    if (!self)
        co_return;
    AppLogger::general().info(u"Auto-progressive import: saved %1 emails for %2"_s, fetched.size(), pub(account.email));
}

QDateTime ProgressiveImport::importedFrom(const ImportProgress::DateRange& range, const QList<Email>& fetched,
                                          const EmailAccount& account) const
{
    // Below the limit nothing was cut off and the whole range counts. Exactly 500 messages are
    // treated as cut off, even if the range held no more.
    if (fetched.size() < maxEmailsPerChunk)
        return range.start;
    const QTimeZone& zone = m_services.fetch.timeZone();
    const auto earliest = std::min_element(fetched.cbegin(), fetched.cend(), [](const Email& a, const Email& b) {
        return a.receivedDate < b.receivedDate;
    });
    // Days are taken in the fetch's time zone, as the chunks are. For a chunk from 1 to 7 March
    // whose earliest message is from 4 March, the first whole day is 5 March and the result is 4
    // March 23:59:59. If the earliest is from 7 March, the result is 6 March 23:59:59.
    const QDate reached = earliest->receivedDate.toTimeZone(zone).date();
    const QDate lastDay = range.end.toTimeZone(zone).date();
    // The newest 500 came first: the days after the earliest one reached are
    // whole, that day is not. When all 500 fell on the chunk's last day,
    // taking that day again would fetch the same messages for ever, so it
    // counts as done; the days before it were not fetched and stay to do.
    QDate firstWholeDay = reached.addDays(1);
    if (reached >= lastDay) {
        AppLogger::general().info(
            u"Auto-progressive import: %1 emails reached the limit on one day for %2; older mail of that day "
            u"is left out"_s,
            fetched.size(), pub(account.email));
        firstWholeDay = lastDay;
    }
    // The provider fetches whole days up to the day of a chunk's end: ending
    // the next chunk on the last second of the day before keeps the done
    // days out of it and its 500.
    return std::max(firstWholeDay.startOfDay(zone).addSecs(-1), range.start);
}

void ProgressiveImport::recordRange(const QUuid& accountId, const QDateTime& from, const QDateTime& to)
{
    Preferences& preferences = *m_state.preferences();
    // Read again: the fetch-options sheet may have changed the record meanwhile.
    ImportProgress progress = preferences.getImportProgress(accountId);
    // There is no suspension between reading the record and storing it, so on the main thread no
    // other change can slip in and be overwritten.
    progress.recordImport(from, to, m_services.fetch.timeZone());
    preferences.updateImportProgress(progress);
}

} // namespace qm
