/*
 * Checks that a body has a UTF-8 form and passes it to the key service for sealing; reading hands
 * the stored bytes back to that service. With the test flag set, both directions are a bare UTF-8
 * conversion.
 */
#include "services/security/EncryptionService.h"

#include "core/SharedDefault.h"
#include "core/Utf8.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionError.h"

namespace qm {

EncryptionService::EncryptionService(ApplicationPasswordService& passwords, bool isTestEnvironment)
    : m_passwords(passwords)
    , m_isTestEnvironment(isTestEnvironment)
{
}

EncryptionService& EncryptionService::shared()
{
    return SharedDefault<EncryptionService>::get();
}

QByteArray EncryptionService::encryptEmailBody(const QString& body) const
{
    // Runs ahead of both branches, so unencodable text fails with invalidInput even while the
    // application is locked.
    const auto bytes = Utf8::encode(body);
    if (!bytes)
        throw EncryptionError(EncryptionError::Code::invalidInput);
    if (m_isTestEnvironment)
        return *bytes;
    return m_passwords.encryptToken(body);
}

QString EncryptionService::decryptEmailBody(const QByteArray& stored) const
{
    if (!m_isTestEnvironment)
        return m_passwords.decryptToken(stored);
    auto text = Utf8::decode(stored);
    if (!text) {
        // The caller sees "Decryption failed: Invalid UTF-8 data in test environment".
        const Error underlying(QStringLiteral("EncryptionService"), -1,
                               QStringLiteral("Invalid UTF-8 data in test environment"));
        throw EncryptionError(EncryptionError::Code::decryptionFailed, underlying);
    }
    return *text;
}

} // namespace qm
