#pragma once

#include "core/Clock.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "services/mail/AccountCallbacks.h"
#include "services/mail/AccountSession.h"
#include "services/mail/CategoryWriteBack.h"
#include "services/mail/DeltaSyncResult.h"
#include "services/mail/InboxStatusMap.h"
#include "services/mail/MailboxActions.h"
#include "services/mail/MailboxNames.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/RateLimitRetry.h"
#include "services/mail/UndownloadableMessages.h"
#include "services/mail/gmail/GmailInboxListing.h"
#include "services/mail/gmail/GmailLabelCache.h"
#include "services/mail/gmail/GmailLabels.h"
#include "services/mail/graph/Office365InboxListing.h"
#include "services/mail/graph/Office365MasterCategories.h"

#include <QSet>
#include <QTimeZone>

#include <chrono>

namespace qm {

class AccessTokens;
class KeychainService;
class SettingsStore;

// The provider mail service: the only object that talks to Microsoft Graph
// and the Gmail API. Keeps no state beyond the Gmail label-name cache; every
// operation takes the account it works for, with its tokens, and hands every
// account whose token was renewed back through `onAccountUpdate` for the
// caller to store. Token renewals go through AccessTokens, which shares one
// renewal between concurrent operations on an account and gives later calls
// the renewed tokens even when they pass an older copy (the account then
// goes to `onAccountUpdate` too). Lives on the main thread; heavy decoding
// runs on the thread pool.
class EmailFetchService
{
public:
    static constexpr QStringView categoryPrefix = MailboxNames::categoryPrefix;
    static constexpr QStringView labelPrefix = MailboxNames::labelPrefix;

    // Production values by default; tests point them at fakes.
    struct Options
    {
        Endpoints endpoints;
        Clock clock;
        // The user's time zone, in which fetch windows are whole days.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
        // How batched mailbox actions, the category write-back, the change
        // feeds and the date-window listings wait out a rate limit (and the
        // feeds and listings a passing failure).
        Sleeper rateLimitSleeper;
        // Where the messages that could not be downloaded are remembered
        // across restarts; none keeps them for the life of the service.
        SettingsStore* settings = nullptr;
    };

    // `keychain`: where label discovery keeps a renewed Gmail refresh token.
    // Two constructors rather than a defaulted `Options` argument: GCC cannot
    // default-construct a nested struct with member initialisers inside its
    // enclosing class.
    EmailFetchService(HttpClient& http, AccessTokens& tokens, KeychainService& keychain);
    EmailFetchService(HttpClient& http, AccessTokens& tokens, KeychainService& keychain, Options options);

    EmailFetchService(const EmailFetchService&) = delete;
    EmailFetchService& operator=(const EmailFetchService&) = delete;

    // The instance the application context installed.
    [[nodiscard]] static EmailFetchService& shared();

    [[nodiscard]] static MailboxNames::CategoryNames parseCategoryNames(const QStringList& names)
    {
        return MailboxNames::parseCategoryNames(names);
    }
    [[nodiscard]] static QString stripCategoryPrefix(const QString& name)
    {
        return MailboxNames::stripCategoryPrefix(name);
    }

    // The zone whose calendar days the fetch windows cover.
    [[nodiscard]] const QTimeZone& timeZone() const { return m_timeZone; }

    // The inbox messages the account received from the start of
    // `startDate`'s day to the end of `endDate`'s day, newest first for
    // Office 365 and in listing order for Gmail, at most `maxEmails`, and
    // the ids of the listed messages left out because they could not be
    // downloaded (see Office365InboxListing and GmailInboxListing).
    // First renews a missing, expiry-less or expired access token (reporting
    // 0.05 "Refreshing authentication..." and handing the renewed account to
    // `onAccountUpdate` before anything is listed). A token that the
    // provider refuses on the way is renewed once and the request sent
    // again; the renewed account is handed over the same way. For Office 365
    // it first probes the mailbox-settings permission.
    // Throws AuthenticationError: `networkUnavailable` when the first renewal
    // could not reach the network, `missingPermissions` when it was granted
    // no permission to write, `tokenExpired` when it failed otherwise,
    // `noAccessToken`, `missingPermissions` when the probe is still refused
    // with 403 after a renewal; a later renewal's error unchanged; otherwise
    // the probe's or the listing's error unchanged
    // (EmailFetchError with the HTTP status as code, JsonDecodeError,
    // NetworkError). No partial result on failure. Every request of the
    // fetch waits out a rate limit or a server failing for the moment as
    // `feedHttp()` does; `cancel` ends such a wait, and the listing's
    // requests not yet sent, with CancellationError.
    [[nodiscard]] QCoro::Task<FetchedEmails> fetchEmails(EmailAccount account, QDateTime startDate, QDateTime endDate,
                                                         int maxEmails, bool detailedLogging, FetchProgress progress,
                                                         AccountUpdate onAccountUpdate, CancelToken cancel = {});

