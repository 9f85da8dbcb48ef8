#pragma once

#include "services/mail/AccountSession.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/gmail/GmailLabel.h"

namespace qm {

// The label collection of a Gmail account. Each call goes to the provider;
// nothing is cached here. On 401 or 403 the access token is renewed once
// through the session (which hands the renewed account on) and the request
// repeated.
class GmailLabels
{
public:
    explicit GmailLabels(const ProviderHttp& http);

    // Every label of the account, system and user, in the provider's order.
    // Throws AuthenticationError `noAccessToken` (no request) and
    // `authenticationFailed` (refused again after the renewal); the renewal's
    // own error unchanged; EmailFetchError with the status as code for any
    // other answer but 200 ("Failed to list Gmail labels (HTTP <status>):
    // <body>"); JsonDecodeError for an undecodable 200; NetworkError.
    [[nodiscard]] QCoro::Task<QList<GmailLabel>> list(AccountSession session) const;

private:
    const ProviderHttp& m_http;
};

} // namespace qm
