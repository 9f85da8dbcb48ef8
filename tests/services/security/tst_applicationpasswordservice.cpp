#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "security/FakeOwnerAuthenticator.h"

#include "platform/AesGcm.h"
#include "platform/CipherError.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/security/ApplicationPasswordError.h"
#include "services/security/ApplicationPasswordService.h"

namespace tst_applicationpasswordservice {

using namespace qm;
using namespace Qt::StringLiterals;
using Code = ApplicationPasswordError::Code;
using Operation = MemoryKeychain::Operation;

namespace {

const QString masterKey = u"masterKey"_s;
const QString versionKey = u"masterKeyMigrationVersion"_s;

struct Fixture
{
    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator authenticator;
    SettingsStore settings;
    ApplicationPasswordService service{keychain, authenticator, settings, false};

    // A key stored by an earlier launch, as the start-up finds it.
    QByteArray storeExistingKey(bool requiresInteraction = false)
    {
        const QByteArray key = SecretKey::generate().toByteArray();
        keychain.setItem(masterKey, key, requiresInteraction);
        return key;
    }
};

std::optional<ApplicationPasswordError> failureOf(QCoro::Task<void> task)
{
    return test::captureError<ApplicationPasswordError>([&] { test::waitForTask(std::move(task)); });
}

} // namespace

class TestApplicationPasswordService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstLaunchCreatesStoresAndUnlocks();
    void migrationNeededBelowCurrentVersion_data();
    void migrationNeededBelowCurrentVersion();
    void lockedServiceRefusesToEncryptAndDecrypt();
    void tokensRoundTripWithFreshNonce_data();
    void tokensRoundTripWithFreshNonce();
    void damagedOrForeignCiphertextFailsInTheCipher();
    void plaintextThatIsNotUtf8FailsToDecrypt();
    void unlockFollowsTheOwnersAnswer_data();
    void unlockFollowsTheOwnersAnswer();
    void unlockWhenUnlockedAsksNothing();
    void unlockWithoutStoredKeyReportsItMissing();
    void keychainReadFailureNeverCreatesAKey_data();
    void keychainReadFailureNeverCreatesAKey();
    void oldProtectedKeyIsRewrittenInPlace();
    void failedRewriteKeepsTheOldKey();
    void failedSetupLeavesServiceLocked();
    void resetDeletesTheKeyAndLocks();
    void resetFailureKeepsEverything();
    void lockWipesTheKey();
    void testHostNeverTouchesKeychainOrOwner();
};

void TestApplicationPasswordService::firstLaunchCreatesStoresAndUnlocks()
{
    Fixture f;
    QVERIFY(!test::waitForTask(f.service.isMasterKeyConfigured()));
    QVERIFY(!test::waitForTask(f.service.needsMasterKeyMigration()));

    test::waitForTask(f.service.setupApplicationPassword());

    QVERIFY(f.service.isApplicationUnlocked());
    QCOMPARE(f.keychain.item(masterKey)->size(), 32);
    QCOMPARE(f.settings.integer(versionKey), 2);
    QVERIFY(test::waitForTask(f.service.isMasterKeyConfigured()));
    QVERIFY(!test::waitForTask(f.service.needsMasterKeyMigration()));
    QCOMPARE(f.authenticator.callCount(), 0);

    // The stored item is the key in use.
    const QByteArray sealed = f.service.encryptToken(u"token"_s);
    QCOMPARE(AesGcm::open(*SecretKey::fromBytes(*f.keychain.item(masterKey)), sealed), "token");
}

void TestApplicationPasswordService::migrationNeededBelowCurrentVersion_data()
{
    QTest::addColumn<std::optional<qint64>>("version");
    QTest::addColumn<bool>("needed");
    QTest::addRow("never recorded") << std::optional<qint64>() << true;
    QTest::addRow("version 1") << std::optional<qint64>(1) << true;
    QTest::addRow("version 2") << std::optional<qint64>(2) << false;
    QTest::addRow("newer version") << std::optional<qint64>(3) << false;
}

void TestApplicationPasswordService::migrationNeededBelowCurrentVersion()
{
    QFETCH(std::optional<qint64>, version);
    QFETCH(bool, needed);
    Fixture f;
    f.storeExistingKey();
    f.settings.setInteger(versionKey, version);

    QCOMPARE(test::waitForTask(f.service.needsMasterKeyMigration()), needed);

    test::waitForTask(f.service.migrateMasterKey());
    QCOMPARE(f.settings.integer(versionKey), 2);
    QVERIFY(!f.service.isApplicationUnlocked());
}

