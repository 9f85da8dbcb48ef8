#pragma once

#include <QObject>

namespace qm {

class AccessTokens;
class AccountsState;
class RefreshTokenPersistence;
struct EmailAccount;

// Follows every renewal of the program's one `AccessTokens`, whoever asked
// for it: the account in the list (and the current account, when it is that
// one) takes the new tokens, and the refresh token, which the identity
// platform may have rotated, is saved once. Everything but the tokens stays
// as the list has it, since the renewal worked on an older copy. An account
// no longer in the list is left alone: saving its token would bring back an
// item its removal deleted. Main thread.
class TokenRenewalRecorder : public QObject
{
    Q_OBJECT

public:
    TokenRenewalRecorder(AccessTokens& tokens, AccountsState& accounts, RefreshTokenPersistence& persistence,
                         QObject* parent = nullptr);

private:
    void record(const EmailAccount& renewed);

    AccountsState& m_accounts;
    RefreshTokenPersistence& m_persistence;
};

} // namespace qm
