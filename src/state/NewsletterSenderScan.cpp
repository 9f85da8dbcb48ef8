#include "state/NewsletterSenderScan.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/Email.h"
#include "models/PreferredSender.h"
#include "services/content/NewsletterDetectionService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "state/MailState.h"
#include "state/Preferences.h"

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

void NewsletterSenderScan::loadNewsletterSenders()
{
    try {
        m_senders = m_store.fetchAllSenders();
    } catch (const std::exception& failure) {
        AppLogger::unsubscribe().error(u"Failed to load newsletter senders: %1"_s, errorDescription(failure));
        return;
    }
    Q_EMIT newsletterSendersChanged();
    AppLogger::unsubscribe().info(u"Loaded %1 newsletter senders from database"_s, m_senders.size());
}

QCoro::Task<void> NewsletterSenderScan::scanAndMergeNewsletterSenders()
{
    if (m_isScanning)
        co_return;
    setScanning(true);
    EmailList emails = m_mail.emails();
    QList<PreferredSender> preferred = m_preferences.preferredSenders();
    const QList<NewsletterSender> found =
        co_await NewsletterDetectionService::identifyNewsletterSenders(std::move(emails), std::move(preferred));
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
    if (found == m_senders.end())
        return;
    found->unsubscribeResult = result;
    Q_EMIT newsletterSendersChanged();
    QTimer::singleShot(0, this, [this, sender = *found] {
        try {
            m_store.saveSender(sender);
        } catch (const std::exception& failure) {
            AppLogger::unsubscribe().error(u"Failed to persist sender update: %1"_s, errorDescription(failure));
        }
    });
}

void NewsletterSenderScan::removeNewsletterSender(const QString& senderAddress)
{
    if (m_senders.removeIf([&senderAddress](const NewsletterSender& s) { return s.senderAddress == senderAddress; })
        > 0)
        Q_EMIT newsletterSendersChanged();
    QTimer::singleShot(0, this, [this, senderAddress] {
        try {
            m_store.deleteSender(senderAddress);
        } catch (const std::exception& failure) {
            AppLogger::unsubscribe().error(u"Failed to delete newsletter sender: %1"_s, errorDescription(failure));
        }
    });
}

void NewsletterSenderScan::setScanning(bool scanning)
{
    m_isScanning = scanning;
    Q_EMIT isScanningSendersChanged();
}

} // namespace qm
