#include "services/sync/DurableCategoryWriteBack.h"

#include "core/AppLogger.h"
#include "core/EnumTable.h"
#include "core/Error.h"
#include "platform/CancellationError.h"
#include "platform/HttpFailureText.h"
#include "platform/HttpStatus.h"
#include "platform/NetworkError.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/EmailFetchService.h"
#include "services/mail/gmail/GmailLabelCache.h"
#include "services/sync/RenamedLabels.h"

#include <algorithm>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The network failed, here or in a failure it wraps. A reply that came but
// could not be read is the message's own failure, not the network's.
bool isLostNetwork(std::exception_ptr failure)
{
    while (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const NetworkError& error) {
            return error.isNetworkRelated();
        } catch (const Error& error) {
            failure = error.underlying();
        } catch (...) {
            return false;
        }
    }
    return false;
}

bool isGone(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return EmailFetchError::hasCode(error, HttpStatus::notFound);
    } catch (...) {
        return false;
    }
}

// A failure that the account's other messages would meet too.
bool endsTheAccount(const std::exception_ptr& failure)
{
    if (AuthenticationError::isAuthError(failure) || AuthenticationError::isNetworkUnavailable(failure))
        return true;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        if (EmailFetchError::hasCode(error, HttpStatus::tooManyRequests))
            return true;
    } catch (...) {
    }
    return isLostNetwork(failure);
}

// What went wrong, in words for a write the program repeats by itself: a
// provider's answer without its advice to try again, or the failure a
// wrapper without a status reports.
QString causeOf(std::exception_ptr failure, EmailProvider provider)
{
    const QString description = errorDescription(failure);
    while (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const EmailFetchError& error) {
            if (error.code() >= 400 && error.code() <= 599)
                return HttpFailureText::cause(enumToString(provider), error.code());
            if (!error.underlying())
                return error.message();
            failure = error.underlying();
        } catch (const std::exception& error) {
            return errorDescription(error);
        } catch (...) {
            break;
        }
    }
    return description;
}

} // namespace

DurableCategoryWriteBack::DurableCategoryWriteBack(EmailFetchService& fetch, DatabaseService& database, Clock clock,
                                                   QObject* parent)
    : QObject(parent)
    , m_fetch(fetch)
    , m_store(database)
    , m_clock(std::move(clock))
{
}

bool DurableCategoryWriteBack::isDue(const PendingWriteBackStore::Entry& entry, const QDateTime& now)
{
    if (!entry.retryAfter || *entry.retryAfter <= now)
        return true;
    // No failure sets a date further ahead: one beyond is the mark of a
    // clock that ran ahead and was put back, or of a store from elsewhere,
    // and would hold the write back for good.
    const qint64 longest = std::chrono::duration_cast<std::chrono::seconds>(longestRetryDelay).count();
    return *entry.retryAfter > now.addSecs(longest);
}

std::chrono::minutes DurableCategoryWriteBack::retryDelay(int failures)
{
    std::chrono::minutes delay = firstRetryDelay;
    for (int step = 1; step < failures && delay < longestRetryDelay; ++step)
        delay *= 4;
    return std::min(delay, longestRetryDelay);
}

QCoro::Task<void> DurableCategoryWriteBack::applyCategory(Email email, QString category, EmailAccount account,
                                                          AccountUpdate onAccountUpdate, CancelToken stop)
{
    const std::optional<qint64> revision = record(email, category);
    co_await write(std::move(email), std::move(category), std::move(account), std::move(onAccountUpdate), revision,
                   std::move(stop));
}

std::optional<qint64> DurableCategoryWriteBack::keep(const Email& email, bool writesBack,
                                                     const std::function<void()>& storeRow)
{
    if (!writesBack) {
        storeRow();
        return std::nullopt;
    }
    return m_store.recordWithRows({email}, storeRow).constFirst();
}

QCoro::Task<void> DurableCategoryWriteBack::applyRecorded(Email email, EmailAccount account,
                                                          AccountUpdate onAccountUpdate, std::optional<qint64> revision,
                                                          CancelToken stop)
{
    QString category = email.category.value_or(QString());
    (void)co_await write(std::move(email), std::move(category), std::move(account), std::move(onAccountUpdate),
                         revision, std::move(stop));
}

