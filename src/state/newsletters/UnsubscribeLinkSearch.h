#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace qm {

class MailState;
class NewsletterSenderScan;
class UnsubscribeLinkResult;
class UnsubscribeService;

// The search for one newsletter sender's unsubscribe link, as the sender list
// starts it: the sender shows "searching" at once, the search runs over all
// loaded mail, and its outcome replaces "searching" when it ends. One search
// at a time: a request while one runs is dropped. An outcome that arrives
// after the user changed the sender meanwhile (marked it unsubscribed,
// removed it) is not stored. Main thread only.
class UnsubscribeLinkSearch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString searchingLinkFor READ searchingLinkFor NOTIFY searchingLinkForChanged)

public:
    static constexpr int maxEmailsToCheck = 5;

    UnsubscribeLinkSearch(NewsletterSenderScan& senders, MailState& mail, UnsubscribeService& service,
                          QObject* parent = nullptr);

    // The address whose search runs; empty while none does.
    [[nodiscard]] const QString& searchingLinkFor() const { return m_searchingLinkFor; }
    [[nodiscard]] bool isSearching() const { return m_isSearching; }

    [[nodiscard]] QCoro::Task<void> findUnsubscribeLink(QString senderAddress);

Q_SIGNALS:
    void searchingLinkForChanged();

private:
    void setSearching(bool searching, const QString& address);
    void storeWhileSearching(const QString& senderAddress, const UnsubscribeLinkResult& result);

    NewsletterSenderScan& m_senders;
    MailState& m_mail;
    UnsubscribeService& m_service;
    QString m_searchingLinkFor;
    bool m_isSearching = false;
};

} // namespace qm
