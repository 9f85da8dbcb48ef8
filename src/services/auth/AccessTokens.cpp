#include "services/auth/AccessTokens.h"

#include "services/auth/AuthenticationService.h"
#include "services/auth/PendingRenewal.h"

namespace qm {

namespace {

// An account's tokens are its provider's: the same id under another provider
// (a settings file edited by hand, say) names another account, whose tokens
// must never reach this provider.
QString keyOf(const EmailAccount& account)
{
    return account.id.toString(QUuid::WithoutBraces) + u'|' + enumToString(account.provider);
}

bool expiresLater(const EmailAccount& candidate, const EmailAccount& known)
{
    return candidate.tokenExpiry && known.tokenExpiry && *candidate.tokenExpiry > *known.tokenExpiry;
}

} // namespace

AccessTokens::AccessTokens(AuthenticationService& authentication, Clock clock, QObject* parent)
    : QObject(parent)
    , m_authentication(authentication)
    , m_clock(std::move(clock))
{
}

AccessTokens::~AccessTokens() = default;

EmailAccount AccessTokens::latest(const EmailAccount& account)
{
    const auto known = m_latest.constFind(keyOf(account));
    if (known == m_latest.cend())
        return account;
    if (expiresLater(account, *known)) {
        m_latest.insert(keyOf(account), account);
        return account;
    }
    return account.withTokensOf(*known);
}

QCoro::Task<EmailAccount> AccessTokens::ready(EmailAccount account, bool detailedLogging)
{
    const EmailAccount known = latest(account);
    if (!known.needsReauthentication(m_clock))
        co_return known;
    EmailAccount renewed = co_await renew(known, detailedLogging);
    co_return renewed;
}

QCoro::Task<EmailAccount> AccessTokens::renewAfterRefusal(EmailAccount account, bool detailedLogging)
{
    if (!m_pending.contains(keyOf(account))) {
        const EmailAccount known = latest(account);
        if (known.accessToken != account.accessToken)
            co_return known;
    }
    EmailAccount renewed = co_await renew(account, detailedLogging);
    co_return renewed;
}

QCoro::Task<EmailAccount> AccessTokens::renew(EmailAccount account, bool detailedLogging)
{
    std::shared_ptr<PendingRenewal> pending = m_pending.value(keyOf(account));
    if (!pending) {
        pending = std::make_shared<PendingRenewal>();
        m_pending.insert(keyOf(account), pending);
        const EmailAccount spent = latest(account);
        co_await spend(spent, detailedLogging, pending);
    }
    const EmailAccount renewed = co_await PendingRenewal::wait(pending);
    co_return account.withTokensOf(renewed);
}

QCoro::Task<void> AccessTokens::spend(EmailAccount account, bool detailedLogging,
                                      std::shared_ptr<PendingRenewal> pending)
{
    std::optional<EmailAccount> renewed;
    std::exception_ptr failure;
    try {
        renewed = co_await m_authentication.refreshToken(account, detailedLogging);
    } catch (...) {
        failure = std::current_exception();
    }
    m_pending.remove(keyOf(account));
    if (!renewed) {
        pending->fail(failure);
        co_return;
    }
    m_latest.insert(keyOf(account), *renewed);
    Q_EMIT accountRenewed(*renewed);
    pending->succeed(*renewed);
}

} // namespace qm
