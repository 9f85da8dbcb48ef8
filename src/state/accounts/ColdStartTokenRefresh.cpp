#include "state/accounts/ColdStartTokenRefresh.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/EmailAccount.h"
#include "platform/NetworkMonitor.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationError.h"
#include "state/accounts/AccountsState.h"
#include "state/settings/Preferences.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

ColdStartTokenRefresh::ColdStartTokenRefresh(AccessTokens& tokens, AccountsState& accounts,
                                             const Preferences& preferences, NetworkMonitor& network, QObject* parent)
    : QObject(parent)
    , m_tokens(tokens)
    , m_accounts(accounts)
    , m_preferences(preferences)
    , m_network(network)
{
}

bool ColdStartTokenRefresh::needsRefresh(const EmailAccount& account) const
{
    return account.refreshToken && account.needsReauthentication(m_tokens.clock());
}

QCoro::Task<void> ColdStartTokenRefresh::refreshExpiredTokensOnColdStart()
{
    QList<EmailAccount> picked;
    for (const EmailAccount& account : m_accounts.accounts()) {
        if (needsRefresh(account))
            picked.append(account);
    }
    const bool detailedLogging = m_preferences.detailedLoggingEnabled();
    if (picked.isEmpty()) {
        AppLogger::auth().debug(u"No accounts need token refresh on cold start"_s);
        Q_EMIT coldStartFinished();
        co_return;
    }
    AppLogger::auth().info(u"Cold start: refreshing tokens for %1 account(s)"_s, picked.size());
    const QPointer<ColdStartTokenRefresh> self(this);
    for (const EmailAccount& account : picked) {
        co_await refreshOnColdStart(account, detailedLogging);
        if (!self)
            co_return;
    }
    if (!m_pending.isEmpty())
        setupNetworkRestorationHandler();
    Q_EMIT coldStartFinished();
}

QCoro::Task<void> ColdStartTokenRefresh::refreshOnColdStart(EmailAccount account, bool detailedLogging)
{
    const QPointer<ColdStartTokenRefresh> self(this);
    std::exception_ptr failure;
    try {
        (void)co_await m_tokens.ready(account, detailedLogging);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        AppLogger::auth().info(u"Cold start: refreshed token for %1"_s, pub(account.email));
        co_return;
    }
    if (AuthenticationError::isNetworkUnavailable(failure)) {
        AppLogger::auth().info(u"Cold start: no network for %1, will retry when online"_s, pub(account.email));
        if (self)
            m_pending.insert(account.id);
        co_return;
    }
    AppLogger::auth().error(u"Cold start: failed to refresh token for %1: %2"_s, pub(account.email),
                            errorDescription(failure));
}

void ColdStartTokenRefresh::setupNetworkRestorationHandler()
{
    if (m_restoration)
        return;
    // The first report after this point that says "connected" starts the one
    // pass, even when the network never seemed to be gone.
    m_restoration = connect(&m_network, &NetworkMonitor::pathReported, this, [this](bool connected) {
        if (!connected)
            return;
        disconnect(m_restoration);
        (void)retryPendingTokenRefreshes();
    });
}

QCoro::Task<void> ColdStartTokenRefresh::retryPendingTokenRefreshes()
{
    const QSet<QUuid> ids = m_pending;
    if (ids.isEmpty())
        co_return;
    AppLogger::auth().info(u"Network restored: retrying token refresh for %1 account(s)"_s, ids.size());
    const bool detailedLogging = m_preferences.detailedLoggingEnabled();
    const QPointer<ColdStartTokenRefresh> self(this);
    for (const QUuid& id : ids) {
        co_await retryAfterRestoration(id, detailedLogging);
        if (!self)
            co_return;
        m_pending.remove(id);
    }
    Q_EMIT retryFinished();
}

QCoro::Task<void> ColdStartTokenRefresh::retryAfterRestoration(QUuid id, bool detailedLogging)
{
    const qsizetype index = m_accounts.indexOf(id);
    if (index < 0)
        co_return;
    const EmailAccount account = m_accounts.accounts().at(index);
    try {
        (void)co_await m_tokens.ready(account, detailedLogging);
        AppLogger::auth().info(u"Network restored: refreshed token for %1"_s, pub(account.email));
    } catch (...) {
        AppLogger::auth().error(u"Network restored: still failed to refresh token for %1: %2"_s, pub(account.email),
                                errorDescription(std::current_exception()));
    }
}

} // namespace qm
