#include "services/sync/DurableCategoryWriteBack.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "platform/CancellationError.h"
#include "platform/HttpStatus.h"
#include "platform/NetworkError.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/EmailFetchService.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// No answer came, here or in a failure it wraps.
bool isTransportFailure(std::exception_ptr failure)
{
    while (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const NetworkError&) {
            return true;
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
    return isTransportFailure(failure);
}

} // namespace

DurableCategoryWriteBack::DurableCategoryWriteBack(EmailFetchService& fetch, DatabaseService& database)
    : m_fetch(fetch)
    , m_store(database)
{
}

std::shared_ptr<void> DurableCategoryWriteBack::keepLabelLists() const
{
    return m_fetch.categoryWriteBack().keepProviderLists();
}

QCoro::Task<void> DurableCategoryWriteBack::applyCategory(Email email, QString category, EmailAccount account,
                                                          AccountUpdate onAccountUpdate,
                                                          std::optional<QStringList> knownCategories, CancelToken stop)
{
    const std::optional<qint64> revision = record(email, category);
    co_await write(std::move(email), std::move(category), std::move(account), std::move(onAccountUpdate), revision,
                   std::move(knownCategories), std::move(stop));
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
                                                          std::optional<QStringList> knownCategories, CancelToken stop)
{
    QString category = email.category.value_or(QString());
    (void)co_await write(std::move(email), std::move(category), std::move(account), std::move(onAccountUpdate),
                         revision, std::move(knownCategories), std::move(stop));
}

QCoro::Task<DurableCategoryWriteBack::RetryResult> DurableCategoryWriteBack::retryPending(EmailAccount account,
                                                                                          AccountUpdate onAccountUpdate,
                                                                                          CancelToken stop)
{
    const Logger& log = AppLogger::email();
    RetryResult result;
    QList<PendingWriteBackStore::Entry> entries;
    try {
        entries = m_store.pending(account.id);
    } catch (const std::exception& error) {
        log.error(u"Failed to read pending category write-backs: %1"_s, pub(errorDescription(error)));
        co_return result;
    }
    if (entries.isEmpty())
        co_return result;
    log.info(u"Retrying %1 pending category write-backs for %2"_s, entries.size(), account.email);
    const std::shared_ptr<void> providerLists = keepLabelLists();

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
        Email email;
        email.id = entry.key.id;
        email.providerAccountId = entry.key.providerAccountId;
        email.subject = entry.subject;
        email.secondaryLabels = entry.secondaryLabels;
        bool complete = false;
        bool cancelled = false;
        std::exception_ptr failure;
        try {
            complete = co_await write(email, entry.category, *current, update, entry.revision, std::nullopt, stop);
        } catch (const std::exception& error) {
            cancelled = isCancellation(error);
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            result.written += complete ? 1 : 0;
            continue;
        }
        // Stopped, or the program ends: the write stays pending, and nothing failed.
        if (stop.isCancelled() || cancelled)
            break;
        log.error(u"Pending category write-back of '%1' failed again: %2"_s, email.subject,
                  pub(errorDescription(failure)));
        if (endsTheAccount(failure))
            break;
    }
    try {
        result.pending = int(m_store.pending(current->id).size());
    } catch (const std::exception&) {
        result.pending = int(entries.size()) - result.written;
    }
    log.info(u"Pending category write-backs for %1: %2 written, %3 still pending"_s, current->email, result.written,
             result.pending);
    co_return result;
}

QCoro::Task<bool> DurableCategoryWriteBack::write(Email email, QString category, EmailAccount account,
                                                  AccountUpdate onAccountUpdate, std::optional<qint64> revision,
                                                  std::optional<QStringList> knownCategories, CancelToken stop)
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
                                                  std::move(knownCategories), std::move(stop));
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