    // The messages of a Gmail account's sent mail that are not in its inbox,
    // over the same days as `fetchEmails`, with the same renewals and
    // errors, marked as not in the inbox: what the change feed brings
    // besides the inbox, for the time it is switched off.
    [[nodiscard]] QCoro::Task<FetchedEmails> fetchGmailSentEmails(EmailAccount account, QDateTime startDate,
                                                                  QDateTime endDate, int maxEmails,
                                                                  AccountUpdate onAccountUpdate,
                                                                  CancelToken cancel = {});

    // Lists the signed-in user's own master categories ("me", also for a
    // shared mailbox) to test the mailbox-settings permission, renewing a
    // refused token once; the write-backs keep the listing. Throws
    // AuthenticationError `noAccessToken`, the renewal's error and the
    // listing's errors unchanged.
    [[nodiscard]] QCoro::Task<void> validateOffice365Permissions(AccountSession session);

    // Lists the account's Gmail labels and stores their names in the label
    // cache, and the labels for the write-backs; a failure leaves both as
    // they were.
    [[nodiscard]] QCoro::Task<void> refreshGmailLabelCache(EmailAccount account, AccountUpdate onAccountUpdate);
    [[nodiscard]] QCoro::Task<void> refreshGmailLabelCache(AccountSession session);
    [[nodiscard]] bool gmailLabelCacheNeedsRefresh(const QUuid& accountId) const;

    // Renews the account's access token through AccessTokens (joining a
    // renewal of the account under way; detailed logging off) and completes
    // with the renewed copy; the sign-in service's errors unchanged.
    [[nodiscard]] QCoro::Task<EmailAccount> refreshAccessToken(EmailAccount account, bool detailedLogging = false);

    // Category and label write-back, Outlook colours and the program's names
    // read back; see CategoryWriteBack, CategoryColorSync and LabelDiscovery.
    // The write-back completes with false when a secondary label could not
    // be written; `cancel` ends its waits and its requests not yet sent
    // (CancellationError).
    [[nodiscard]] QCoro::Task<bool> applyCategory(Email email, QString category, EmailAccount account,
                                                  AccountUpdate onAccountUpdate, CancelToken cancel = {});
    // The Office 365 account's master categories hold each of `names` again,
    // each made with its colour where it is missing; see
    // CategoryWriteBack::restoreMasterCategories.
    [[nodiscard]] QCoro::Task<void> restoreOffice365Categories(EmailAccount account, QStringList names,
                                                               AccountUpdate onAccountUpdate, CancelToken cancel = {});
    [[nodiscard]] QCoro::Task<CategoryColorSync::Result> syncCategoryColorsToOffice365(EmailAccount account,
                                                                                       QList<EmailCategory> categories,
                                                                                       AccountUpdate onAccountUpdate);
    [[nodiscard]] QCoro::Task<QList<DiscoveredLabel>> discoverQuillmarshLabels(EmailAccount account);
    // The Outlook colour preset of a category or label name.
    [[nodiscard]] static QString getCategoryColor(const QString& name);
    [[nodiscard]] const CategoryWriteBack& categoryWriteBack() const { return m_categoryWriteBack; }

