#include "services/mail/LabelDiscovery.h"

#include "core/AppLogger.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/MailboxNames.h"
#include "services/security/KeychainService.h"

namespace qm {

using namespace Qt::StringLiterals;

LabelDiscovery::LabelDiscovery(const Office365MasterCategories& masterCategories, const GmailLabels& gmailLabels,
                               AccessTokens& tokens, KeychainService& keychain)
    : m_masterCategories(masterCategories)
    , m_gmailLabels(gmailLabels)
    , m_tokens(tokens)
    , m_keychain(keychain)
{
}

QCoro::Task<QList<DiscoveredLabel>> LabelDiscovery::discover(EmailAccount account) const
{
    if (account.provider == EmailProvider::gmail)
        co_return co_await discoverGmail(std::move(account));
    co_return co_await discoverOffice365(std::move(account));
}

QCoro::Task<QList<DiscoveredLabel>> LabelDiscovery::discoverOffice365(EmailAccount account) const
{
    if (!account.accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    const AccountSession session(m_tokens, account);
    QList<Office365Category> categories;
    std::exception_ptr failure;
    try {
        categories = co_await m_masterCategories.list(u"me"_s, session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (session.isRenewed())
        co_await saveRefreshToken(session.account());
    if (failure)
        std::rethrow_exception(failure);

    QStringList names;
    for (const Office365Category& category : categories)
        names.append(category.displayName);
    const QList<DiscoveredLabel> found = filter(names);
    AppLogger::email().info(u"Discovered %1 Quillmarsh labels from Office 365"_s, found.size());
    co_return found;
}

QCoro::Task<QList<DiscoveredLabel>> LabelDiscovery::discoverGmail(EmailAccount account) const
{
    const AccountSession session(m_tokens, account);
    QList<GmailLabel> labels;
    std::exception_ptr failure;
    try {
        labels = co_await m_gmailLabels.list(session);
    } catch (...) {
        failure = std::current_exception();
    }
    // The old refresh token may be spent: keep the new one even when the
    // listing then failed.
    if (session.isRenewed())
        co_await saveRefreshToken(session.account());
    if (failure)
        std::rethrow_exception(failure);

    QStringList names;
    for (const GmailLabel& label : labels)
        names.append(label.name);
    const QList<DiscoveredLabel> found = filter(names);
    AppLogger::email().info(u"Discovered %1 Quillmarsh labels from Gmail"_s, found.size());
    co_return found;
}

QList<DiscoveredLabel> LabelDiscovery::filter(const QStringList& names)
{
    QList<DiscoveredLabel> found;
    for (const QString& name : names) {
        if (name.startsWith(MailboxNames::categoryPrefix))
            found.append({name.mid(MailboxNames::categoryPrefix.size()), name, true});
        else if (name.startsWith(MailboxNames::labelPrefix))
            found.append({name.mid(MailboxNames::labelPrefix.size()), name, false});
    }
    return found;
}

QCoro::Task<void> LabelDiscovery::saveRefreshToken(EmailAccount renewed) const
{
    if (!renewed.refreshToken)
        co_return;
    const Logger& log = AppLogger::auth();
    std::exception_ptr failure;
    try {
        co_await m_keychain.saveToken(*renewed.refreshToken, renewed.id, TokenType::refreshToken, renewed.provider);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        log.info(u"Label discovery: persisted refresh token for %1"_s, renewed.email);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        log.error(u"Label discovery: failed to persist refresh token: %1"_s, pub(errorDescription(error)));
    }
}

} // namespace qm
