#include "services/sync/AccountFeedSync.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/JsonDecodeError.h"
#include "core/UuidText.h"
#include "platform/CancellationError.h"
#include "platform/NetworkError.h"
#include "services/mail/DeltaSyncError.h"
#include "services/mail/EmailFetchService.h"
#include "services/mail/RateLimitRetry.h"
#include "services/store/DatabaseError.h"
#include "services/store/DatabaseService.h"
#include "services/store/MessageFault.h"
#include "services/sync/FetchedMailSaver.h"
#include "services/sync/MailboxAgreement.h"
#include "services/sync/SyncPassContext.h"
#include "services/sync/SyncStateTable.h"

#include <QCoroTimer>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr int maxWindowEmails = 5000;
constexpr int firstWindowDays = 7;

bool isTokenExpired(const std::exception& error)
{
    const auto* delta = dynamic_cast<const DeltaSyncError*>(&error);
    return delta && delta->isTokenExpired();
}

// A failure that says the stored position is of no use: a refusal of the
// feed's request that asking again will not change, or an answer that is no
// feed page. A failing or busy server, a time-out, a lost network, a refused
// sign-in and a store that could not be read all pass, and say nothing
// about the feed.
bool meansBadPosition(const std::exception& error)
{
    if (dynamic_cast<const JsonDecodeError*>(&error))
        return true;
    const auto* delta = dynamic_cast<const DeltaSyncError*>(&error);
    if (!delta)
        return false;
    const int status = delta->code();
    if (status == DeltaSyncError::noStatus)
        return true;
    return status >= 400 && status < 500 && status != 401 && status != 403
           && !RateLimitRetry::isRetried(status, RateLimitRetry::Retried::passingFailures);
}

bool isNotFound(const std::exception& error)
{
    const auto* database = dynamic_cast<const DatabaseError*>(&error);
    return database && database->code() == DatabaseError::Code::emailNotFound;
}

// A message gone from the store, or one the store refuses on its own, costs
// the run nothing; anything else is a failure of the store.
bool failsTheStore(const std::exception& error)
{
    return !isNotFound(error) && !isMessageFault(error);
}

void appendLists(DeltaSyncResult& into, const DeltaSyncResult& more)
{
    into.newEmails += more.newEmails;
    into.updatedEmails += more.updatedEmails;
    into.deletedEmailIds += more.deletedEmailIds;
    into.leftOutIds += more.leftOutIds;
}

} // namespace

AccountFeedSync::AccountFeedSync(SyncPassContext& context)
    : m_context(context)
{
}

QCoro::Task<void> AccountFeedSync::yieldEvery(int done)
{
    if (done % std::max(1, m_context.saveChunkSize) != 0)
        co_return;
    QCoro::Task<void> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await nextTurn;
}

void AccountFeedSync::recordFeedFailure(const QString& key, const std::exception& error)
{
    const QString description = errorDescription(error);
    const QDateTime now = m_context.clock.now();
    m_context.states.update(key, [&description, &now](AccountSyncState& state) {
        const bool wasOn = state.deltaEnabled;
        state.recordDeltaError(description);
        if (wasOn && !state.deltaEnabled)
            state.deltaDisabledDate = now;
    });
}

void AccountFeedSync::setFeedAside(const QString& key)
{
    const QDateTime now = m_context.clock.now();
    m_context.states.update(key, [&now](AccountSyncState& state) {
        state.deltaEnabled = false;
        state.deltaDisabledDate = now;
    });
    AppLogger::general().error(u"Delta sync set aside for account %1: a page of its feed could not be downloaded"_s,
                               pub(key));
}

void AccountFeedSync::retryFeedAfterQuietPeriod(const QString& key)
{
    const std::optional<AccountSyncState> record = m_context.states.find(key);
    if (!record)
        return;
    // Tried on a copy first: most runs change nothing and save nothing.
    const QDateTime now = m_context.clock.now();
    AccountSyncState retried = *record;
    if (!retried.retryDeltaAfterQuietPeriod(now))
        return;
    m_context.states.update(key, [&now](AccountSyncState& state) { state.retryDeltaAfterQuietPeriod(now); });
    AppLogger::general().info(u"Delta sync re-enabled for account %1 after a quiet period"_s, pub(key));
}

