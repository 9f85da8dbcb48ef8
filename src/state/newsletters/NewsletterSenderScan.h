#pragma once

#include "models/NewsletterSender.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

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
// failures are logged and leave the list as it was. A sender whose link
// search runs shows "searching" across every reload until the search ends.
// Store writes that wait for the next turn of the event loop are made when
// the scan goes, if not before. Main thread only.
class NewsletterSenderScan : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<qm::NewsletterSender> newsletterSenders READ newsletterSenders NOTIFY newsletterSendersChanged)
    Q_PROPERTY(bool isScanningSenders READ isScanningSenders NOTIFY isScanningSendersChanged)

public:
    NewsletterSenderScan(MailState& mail, Preferences& preferences, NewsletterSenderDatabaseService& store,
                         QObject* parent = nullptr);
    ~NewsletterSenderScan() override;

    [[nodiscard]] const QList<NewsletterSender>& newsletterSenders() const { return m_senders; }
    [[nodiscard]] bool isScanningSenders() const { return m_isScanning; }

    void loadNewsletterSenders();
    // Returns at once while another scan runs: a second request is dropped,
    // not queued.
    [[nodiscard]] QCoro::Task<void> scanAndMergeNewsletterSenders();
    // Sets the outcome in memory at once and saves it afterwards. Any
    // outcome but "searching" ends the sender's link search as far as the
    // list is concerned: its result will not be stored.
    void updateNewsletterSenderResult(const QString& senderAddress, const UnsubscribeLinkResult& result);
    // Deletes the stored row even when no listed sender has that address.
    void removeNewsletterSender(const QString& senderAddress);
    // Drops the senders whose rows the store no longer holds from the list,
    // their link searches with them.
    void forgetSenders(const QStringList& senderAddresses);

    // A link search for the sender starts: it shows "searching" from now on.
    void startLinkSearch(const QString& senderAddress);
    // Stores the search's result unless the sender changed meanwhile (left
    // the list, or was given another outcome); true when stored.
    bool finishLinkSearch(const QString& senderAddress, const UnsubscribeLinkResult& result);

Q_SIGNALS:
    void newsletterSendersChanged();
    void isScanningSendersChanged();

private:
    void setScanning(bool scanning);
    // Whether the merge went through.
    bool merge(const QList<NewsletterSender>& found);
    // Runs `write` at the next turn of the event loop, or when the scan goes.
    void writeLater(std::function<void()> write);
    void writePending();

    MailState& m_mail;
    Preferences& m_preferences;
    NewsletterSenderDatabaseService& m_store;
    QList<NewsletterSender> m_senders;
    bool m_isScanning = false;
    // The senders whose link search runs.
    QSet<QString> m_linkSearches;
    QList<std::function<void()>> m_pendingWrites;
};

} // namespace qm
