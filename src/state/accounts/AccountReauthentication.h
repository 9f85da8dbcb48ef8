#pragma once

#include "models/EmailAccount.h"
#include "platform/CancelToken.h"

#include <QCoroTask>

namespace qm {

class AccessTokens;
class AccountsState;
class AuthenticationService;
class ProcessingState;
class KeychainService;
class RefreshTokenPersistence;

// Renews a connected account's sign-in in the browser. The account stays the
// same mailbox: it keeps its id, addresses and everything else, and takes
// over only the new sign-in's tokens, expiry and signed-in flag. Until a
// sign-in succeeds nothing is touched, so a cancelled or failed one leaves a
// working account working. Main thread only; every part and service must
// outlive it.
class AccountReauthentication
{
public:
    AccountReauthentication(AccountsState& accounts, ProcessingState& processing, AuthenticationService& authentication,
                            AccessTokens& accessTokens, KeychainService& keychain,
                            RefreshTokenPersistence& refreshTokens);

    // Signs in with the account's provider (Office 365 also for a shared
    // mailbox, whose user signs in with the login address) and puts the new
    // tokens on the listed account with the same id, and on the current
    // account when it is that one; keeps the new refresh token (one that
    // cannot be kept raises the persistence warning), or removes the stored
    // one when the sign-in brought none; saves the accounts; the
    // account no longer counts as needing sign-in.
    // Returns the updated account. Throws, changing nothing:
    // - the sign-in's own error (a cancel included);
    // - ReauthenticationError `differentAddress` when the user signed in with
    //   another address than the account's sign-in address, ignoring case:
    //   the login address of a shared mailbox (one whose login address differs
    //   from its address, comparing case), otherwise the account's address;
    // - ReauthenticationError `accountNotFound` when the account left the list
    //   meanwhile.
    [[nodiscard]] QCoro::Task<EmailAccount> reauthenticateAccount(EmailAccount account, CancelToken cancel = {});

private:
    // Puts the sign-in's tokens on the listed account, or throws the refusal.
    [[nodiscard]] EmailAccount adopt(const EmailAccount& account, const EmailAccount& signedIn);
    [[nodiscard]] QCoro::Task<void> forgetStoredRefreshToken(QUuid accountId);

    AccountsState& m_accounts;
    ProcessingState& m_processing;
    AuthenticationService& m_authentication;
    AccessTokens& m_accessTokens;
    KeychainService& m_keychain;
    RefreshTokenPersistence& m_refreshTokens;
};

} // namespace qm
