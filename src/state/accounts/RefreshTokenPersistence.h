#pragma once

#include "platform/Sleeper.h"
#include "services/mail/AccountCallbacks.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace qm {

class AccountsState;
class KeychainService;
class ProcessingState;
struct EmailAccount;

// Keeps each account's refresh token in the keychain, under the account's id.
// A token whose save finally fails lives only in memory: the processing
// state's `pendingPersistenceWarning` tells the user, whose "Try Again" calls
// `saveRefreshTokenWithRetry` once more. Main thread.
class RefreshTokenPersistence : public QObject
{
    Q_OBJECT

public:
    // Attempts of the retrying save.
    static constexpr int saveAttempts = 3;

    // `sleeper` makes the waits between the retrying save's attempts.
    RefreshTokenPersistence(KeychainService& keychain, ProcessingState& processing, Sleeper sleeper,
                            QObject* parent = nullptr);

    // One attempt, finished in the background; never throws. A failure is
    // only logged, and raises no warning.
    void saveRefreshToken(const EmailAccount& account);
    // Up to three attempts, the later ones only after a duplicate-item
    // failure, 100 ms and then 200 ms apart. True when saved. A final failure
    // sets `pendingPersistenceWarning` to the account and the error; a
    // success leaves an earlier warning alone (the caller clears it). An
    // account without a refresh token is false, with no warning.
    [[nodiscard]] QCoro::Task<bool> saveRefreshTokenWithRetry(EmailAccount account);

    // The `onAccountUpdate` of a provider call started from the state: the
    // listed account with the renewed account's id takes it and its refresh
    // token is saved once. An account no longer listed is not brought back;
    // once this object or the list is gone the callback does nothing.
    [[nodiscard]] AccountUpdate keepRenewedAccount(AccountsState& accounts);

private:
    KeychainService& m_keychain;
    ProcessingState& m_processing;
    Sleeper m_sleeper;
    OwnedCancelToken m_lifetime;
};

} // namespace qm
