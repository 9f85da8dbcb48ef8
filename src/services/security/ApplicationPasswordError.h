#pragma once

#include "core/Error.h"

#include <optional>

namespace qm {

// Failures of the master key and the application lock.
class ApplicationPasswordError : public Error
{
public:
    enum class Code {
        authenticationFailed,
        keychainError,
        notUnlocked,
        encryptionFailed,
        decryptionFailed,
        accessControlFailed,
        masterKeyNotFound,
        userCancelled,
    };

    // Every code without a value of its own.
    explicit ApplicationPasswordError(Code code);

    [[nodiscard]] static ApplicationPasswordError authenticationFailed(const QString& reason);
    [[nodiscard]] static ApplicationPasswordError keychainError(qint32 status);

    [[nodiscard]] Code code() const { return m_code; }
    // The keyring status of `keychainError`.
    [[nodiscard]] std::optional<qint32> status() const { return m_status; }

private:
    ApplicationPasswordError(Code code, const QString& message, std::optional<qint32> status);

    Code m_code;
    std::optional<qint32> m_status;
};

} // namespace qm
