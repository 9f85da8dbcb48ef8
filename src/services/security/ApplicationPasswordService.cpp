#include "services/security/ApplicationPasswordService.h"

#include "core/AppLogger.h"
#include "core/SharedDefault.h"
#include "core/Utf8.h"
#include "platform/AesGcm.h"
#include "platform/Keychain.h"
#include "platform/OwnerAuthenticator.h"
#include "platform/SettingsStore.h"
#include "services/security/ApplicationPasswordError.h"

#include <QMutexLocker>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString masterKeyItem()
{
    return ApplicationPasswordService::masterKeyAccount.toString();
}

// A key the keyring refused to hand over is not a missing key: telling the
// user to set up again would throw away every stored secret.
ApplicationPasswordError readFailure(KeychainStatus status)
{
    if (status == KeychainStatus::itemNotFound)
        return ApplicationPasswordError(ApplicationPasswordError::Code::masterKeyNotFound);
    if (status == KeychainStatus::userCanceled)
        return ApplicationPasswordError(ApplicationPasswordError::Code::userCancelled);
    return ApplicationPasswordError::keychainError(statusCode(status));
}

} // namespace

ApplicationPasswordService::ApplicationPasswordService(Keychain& keychain, OwnerAuthenticator& authenticator,
                                                       SettingsStore& settings, bool isTestEnvironment)
    : m_keychain(keychain)
    , m_authenticator(authenticator)
    , m_settings(settings)
    , m_isTestEnvironment(isTestEnvironment)
{
}

ApplicationPasswordService::~ApplicationPasswordService() = default;

ApplicationPasswordService& ApplicationPasswordService::shared()
{
    return SharedDefault<ApplicationPasswordService>::get();
}

QCoro::Task<void> ApplicationPasswordService::setupApplicationPassword()
{
    AppLogger::auth().info(u"Setting up application password (first time setup)"_s);
    const SecretKey key = SecretKey::generate();
    if (!m_isTestEnvironment)
        co_await saveMasterKey(key);
    m_settings.setInteger(masterKeyMigrationVersionKey.toString(), currentMigrationVersion);
    storeKey(key);
    AppLogger::auth().info(u"Application password setup complete"_s);
}

QCoro::Task<bool> ApplicationPasswordService::isMasterKeyConfigured()
{
    if (m_isTestEnvironment)
        co_return false;
    KeychainReadResult result = co_await m_keychain.read(masterKeyItem(), KeychainInteraction::forbidden);
    SecretKey::wipe(result.data);
    switch (result.status) {
    case KeychainStatus::success:
    case KeychainStatus::interactionNotAllowed:
        co_return true;
    case KeychainStatus::itemNotFound:
        co_return false;
    default:
        AppLogger::auth().error(u"Failed to look up master key: %1"_s, statusCode(result.status));
        throw readFailure(result.status);
    }
}

QCoro::Task<bool> ApplicationPasswordService::needsMasterKeyMigration()
{
    const bool configured = co_await isMasterKeyConfigured();
    if (!configured)
        co_return false;
    const qint64 version = m_settings.integer(masterKeyMigrationVersionKey.toString()).value_or(0);
    if (version >= currentMigrationVersion)
        co_return false;
    AppLogger::auth().info(u"Master key migration needed: version %1 < %2"_s, version, currentMigrationVersion);
    co_return true;
}

QCoro::Task<void> ApplicationPasswordService::migrateMasterKey()
{
    AppLogger::auth().info(u"Checking master key migration"_s);
    // Reading upgrades an item of the old form; the key itself is not kept.
    co_await loadMasterKeySimple();
    AppLogger::auth().info(u"Master key is accessible"_s);
    m_settings.setInteger(masterKeyMigrationVersionKey.toString(), currentMigrationVersion);
    AppLogger::auth().info(u"Master key migration complete"_s);
}

QCoro::Task<void> ApplicationPasswordService::unlock()
{
    AppLogger::auth().info(u"Attempting to unlock application"_s);
    if (isApplicationUnlocked()) {
        AppLogger::auth().info(u"Application already unlocked, skipping"_s);
        co_return;
    }
    if (m_isTestEnvironment) {
        storeKey(SecretKey::generate());
        AppLogger::auth().info(u"Application unlocked (test environment)"_s);
        co_return;
    }

    AppLogger::auth().info(u"Biometrics not available, using device passcode"_s);
    const OwnerAuthenticationResult result = co_await m_authenticator.authenticate(unlockReason.toString());
    switch (result.outcome) {
    case OwnerAuthenticationOutcome::success:
        AppLogger::auth().info(u"Device passcode authentication successful"_s);
        break;
    case OwnerAuthenticationOutcome::cancelled:
        throw ApplicationPasswordError(ApplicationPasswordError::Code::userCancelled);
    case OwnerAuthenticationOutcome::failed:
        throw ApplicationPasswordError::authenticationFailed(result.reason);
    }

    const SecretKey key = co_await loadMasterKeySimple();
    storeKey(key);
    AppLogger::auth().info(u"Application unlocked successfully"_s);
}

