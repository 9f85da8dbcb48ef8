#pragma once

#include "core/Clock.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "services/mail/AccountCallbacks.h"
#include "services/mail/graph/Office365MasterCategories.h"
#include "services/mail/graph/Office365MasterCategoryWriter.h"

#include <QList>

namespace qm {

// Brings the Outlook colours of the user's categories up to date: each one
// becomes the master category "Quillmarsh-" + its name (in the signed-in
// user's own list, "me") with the colour preset of that name, created when
// missing.
class CategoryColorSync
{
public:
    struct Result
    {
        qint64 updated = 0;
        qint64 failed = 0;

        friend bool operator==(const Result&, const Result&) = default;
    };

    CategoryColorSync(const Office365MasterCategories& listing, const Office365MasterCategoryWriter& writer,
                      TokenRefresher refreshToken, Clock clock);

    // Handles the categories one after another; a category that cannot be
    // updated is logged and counted in `failed`, so updated + failed is the
    // number given. An empty list returns (0, 0) at once. A missing or
    // expired access token is renewed once first and the renewed account
    // handed to `onAccountUpdate`; refusals later on are ordinary failures.
    // Throws:
    // - EmailFetchError -1 "This operation is only supported for Office 365
    //   accounts" for any other provider, before anything else;
    // - AuthenticationError `networkUnavailable` when the renewal cannot reach
    //   the network, `tokenExpired` when it fails otherwise, `noAccessToken`
    //   when the renewed account has no access token;
    // - the master-category listing's errors unchanged (nothing updated).
    [[nodiscard]] QCoro::Task<Result> sync(EmailAccount account, QList<EmailCategory> categories,
                                           AccountUpdate onAccountUpdate) const;

private:
    [[nodiscard]] QCoro::Task<EmailAccount> renew(EmailAccount account, AccountUpdate onAccountUpdate) const;

    const Office365MasterCategories& m_listing;
    const Office365MasterCategoryWriter& m_writer;
    TokenRefresher m_refreshToken;
    Clock m_clock;
};

} // namespace qm
