#include "services/mail/EmailFetchService.h"

#include "core/AppLogger.h"
#include "services/auth/AuthenticationError.h"
#include "services/auth/AuthenticationService.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/InboxStatusCheck.h"
#include "services/mail/gmail/GmailHistorySync.h"
#include "services/mail/graph/CategoryColorPresets.h"
#include "services/mail/graph/Office365DeltaSync.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

HttpClient& clientOf(const EmailFetchService::Configuration& configuration)
{
    return configuration.http ? *configuration.http : HttpClient::shared();
}

AuthenticationService& authenticationOf(const EmailFetchService::Configuration& configuration)
{
    return configuration.authentication ? *configuration.authentication : AuthenticationService::shared();
}

} // namespace

EmailFetchService::EmailFetchService(Configuration configuration)
    : m_http(clientOf(configuration), configuration.endpoints, configuration.requestTimeout)
    , m_authentication(authenticationOf(configuration))
    , m_clock(configuration.clock)
    , m_timeZone(configuration.timeZone)
    , m_gmailLabelCache(configuration.clock)
    , m_gmailLabels(m_http, [this](const EmailAccount& account) { return refreshAccessToken(account); })
    , m_gmailInbox(m_http)
    , m_office365Inbox(m_http, configuration.clock)
    , m_office365Categories(m_http)
    , m_mailboxActions(m_http, configuration.clock,
                       [this](const EmailAccount& account) { return refreshAccessToken(account); },
                       configuration.rateLimitSleeper)
    , m_categoryWriteBack(m_http, m_office365Categories, m_gmailLabels,
                          [this](const EmailAccount& account) { return refreshAccessToken(account); },
                          configuration.clock, configuration.keychain)
{
}

EmailFetchService& EmailFetchService::shared()
{
    static EmailFetchService instance{Configuration{}};
    return instance;
}

QCoro::Task<std::optional<EmailAccount>> EmailFetchService::performBulkAction(BulkEmailAction action, Email email,
                                                                              EmailAccount account,
                                                                              AccountUpdate onAccountUpdate)
{
    return m_mailboxActions.performBulkAction(action, std::move(email), std::move(account),
                                              std::move(onAccountUpdate));
}

QCoro::Task<BulkActionResult> EmailFetchService::performBulkActionBatch(BulkEmailAction action, QList<Email> emails,
                                                                        QList<EmailAccount> accounts)
{
    return m_mailboxActions.performBulkActionBatch(action, std::move(emails), std::move(accounts));
}

QCoro::Task<EmailAccount> EmailFetchService::refreshAccessToken(EmailAccount account, bool detailedLogging)
{
    co_return co_await m_authentication.refreshToken(std::move(account), detailedLogging);
}

QCoro::Task<EmailAccount> EmailFetchService::renewForFetch(EmailAccount account, bool detailedLogging,
                                                           FetchProgress progress)
{
    const Logger& log = AppLogger::email();
    log.info(u"Token expired for %1, attempting refresh"_s, pub(account.email));
    if (progress)
        progress(0.05, u"Refreshing authentication..."_s);
    try {
        EmailAccount renewed = co_await refreshAccessToken(account, detailedLogging);
        co_return renewed;
    } catch (const std::exception& error) {
        if (AuthenticationError::isNetworkUnavailable(error)) {
            log.info(u"Token refresh failed due to network unavailability for %1"_s, pub(account.email));
            throw AuthenticationError(AuthenticationError::Code::networkUnavailable);
        }
        log.error(u"Token refresh failed: %1"_s, pub(errorDescription(error)));
        throw AuthenticationError(AuthenticationError::Code::tokenExpired);
    }
}

QCoro::Task<QList<Email>> EmailFetchService::fetchEmails(EmailAccount account, QDateTime startDate,
                                                         QDateTime endDate, int maxEmails, bool detailedLogging,
                                                         FetchProgress progress, AccountUpdate onAccountUpdate)
{
    const Logger& log = AppLogger::email();
    if (account.needsReauthentication(m_clock)) {
        account = co_await renewForFetch(account, detailedLogging, progress);
        if (onAccountUpdate)
            onAccountUpdate(account);
        log.info(u"Token refreshed successfully"_s);
    }
    if (!account.accessToken) {
        log.error(u"No access token available for account: %1"_s, pub(account.email));
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    }
    if (account.provider == EmailProvider::office365) {
        try {
            co_await validateOffice365Permissions(account);
        } catch (const EmailFetchError& error) {
            if (error.code() != 403)
                throw;
            log.error(u"Office 365 account lacks required permissions (MailboxSettings.ReadWrite)"_s);
            throw AuthenticationError(AuthenticationError::Code::missingPermissions);
        }
    }
    log.info(u"Fetching up to %1 emails from %2 for account: %3"_s, maxEmails,
             enumToString(account.provider), account.email);

    const FetchWindow window = FetchWindow::days(startDate, endDate, m_timeZone);
    if (account.provider == EmailProvider::office365)
        co_return co_await m_office365Inbox.fetch(account, window, maxEmails, detailedLogging, progress);
    co_return co_await fetchGmailEmails(account, window, maxEmails, detailedLogging, progress, onAccountUpdate);
}

