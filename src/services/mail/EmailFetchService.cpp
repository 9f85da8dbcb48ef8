#include "services/mail/EmailFetchService.h"

#include "core/AppLogger.h"
#include "core/SharedDefault.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/InboxStatusCheck.h"
#include "services/mail/gmail/GmailHistorySync.h"
#include "services/mail/graph/CategoryColorPresets.h"
#include "services/mail/graph/Office365DeltaSync.h"

namespace qm {

using namespace Qt::StringLiterals;

EmailFetchService::EmailFetchService(HttpClient& http, AccessTokens& tokens, KeychainService& keychain)
    : EmailFetchService(http, tokens, keychain, Options{})
{
}

EmailFetchService::EmailFetchService(HttpClient& http, AccessTokens& tokens, KeychainService& keychain, Options options)
    : m_http(http, options.endpoints, options.requestTimeout)
    , m_feedRetry(options.rateLimitSleeper)
    , m_feedHttp(m_http.retryingPassingFailures(m_feedRetry, RateLimitRetry::batchMaxRetries))
    , m_tokens(tokens)
    , m_clock(options.clock)
    , m_timeZone(options.timeZone)
    , m_gmailLabelCache(options.clock)
    , m_gmailLabels(m_http)
    , m_undownloadable(options.settings, options.clock)
    , m_gmailInbox(m_feedHttp, m_undownloadable)
    , m_gmailSent(m_feedHttp, m_undownloadable, GmailInboxListing::Folder::sentOnly)
    , m_office365Inbox(m_feedHttp, m_undownloadable, options.clock)
    , m_office365Categories(m_http)
    , m_mailboxActions(m_http, tokens, options.rateLimitSleeper)
    , m_categoryWriteBack(m_http, m_office365Categories, m_gmailLabels, m_gmailLabelCache, tokens, keychain,
                          options.rateLimitSleeper)
{
}

EmailFetchService& EmailFetchService::shared()
{
    return SharedDefault<EmailFetchService>::get();
}

QCoro::Task<std::optional<EmailAccount>> EmailFetchService::performBulkAction(BulkEmailAction action, Email email,
                                                                              EmailAccount account,
                                                                              AccountUpdate onAccountUpdate)
{
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate));
    return m_mailboxActions.performBulkAction(action, std::move(email), session);
}

QCoro::Task<BulkActionResult> EmailFetchService::performBulkActionBatch(BulkEmailAction action, QList<Email> emails,
                                                                        QList<EmailAccount> accounts,
                                                                        CancelToken cancel, BulkBatchListener listener)
{
    return m_mailboxActions.performBulkActionBatch(action, std::move(emails), std::move(accounts), std::move(cancel),
                                                   std::move(listener));
}

QCoro::Task<ActionStates> EmailFetchService::checkBulkActionApplied(BulkEmailAction action, QList<EmailKey> emails,
                                                                    QList<EmailAccount> accounts, CancelToken cancel)
{
    return m_mailboxActions.checkBulkActionApplied(action, std::move(emails), std::move(accounts), std::move(cancel));
}

QCoro::Task<EmailAccount> EmailFetchService::refreshAccessToken(EmailAccount account, bool detailedLogging)
{
    return m_tokens.renew(std::move(account), detailedLogging);
}

QCoro::Task<void> EmailFetchService::renewForFetch(AccountSession session, bool detailedLogging, FetchProgress progress)
{
    const Logger& log = AppLogger::email();
    const QString address = session.account().email;
    log.info(u"Token expired for %1, attempting refresh"_s, address);
    if (progress)
        progress(0.05, u"Refreshing authentication..."_s);
    try {
        co_await session.ready(detailedLogging);
    } catch (const std::exception& error) {
        if (AuthenticationError::isNetworkUnavailable(error)) {
            log.info(u"Token refresh failed due to network unavailability for %1"_s, address);
            throw AuthenticationError(AuthenticationError::Code::networkUnavailable);
        }
        log.error(u"Token refresh failed: %1"_s, pub(errorDescription(error)));
        // A grant without the permission to write is asked to grant it, not
        // to sign in as though it had expired.
        const auto* refused = dynamic_cast<const AuthenticationError*>(&error);
        if (refused && refused->code() == AuthenticationError::Code::missingPermissions)
            throw AuthenticationError(AuthenticationError::Code::missingPermissions);
        throw AuthenticationError(AuthenticationError::Code::tokenExpired);
    }
}

