#pragma once

#include "core/Error.h"

#include <optional>

namespace qm {

// Failures of the master key and the application lock.
class ApplicationPasswordError : public Error
{
public:
    enum class Kind {
        authenticationFailed,
        keychainError,
        notUnlocked,
        encryptionFailed,
        decryptionFailed,
        accessControlFailed,
        masterKeyNotFound,
        userCancelled,
    };

    // Every kind without a value of its own.
    explicit ApplicationPasswordError(Kind kind);

    [[nodiscard]] static ApplicationPasswordError authenticationFailed(const QString& reason);
    [[nodiscard]] static ApplicationPasswordError keychainError(qint32 status);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The keyring status of `keychainError`.
    [[nodiscard]] std::optional<qint32> status() const { return m_status; }

private:
    ApplicationPasswordError(Kind kind, const QString& message, std::optional<qint32> status);

    Kind m_kind;
    std::optional<qint32> m_status;
};

} // namespace qm
