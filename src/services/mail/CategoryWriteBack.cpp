#include "services/mail/CategoryWriteBack.h"

#include "core/AppLogger.h"
#include "services/mail/MailboxNames.h"

namespace qm {

using namespace Qt::StringLiterals;

CategoryWriteBack::CategoryWriteBack(const ProviderHttp& http, const Office365MasterCategories& masterCategories,
                                     const GmailLabels& gmailLabels, TokenRefresher refreshToken, Clock clock,
                                     KeychainService* keychain)
    : m_masterCategories(http)
    , m_office365(http, refreshToken)
    , m_gmailLabels(http, gmailLabels, refreshToken)
    , m_gmail(http, m_gmailLabels, refreshToken)
    , m_colorSync(masterCategories, m_masterCategories, refreshToken, std::move(clock))
    , m_discovery(masterCategories, gmailLabels, keychain)
{
}

QCoro::Task<void> CategoryWriteBack::applyCategory(Email email, QString category, EmailAccount account,
                                                   AccountUpdate onAccountUpdate) const
{
    if (account.provider == EmailProvider::gmail) {
        co_await applyGmailCategory(std::move(email), std::move(category), std::move(account),
                                    std::move(onAccountUpdate));
        co_return;
    }
    const QString name = MailboxNames::categoryPrefix.toString() + category;
    co_await m_office365.apply(email, name, email.secondaryLabels, std::move(account), std::move(onAccountUpdate));
}

QCoro::Task<void> CategoryWriteBack::applyGmailCategory(Email email, QString category, EmailAccount account,
                                                        AccountUpdate onAccountUpdate) const
{
    const QString name = MailboxNames::categoryPrefix.toString() + category;
    co_await m_gmail.apply(email, name, account, onAccountUpdate, GmailLabelWriteBack::Mode::replaceCategory);
    for (const SecondaryLabel label : email.secondaryLabels) {
        const QString displayName = enumToString(label);
        try {
            co_await m_gmail.apply(email, MailboxNames::labelPrefix.toString() + displayName, account,
                                   onAccountUpdate);
        } catch (const std::exception& error) {
            AppLogger::email().error(u"Failed to apply secondary label '%1' to email '%2': %3. Continuing anyway."_s,
                                     pub(displayName), pub(email.subject), pub(errorDescription(error)));
        }
    }
}

} // namespace qm