QCoro::Task<DurableCategoryWriteBack::RetryResult> DurableCategoryWriteBack::retryPending(
    EmailAccount account, AccountUpdate onAccountUpdate, CancelToken stop, std::optional<QSet<QString>> userCategories)
{
    const Logger& log = AppLogger::email();
    RetryResult result;
    recordRenamedLabels(account, userCategories);
    QList<PendingWriteBackStore::Entry> entries;
    try {
        entries = m_store.pending(account.id);
    } catch (const std::exception& error) {
        log.error(u"Failed to read pending category write-backs: %1"_s, pub(errorDescription(error)));
        co_return result;
    }
    // An empty list is settings not read yet rather than a user without
    // categories: it drops nothing.
    if (userCategories && !userCategories->isEmpty())
        dropDeletedCategories(entries, *userCategories);
    const QDateTime now = m_clock.now();
    entries.removeIf([&now](const PendingWriteBackStore::Entry& entry) { return !isDue(entry, now); });
    if (!entries.isEmpty())
        log.info(u"Retrying %1 pending category write-backs for %2"_s, entries.size(), account.email);

    // Each renewal serves the writes after it.
    auto current = std::make_shared<EmailAccount>(std::move(account));
    const AccountUpdate update = [current, onAccountUpdate](const EmailAccount& renewed) {
        *current = renewed;
        if (onAccountUpdate)
            onAccountUpdate(renewed);
    };
    for (const PendingWriteBackStore::Entry& entry : std::as_const(entries)) {
        if (stop.isCancelled())
            break;
        if (m_flights.contains(entry.key))
            continue;
        const Tried tried = co_await retryOne(entry, *current, update, stop);
        if (tried.outcome == Tried::Outcome::written) {
            ++result.written;
            continue;
        }
        if (tried.outcome != Tried::Outcome::failed)
            break;
        countFailure(entry, tried.reason);
    }
    try {
        const QList<PendingWriteBackStore::Entry> left = m_store.pending(current->id);
        result.pending = int(left.size());
        result.failing = int(std::count_if(left.cbegin(), left.cend(), [](const PendingWriteBackStore::Entry& entry) {
            return entry.failures >= reportedAfter;
        }));
        report(current->id, left);
    } catch (const std::exception&) {
        result.pending = int(entries.size()) - result.written;
    }
    if (!entries.isEmpty())
        log.info(u"Pending category write-backs for %1: %2 written, %3 still pending"_s, current->email, result.written,
                 result.pending);
    co_return result;
}

QCoro::Task<DurableCategoryWriteBack::Tried> DurableCategoryWriteBack::retryOne(PendingWriteBackStore::Entry entry,
                                                                                EmailAccount account,
                                                                                AccountUpdate update, CancelToken stop)
{
    Email email;
    email.id = entry.key.id;
    email.providerAccountId = entry.key.providerAccountId;
    email.subject = entry.subject;
    email.secondaryLabels = entry.secondaryLabels;
    email.labels = entry.labels;
    email.labelsVersion = entry.labelsVersion;
    const EmailProvider provider = account.provider;
    bool complete = false;
    bool cancelled = false;
    std::exception_ptr failure;
    try {
        complete = co_await write(email, entry.category, std::move(account), std::move(update), entry.revision, stop);
    } catch (const std::exception& error) {
        cancelled = isCancellation(error);
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && complete)
        co_return Tried{Tried::Outcome::written, {}};
    if (!failure)
        co_return Tried{Tried::Outcome::failed, u"Some of its labels could not be written."_s};
    // Stopped, or the program ends: the write stays pending, and nothing failed.
    if (stop.isCancelled() || cancelled)
        co_return Tried{Tried::Outcome::stopped, {}};
    const QString reason = errorDescription(failure);
    AppLogger::email().error(u"Pending category write-back of '%1' failed again: %2"_s, email.subject, pub(reason));
    // The account's other writes would meet the same failure.
    if (endsTheAccount(failure))
        co_return Tried{Tried::Outcome::endsTheAccount, reason};
    co_return Tried{Tried::Outcome::failed, causeOf(failure, provider)};
}

void DurableCategoryWriteBack::recordRenamedLabels(const EmailAccount& account,
                                                   const std::optional<QSet<QString>>& userCategories)
{
    if (account.provider != EmailProvider::gmail)
        return;
    const QStringList names = m_fetch.gmailLabelCache().takeRenamed(account.id);
    const RenamedLabels renamed(names);
    if (renamed.isEmpty())
        return;
    // A category the user deleted is not made again.
    const auto concerned = [&renamed, &userCategories](const PendingWriteBackStore::Decision& decision) {
        const bool kept = !userCategories || userCategories->isEmpty() || userCategories->contains(decision.category);
        return kept && renamed.concern(decision);
    };
    try {
        const int recorded = m_store.recordWhere(account.id, concerned);
        AppLogger::email().info(
            u"Labels renamed in another client in the mailbox of %1 (%2): %3 stored messages will be given theirs back"_s,
            account.email, pub(names.join(u", "_s)), recorded);
    } catch (const std::exception& error) {
        AppLogger::email().error(u"Failed to record the write-backs of labels renamed in the mailbox of %1: %2"_s,
                                 account.email, pub(errorDescription(error)));
    }
}

