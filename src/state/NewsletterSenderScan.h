#pragma once

#include "models/NewsletterSender.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace qm {

class MailState;
class NewsletterSenderDatabaseService;
class Preferences;
struct UnsubscribeLinkResult;

// The newsletter senders found in the stored mail, mirrored from the sender
// store, and the scan that finds them. A scan runs detection on a worker over
// copies of the loaded mail, merges what it found into the store and reloads
// from there, so an unsubscribe outcome the merge keeps stays visible.
// Newsletter addresses are matched exactly, letter case included. Store
// failures are logged and leave the list as it was. Main thread only.
class NewsletterSenderScan : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<qm::NewsletterSender> newsletterSenders READ newsletterSenders NOTIFY newsletterSendersChanged)
    Q_PROPERTY(bool isScanningSenders READ isScanningSenders NOTIFY isScanningSendersChanged)

public:
    NewsletterSenderScan(MailState& mail, Preferences& preferences, NewsletterSenderDatabaseService& store,
                         QObject* parent = nullptr);

    [[nodiscard]] const QList<NewsletterSender>& newsletterSenders() const { return m_senders; }
    [[nodiscard]] bool isScanningSenders() const { return m_isScanning; }

    void loadNewsletterSenders();
    // Returns at once while another scan runs: a second request is dropped,
    // not queued.
    [[nodiscard]] QCoro::Task<void> scanAndMergeNewsletterSenders();
    // Sets the outcome in memory at once and saves it afterwards.
    void updateNewsletterSenderResult(const QString& senderAddress, const UnsubscribeLinkResult& result);
    // Deletes the stored row even when no listed sender has that address.
    void removeNewsletterSender(const QString& senderAddress);

Q_SIGNALS:
    void newsletterSendersChanged();
    void isScanningSendersChanged();

private:
    void setScanning(bool scanning);
    // Whether the merge went through.
    bool merge(const QList<NewsletterSender>& found);

    MailState& m_mail;
    Preferences& m_preferences;
    NewsletterSenderDatabaseService& m_store;
    QList<NewsletterSender> m_senders;
    bool m_isScanning = false;
};

} // namespace qm
