/*
 * Writes refresh tokens to the keychain in two ways: a detached single attempt whose failure is
 * logged, and an awaited save with retries whose final failure also raises a warning in the
 * processing state. The callback from `keepRenewedAccount` uses the first way, after the list has
 * accepted the account. Both check that a refresh token exists before they read it.
 */
#include "state/accounts/RefreshTokenPersistence.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/EmailAccount.h"
#include "services/security/KeychainService.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Both saves dereference the optional token without looking again, so this check has to come
// first.
bool hasRefreshToken(const EmailAccount& account)
{
    if (account.refreshToken)
        return true;
    AppLogger::auth().error(u"No refresh token to save for: %1"_s, pub(account.email));
    return false;
}

// Detached: catches everything, and needs nothing of the caller once started.
QCoro::Task<void> saveOnce(KeychainService* keychain, EmailAccount account)
{
    // Nobody awaits this coroutine, so an exception that left it would reach no one; the log is
    // where a failure shows.
    try {
        co_await keychain->saveToken(*account.refreshToken, account.id, TokenType::refreshToken, account.provider);
        AppLogger::auth().debug(u"Saved refresh token for: %1"_s, pub(account.email));
    } catch (...) {
        AppLogger::auth().error(u"Failed to save refresh token for %1: %2"_s, pub(account.email),
                                errorDescription(std::current_exception()));
    }
}

} // namespace

RefreshTokenPersistence::RefreshTokenPersistence(KeychainService& keychain, ProcessingState& processing,
                                                 Sleeper sleeper, QObject* parent)
    : QObject(parent)
    , m_keychain(keychain)
    , m_processing(processing)
    , m_sleeper(std::move(sleeper))
{
}

void RefreshTokenPersistence::saveRefreshToken(const EmailAccount& account)
{
    // The returned task is dropped on purpose. The coroutine holds its own copy of the account, so
    // the caller's reference may end while the save is still running.
    if (hasRefreshToken(account))
        saveOnce(&m_keychain, account);
}

AccountUpdate RefreshTokenPersistence::keepRenewedAccount(AccountsState& accounts)
{
    // The callback may be called long after this method returns, so it holds guarded pointers that
    // turn null when either object is destroyed.
    const QPointer<RefreshTokenPersistence> self(this);
    const QPointer<AccountsState> list(&accounts);
    return [self, list](const EmailAccount& account) {
        if (self && list && list->updateAccount(account))
            self->saveRefreshToken(account);
    };
}

QCoro::Task<bool> RefreshTokenPersistence::saveRefreshTokenWithRetry(EmailAccount account)
{
    if (!hasRefreshToken(account))
        co_return false;
    const QPointer<RefreshTokenPersistence> self(this);
    // The waiter holds its own sleeper and cancel token, so a wait between attempts does not read
    // members of this object.
    KeychainService::Sleeper wait = [sleeper = m_sleeper, cancel = m_lifetime.token()](
                                        std::chrono::milliseconds delay) { return sleeper.sleep(delay, cancel); };
    // Stays null when the save succeeds, which is how the code below tells the two results apart.
    std::exception_ptr failure;
    try {
        co_await m_keychain.saveTokenWithRetry(*account.refreshToken, account.id, TokenType::refreshToken,
                                               account.provider, saveAttempts, std::move(wait));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        AppLogger::auth().debug(u"Saved refresh token for: %1"_s, pub(account.email));
        co_return true;
    }
    AppLogger::auth().error(u"Failed to save refresh token after retries for %1: %2"_s, pub(account.email),
                            errorDescription(failure));
    // This object may have been destroyed during the await, and `m_processing` is reached through
    // it. In that case the failure is still logged and the result is still false, but no warning
    // is raised.
    if (self)
        m_processing.setPendingPersistenceWarning(PersistenceWarning{account, failure});
    co_return false;
}

} // namespace qm