QCoro::Task<AccountSyncResult> AccountFeedSync::syncWithDelta(EmailAccount account, DatabaseService& database,
                                                              CancelToken stop)
{
    const QString key = json::uuidText(account.id);
    const AccountUpdate handler = m_context.tokenHandler(u"Delta sync"_s);
    const std::optional<AccountSyncState> record = m_context.states.find(key);
    const bool isGmail = account.provider == EmailProvider::gmail;
    if (isGmail && (!record || !record->gmailHistoryId))
        co_return AccountSyncResult::failed(key, u"No Gmail history ID available"_s);

    // The stamp of a successful run is taken before the feed is read, so the
    // next window never starts after a message this run did not see.
    const QDateTime runStart = m_context.clock.now();
    QSet<QString> existing;
    DeltaSyncResult feed;
    try {
        existing = database.fetchEmailIds(account.id);
        if (isGmail) {
            feed = co_await m_context.mail.fetchGmailHistory(account, *record->gmailHistoryId, existing, handler, stop);
        } else {
            const std::optional<QString> link = record ? record->office365DeltaLink : std::nullopt;
            feed = co_await m_context.mail.fetchOffice365Delta(account, link, existing, handler, stop);
        }
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        if (isTokenExpired(error)) {
            m_context.states.update(key, [](AccountSyncState& state) {
                state.office365DeltaLink.reset();
                state.office365SentItemsDeltaLink.reset();
                state.gmailHistoryId.reset();
                state.deltaEnabled = true;
                state.deltaDisabledDate.reset();
                state.consecutiveDeltaErrors = 0;
            });
            AppLogger::general().info(u"Delta token expired for %1, reset for fresh bootstrap"_s, pub(key));
            co_return AccountSyncResult::failed(key, u"Delta token expired"_s);
        }
        // Only a fault of the feed itself counts against it; whatever else
        // failed the run is tried again with the next one.
        if (isUndownloadable(error))
            setFeedAside(key);
        else if (meansBadPosition(error))
            recordFeedFailure(key, error);
        co_return AccountSyncResult::failed(key, errorDescription(error));
    }

    DeltaSyncResult lists = feed;
    std::optional<QString> newSentLink;
    const std::optional<AccountSyncState> current = m_context.states.find(key);
    if (!isGmail && current && current->office365SentItemsDeltaLink) {
        try {
            const DeltaSyncResult sent = co_await m_context.mail.fetchOffice365SentItemsDelta(
                account, current->office365SentItemsDeltaLink, existing, handler, stop);
            appendLists(lists, sent);
            newSentLink = sent.newDeltaLink;
        } catch (const std::exception& error) {
            if (isCancellation(error))
                throw;
            if (isTokenExpired(error)) {
                m_context.states.update(key,
                                        [](AccountSyncState& state) { state.office365SentItemsDeltaLink.reset(); });
                AppLogger::general().error(u"Sent items delta token expired for %1, cleared for re-bootstrap"_s,
                                           pub(key));
            } else {
                AppLogger::general().error(u"Sent items delta sync failed for %1: %2"_s, pub(key),
                                           pub(errorDescription(error)));
            }
        }
    }

    const Applied applied = co_await apply(lists, account.id, database);
    // A category label another client took off is written back, as a
    // listing that finds it missing would.
    MailboxAgreement::settleTakenOff(database, account.id, lists.categoryLabelsTakenOff, m_context.currentCategories(),
                                     key);
    AppLogger::general().info(u"Delta sync for %1: %2 saved, %3 updated, %4 deleted"_s, pub(key), applied.saved,
                              applied.updated, applied.deleted);
    if (applied.storeError)
        co_return AccountSyncResult::failed(key, *applied.storeError);

    m_context.states.update(key, [&feed, &newSentLink, &runStart](AccountSyncState& state) {
        if (newSentLink)
            state.office365SentItemsDeltaLink = newSentLink;
        if (feed.newDeltaLink)
            state.office365DeltaLink = feed.newDeltaLink;
        if (feed.newHistoryId)
            state.gmailHistoryId = feed.newHistoryId;
        state.consecutiveDeltaErrors = 0;
        state.lastIncrementalSync = runStart;
        state.clearErrors();
    });
    co_return AccountSyncResult{key, true, applied.saved, std::nullopt, std::nullopt, int(lists.leftOutIds.size())};
}