QCoro::Task<FetchedEmails> EmailFetchService::fetchEmails(EmailAccount account, QDateTime startDate, QDateTime endDate,
                                                          int maxEmails, bool detailedLogging, FetchProgress progress,
                                                          AccountUpdate onAccountUpdate, CancelToken cancel)
{
    const Logger& log = AppLogger::email();
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate), std::move(cancel));
    if (session.needsRenewal()) {
        co_await renewForFetch(session, detailedLogging, progress);
        log.info(u"Token refreshed successfully"_s);
    }
    account = session.account();
    if (!account.accessToken) {
        log.error(u"No access token available for account: %1"_s, account.email);
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    }
    if (account.provider == EmailProvider::office365) {
        try {
            co_await validateOffice365Permissions(session);
        } catch (const EmailFetchError& error) {
            if (error.code() != 403)
                throw;
            log.error(u"Office 365 account lacks required permissions (MailboxSettings.ReadWrite)"_s);
            throw AuthenticationError(AuthenticationError::Code::missingPermissions);
        }
    }
    log.info(u"Fetching up to %1 emails from %2 for account: %3"_s, maxEmails, enumToString(account.provider),
             account.email);

    const FetchWindow window = FetchWindow::days(startDate, endDate, m_timeZone);
    if (account.provider == EmailProvider::office365) {
        FetchedEmails listed = co_await m_office365Inbox.fetch(session, window, maxEmails, detailedLogging, progress);
        co_return listed;
    }
    FetchedEmails listed =
        co_await fetchGmailEmails(session, window, maxEmails, detailedLogging, progress, m_gmailInbox);
    co_return listed;
}

QCoro::Task<FetchedEmails> EmailFetchService::fetchGmailSentEmails(EmailAccount account, QDateTime startDate,
                                                                   QDateTime endDate, int maxEmails,
                                                                   AccountUpdate onAccountUpdate, CancelToken cancel)
{
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate), std::move(cancel));
    const FetchProgress noProgress;
    if (session.needsRenewal())
        co_await renewForFetch(session, false, noProgress);
    const FetchWindow window = FetchWindow::days(startDate, endDate, m_timeZone);
    FetchedEmails listed = co_await fetchGmailEmails(session, window, maxEmails, false, noProgress, m_gmailSent);
    for (Email& email : listed.emails)
        email.inInbox = false;
    co_return listed;
}

QCoro::Task<void> EmailFetchService::validateOffice365Permissions(AccountSession session)
{
    if (!session.account().accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    const Logger& log = AppLogger::email();
    log.debug(u"Validating Office 365 permissions for %1"_s, session.account().email);
    // A local of the coroutine frame: the probe waits out a rate limit like
    // the listing it guards.
    const Office365MasterCategories probe(m_feedHttp);
    const QList<Office365Category> categories = co_await probe.listAuthorized(u"me"_s, session);
    // The write-backs that follow need not list them again.
    m_categoryWriteBack.office365().rememberCategories(categories, session.account().id);
    log.debug(u"Office 365 permissions validated successfully"_s);
}

bool EmailFetchService::gmailLabelCacheNeedsRefresh(const QUuid& accountId) const
{
    return m_gmailLabelCache.needsRefresh(accountId);
}

QCoro::Task<void> EmailFetchService::refreshGmailLabelCache(EmailAccount account, AccountUpdate onAccountUpdate)
{
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate));
    co_await refreshGmailLabelCache(session);
}

QCoro::Task<void> EmailFetchService::refreshGmailLabelCache(AccountSession session)
{
    // Serves the listings and the history feed: waits out a rate limit as they do.
    const GmailLabels listing(m_feedHttp);
    const QList<GmailLabel> labels = co_await listing.list(session);
    const EmailAccount& account = session.account();
    m_gmailLabelCache.setLabels(labels, account.id);
    m_categoryWriteBack.gmailLabels().remember(labels, account.id);
    AppLogger::email().debug(u"Refreshed Gmail label cache for %1: %2 labels"_s, account.email, labels.size());
}

