#include "services/mail/AccountSession.h"

#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationError.h"

namespace qm {

AccountSession::AccountSession(AccessTokens& tokens, const EmailAccount& account, AccountUpdate onAccountUpdate,
                               CancelToken cancel)
    : m_state(std::make_shared<State>(State{&tokens, account, std::move(onAccountUpdate), std::move(cancel)}))
{
    adopt(tokens.latest(account));
}

bool AccountSession::needsRenewal() const
{
    return m_state->account.needsReauthentication(m_state->tokens->clock());
}

QString AccountSession::accessToken() const
{
    if (!m_state->account.accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    return *m_state->account.accessToken;
}

QCoro::Task<EmailAccount> AccountSession::ready(bool detailedLogging) const
{
    return readyFor(*this, detailedLogging);
}

QCoro::Task<EmailAccount> AccountSession::renewAfterRefusal() const
{
    return renewFor(*this);
}

void AccountSession::adopt(const EmailAccount& renewed) const
{
    if (renewed == m_state->account)
        return;
    m_state->account = renewed;
    m_state->isRenewed = true;
    if (m_state->onAccountUpdate)
        m_state->onAccountUpdate(renewed);
}

QCoro::Task<EmailAccount> AccountSession::readyFor(AccountSession session, bool detailedLogging)
{
    const EmailAccount current = session.account();
    const EmailAccount usable = co_await session.m_state->tokens->ready(current, detailedLogging);
    session.adopt(usable);
    co_return usable;
}

QCoro::Task<EmailAccount> AccountSession::renewFor(AccountSession session)
{
    const EmailAccount refused = session.account();
    const EmailAccount renewed = co_await session.m_state->tokens->renewAfterRefusal(refused);
    session.adopt(renewed);
    co_return renewed;
}

} // namespace qm
