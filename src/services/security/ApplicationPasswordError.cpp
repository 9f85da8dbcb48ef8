#include "services/security/ApplicationPasswordError.h"

namespace qm {

namespace {

QString describe(ApplicationPasswordError::Kind kind)
{
    using Kind = ApplicationPasswordError::Kind;
    switch (kind) {
    case Kind::authenticationFailed:
        return QStringLiteral("Authentication failed: ");
    case Kind::keychainError:
        return QStringLiteral("Keyring error.");
    case Kind::notUnlocked:
        return QStringLiteral("Application is locked. Please unlock Quillmarsh to continue.");
    case Kind::encryptionFailed:
        return QStringLiteral("Failed to encrypt data.");
    case Kind::decryptionFailed:
        return QStringLiteral("Failed to decrypt data. The master key may be invalid.");
    case Kind::accessControlFailed:
        return QStringLiteral("Failed to create security access control. Biometric authentication may not be available.");
    case Kind::masterKeyNotFound:
        return QStringLiteral("Master key not found. Please set up Quillmarsh again.");
    case Kind::userCancelled:
        return QStringLiteral("Authentication cancelled by user.");
    }
    return {};
}

QString errorDomain()
{
    return QStringLiteral("ApplicationPasswordError");
}

} // namespace

ApplicationPasswordError::ApplicationPasswordError(Kind kind)
    : ApplicationPasswordError(kind, describe(kind), std::nullopt)
{
}

ApplicationPasswordError::ApplicationPasswordError(Kind kind, const QString& message, std::optional<qint32> status)
    : Error(errorDomain(), static_cast<int>(kind), message)
    , m_kind(kind)
    , m_status(status)
{
}

ApplicationPasswordError ApplicationPasswordError::authenticationFailed(const QString& reason)
{
    return {Kind::authenticationFailed, describe(Kind::authenticationFailed) + reason, std::nullopt};
}

ApplicationPasswordError ApplicationPasswordError::keychainError(qint32 status)
{
    // The keyring is the desktop's, so point at the keyring rather than at our settings.
    const QString message = QStringLiteral("Keyring error (status: %1). Please check that your login keyring "
                                           "(GNOME Keyring or KWallet) is running and unlocked.")
                                .arg(status);
    return {Kind::keychainError, message, status};
}

} // namespace qm