QCoro::Task<void> EmailFetchService::validateOffice365Permissions(EmailAccount account)
{
    if (!account.accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    const Logger& log = AppLogger::email();
    log.debug(u"Validating Office 365 permissions for %1"_s, pub(account.email));
    co_await m_office365Categories.list(u"me"_s, *account.accessToken);
    log.debug(u"Office 365 permissions validated successfully"_s);
}

bool EmailFetchService::gmailLabelCacheNeedsRefresh(const QUuid& accountId) const
{
    return m_gmailLabelCache.needsRefresh(accountId);
}

QCoro::Task<void> EmailFetchService::refreshGmailLabelCache(EmailAccount account, AccountUpdate onAccountUpdate)
{
    const QList<GmailLabel> labels = co_await m_gmailLabels.list(account, onAccountUpdate);
    GmailLabelCache::LabelMap table;
    for (const GmailLabel& label : labels)
        table.insert(label.id, label.name);
    m_gmailLabelCache.setLabels(table, account.id);
    AppLogger::email().debug(u"Refreshed Gmail label cache for %1: %2 labels"_s, pub(account.email), table.size());
}

QCoro::Task<QList<Email>> EmailFetchService::fetchGmailEmails(EmailAccount account, FetchWindow window,
                                                              int maxEmails, bool detailedLogging,
                                                              FetchProgress progress, AccountUpdate onAccountUpdate)
{
    if (!account.accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    if (progress)
        progress(0.1, u"Connecting to Gmail..."_s);
    // The callbacks are named rather than written inside the co_await
    // expressions: GCC 12 destroys lambda and ?: temporaries there twice.
    if (gmailLabelCacheNeedsRefresh(account.id)) {
        // A token the label listing had to renew replaces the rejected one
        // for the rest of this listing and goes back to the caller.
        const AccountUpdate adoptRenewed = [&account, &onAccountUpdate](const EmailAccount& renewed) {
            account = renewed;
            if (onAccountUpdate)
                onAccountUpdate(renewed);
        };
        co_await refreshGmailLabelCache(account, adoptRenewed);
    }
    const QUuid accountId = account.id;
    const GmailInboxListing::LabelSource labels = [this, accountId] { return m_gmailLabelCache.labels(accountId); };
    co_return co_await m_gmailInbox.fetch(account, window, maxEmails, detailedLogging, progress, labels);
}

// Category and label write-back, Outlook colours and discovery.

QCoro::Task<void> EmailFetchService::applyCategory(Email email, QString category, EmailAccount account,
                                                   AccountUpdate onAccountUpdate)
{
    return m_categoryWriteBack.applyCategory(std::move(email), std::move(category), std::move(account),
                                             std::move(onAccountUpdate));
}

QCoro::Task<CategoryColorSync::Result> EmailFetchService::syncCategoryColorsToOffice365(
    EmailAccount account, QList<EmailCategory> categories, AccountUpdate onAccountUpdate)
{
    return m_categoryWriteBack.colorSync().sync(std::move(account), std::move(categories),
                                                std::move(onAccountUpdate));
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
                                                                    AccountUpdate onAccountUpdate)
{
    const Office365DeltaSync feed(m_http, m_clock, [this](const EmailAccount& lapsed) {
        return refreshAccessToken(lapsed);
    });
    co_return co_await feed.fetch(Office365DeltaFeed::inbox, std::move(account), std::move(deltaLink),
                                  std::move(existingEmailIds), std::move(onAccountUpdate));
}

QCoro::Task<DeltaSyncResult> EmailFetchService::fetchOffice365SentItemsDelta(EmailAccount account,
                                                                             std::optional<QString> deltaLink,
                                                                             QSet<QString> existingEmailIds,
                                                                             AccountUpdate onAccountUpdate)
{
    const Office365DeltaSync feed(m_http, m_clock, [this](const EmailAccount& lapsed) {
        return refreshAccessToken(lapsed);
    });
    co_return co_await feed.fetch(Office365DeltaFeed::sentItems, std::move(account), std::move(deltaLink),
                                  std::move(existingEmailIds), std::move(onAccountUpdate));
}

QCoro::Task<DeltaSyncResult> EmailFetchService::fetchGmailHistory(EmailAccount account, quint64 startHistoryId,
                                                                  QSet<QString> existingEmailIds,
                                                                  AccountUpdate onAccountUpdate)
{
    const GmailHistorySync feed(*this);
    co_return co_await feed.fetch(std::move(account), startHistoryId, std::move(existingEmailIds),
                                  std::move(onAccountUpdate));
}

QCoro::Task<quint64> EmailFetchService::getGmailCurrentHistoryId(EmailAccount account, AccountUpdate onAccountUpdate)
{
    const GmailHistorySync feed(*this);
    co_return co_await feed.currentHistoryId(std::move(account), std::move(onAccountUpdate));
}

QCoro::Task<InboxStatusMap> EmailFetchService::checkInboxStatus(EmailAccount account, QStringList emailIds,
                                                                AccountUpdate onAccountUpdate)
{
    const InboxStatusCheck check(m_http, m_clock, [this](const EmailAccount& lapsed) {
        return refreshAccessToken(lapsed);
    });
    co_return co_await check.checkInboxStatus(std::move(account), std::move(emailIds), std::move(onAccountUpdate));
}

} // namespace qm
