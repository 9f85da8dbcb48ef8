#include "services/security/ApplicationPasswordError.h"

#include "platform/Keychain.h"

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

QString keyringFailureText(qint32 status)
{
    switch (static_cast<KeychainStatus>(status)) {
    case KeychainStatus::notAvailable:
        return QStringLiteral("Quillmarsh could not reach your login keyring (GNOME Keyring or KWallet), which holds "
                              "its key. Make sure the keyring is running, then try again.");
    case KeychainStatus::authFailed:
        return QStringLiteral("Your login keyring (GNOME Keyring or KWallet) is locked or refused Quillmarsh access "
                              "to its key. Unlock the keyring, then try again.");
    default:
        break;
    }
    return QStringLiteral("Your login keyring (GNOME Keyring or KWallet) did not answer Quillmarsh. Make sure it is "
                          "running and unlocked, then try again.");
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
    // The keyring is the desktop's, so the words point at it rather than at
    // our settings, and say what to do there. The status means nothing to a
    // user: it goes to the log only, where the caller writes it.
    return {Code::keychainError, keyringFailureText(status), status};
}

} // namespace qm