void TestApplicationPasswordService::lockedServiceRefusesToEncryptAndDecrypt()
{
    Fixture f;
    test::waitForTask(f.service.setupApplicationPassword());
    const QByteArray sealed = f.service.encryptToken(u"token"_s);
    f.service.lock();

    const auto encrypt = test::captureError<ApplicationPasswordError>([&] { (void)f.service.encryptToken(u"x"_s); });
    const auto decrypt = test::captureError<ApplicationPasswordError>([&] { (void)f.service.decryptToken(sealed); });
    QVERIFY(encrypt && decrypt);
    QCOMPARE(encrypt->code(), Code::notUnlocked);
    QCOMPARE(decrypt->code(), Code::notUnlocked);
    QCOMPARE(decrypt->message(), u"Application is locked. Please unlock Quillmarsh to continue."_s);
}

void TestApplicationPasswordService::tokensRoundTripWithFreshNonce_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("empty") << QString();
    QTest::addRow("ascii") << u"1//0gAbCdEf-refresh"_s;
    QTest::addRow("non-ascii") << u"Jöns Ærø 東京 🔑"_s;
}

void TestApplicationPasswordService::tokensRoundTripWithFreshNonce()
{
    QFETCH(QString, text);
    Fixture f;
    test::waitForTask(f.service.setupApplicationPassword());

    const QByteArray first = f.service.encryptToken(text);
    const QByteArray second = f.service.encryptToken(text);

    QCOMPARE(first.size(), text.toUtf8().size() + 28);
    QVERIFY(first != second);
    QCOMPARE(f.service.decryptToken(first), text);
    QCOMPARE(f.service.decryptToken(second), text);
}

void TestApplicationPasswordService::damagedOrForeignCiphertextFailsInTheCipher()
{
    Fixture f;
    Fixture other;
    test::waitForTask(f.service.setupApplicationPassword());
    test::waitForTask(other.service.setupApplicationPassword());
    const QByteArray sealed = f.service.encryptToken(u"token"_s);

    for (qsizetype i = 0; i < sealed.size(); ++i) {
        QByteArray damaged = sealed;
        damaged[i] = static_cast<char>(damaged.at(i) ^ 0x80);
        const auto error = test::captureError<CipherError>([&] { (void)f.service.decryptToken(damaged); });
        QVERIFY2(error && error->code() == CipherError::Code::authenticationFailure, qPrintable(QString::number(i)));
    }
    const auto shortError = test::captureError<CipherError>([&] { (void)f.service.decryptToken(sealed.first(27)); });
    QVERIFY(shortError);
    QCOMPARE(shortError->code(), CipherError::Code::incorrectParameterSize);
    const auto foreign = test::captureError<CipherError>([&] { (void)other.service.decryptToken(sealed); });
    QVERIFY(foreign);
}

void TestApplicationPasswordService::plaintextThatIsNotUtf8FailsToDecrypt()
{
    Fixture f;
    test::waitForTask(f.service.setupApplicationPassword());
    const SecretKey key = *SecretKey::fromBytes(*f.keychain.item(masterKey));
    const QByteArray sealed = AesGcm::seal(key, QByteArray("\xff\xfe not text"));

    const auto error = test::captureError<ApplicationPasswordError>([&] { (void)f.service.decryptToken(sealed); });
    QVERIFY(error);
    QCOMPARE(error->code(), Code::decryptionFailed);
}

void TestApplicationPasswordService::unlockFollowsTheOwnersAnswer_data()
{
    QTest::addColumn<OwnerAuthenticationResult>("answer");
    QTest::addColumn<QString>("expectedError");
    QTest::addRow("password accepted") << OwnerAuthenticationResult::succeeded() << QString();
    QTest::addRow("wrong password") << OwnerAuthenticationResult::failedWith(u"The password is incorrect."_s)
                                    << u"Authentication failed: The password is incorrect."_s;
    QTest::addRow("cancelled") << OwnerAuthenticationResult::cancelledByUser()
                               << u"Authentication cancelled by user."_s;
}

