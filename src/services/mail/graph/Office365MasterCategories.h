#pragma once

#include "services/mail/ProviderHttp.h"
#include "services/mail/graph/Office365Category.h"

namespace qm {

// The Outlook master categories of a mailbox. Never renews the token.
class Office365MasterCategories
{
public:
    explicit Office365MasterCategories(const ProviderHttp& http);

    // Lists the master categories under `mailboxPath` ("me" or
    // "users/<address>"). Throws EmailFetchError with the status as code for
    // any answer but 200 ("Failed to list Office 365 categories (HTTP
    // <status>)"); JsonDecodeError for an undecodable 200; NetworkError.
    [[nodiscard]] QCoro::Task<QList<Office365Category>> list(QString mailboxPath, QString accessToken) const;

private:
    const ProviderHttp& m_http;
};

} // namespace qm