QCoro::Task<AccountFeedSync::Applied> AccountFeedSync::apply(DeltaSyncResult lists, QUuid accountId,
                                                             DatabaseService& database)
{
    Applied applied;
    const QString saveIssue = u"Delta save issue for %1: %2"_s;
    const FetchedMailSaver::Outcome saved =
        co_await FetchedMailSaver::save(database, lists.newEmails, m_context.saveChunkSize, saveIssue);
    applied.saved = saved.saved;
    applied.storeError = saved.error;

    int done = 0;
    for (const Email& email : std::as_const(lists.updatedEmails)) {
        try {
            database.updateEmailMetadata(email);
            ++applied.updated;
        } catch (const std::exception& error) {
            AppLogger::general().debug(u"Delta update issue for %1: %2"_s, pub(email.id), pub(errorDescription(error)));
            if (failsTheStore(error) && !applied.storeError)
                applied.storeError = errorDescription(error);
        }
        co_await yieldEvery(++done);
    }
    for (const QString& id : std::as_const(lists.deletedEmailIds)) {
        try {
            database.deleteEmail(id, accountId);
            ++applied.deleted;
        } catch (const std::exception& error) {
            AppLogger::general().debug(u"Delta delete issue for %1: %2"_s, pub(id), pub(errorDescription(error)));
            if (failsTheStore(error) && !applied.storeError)
                applied.storeError = errorDescription(error);
        }
        co_await yieldEvery(++done);
    }
    co_return applied;
}

QCoro::Task<AccountSyncResult> AccountFeedSync::syncWithDateWindow(EmailAccount account, DatabaseService& database,
                                                                   bool afterFeedFailed, CancelToken stop)
{
    const QString key = json::uuidText(account.id);
    // Positions taken before the listing: what arrives from here on is in
    // the feed, what came before is in the window, and a message in both is
    // stored once.
    const Positions positions = co_await bootstrapPositions(account, stop);
    // The window end, read before the listing, is also the stamp of a
    // successful run: a message that arrives while the run lists and saves
    // falls into the next window.
    const QDateTime end = m_context.clock.now();
    const std::optional<AccountSyncState> record = m_context.states.find(key);
    const QDateTime start = nextWindowStart(key, end);
    AppLogger::general().info(u"Date-window syncing account %1 from %2"_s, pub(key), start.toString(Qt::ISODate));

    const auto recordFailure = [this, &key](const QString& description) {
        m_context.states.update(key, [this, &description](AccountSyncState& state) {
            ++state.consecutiveErrors;
            state.lastError = description;
            state.lastErrorDate = m_context.clock.now();
        });
        AppLogger::general().error(u"Sync failed for %1: %2"_s, pub(key), pub(description));
    };

    const FetchProgress ignoreProgress;
    const AccountUpdate handler = m_context.tokenHandler(u"Background sync"_s);
    // In place of the Gmail feed, the window brings its sent mail too.
    const bool feedOff = record && !record->deltaEnabled;
    const bool listsSent = account.provider == EmailProvider::gmail && (afterFeedFailed || feedOff);
    const QHash<QString, QString> before = MailboxAgreement::beforeListing(database, account.id, start, end);
    QList<Email> emails;
    int leftOut = 0;
    try {
        const FetchedEmails inbox = co_await m_context.mail.fetchEmails(account, start, end, maxWindowEmails, false,
                                                                        ignoreProgress, handler, stop);
        emails = inbox.emails;
        leftOut = int(inbox.leftOutIds.size());
        if (listsSent) {
            const int room = maxWindowEmails - int(emails.size());
            const FetchedEmails sent =
                co_await m_context.mail.fetchGmailSentEmails(account, start, end, room, handler, stop);
            emails += sent.emails;
            leftOut += int(sent.leftOutIds.size());
        }
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        recordFailure(errorDescription(error));
        co_return AccountSyncResult::failed(key, errorDescription(error));
    }

    const int fetched = int(emails.size());
    FetchedMailSaver::Outcome saved;
    if (fetched > 0) {
        AppLogger::general().info(u"Fetched %1 emails for %2"_s, fetched, pub(key));
        const MailboxAgreement::Agreement agreement =
            MailboxAgreement::settle(database, emails, before, m_context.currentCategories(), key);
        const QString saveIssue = u"Email save issue for %1: %2"_s;
        saved = co_await FetchedMailSaver::save(database,
                                                MailboxAgreement::withoutStoredDecisions(std::move(emails), agreement),
                                                m_context.saveChunkSize, saveIssue);
        AppLogger::general().info(u"Saved %1/%2 emails to database for %3"_s, saved.saved, fetched, pub(key));
    } else {
        AppLogger::general().info(u"No new emails for %1"_s, pub(key));
    }
    if (saved.error) {
        recordFailure(*saved.error);
        co_return AccountSyncResult::failed(key, *saved.error);
    }

    m_context.states.update(key, [&end](AccountSyncState& state) {
        state.lastIncrementalSync = end;
        state.clearErrors();
    });
    storePositions(key, positions);
    co_return AccountSyncResult{key, true, fetched, std::nullopt, std::nullopt, leftOut};
}