    // Change feeds, for the background sync engine's incremental passes.
    // Each `cancel` ends the feed's waits and its requests not yet sent
    // (CancellationError).
    // Office 365: one pass over the inbox or the sent-items delta feed from
    // the stored delta link (none: the start of the folder); see
    // Office365DeltaSync. A DeltaSyncError with `isTokenExpired()` means the
    // stored link is lost: drop it and start again without one.
    [[nodiscard]] QCoro::Task<DeltaSyncResult> fetchOffice365Delta(EmailAccount account,
                                                                   std::optional<QString> deltaLink,
                                                                   QSet<QString> existingEmailIds,
                                                                   AccountUpdate onAccountUpdate,
                                                                   CancelToken cancel = {});
    [[nodiscard]] QCoro::Task<DeltaSyncResult> fetchOffice365SentItemsDelta(EmailAccount account,
                                                                            std::optional<QString> deltaLink,
                                                                            QSet<QString> existingEmailIds,
                                                                            AccountUpdate onAccountUpdate,
                                                                            CancelToken cancel = {});
    // Gmail: one pass over the history list from the stored history id, and
    // the first history id of an account that has none; see
    // GmailHistorySync. A DeltaSyncError with `isTokenExpired()` means the
    // stored id is lost: bootstrap a new one.
    [[nodiscard]] QCoro::Task<DeltaSyncResult> fetchGmailHistory(EmailAccount account, quint64 startHistoryId,
                                                                 QSet<QString> existingEmailIds,
                                                                 AccountUpdate onAccountUpdate,
                                                                 CancelToken cancel = {});
    [[nodiscard]] QCoro::Task<quint64> getGmailCurrentHistoryId(EmailAccount account, AccountUpdate onAccountUpdate,
                                                                CancelToken cancel = {});
    // Whether each stored message is still in the account's inbox (ids
    // missing from the map got no usable answer); see InboxStatusCheck.
    [[nodiscard]] QCoro::Task<InboxStatusMap> checkInboxStatus(EmailAccount account, QStringList emailIds,
                                                               AccountUpdate onAccountUpdate);

    // The parts the other provider operations build on.
    [[nodiscard]] const ProviderHttp& http() const { return m_http; }
    // `http()` for the change feeds and the date-window listings, which wait
    // out a rate limit or a server failing for the moment (see
    // ProviderHttp::retryingPassingFailures) rather than lose the pass to it.
    [[nodiscard]] const ProviderHttp& feedHttp() const { return m_feedHttp; }
    [[nodiscard]] AccessTokens& tokens() const { return m_tokens; }
    [[nodiscard]] const Clock& clock() const { return m_clock; }
    [[nodiscard]] GmailLabelCache& gmailLabelCache() { return m_gmailLabelCache; }
    [[nodiscard]] const GmailLabels& gmailLabels() const { return m_gmailLabels; }
    [[nodiscard]] const GmailInboxListing& gmailInbox() const { return m_gmailInbox; }
    [[nodiscard]] const Office365InboxListing& office365Inbox() const { return m_office365Inbox; }
    [[nodiscard]] const Office365MasterCategories& office365Categories() const { return m_office365Categories; }
    // The listed messages that could not be downloaded, which the listings
    // and the Gmail change feed do not ask for again until they change.
    [[nodiscard]] UndownloadableMessages& undownloadableMessages() { return m_undownloadable; }

    // Mailbox actions (archive, spam, delete, mark read, mark unread); see
    // MailboxActions for the contracts.
    [[nodiscard]] QCoro::Task<std::optional<EmailAccount>> performBulkAction(BulkEmailAction action, Email email,
                                                                             EmailAccount account,
                                                                             AccountUpdate onAccountUpdate = {});
    [[nodiscard]] QCoro::Task<BulkActionResult> performBulkActionBatch(BulkEmailAction action, QList<Email> emails,
                                                                       QList<EmailAccount> accounts,
                                                                       CancelToken cancel = {},
                                                                       BulkBatchListener listener = {});
    [[nodiscard]] QCoro::Task<ActionStates> checkBulkActionApplied(BulkEmailAction action, QList<EmailKey> emails,
                                                                   QList<EmailAccount> accounts,
                                                                   CancelToken cancel = {});
    [[nodiscard]] const MailboxActions& mailboxActions() const { return m_mailboxActions; }

private:
    [[nodiscard]] static QCoro::Task<void> renewForFetch(AccountSession session, bool detailedLogging,
                                                         FetchProgress progress);
    [[nodiscard]] QCoro::Task<FetchedEmails> fetchGmailEmails(AccountSession session, FetchWindow window, int maxEmails,
                                                              bool detailedLogging, FetchProgress progress,
                                                              const GmailInboxListing& listing);

    ProviderHttp m_http;
    RateLimitRetry m_feedRetry;
    ProviderHttp m_feedHttp;
    AccessTokens& m_tokens;
    Clock m_clock;
    QTimeZone m_timeZone;
    GmailLabelCache m_gmailLabelCache;
    GmailLabels m_gmailLabels;
    UndownloadableMessages m_undownloadable;
    GmailInboxListing m_gmailInbox;
    GmailInboxListing m_gmailSent;
    Office365InboxListing m_office365Inbox;
    Office365MasterCategories m_office365Categories;
    MailboxActions m_mailboxActions;
    CategoryWriteBack m_categoryWriteBack;
};

} // namespace qm
