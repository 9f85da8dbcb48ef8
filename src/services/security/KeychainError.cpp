/*
 * Gives a keyring failure its domain, number and text for the Error base, and keeps the keyring's
 * own status beside them.
 */
#include "services/security/KeychainError.h"

namespace qm {

namespace {

QString describe(KeychainError::Code code, qint32 status)
{
    using Code = KeychainError::Code;
    switch (code) {
    case Code::saveFailed:
        return QStringLiteral("Failed to save to the keyring (status: %1)").arg(status);
    case Code::loadFailed:
        return QStringLiteral("Failed to load from the keyring (status: %1)").arg(status);
    case Code::deleteFailed:
        return QStringLiteral("Failed to delete from the keyring (status: %1)").arg(status);
    case Code::authenticationRequired:
        return QStringLiteral("Authentication required to access the keyring");
    }
    return {};
}

QString keychainErrorDomain()
{
    return QStringLiteral("KeychainError");
}

} // namespace

// The base's number is the kind's place in the enum, not the keyring status. A missing status
// prints as 0 in the text of the kinds that show one, while `status()` stays empty, so callers can
// still tell it from a real 0.
KeychainError::KeychainError(Code code, std::optional<qint32> status)
    : Error(keychainErrorDomain(), static_cast<int>(code), describe(code, status.value_or(0)))
    , m_code(code)
    , m_status(status)
{
}

} // namespace qm