QCoro::Task<void> ApplicationPasswordService::resetMasterKey()
{
    const KeychainStatus status = co_await m_keychain.remove(masterKeyItem());
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound) {
        AppLogger::auth().error(u"Failed to delete master key: %1"_s, statusCode(status));
        throw ApplicationPasswordError::keychainError(statusCode(status));
    }
    lock();
    AppLogger::auth().error(u"Master key reset - all tokens will need re-authentication"_s);
}

bool ApplicationPasswordService::isApplicationUnlocked() const
{
    const QMutexLocker locker(&m_stateLock);
    return m_isUnlocked;
}

QByteArray ApplicationPasswordService::encryptToken(const QString& text) const
{
    const SecretKey key = keyForUse(u"Attempted to encrypt token while app is locked"_s);
    std::optional<QByteArray> plaintext = Utf8::encode(text);
    if (!plaintext) {
        AppLogger::auth().error(u"Failed to encode token as UTF-8"_s);
        throw ApplicationPasswordError(ApplicationPasswordError::Code::encryptionFailed);
    }
    QByteArray sealed = AesGcm::seal(key, *plaintext);
    SecretKey::wipe(*plaintext);
    return sealed;
}

QString ApplicationPasswordService::decryptToken(const QByteArray& sealed) const
{
    const SecretKey key = keyForUse(u"Attempted to decrypt token while app is locked"_s);
    QByteArray plaintext = AesGcm::open(key, sealed);
    std::optional<QString> text = Utf8::decode(plaintext);
    SecretKey::wipe(plaintext);
    if (!text) {
        AppLogger::auth().error(u"Failed to decode decrypted token data"_s);
        throw ApplicationPasswordError(ApplicationPasswordError::Code::decryptionFailed);
    }
    return *text;
}

void ApplicationPasswordService::lock()
{
    const QMutexLocker locker(&m_stateLock);
    if (m_masterKey)
        m_masterKey->wipe();
    m_masterKey.reset();
    m_isUnlocked = false;
    AppLogger::auth().info(u"Application locked"_s);
}

QCoro::Task<void> ApplicationPasswordService::saveMasterKey(SecretKey key)
{
    if (m_isTestEnvironment)
        co_return;
    AppLogger::auth().info(u"Saving master key to keychain"_s);
    // Written in place: if the write fails, the key that was there survives.
    QByteArray bytes = key.toByteArray();
    const KeychainStatus status = co_await m_keychain.write(masterKeyItem(), bytes);
    SecretKey::wipe(bytes);
    if (status != KeychainStatus::success) {
        AppLogger::auth().error(u"Failed to save master key to keychain: %1"_s, statusCode(status));
        throw ApplicationPasswordError::keychainError(statusCode(status));
    }
    AppLogger::auth().info(u"Master key saved to keychain successfully"_s);
}

QCoro::Task<SecretKey> ApplicationPasswordService::loadMasterKeySimple()
{
    KeychainReadResult result = co_await m_keychain.read(masterKeyItem(), KeychainInteraction::forbidden);
    bool rewrite = false;
    if (result.status == KeychainStatus::interactionNotAllowed) {
        AppLogger::auth().info(u"Master key has old ACL protection, migrating to simple accessibility"_s);
        result = co_await m_keychain.read(masterKeyItem(), KeychainInteraction::allowed);
        rewrite = true;
    }
    if (result.status != KeychainStatus::success || result.data.isEmpty()) {
        const KeychainStatus status = result.status == KeychainStatus::success ? KeychainStatus::otherFailure
                                                                               : result.status;
        AppLogger::auth().error(u"Failed to load master key: %1"_s, statusCode(status));
        throw readFailure(status);
    }

    const std::optional<SecretKey> key = SecretKey::fromBytes(result.data);
    SecretKey::wipe(result.data);
    if (!key) {
        // Not a key this program wrote: nothing sealed under it could be opened.
        AppLogger::auth().error(u"Failed to load master key: %1"_s, statusCode(KeychainStatus::otherFailure));
        throw ApplicationPasswordError(ApplicationPasswordError::Code::decryptionFailed);
    }
    if (rewrite) {
        AppLogger::auth().info(u"Migrating master key to simple accessibility"_s);
        co_await saveMasterKey(*key);
    }
    co_return *key;
}

SecretKey ApplicationPasswordService::keyForUse(const QString& lockedMessage) const
{
    {
        const QMutexLocker locker(&m_stateLock);
        if (m_masterKey && m_isUnlocked)
            return *m_masterKey;
    }
    AppLogger::auth().error(lockedMessage);
    throw ApplicationPasswordError(ApplicationPasswordError::Code::notUnlocked);
}

void ApplicationPasswordService::storeKey(const SecretKey& key)
{
    const QMutexLocker locker(&m_stateLock);
    m_masterKey = key;
    m_isUnlocked = true;
}

} // namespace qm
