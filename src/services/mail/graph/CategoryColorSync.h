#pragma once

#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "services/mail/AccountSession.h"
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

    CategoryColorSync(const Office365MasterCategories& listing, const Office365MasterCategoryWriter& writer);

    // Handles the categories one after another; a category that cannot be
    // updated is logged and counted in `failed`, so updated + failed is the
    // number given. An empty list returns (0, 0) at once. A missing or
    // expired access token is renewed once first through the session (which
    // hands the renewed account on), and so is a token that the listing of
    // the master categories meets refused; refusals later on are ordinary
    // failures.
    // Throws:
    // - EmailFetchError -1 "This operation is only supported for Office 365
    //   accounts" for any other provider, before anything else;
    // - AuthenticationError `networkUnavailable` when the renewal cannot reach
    //   the network, `tokenExpired` when it fails otherwise, `noAccessToken`
    //   when the renewed account has no access token;
    // - the master-category listing's errors unchanged, a refusal of the
    //   renewed token included (nothing updated).
    [[nodiscard]] QCoro::Task<Result> sync(AccountSession session, QList<EmailCategory> categories) const;

private:
    [[nodiscard]] static QCoro::Task<void> renew(AccountSession session);

    const Office365MasterCategories& m_listing;
    const Office365MasterCategoryWriter& m_writer;
};

} // namespace qm
