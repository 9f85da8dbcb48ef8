#pragma once

#include "services/mail/AccountSession.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/graph/Office365Category.h"

namespace qm {

// The Outlook master categories of a mailbox.
class Office365MasterCategories
{
public:
    explicit Office365MasterCategories(const ProviderHttp& http);

    // Lists the master categories under `mailboxPath` ("me" or
    // "users/<address>"). Throws EmailFetchError with the status as code for
    // any answer but 200 ("Failed to list Office 365 categories (HTTP
    // <status>)"); JsonDecodeError for an undecodable 200; NetworkError.
    // Uses the token as it is; `cancel` ends a wait of a retrying client.
    [[nodiscard]] QCoro::Task<QList<Office365Category>> list(QString mailboxPath, QString accessToken,
                                                             CancelToken cancel = {}) const;
    // The same, renewing a refused token once through the session; a second
    // refusal throws AuthenticationError `authenticationFailed`, an account
    // without a token `noAccessToken`.
    [[nodiscard]] QCoro::Task<QList<Office365Category>> list(QString mailboxPath, AccountSession session) const;

    // The same, except that a refusal of the renewed token fails as any
    // other answer but 200 does.
    [[nodiscard]] QCoro::Task<QList<Office365Category>> listAuthorized(QString mailboxPath,
                                                                       AccountSession session) const;

private:
    [[nodiscard]] static QList<Office365Category> categoriesOf(const HttpResponse& response);

    const ProviderHttp& m_http;
};

} // namespace qm