void TestApplicationPasswordService::unlockFollowsTheOwnersAnswer()
{
    QFETCH(OwnerAuthenticationResult, answer);
    QFETCH(QString, expectedError);
    Fixture f;
    const QByteArray stored = f.storeExistingKey();
    f.authenticator.enqueue(answer);

    const auto error = failureOf(f.service.unlock());

    QCOMPARE(f.authenticator.reasons(), QStringList{u"access saved Quillmarsh account information"_s});
    QCOMPARE(f.keychain.item(masterKey), stored);
    if (expectedError.isEmpty()) {
        QVERIFY(!error);
        QVERIFY(f.service.isApplicationUnlocked());
        QCOMPARE(AesGcm::open(*SecretKey::fromBytes(stored), f.service.encryptToken(u"t"_s)), "t");
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->message(), expectedError);
    QVERIFY(!f.service.isApplicationUnlocked());
    QCOMPARE(f.keychain.callCount(Operation::read), 0);
}

void TestApplicationPasswordService::unlockWhenUnlockedAsksNothing()
{
    Fixture f;
    test::waitForTask(f.service.setupApplicationPassword());
    test::waitForTask(f.service.unlock());
    QCOMPARE(f.authenticator.callCount(), 0);
    QVERIFY(f.service.isApplicationUnlocked());
}

void TestApplicationPasswordService::unlockWithoutStoredKeyReportsItMissing()
{
    Fixture f;
    const auto error = failureOf(f.service.unlock());
    QVERIFY(error);
    QCOMPARE(error->code(), Code::masterKeyNotFound);
    QVERIFY(!f.service.isApplicationUnlocked());
}

// A keyring that is locked, missing or refusing must never lead the start-up
// to a new key: that would make every stored token and body unreadable.
void TestApplicationPasswordService::keychainReadFailureNeverCreatesAKey_data()
{
    QTest::addColumn<KeychainStatus>("status");
    QTest::addColumn<ApplicationPasswordError::Code>("expected");
    // What the lock screen says: what happened and what to do, the status
    // only in the log.
    QTest::addColumn<QString>("text");
    QTest::addRow("no keyring service")
        << KeychainStatus::notAvailable << Code::keychainError
        << u"Quillmarsh could not reach your login keyring (GNOME Keyring or KWallet), which holds its key. Make "
           u"sure the keyring is running, then try again."_s;
    QTest::addRow("access refused") << KeychainStatus::authFailed << Code::keychainError
                                    << u"Your login keyring (GNOME Keyring or KWallet) is locked or refused "
                                       u"Quillmarsh access to its key. Unlock the keyring, then try again."_s;
    QTest::addRow("no answer") << KeychainStatus::otherFailure << Code::keychainError
                               << u"Your login keyring (GNOME Keyring or KWallet) did not answer Quillmarsh. Make "
                                  u"sure it is running and unlocked, then try again."_s;
    QTest::addRow("unlock prompt dismissed")
        << KeychainStatus::userCanceled << Code::userCancelled << u"Authentication cancelled by user."_s;
}

void TestApplicationPasswordService::keychainReadFailureNeverCreatesAKey()
{
    QFETCH(KeychainStatus, status);
    QFETCH(ApplicationPasswordError::Code, expected);
    Fixture f;
    const QByteArray stored = f.storeExistingKey();
    f.keychain.failAlways(Operation::read, status);
    const test::LogCapture log;

    const auto lookup = test::captureError<ApplicationPasswordError>(
        [&] { (void)test::waitForTask(f.service.isMasterKeyConfigured()); });
    const auto unlock = failureOf(f.service.unlock());

    QVERIFY(lookup && unlock);
    QCOMPARE(lookup->code(), expected);
    QCOMPARE(unlock->code(), expected);
    QTEST(unlock->message(), "text");
    QTEST(lookup->message(), "text");
    if (expected == Code::keychainError) {
        QCOMPARE(unlock->status(), statusCode(status));
        QVERIFY(
            log.contains(u"authentication"_s, u"Failed to load master key: "_s + QString::number(statusCode(status))));
    }
    QVERIFY(!f.service.isApplicationUnlocked());
    QCOMPARE(f.keychain.callCount(Operation::write), 0);
    QCOMPARE(f.keychain.callCount(Operation::remove), 0);
    QCOMPARE(f.keychain.item(masterKey), stored);
}

void TestApplicationPasswordService::oldProtectedKeyIsRewrittenInPlace()
{
    Fixture f;
    const QByteArray stored = f.storeExistingKey(true);
    QVERIFY(test::waitForTask(f.service.isMasterKeyConfigured()));
    QVERIFY(test::waitForTask(f.service.needsMasterKeyMigration()));

    test::waitForTask(f.service.migrateMasterKey());
    QVERIFY(!f.service.isApplicationUnlocked());
    QCOMPARE(f.keychain.callCount(Operation::write), 1);

    // The rewritten item reads without interaction and holds the same key.
    test::waitForTask(f.service.unlock());
    QCOMPARE(f.keychain.callCount(Operation::write), 1);
    QCOMPARE(f.keychain.item(masterKey), stored);
    QCOMPARE(AesGcm::open(*SecretKey::fromBytes(stored), f.service.encryptToken(u"t"_s)), "t");
}