void DurableCategoryWriteBack::dropDeletedCategories(QList<PendingWriteBackStore::Entry>& entries,
                                                     const QSet<QString>& userCategories)
{
    entries.removeIf([this, &userCategories](const PendingWriteBackStore::Entry& entry) {
        if (entry.category.isEmpty() || userCategories.contains(entry.category) || m_flights.contains(entry.key))
            return false;
        AppLogger::email().info(
            u"'%1' is no longer one of the categories; the category write-back of '%2' is dropped"_s, entry.category,
            entry.subject);
        clear(entry.revision);
        return true;
    });
}

void DurableCategoryWriteBack::countFailure(const PendingWriteBackStore::Entry& entry, const QString& reason)
{
    const int failures = entry.failures < std::numeric_limits<int>::max() ? entry.failures + 1 : entry.failures;
    const qint64 delay = std::chrono::duration_cast<std::chrono::seconds>(retryDelay(failures)).count();
    std::optional<int> counted;
    try {
        counted = m_store.recordFailure(entry.revision, m_clock.now().addSecs(delay));
    } catch (const std::exception& error) {
        AppLogger::email().error(u"Failed to count a failed category write-back: %1"_s, pub(errorDescription(error)));
    }
    if (!counted)
        return;
    m_reasons.insert(entry.key, {entry.revision, reason});
    if (counted == reportedAfter)
        AppLogger::email().error(
            u"Pending category write-back of '%1' has failed %2 times in a row; it will be tried less often"_s,
            entry.subject, reportedAfter);
}

void DurableCategoryWriteBack::reportFailingWrites(const QUuid& accountId)
{
    try {
        report(accountId, m_store.pending(accountId));
    } catch (const std::exception& error) {
        AppLogger::email().error(u"Failed to read pending category write-backs: %1"_s, pub(errorDescription(error)));
    }
}

void DurableCategoryWriteBack::report(const QUuid& accountId, const QList<PendingWriteBackStore::Entry>& pending)
{
    QList<FailingCategoryWrite> failing;
    QSet<EmailKey> told;
    for (const PendingWriteBackStore::Entry& entry : pending) {
        if (entry.failures < reportedAfter)
            continue;
        const auto known = m_reasons.constFind(entry.key);
        const bool current = known != m_reasons.cend() && known->revision == entry.revision;
        failing.append({entry.subject, current ? std::optional(known->text) : std::nullopt});
        told.insert(entry.key);
    }
    m_reasons.removeIf([&accountId, &told](const QHash<EmailKey, Reason>::iterator& reason) {
        return reason.key().providerAccountId == accountId && !told.contains(reason.key());
    });
    Q_EMIT failingWritesChanged(accountId, failing);
}

QCoro::Task<bool> DurableCategoryWriteBack::write(Email email, QString category, EmailAccount account,
                                                  AccountUpdate onAccountUpdate, std::optional<qint64> revision,
                                                  CancelToken stop)
{
    const EmailKey key = email.key();
    Flight& flight = m_flights[key];
    const bool joined = flight.running > 0;
    if (joined)
        ++flight.overlaps;
    const quint64 overlapsAtStart = flight.overlaps;
    ++flight.running;

    bool complete = false;
    std::exception_ptr failure;
    try {
        complete = co_await m_fetch.applyCategory(email, category, std::move(account), std::move(onAccountUpdate),
                                                  std::move(stop));
    } catch (...) {
        failure = std::current_exception();
    }
    Flight& ended = m_flights[key];
    const bool overlapped = joined || ended.overlaps != overlapsAtStart;
    if (--ended.running == 0)
        m_flights.remove(key);
    if (failure) {
        // A message its mailbox no longer holds can carry nothing; asking
        // again on every pass would never end.
        if (revision && !overlapped && isGone(failure)) {
            AppLogger::email().info(u"'%1' is gone from its mailbox; its category write-back is dropped"_s,
                                    email.subject);
            clear(*revision);
        }
        std::rethrow_exception(failure);
    }

    if (!complete)
        AppLogger::email().info(u"Category write-back of '%1' is incomplete; it stays pending"_s, email.subject);
    else if (overlapped)
        AppLogger::email().info(u"Category write-back of '%1' overlapped another; it stays pending"_s, email.subject);
    else if (revision)
        clear(*revision);
    co_return complete;
}

std::optional<qint64> DurableCategoryWriteBack::record(const Email& email, const QString& category)
{
    try {
        return m_store.record(email.key(), category, email.secondaryLabels);
    } catch (const std::exception& error) {
        AppLogger::email().error(u"Failed to record the category write-back of '%1': %2"_s, email.subject,
                                 pub(errorDescription(error)));
        return std::nullopt;
    }
}

void DurableCategoryWriteBack::clear(qint64 revision)
{
    try {
        (void)m_store.remove(revision);
    } catch (const std::exception& error) {
        AppLogger::email().error(u"Failed to clear a pending category write-back: %1"_s, pub(errorDescription(error)));
    }
}

} // namespace qm