QCoro::Task<FetchedEmails> EmailFetchService::fetchGmailEmails(AccountSession session, FetchWindow window,
                                                               int maxEmails, bool detailedLogging,
                                                               FetchProgress progress, const GmailInboxListing& listing)
{
    if (progress)
        progress(0.1, u"Connecting to Gmail..."_s);
    // A token the label listing had to renew replaces the rejected one for
    // the rest of this listing (the session hands it back to the caller).
    if (gmailLabelCacheNeedsRefresh(session.account().id))
        co_await refreshGmailLabelCache(session);
    const QUuid accountId = session.account().id;
    // Named rather than written inside the co_await expression: GCC 12
    // destroys lambda temporaries there twice.
    const GmailInboxListing::LabelSource labels = [this, accountId] { return m_gmailLabelCache.labels(accountId); };
    FetchedEmails listed = co_await listing.fetch(session, window, maxEmails, detailedLogging, progress, labels);
    co_return listed;
}

// Category and label write-back, Outlook colours and discovery.

QCoro::Task<bool> EmailFetchService::applyCategory(Email email, QString category, EmailAccount account,
                                                   AccountUpdate onAccountUpdate, CancelToken cancel)
{
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate), std::move(cancel));
    return m_categoryWriteBack.applyCategory(std::move(email), std::move(category), session);
}

QCoro::Task<void> EmailFetchService::restoreOffice365Categories(EmailAccount account, QStringList names,
                                                                AccountUpdate onAccountUpdate, CancelToken cancel)
{
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate), std::move(cancel));
    return m_categoryWriteBack.restoreMasterCategories(std::move(names), session);
}

QCoro::Task<CategoryColorSync::Result> EmailFetchService::syncCategoryColorsToOffice365(EmailAccount account,
                                                                                        QList<EmailCategory> categories,
                                                                                        AccountUpdate onAccountUpdate)
{
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate));
    return m_categoryWriteBack.colorSync().sync(session, std::move(categories));
}

QCoro::Task<QList<DiscoveredLabel>> EmailFetchService::discoverQuillmarshLabels(EmailAccount account)
{
    return m_categoryWriteBack.discovery().discover(std::move(account));
}

QString EmailFetchService::getCategoryColor(const QString& name)
{
    return CategoryColorPresets::colorFor(name);
}

// Change feeds and inbox-status checks. The worker objects are locals of the
// coroutine frame, so they live as long as the call.

QCoro::Task<DeltaSyncResult> EmailFetchService::fetchOffice365Delta(EmailAccount account,
                                                                    std::optional<QString> deltaLink,
                                                                    QSet<QString> existingEmailIds,
                                                                    AccountUpdate onAccountUpdate, CancelToken cancel)
{
    const Office365DeltaSync feed(m_feedHttp, m_clock);
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate), std::move(cancel));
    co_return co_await feed.fetch(Office365DeltaFeed::inbox, session, std::move(deltaLink),
                                  std::move(existingEmailIds));
}

QCoro::Task<DeltaSyncResult> EmailFetchService::fetchOffice365SentItemsDelta(EmailAccount account,
                                                                             std::optional<QString> deltaLink,
                                                                             QSet<QString> existingEmailIds,
                                                                             AccountUpdate onAccountUpdate,
                                                                             CancelToken cancel)
{
    const Office365DeltaSync feed(m_feedHttp, m_clock);
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate), std::move(cancel));
    co_return co_await feed.fetch(Office365DeltaFeed::sentItems, session, std::move(deltaLink),
                                  std::move(existingEmailIds));
}

QCoro::Task<DeltaSyncResult> EmailFetchService::fetchGmailHistory(EmailAccount account, quint64 startHistoryId,
                                                                  QSet<QString> existingEmailIds,
                                                                  AccountUpdate onAccountUpdate, CancelToken cancel)
{
    const GmailHistorySync feed(*this);
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate), std::move(cancel));
    co_return co_await feed.fetch(session, startHistoryId, std::move(existingEmailIds));
}

QCoro::Task<quint64> EmailFetchService::getGmailCurrentHistoryId(EmailAccount account, AccountUpdate onAccountUpdate,
                                                                 CancelToken cancel)
{
    const GmailHistorySync feed(*this);
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate), std::move(cancel));
    co_return co_await feed.currentHistoryId(session);
}

QCoro::Task<InboxStatusMap> EmailFetchService::checkInboxStatus(EmailAccount account, QStringList emailIds,
                                                                AccountUpdate onAccountUpdate)
{
    const InboxStatusCheck check(m_http);
    const AccountSession session(m_tokens, account, std::move(onAccountUpdate));
    co_return co_await check.checkInboxStatus(session, std::move(emailIds));
}

} // namespace qm