QCoro::Task<AccountFeedSync::Positions> AccountFeedSync::bootstrapPositions(EmailAccount account, CancelToken stop)
{
    Positions positions = co_await bootstrapDeltaToken(account, stop);
    const std::optional<QString> sentLink = co_await bootstrapSentItemsDeltaToken(account, stop);
    positions.office365SentItemsDeltaLink = sentLink;
    co_return positions;
}

QDateTime AccountFeedSync::nextWindowStart(const QString& key, const QDateTime& end) const
{
    const std::optional<AccountSyncState> record = m_context.states.find(key);
    return record && record->lastIncrementalSync ? record->lastIncrementalSync->addSecs(-windowOverlapSeconds)
                                                 : end.toTimeZone(m_context.timeZone).addDays(-firstWindowDays);
}

void AccountFeedSync::storePositions(const QString& key, const Positions& positions)
{
    if (!positions.gmailHistoryId && !positions.office365DeltaLink && !positions.office365SentItemsDeltaLink)
        return;
    bool inboxStored = false;
    bool sentStored = false;
    m_context.states.update(key, [&positions, &inboxStored, &sentStored](AccountSyncState& state) {
        if (!state.gmailHistoryId && !state.office365DeltaLink
            && (positions.gmailHistoryId || positions.office365DeltaLink)) {
            state.gmailHistoryId = positions.gmailHistoryId;
            state.office365DeltaLink = positions.office365DeltaLink;
            inboxStored = true;
        }
        if (!state.office365SentItemsDeltaLink && positions.office365SentItemsDeltaLink) {
            state.office365SentItemsDeltaLink = positions.office365SentItemsDeltaLink;
            sentStored = true;
        }
    });
    if (inboxStored && positions.gmailHistoryId)
        AppLogger::general().info(u"Bootstrapped Gmail history ID %1 for %2"_s, *positions.gmailHistoryId, pub(key));
    else if (inboxStored)
        AppLogger::general().info(u"Bootstrapped Office 365 delta token for %1"_s, pub(key));
    if (sentStored)
        AppLogger::general().info(u"Bootstrapped Office 365 sent items delta token for %1"_s, pub(key));
}

QCoro::Task<AccountFeedSync::Positions> AccountFeedSync::bootstrapDeltaToken(EmailAccount account, CancelToken stop)
{
    const QString key = json::uuidText(account.id);
    const AccountSyncState record = m_context.states.recordOrNew(key);
    Positions positions;
    if (record.office365DeltaLink || record.gmailHistoryId || !record.deltaEnabled)
        co_return positions;
    const AccountUpdate handler = m_context.tokenHandler(u"Delta bootstrap"_s);
    const std::optional<QString> fromStart;
    const QSet<QString> noIds;
    try {
        if (account.provider == EmailProvider::gmail) {
            positions.gmailHistoryId = co_await m_context.mail.getGmailCurrentHistoryId(account, handler, stop);
        } else {
            const DeltaSyncResult result =
                co_await m_context.mail.fetchOffice365Delta(account, fromStart, noIds, handler, stop);
            positions.office365DeltaLink = result.newDeltaLink;
        }
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        AppLogger::general().error(u"Failed to bootstrap delta token for %1: %2"_s, pub(key),
                                   pub(errorDescription(error)));
        if (isUndownloadable(error))
            setFeedAside(key);
    }
    co_return positions;
}

QCoro::Task<std::optional<QString>> AccountFeedSync::bootstrapSentItemsDeltaToken(EmailAccount account,
                                                                                  CancelToken stop)
{
    std::optional<QString> link;
    if (account.provider != EmailProvider::office365)
        co_return link;
    const QString key = json::uuidText(account.id);
    const AccountSyncState record = m_context.states.recordOrNew(key);
    if (record.office365SentItemsDeltaLink || !record.deltaEnabled)
        co_return link;
    const AccountUpdate handler = m_context.tokenHandler(u"Sent items delta bootstrap"_s);
    const std::optional<QString> fromStart;
    const QSet<QString> noIds;
    try {
        const DeltaSyncResult result =
            co_await m_context.mail.fetchOffice365SentItemsDelta(account, fromStart, noIds, handler, stop);
        link = result.newDeltaLink;
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        AppLogger::general().error(u"Failed to bootstrap sent items delta token for %1: %2"_s, pub(key),
                                   pub(errorDescription(error)));
    }
    co_return link;
}

} // namespace qm
