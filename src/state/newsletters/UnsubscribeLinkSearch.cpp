/*
 * Runs one link search at a time and hands its outcome to the sender list. The search is entered
 * in NewsletterSenderScan before the service is awaited, and that entry later decides whether the
 * result is stored. `m_isSearching` spans the whole run and turns further requests away.
 */
#include "state/newsletters/UnsubscribeLinkSearch.h"

#include "core/AppLogger.h"
#include "models/Email.h"
#include "models/NewsletterSender.h"
#include "services/newsletters/UnsubscribeService.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

UnsubscribeLinkSearch::UnsubscribeLinkSearch(NewsletterSenderScan& senders, MailState& mail,
                                             UnsubscribeService& service, QObject* parent)
    : QObject(parent)
    , m_senders(senders)
    , m_mail(mail)
    , m_service(service)
{
}

QCoro::Task<void> UnsubscribeLinkSearch::findUnsubscribeLink(QString senderAddress)
{
    if (m_isSearching)
        co_return;
    setSearching(true, senderAddress);
    m_senders.startLinkSearch(senderAddress);
    // This object may be destroyed while the search is suspended; no member may be touched after
    // the wait until this pointer has been checked.
    const QPointer<UnsubscribeLinkSearch> self(this);
    EmailList emails = m_mail.emails();
    const UnsubscribeLinkResult result =
        co_await m_service.findUnsubscribeLink(senderAddress, std::move(emails), maxEmailsToCheck);
    if (!self)
        co_return;
    storeWhileSearching(senderAddress, result);
    setSearching(false, {});
}

void UnsubscribeLinkSearch::storeWhileSearching(const QString& senderAddress, const UnsubscribeLinkResult& result)
{
    if (!m_senders.finishLinkSearch(senderAddress, result))
        AppLogger::unsubscribe().info(u"Link search result for %1 not stored: the sender changed meanwhile"_s,
                                      senderAddress);
}

void UnsubscribeLinkSearch::setSearching(bool searching, const QString& address)
{
    // Both fields change before the signal, so its listeners read a matching pair.
    m_isSearching = searching;
    m_searchingLinkFor = address;
    Q_EMIT searchingLinkForChanged();
}

} // namespace qm
