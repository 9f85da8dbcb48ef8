#include "services/security/ApplicationPasswordError.h"

namespace qm {

namespace {

QString describe(ApplicationPasswordError::Code code)
{
    using Code = ApplicationPasswordError::Code;
    switch (code) {
    case Code::authenticationFailed:
        return QStringLiteral("Authentication failed: ");
    case Code::keychainError:
        return QStringLiteral("Keyring error.");
    case Code::notUnlocked:
        return QStringLiteral("Application is locked. Please unlock Quillmarsh to continue.");
    case Code::encryptionFailed:
        return QStringLiteral("Failed to encrypt data.");
    case Code::decryptionFailed:
        return QStringLiteral("Failed to decrypt data. The master key may be invalid.");
    case Code::accessControlFailed:
        return QStringLiteral(
            "Failed to create security access control. Biometric authentication may not be available.");
    case Code::masterKeyNotFound:
        return QStringLiteral("Master key not found. Please set up Quillmarsh again.");
    case Code::userCancelled:
        return QStringLiteral("Authentication cancelled by user.");
    }
    return {};
}

QString errorDomain()
{
    return QStringLiteral("ApplicationPasswordError");
}

} // namespace

ApplicationPasswordError::ApplicationPasswordError(Code code)
    : ApplicationPasswordError(code, describe(code), std::nullopt)
{
}

ApplicationPasswordError::ApplicationPasswordError(Code code, const QString& message, std::optional<qint32> status)
    : Error(errorDomain(), static_cast<int>(code), message)
    , m_code(code)
    , m_status(status)
{
}

ApplicationPasswordError ApplicationPasswordError::authenticationFailed(const QString& reason)
{
    return {Code::authenticationFailed, describe(Code::authenticationFailed) + reason, std::nullopt};
}

ApplicationPasswordError ApplicationPasswordError::keychainError(qint32 status)
{
    // The keyring is the desktop's, so point at the keyring rather than at our settings.
    const QString message = QStringLiteral("Keyring error (status: %1). Please check that your login keyring "
                                           "(GNOME Keyring or KWallet) is running and unlocked.")
                                .arg(status);
    return {Code::keychainError, message, status};
}

} // namespace qm
