#pragma once

#include "platform/SecretKey.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

class Keychain;
class OwnerAuthenticator;
class SettingsStore;

// Owns the application's master key: a random 256-bit key kept in the keyring
// item "masterKey", held in memory only while the application is unlocked.
// Refresh tokens, the Gemini API key and stored message bodies are all sealed
// under it by `encryptToken()` in the one ciphertext form of the program
// (AES-256-GCM, nonce | ciphertext | tag).
//
// Start-up: `isMasterKeyConfigured()`; when false `setupApplicationPassword()`
// (leaves the service unlocked); when `needsMasterKeyMigration()`
// `migrateMasterKey()`; then `unlock()`.
//
// Under the test host the keyring and the owner check are never touched:
// nothing is configured, a set-up key stays in memory and `unlock()` uses a
// fresh random key.
//
// The asynchronous operations run on the main thread. `encryptToken()`,
// `decryptToken()`, `lock()` and `isApplicationUnlocked()` may be called from
// any thread: a mutex guards the key, and encryption works on a copy taken
// under it. Errors are `ApplicationPasswordError`, except cipher failures,
// which come through unchanged as `CipherError`.
class ApplicationPasswordService
{
public:
    static constexpr QStringView masterKeyAccount = u"masterKey";
    static constexpr QStringView masterKeyMigrationVersionKey = u"masterKeyMigrationVersion";
    static constexpr qint64 currentMigrationVersion = 2;
    // Completes "Quillmarsh wants to ..." in the owner's password prompt.
    static constexpr QStringView unlockReason = u"access saved Quillmarsh account information";

    ApplicationPasswordService(Keychain& keychain, OwnerAuthenticator& authenticator, SettingsStore& settings,
                               bool isTestEnvironment);
    ~ApplicationPasswordService();

    ApplicationPasswordService(const ApplicationPasswordService&) = delete;
    ApplicationPasswordService& operator=(const ApplicationPasswordService&) = delete;

    // The application context's instance (see SharedDefault).
    [[nodiscard]] static ApplicationPasswordService& shared();

    // First launch: a new key, stored, and the service unlocked.
    [[nodiscard]] QCoro::Task<void> setupApplicationPassword();
    // Whether the master-key item exists. Only a keyring that answers "no such
    // item" makes this false; any other keyring failure throws `keychainError`
    // so that the start-up never replaces a key it merely could not read.
    [[nodiscard]] QCoro::Task<bool> isMasterKeyConfigured();
    [[nodiscard]] QCoro::Task<bool> needsMasterKeyMigration();
    // Brings the stored key to the current format; does not unlock.
    [[nodiscard]] QCoro::Task<void> migrateMasterKey();
    // Asks the owner for the login password, then loads the key into memory.
    [[nodiscard]] QCoro::Task<void> unlock();
    // Deletes the master-key item, then locks. Every stored secret is lost.
    [[nodiscard]] QCoro::Task<void> resetMasterKey();

    [[nodiscard]] bool isApplicationUnlocked() const;
    [[nodiscard]] bool isTestEnvironment() const { return m_isTestEnvironment; }

    [[nodiscard]] QByteArray encryptToken(const QString& text) const;
    [[nodiscard]] QString decryptToken(const QByteArray& sealed) const;

    // Wipes the key from memory.
    void lock();

private:
    [[nodiscard]] QCoro::Task<void> saveMasterKey(SecretKey key);
    [[nodiscard]] QCoro::Task<SecretKey> loadMasterKeySimple();
    [[nodiscard]] SecretKey keyForUse(const QString& lockedMessage) const;
    void storeKey(const SecretKey& key);

    Keychain& m_keychain;
    OwnerAuthenticator& m_authenticator;
    SettingsStore& m_settings;
    const bool m_isTestEnvironment;

    mutable QMutex m_stateLock;
    std::optional<SecretKey> m_masterKey;
    bool m_isUnlocked = false;
};

} // namespace qm
