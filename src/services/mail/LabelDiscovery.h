#pragma once

#include "models/EmailAccount.h"
#include "services/mail/DiscoveredLabel.h"
#include "services/mail/gmail/GmailLabels.h"
#include "services/mail/graph/Office365MasterCategories.h"

#include <QList>
#include <QStringList>

namespace qm {

class AccessTokens;
class KeychainService;

// Finds the categories and labels the program wrote into a mailbox earlier
// (names beginning "Quillmarsh-" or "QM-", case-sensitively), so that the
// user's categories can be rebuilt from them. Changes nothing at the provider.
class LabelDiscovery
{
public:
    // `keychain`: where a renewed Gmail refresh token is kept.
    LabelDiscovery(const Office365MasterCategories& masterCategories, const GmailLabels& gmailLabels,
                   AccessTokens& tokens, KeychainService& keychain);

    // The program's names among the account's master categories (Office 365;
    // the signed-in user's own list, "me") or labels (Gmail), in the
    // provider's order. Office 365 throws AuthenticationError `noAccessToken`
    // for an account without an access token. Both renew a refused token once
    // inside the listing (or take newer tokens AccessTokens knows), which
    // every follower of AccessTokens hears of; the account's refresh token is
    // then saved in the keychain under the account's id (a failure to save is
    // only logged). The listing's errors unchanged.
    [[nodiscard]] QCoro::Task<QList<DiscoveredLabel>> discover(EmailAccount account) const;
    [[nodiscard]] QCoro::Task<QList<DiscoveredLabel>> discoverOffice365(EmailAccount account) const;
    [[nodiscard]] QCoro::Task<QList<DiscoveredLabel>> discoverGmail(EmailAccount account) const;

    // The names that carry a program prefix, in order, each without exactly
    // one prefix (the category prefix tested first).
    [[nodiscard]] static QList<DiscoveredLabel> filter(const QStringList& names);

private:
    [[nodiscard]] QCoro::Task<void> saveRefreshToken(EmailAccount renewed) const;

    const Office365MasterCategories& m_masterCategories;
    const GmailLabels& m_gmailLabels;
    AccessTokens& m_tokens;
    KeychainService& m_keychain;
};

} // namespace qm
