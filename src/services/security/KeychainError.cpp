#include "services/security/KeychainError.h"

namespace qm {

namespace {

QString describe(KeychainError::Kind kind, qint32 status)
{
    using Kind = KeychainError::Kind;
    switch (kind) {
    case Kind::saveFailed:
        return QStringLiteral("Failed to save to the keyring (status: %1)").arg(status);
    case Kind::loadFailed:
        return QStringLiteral("Failed to load from the keyring (status: %1)").arg(status);
    case Kind::deleteFailed:
        return QStringLiteral("Failed to delete from the keyring (status: %1)").arg(status);
    case Kind::authenticationRequired:
        return QStringLiteral("Authentication required to access the keyring");
    }
    return {};
}

QString errorDomain()
{
    return QStringLiteral("KeychainError");
}

} // namespace

KeychainError::KeychainError(Kind kind, std::optional<qint32> status)
    : Error(errorDomain(), static_cast<int>(kind), describe(kind, status.value_or(0)))
    , m_kind(kind)
    , m_status(status)
{
}

} // namespace qm
