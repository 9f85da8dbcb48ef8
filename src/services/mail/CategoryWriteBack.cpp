#include "services/mail/CategoryWriteBack.h"

#include "services/mail/MailboxNames.h"

namespace qm {

using namespace Qt::StringLiterals;

CategoryWriteBack::CategoryWriteBack(const ProviderHttp& http, const Office365MasterCategories& masterCategories,
                                     const GmailLabels& gmailLabels, GmailLabelCache& labelNames, AccessTokens& tokens,
                                     KeychainService& keychain, Sleeper rateLimitSleeper)
    : m_rateLimitRetry(std::move(rateLimitSleeper))
    , m_writeHttp(http.retryingRateLimits(m_rateLimitRetry, RateLimitRetry::batchMaxRetries))
    , m_writeLabels(m_writeHttp)
    , m_masterCategories(http)
    , m_office365(m_writeHttp)
    , m_gmailLabels(m_writeHttp, m_writeLabels, labelNames)
    , m_gmail(m_writeHttp, m_gmailLabels)
    , m_colorSync(masterCategories, m_masterCategories)
    , m_discovery(masterCategories, gmailLabels, tokens, keychain)
{
}

QCoro::Task<bool> CategoryWriteBack::applyCategory(Email email, QString category, AccountSession session) const
{
    const QString name = MailboxNames::categoryPrefix.toString() + category;
    if (session.account().provider == EmailProvider::gmail) {
        const bool complete = co_await m_gmail.applyCategory(std::move(email), name, std::move(session));
        co_return complete;
    }
    co_await m_office365.apply(email, name, email.secondaryLabels, std::move(session));
    co_return true;
}

QCoro::Task<void> CategoryWriteBack::restoreMasterCategories(QStringList names, AccountSession session) const
{
    co_await m_office365.restoreMasterCategories(std::move(names), std::move(session));
}

} // namespace qm
