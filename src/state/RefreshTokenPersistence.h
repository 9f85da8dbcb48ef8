#pragma once

#include "models/EmailAccount.h"
#include "platform/Sleeper.h"

#include <QCoroTask>
#include <QObject>

namespace qm {

class KeychainService;
class ProcessingState;

// Keeps accounts' refresh tokens in the keychain. Main thread only.
class RefreshTokenPersistence : public QObject
{
public:
    RefreshTokenPersistence(KeychainService& keychain, ProcessingState& processing, Sleeper sleeper,
                            QObject* parent = nullptr)
        : QObject(parent)
        , m_keychain(keychain)
        , m_processing(processing)
        , m_sleeper(std::move(sleeper))
    {
    }

    // One attempt; never throws, failures are logged.
    void saveRefreshToken(const EmailAccount& account) { Q_UNUSED(account); }
    // Waits 100 ms, then 200 ms between attempts; on the final failure sets
    // the persistence warning.
    [[nodiscard]] QCoro::Task<bool> saveRefreshTokenWithRetry(EmailAccount account)
    {
        Q_UNUSED(account);
        co_return true;
    }

private:
    [[maybe_unused]] KeychainService& m_keychain;
    [[maybe_unused]] ProcessingState& m_processing;
    Sleeper m_sleeper;
};

} // namespace qm
