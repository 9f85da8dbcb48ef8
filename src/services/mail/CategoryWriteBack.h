#pragma once

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "services/mail/AccountSession.h"
#include "services/mail/DiscoveredLabel.h"
#include "services/mail/LabelDiscovery.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/RateLimitRetry.h"
#include "services/mail/gmail/GmailLabelWriteBack.h"
#include "services/mail/gmail/GmailLabelWriter.h"
#include "services/mail/gmail/GmailLabels.h"
#include "services/mail/graph/CategoryColorSync.h"
#include "services/mail/graph/Office365CategoryWriteBack.h"
#include "services/mail/graph/Office365MasterCategories.h"
#include "services/mail/graph/Office365MasterCategoryWriter.h"

namespace qm {

class AccessTokens;
class GmailLabelCache;
class KeychainService;

// Everything that writes categorisation results into a mailbox or reads the
// program's names back: the provider-neutral write-back of one message and
// the parts it is made of, the Outlook colour sync and the discovery of the
// program's names. Between calls it keeps only each account's names as this
// run of the program last listed them (GmailLabelWriter,
// Office365MasterCategoryWriter), which spare a write its listing.
class CategoryWriteBack
{
public:
    // `rateLimitSleeper` waits out the rate limits of the write-back.
    // `labelNames` learns every Gmail label the write-back lists or makes.
    CategoryWriteBack(const ProviderHttp& http, const Office365MasterCategories& masterCategories,
                      const GmailLabels& gmailLabels, GmailLabelCache& labelNames, AccessTokens& tokens,
                      KeychainService& keychain, Sleeper rateLimitSleeper);

    CategoryWriteBack(const CategoryWriteBack&) = delete;
    CategoryWriteBack& operator=(const CategoryWriteBack&) = delete;

    // Writes `category` (the user's name, unprefixed) and the message's
    // secondary labels into the message's mailbox as "Quillmarsh-" +
    // category and "QM-" + each label's display name, in that order, repeats
    // kept. Every renewal goes through the session, which hands it on. Every
    // request answered 429 waits and is sent again as the batched mailbox
    // actions do (RateLimitRetry, at most three more times); a 429 after
    // that fails like any other status.
    // Gmail: the names are added as labels in one modify
    // (GmailLabelWriteBack::applyCategory), the category label replacing the
    // program's earlier category labels on the message, and its earlier
    // "QM-" labels that the message no longer has, while the user's own
    // labels stay (as Office 365 replaces the category list). A failure of
    // the category label is this call's failure; a secondary label that
    // cannot be looked up, created or written is logged and the others
    // still written.
    // Office 365: see Office365CategoryWriteBack::apply, whose errors pass
    // unchanged; the message's `labels` at its `labelsVersion` stand for its
    // categories (Gmail does not use them).
    // Completes with true when every name was written, false when a
    // secondary label failed (the mailbox then lacks it).
    [[nodiscard]] QCoro::Task<bool> applyCategory(Email email, QString category, AccountSession session) const;

    // Office 365: the program's names of the account's decisions made again
    // in the master list where someone deleted them
    // (Office365CategoryWriteBack::restoreMasterCategories).
    [[nodiscard]] QCoro::Task<void> restoreMasterCategories(QStringList names, AccountSession session) const;

    [[nodiscard]] const Office365MasterCategoryWriter& masterCategories() const { return m_masterCategories; }
    [[nodiscard]] const Office365CategoryWriteBack& office365() const { return m_office365; }
    [[nodiscard]] const GmailLabelWriter& gmailLabels() const { return m_gmailLabels; }
    [[nodiscard]] const GmailLabelWriteBack& gmail() const { return m_gmail; }
    [[nodiscard]] const CategoryColorSync& colorSync() const { return m_colorSync; }
    [[nodiscard]] const LabelDiscovery& discovery() const { return m_discovery; }

private:
    RateLimitRetry m_rateLimitRetry;
    // Every request of a write-back goes through here.
    ProviderHttp m_writeHttp;
    GmailLabels m_writeLabels;
    Office365MasterCategoryWriter m_masterCategories;
    Office365CategoryWriteBack m_office365;
    GmailLabelWriter m_gmailLabels;
    GmailLabelWriteBack m_gmail;
    CategoryColorSync m_colorSync;
    LabelDiscovery m_discovery;
};

} // namespace qm
