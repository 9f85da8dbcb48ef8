#include "services/mail/CategoryWriteBack.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "services/mail/MailboxNames.h"

namespace qm {

using namespace Qt::StringLiterals;

CategoryWriteBack::CategoryWriteBack(const ProviderHttp& http, const Office365MasterCategories& masterCategories,
                                     const GmailLabels& gmailLabels, AccessTokens& tokens, KeychainService& keychain)
    : m_masterCategories(http)
    , m_office365(http)
    , m_gmailLabels(http, gmailLabels)
    , m_gmail(http, m_gmailLabels)
    , m_colorSync(masterCategories, m_masterCategories)
    , m_discovery(masterCategories, gmailLabels, tokens, keychain)
{
}

QCoro::Task<void> CategoryWriteBack::applyCategory(Email email, QString category, AccountSession session) const
{
    if (session.account().provider == EmailProvider::gmail) {
        co_await applyGmailCategory(std::move(email), std::move(category), std::move(session));
        co_return;
    }
    const QString name = MailboxNames::categoryPrefix.toString() + category;
    co_await m_office365.apply(email, name, email.secondaryLabels, std::move(session));
}

QCoro::Task<void> CategoryWriteBack::applyGmailCategory(Email email, QString category, AccountSession session) const
{
    const QString name = MailboxNames::categoryPrefix.toString() + category;
    co_await m_gmail.apply(email, name, session, GmailLabelWriteBack::Mode::replaceCategory);
    for (const SecondaryLabel label : email.secondaryLabels) {
        const QString displayName = enumToString(label);
        const QString labelName = MailboxNames::labelPrefix.toString() + displayName;
        try {
            co_await m_gmail.apply(email, labelName, session);
        } catch (const std::exception& error) {
            AppLogger::email().error(u"Failed to apply secondary label '%1' to email '%2': %3. Continuing anyway."_s,
                                     pub(displayName), email.subject, pub(errorDescription(error)));
        }
    }
}

} // namespace qm
