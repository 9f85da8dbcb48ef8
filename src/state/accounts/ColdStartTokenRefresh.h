#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace qm {

class AccessTokens;
class AccountsState;
class NetworkMonitor;
class Preferences;
struct EmailAccount;

// New access tokens for the accounts restored at start-up, and one more try,
// when the network next reports connected, for those that failed only for
// lack of network. Every renewal goes through the program's one
// `AccessTokens`, so one that another part of the program has started is
// joined rather than spent twice, and its recorder updates the list and the
// keychain. Accounts are renewed one after another; each request has the
// sign-in service's own time-out.
//
// Nothing waits for these passes: the stored mail shows without them, and an
// account still without a token renews on demand at its next provider call.
// Main thread.
class ColdStartTokenRefresh : public QObject
{
    Q_OBJECT

public:
    ColdStartTokenRefresh(AccessTokens& tokens, AccountsState& accounts, const Preferences& preferences,
                          NetworkMonitor& network, QObject* parent = nullptr);

    // Renews every account that has a refresh token and no usable access
    // token, in list order. Never throws; emits `coldStartFinished` at its end.
    [[nodiscard]] QCoro::Task<void> refreshExpiredTokensOnColdStart();

    // The accounts waiting for the network's return.
    [[nodiscard]] const QSet<QUuid>& accountsPendingTokenRefresh() const { return m_pending; }

Q_SIGNALS:
    void coldStartFinished();
    // The one pass after the network came back has ended.
    void retryFinished();

private:
    [[nodiscard]] bool needsRefresh(const EmailAccount& account) const;
    [[nodiscard]] QCoro::Task<void> refreshOnColdStart(EmailAccount account, bool detailedLogging);
    // Waits for the first report of a connected network, then retries once.
    void setupNetworkRestorationHandler();
    [[nodiscard]] QCoro::Task<void> retryPendingTokenRefreshes();
    [[nodiscard]] QCoro::Task<void> retryAfterRestoration(QUuid id, bool detailedLogging);

    AccessTokens& m_tokens;
    AccountsState& m_accounts;
    const Preferences& m_preferences;
    NetworkMonitor& m_network;
    QSet<QUuid> m_pending;
    QMetaObject::Connection m_restoration;
};

} // namespace qm
