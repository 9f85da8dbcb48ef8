#pragma once

#include "services/mail/AccountSession.h"
#include "services/mail/InboxStatusMap.h"
#include "services/mail/gmail/GmailInboxStatus.h"
#include "services/mail/graph/Office365InboxStatus.h"

namespace qm {

// Asks the provider whether stored messages of one account are still in its
// inbox: Gmail in batches of 100, Office 365 in batches of 20 after one
// look-up of the inbox folder. Changes nothing at the provider and keeps no
// state between calls.
class InboxStatusCheck
{
public:
    explicit InboxStatusCheck(const ProviderHttp& http);

    // An empty id list completes at once with an empty map, sending nothing.
    // Otherwise a missing, expiry-less or expired token is renewed first
    // through the session (which hands the renewed account on) before any
    // request.
    // Throws AuthenticationError `networkUnavailable` when the renewal could
    // not reach the network (retry later, no sign-in needed), `tokenExpired`
    // when it failed otherwise, `noAccessToken`; then the provider check's
    // errors unchanged (see GmailInboxStatus and Office365InboxStatus,
    // which renew a refused token once).
    [[nodiscard]] QCoro::Task<InboxStatusMap> checkInboxStatus(AccountSession session, QStringList emailIds) const;

    [[nodiscard]] const GmailInboxStatus& gmail() const { return m_gmail; }
    [[nodiscard]] const Office365InboxStatus& office365() const { return m_office365; }

private:
    [[nodiscard]] static QCoro::Task<void> renew(AccountSession session);

    GmailInboxStatus m_gmail;
    Office365InboxStatus m_office365;
};

} // namespace qm
