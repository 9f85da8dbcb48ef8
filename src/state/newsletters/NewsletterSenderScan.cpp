/*
 * Keeps the list of newsletter senders in step with the store while scans, link searches and user
 * changes touch it. A scan awaits detection, merges the result into the store and rebuilds
 * `m_senders` from there. Single changes go the other way: they alter the list first and queue a
 * store write, which writePending makes in order on a later turn of the event loop.
 * `m_linkSearches` decides whether a search's late result still counts, and a reload uses it to
 * restore the "searching" mark.
 */
#include "state/newsletters/NewsletterSenderScan.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/Email.h"
#include "models/EmailAddress.h"
#include "models/PreferredSender.h"
#include "services/content/NewsletterDetectionService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QTimer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace qm {

NewsletterSenderScan::NewsletterSenderScan(MailState& mail, Preferences& preferences,
                                           NewsletterSenderDatabaseService& store, QObject* parent)
    : QObject(parent)
    , m_mail(mail)
    , m_preferences(preferences)
    , m_store(store)
{
}

// The timer dies with this object, so queued writes are made here. They use `m_store`, which must
// therefore outlive the scan.
NewsletterSenderScan::~NewsletterSenderScan()
{
    writePending();
}

void NewsletterSenderScan::loadNewsletterSenders()
{
    // When the fetch throws, the assignment does not happen and the previous list stays.
    try {
        m_senders = m_store.fetchAllSenders();
    } catch (const std::exception& failure) {
        AppLogger::unsubscribe().error(u"Failed to load newsletter senders: %1"_s, errorDescription(failure));
        return;
    }
    // A row without an address, kept by a scan that still grouped messages
    // without a sender, names no one to unsubscribe from.
    m_senders.removeIf(
        [](const NewsletterSender& sender) { return !EmailAddress::isUsableAddress(sender.senderAddress); });
    // A search under way is not in the store ("searching" reads back as not
    // searched): the list keeps showing it, so that its result lands.
    for (NewsletterSender& sender : m_senders) {
        if (m_linkSearches.contains(sender.senderAddress))
            sender.unsubscribeResult = UnsubscribeLinkResult::searching();
    }
    Q_EMIT newsletterSendersChanged();
    AppLogger::unsubscribe().info(u"Loaded %1 newsletter senders from database"_s, m_senders.size());
}

QCoro::Task<void> NewsletterSenderScan::scanAndMergeNewsletterSenders()
{
    if (m_isScanning)
        co_return;
    // Set before the first suspension, so a second call on the same thread meets the flag.
    setScanning(true);
    EmailList emails = m_mail.emails();
    QList<PreferredSender> preferred = m_preferences.preferredSenders();
    const QList<NewsletterSender> found =
        co_await NewsletterDetectionService::identifyNewsletterSenders(std::move(emails), std::move(preferred));
    // After a failed merge the list is not reloaded, but the scan still ends normally below.
    if (merge(found))
        loadNewsletterSenders();
    setScanning(false);
    AppLogger::unsubscribe().info(u"Newsletter scan complete: found %1 senders"_s, found.size());
}

bool NewsletterSenderScan::merge(const QList<NewsletterSender>& found)
{
    try {
        m_store.mergeSenders(found);
        return true;
    } catch (const std::exception& failure) {
        AppLogger::unsubscribe().error(u"Failed to merge newsletter senders: %1"_s, errorDescription(failure));
        return false;
    }
}

void NewsletterSenderScan::updateNewsletterSenderResult(const QString& senderAddress,
                                                        const UnsubscribeLinkResult& result)
{
    const auto found = std::find_if(m_senders.begin(), m_senders.end(), [&senderAddress](const NewsletterSender& s) {
        return s.senderAddress == senderAddress;
    });
    // Comes before the check for a listed sender, so an outcome ends the search even when the
    // address is not in the list.
    if (result.kind() != UnsubscribeLinkResult::Kind::searching)
        m_linkSearches.remove(senderAddress);
    if (found == m_senders.end())
        return;
    found->unsubscribeResult = result;
    Q_EMIT newsletterSendersChanged();
    // The write holds a copy of the sender as it stands when queued. Two outcomes in one turn give
    // two saves, run in order, so the later one is written last.
    writeLater([this, sender = *found] {
        try {
            m_store.saveSender(sender);
        } catch (const std::exception& failure) {
            AppLogger::unsubscribe().error(u"Failed to persist sender update: %1"_s, errorDescription(failure));
        }
    });
}

void NewsletterSenderScan::removeNewsletterSender(const QString& senderAddress)
{
    m_linkSearches.remove(senderAddress);
    if (m_senders.removeIf([&senderAddress](const NewsletterSender& s) { return s.senderAddress == senderAddress; })
        > 0)
        Q_EMIT newsletterSendersChanged();
    // Queued behind earlier writes, so a save still waiting for this address runs before the
    // delete and not after it.
    writeLater([this, senderAddress] {
        try {
            m_store.deleteSender(senderAddress);
        } catch (const std::exception& failure) {
            AppLogger::unsubscribe().error(u"Failed to delete newsletter sender: %1"_s, errorDescription(failure));
        }
    });
}

// Changes memory only; unlike removeNewsletterSender it queues no delete.
void NewsletterSenderScan::forgetSenders(const QStringList& senderAddresses)
{
    const QSet<QString> gone(senderAddresses.cbegin(), senderAddresses.cend());
    m_linkSearches.subtract(gone);
    if (m_senders.removeIf([&gone](const NewsletterSender& s) { return gone.contains(s.senderAddress); }) > 0)
        Q_EMIT newsletterSendersChanged();
}

void NewsletterSenderScan::startLinkSearch(const QString& senderAddress)
{
    // Recorded before the list changes, because a reload set off by the change signal needs the
    // entry to keep showing "searching".
    m_linkSearches.insert(senderAddress);
    updateNewsletterSenderResult(senderAddress, UnsubscribeLinkResult::searching());
}

bool NewsletterSenderScan::finishLinkSearch(const QString& senderAddress, const UnsubscribeLinkResult& result)
{
    // The entry is missing once another outcome, a removal or forgetSenders has taken it out; the
    // result is then dropped.
    if (!m_linkSearches.remove(senderAddress))
        return false;
    // A reload can take the sender off the list while its search entry remains, so being listed is
    // checked separately.
    const bool listed = std::any_of(m_senders.cbegin(), m_senders.cend(), [&senderAddress](const NewsletterSender& s) {
        return s.senderAddress == senderAddress;
    });
    if (listed)
        updateNewsletterSenderResult(senderAddress, result);
    return listed;
}

void NewsletterSenderScan::writeLater(std::function<void()> write)
{
    m_pendingWrites.append(std::move(write));
    // Only the write that enters an empty queue arms the timer: three writes in one turn share one
    // timer and run together.
    if (m_pendingWrites.size() == 1)
        QTimer::singleShot(0, this, &NewsletterSenderScan::writePending);
}

void NewsletterSenderScan::writePending()
{
    // The queue is emptied before the writes run, so a write queued by one of them starts a new
    // queue with its own timer.
    const QList<std::function<void()>> writes = std::exchange(m_pendingWrites, {});
    for (const std::function<void()>& write : writes)
        write();
}

void NewsletterSenderScan::setScanning(bool scanning)
{
    m_isScanning = scanning;
    Q_EMIT isScanningSendersChanged();
}

} // namespace qm
