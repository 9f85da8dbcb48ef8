#pragma once

#include <QByteArray>
#include <QString>

namespace qm {

class ApplicationPasswordService;

// Turns a message body into the bytes the local store keeps, and back: the
// body sealed under the master key in the program's one ciphertext form.
// Under the test host bodies are stored as their plain UTF-8 bytes and the
// key service is never touched.
//
// Keeps no state of its own after construction, so the store may call it from
// any number of worker threads at once; the key service guards the key.
class EncryptionService
{
public:
    EncryptionService(ApplicationPasswordService& passwords, bool isTestEnvironment);

    // The application context's instance (see SharedDefault).
    [[nodiscard]] static EncryptionService& shared();

    // Throws `EncryptionError` (invalidInput) for text without a UTF-8 form,
    // and the key service's errors unchanged (`notUnlocked` while locked).
    [[nodiscard]] QByteArray encryptEmailBody(const QString& body) const;
    // Throws the key service's and the cipher's errors unchanged; under the
    // test host, `EncryptionError` (decryptionFailed) for bytes that are not UTF-8.
    [[nodiscard]] QString decryptEmailBody(const QByteArray& stored) const;

    [[nodiscard]] bool isTestEnvironment() const { return m_isTestEnvironment; }

private:
    ApplicationPasswordService& m_passwords;
    const bool m_isTestEnvironment;
};

} // namespace qm