void TestApplicationPasswordService::failedRewriteKeepsTheOldKey()
{
    Fixture f;
    const QByteArray stored = f.storeExistingKey(true);
    f.keychain.failNext(Operation::write, KeychainStatus::otherFailure);

    const auto error = failureOf(f.service.migrateMasterKey());

    QVERIFY(error);
    QCOMPARE(error->code(), Code::keychainError);
    QCOMPARE(error->status(), -1);
    QCOMPARE(f.keychain.item(masterKey), stored);
    QVERIFY(!f.settings.contains(versionKey));
}

void TestApplicationPasswordService::failedSetupLeavesServiceLocked()
{
    Fixture f;
    f.keychain.failNext(Operation::write, KeychainStatus::notAvailable);

    const auto error = failureOf(f.service.setupApplicationPassword());

    QVERIFY(error);
    QCOMPARE(error->code(), Code::keychainError);
    QVERIFY(error->message().startsWith(u"Quillmarsh could not reach your login keyring"_s));
    QCOMPARE(error->status(), statusCode(KeychainStatus::notAvailable));
    QVERIFY(!f.service.isApplicationUnlocked());
    QVERIFY(!f.settings.contains(versionKey));
}

void TestApplicationPasswordService::resetDeletesTheKeyAndLocks()
{
    Fixture f;
    test::waitForTask(f.service.resetMasterKey()); // nothing there yet: not an error
    test::waitForTask(f.service.setupApplicationPassword());

    test::waitForTask(f.service.resetMasterKey());

    QVERIFY(!f.service.isApplicationUnlocked());
    QVERIFY(!f.keychain.item(masterKey));
    QVERIFY(!test::waitForTask(f.service.isMasterKeyConfigured()));
}

void TestApplicationPasswordService::resetFailureKeepsEverything()
{
    Fixture f;
    test::waitForTask(f.service.setupApplicationPassword());
    f.keychain.failNext(Operation::remove, KeychainStatus::authFailed);

    const auto error = failureOf(f.service.resetMasterKey());

    QVERIFY(error);
    QCOMPARE(error->status(), statusCode(KeychainStatus::authFailed));
    QVERIFY(f.service.isApplicationUnlocked());
    QVERIFY(f.keychain.item(masterKey));
}

void TestApplicationPasswordService::lockWipesTheKey()
{
    Fixture f;
    test::waitForTask(f.service.setupApplicationPassword());
    const QByteArray sealed = f.service.encryptToken(u"t"_s);
    f.service.lock();
    QVERIFY(!f.service.isApplicationUnlocked());

    // Unlocking again brings back the same key.
    test::waitForTask(f.service.unlock());
    QCOMPARE(f.service.decryptToken(sealed), u"t"_s);
}

void TestApplicationPasswordService::testHostNeverTouchesKeychainOrOwner()
{
    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator authenticator;
    SettingsStore settings;
    ApplicationPasswordService service(keychain, authenticator, settings, true);
    keychain.setItem(masterKey, SecretKey::generate().toByteArray());

    QVERIFY(!test::waitForTask(service.isMasterKeyConfigured()));
    QVERIFY(!test::waitForTask(service.needsMasterKeyMigration()));
    test::waitForTask(service.setupApplicationPassword());
    QCOMPARE(settings.integer(versionKey), 2);
    const QByteArray fromSetup = service.encryptToken(u"t"_s);

    service.lock();
    test::waitForTask(service.unlock());
    const QByteArray fromFirstUnlock = service.encryptToken(u"t"_s);
    QVERIFY(test::captureError<CipherError>([&] { (void)service.decryptToken(fromSetup); }));

    service.lock();
    test::waitForTask(service.unlock());
    QVERIFY(test::captureError<CipherError>([&] { (void)service.decryptToken(fromFirstUnlock); }));

    QCOMPARE(keychain.totalCallCount(), 0);
    QCOMPARE(authenticator.callCount(), 0);
}

QM_TEST_MAIN(TestApplicationPasswordService)

} // namespace tst_applicationpasswordservice
#include "tst_applicationpasswordservice.moc"
