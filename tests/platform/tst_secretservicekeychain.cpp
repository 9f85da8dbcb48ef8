/*
 * Exercises the keychain on its own first, then beneath the services that keep the master key,
 * tokens and API key in it. The calls are coroutines, so within() and the shared test helpers turn
 * them into waits with a time limit. All tests share one keychain object and one keyring, so each
 * must leave behind what the next expects: no master key before the second test, and the locked
 * keyring last. The whole set is skipped unless the runner has announced a private service and
 * that service answers a probe.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "security/FakeOwnerAuthenticator.h"

#include "platform/SecretServiceKeychain.h"
#include "platform/SettingsStore.h"
#include "services/security/ApplicationPasswordError.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QPointer>

#include <memory>

namespace tst_secretservicekeychain {

using namespace qm;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Runs against the real Secret Service backend, through a private session bus
// and keyring daemon that the test runner starts (see
// support/with-private-secret-service). Never against the user's own keyring.

namespace {

// Shared by the waiting function and the coroutine, because either may end first. The QPointer
// turns null when the waiter's event loop is destroyed, so a late result finds no loop to quit.
template <typename T>
struct Pending
{
    std::optional<T> value;
    QPointer<QEventLoop> loop;
};

// Takes the task and the shared state by value, which keeps both alive in the coroutine frame
// after within() has returned. The value is stored before the loop is told to quit, so the waiter
// finds it on waking.
template <typename T>
QCoro::Task<void> deliver(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending)
{
    pending->value.emplace(co_await task);
    if (pending->loop)
        pending->loop->quit();
}

// The task's value, or none when it is still running after `timeout`; the
// task is then left to finish on its own, so a hung service cannot hang the test.
template <typename T>
std::optional<T> within(QCoro::Task<T> task, std::chrono::milliseconds timeout)
{
    auto pending = std::make_shared<Pending<T>>();
    QEventLoop loop;
    pending->loop = &loop;
    auto runner = deliver(std::move(task), pending);
    // The task may have finished without suspending. Its quit() would then have come before
    // exec(), where it has no effect, and the loop would run until the timer fired.
    if (!pending->value) {
        // The loop is the timer's context object, so a timer still pending when the loop goes out
        // of scope is dropped with it.
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return pending->value;
}

constexpr auto operationTimeout = 15s;

// Locks the collection behind the "default" alias directly over D-Bus, past the keychain class
// under test. True means the service replied without an error within 5000 ms.
bool lockDefaultCollection()
{
    QDBusMessage lock = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                       u"org.freedesktop.Secret.Service"_s, u"Lock"_s);
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(u"/org/freedesktop/secrets/aliases/default"_s)});
    return QDBusConnection::sessionBus().call(lock, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and these tests depend on it.
class TestSecretServiceKeychain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void storesReplacesAndRemovesItems();
    void masterKeyAndTokensLiveInTheKeyring();
    // Last: it leaves the keyring locked.
    void lockedKeyringIsNeverAMissingKey();

private:
    KeychainReadResult read(const QString& account);
    KeychainStatus write(const QString& account, const QByteArray& data);
    KeychainStatus remove(const QString& account);

    SecretServiceKeychain m_keychain;
};

void TestSecretServiceKeychain::initTestCase()
{
    // The variable carries the reason as text. QSKIP in initTestCase skips all tests of the class,
    // not just this function.
    const QByteArray unavailable = qgetenv("QM_SECRET_SERVICE_UNAVAILABLE");
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(u"No private Secret Service: "_s + QString::fromLocal8Bit(unavailable)));
    // Both environment checks come before the first keychain call, so a run without the private
    // service never reads or writes a keyring.
    if (qgetenv("QM_PRIVATE_SECRET_SERVICE") != "1")
        QSKIP("Runs only through ctest, against a private Secret Service; never against the user's keyring");

    const auto probe = within(m_keychain.read(u"probe"_s, KeychainInteraction::forbidden), operationTimeout);
    if (!probe)
        QSKIP("The private Secret Service did not answer in time");
    // A fresh keyring must say that the probe item is missing. Any other status, even success,
    // means it is not in the state the tests start from.
    if (probe->status != KeychainStatus::itemNotFound)
        QSKIP(qPrintable(u"The private Secret Service is not usable (status %1)"_s.arg(statusCode(probe->status))));
}

// Reads with interaction forbidden, so a locked keyring gives a status and not a prompt. A timeout
// ends the program: QVERIFY cannot be used in a function that returns a value, and later tests
// would run against a service that hangs.
KeychainReadResult TestSecretServiceKeychain::read(const QString& account)
{
    const auto result = within(m_keychain.read(account, KeychainInteraction::forbidden), operationTimeout);
    if (!result)
        qFatal("keyring read timed out");
    return *result;
}

KeychainStatus TestSecretServiceKeychain::write(const QString& account, const QByteArray& data)
{
    const auto status = within(m_keychain.write(account, data), operationTimeout);
    if (!status)
        qFatal("keyring write timed out");
    return *status;
}

KeychainStatus TestSecretServiceKeychain::remove(const QString& account)
{
    const auto status = within(m_keychain.remove(account), operationTimeout);
    if (!status)
        qFatal("keyring remove timed out");
    return *status;
}

void TestSecretServiceKeychain::storesReplacesAndRemovesItems()
{
    const QString account = u"item.refreshToken"_s;
    // The length is passed because the literal begins with a zero byte, where a plain C string
    // would end. The bytes are not valid UTF-8 either, so a detour through text would damage them.
    const QByteArray binary("\x00\xff\x01 sealed \x80\x00", 12);

    QCOMPARE(read(account).status, KeychainStatus::itemNotFound);
    QCOMPARE(write(account, binary), KeychainStatus::success);
    QCOMPARE(read(account).data, binary);

    // Writing to an existing account must replace the item, so the read that follows may not
    // return the binary value.
    QCOMPARE(write(account, "replacement"), KeychainStatus::success);
    const KeychainReadResult replaced = read(account);
    QCOMPARE(replaced.status, KeychainStatus::success);
    QCOMPARE(replaced.data, "replacement");

    QCOMPARE(remove(account), KeychainStatus::success);
    QCOMPARE(read(account).status, KeychainStatus::itemNotFound);
    const KeychainStatus again = remove(account);
    // Removing what is already gone may be reported either way, but it must not count as a
    // failure.
    QVERIFY(again == KeychainStatus::success || again == KeychainStatus::itemNotFound);

    const auto listing = within(m_keychain.accounts(), operationTimeout);
    QVERIFY(listing);
    // This backend does not list its accounts and must say so with a status, since an empty list
    // would look like an empty keyring.
    QCOMPARE(listing->status, KeychainStatus::unimplemented);
}

void TestSecretServiceKeychain::masterKeyAndTokensLiveInTheKeyring()
{
    test::FakeOwnerAuthenticator authenticator;
    SettingsStore settings;
    ApplicationPasswordService passwords(m_keychain, authenticator, settings, false);
    KeychainService keys(m_keychain, passwords, false);
    const QUuid accountId = QUuid::createUuid();

    // Holds because no earlier test has set up a master key; the next test leaves one behind and
    // so cannot run before this one.
    QVERIFY(!test::waitForTask(passwords.isMasterKeyConfigured(), operationTimeout));
    test::waitForTask(passwords.setupApplicationPassword(), operationTimeout);
    QVERIFY(test::waitForTask(passwords.isMasterKeyConfigured(), operationTimeout));
    test::waitForTask(keys.saveToken(u"refresh-token"_s, accountId, TokenType::refreshToken, EmailProvider::gmail),
                      operationTimeout);
    test::waitForTask(keys.saveGeminiAPIKey(u"AIzaSy-key"_s), operationTimeout);

    // Locking and unlocking between saving and loading makes the service fetch the master key from
    // the keyring again, so the loads do not rest on the key left over from setup.
    passwords.lock();
    test::waitForTask(passwords.unlock(), operationTimeout);
    QCOMPARE(
        test::waitForTask(keys.loadToken(accountId, TokenType::refreshToken, EmailProvider::gmail), operationTimeout),
        u"refresh-token"_s);
    QCOMPARE(test::waitForTask(keys.loadGeminiAPIKey(), operationTimeout), u"AIzaSy-key"_s);

    test::waitForTask(keys.deleteToken(accountId, TokenType::refreshToken), operationTimeout);
    test::waitForTask(keys.deleteGeminiAPIKey(), operationTimeout);
    test::waitForTask(passwords.resetMasterKey(), operationTimeout);
    // After the reset the keyring has no master key, and loading a token must then give no value
    // and not an error.
    QVERIFY(!test::waitForTask(passwords.isMasterKeyConfigured(), operationTimeout));
    QCOMPARE(
        test::waitForTask(keys.loadToken(accountId, TokenType::refreshToken, EmailProvider::gmail), operationTimeout),
        std::nullopt);
}

// The Secret Service answers a lookup in a locked keyring as if nothing were
// there. Taken at its word, the start-up would make a new master key and
// every stored secret would be lost.
void TestSecretServiceKeychain::lockedKeyringIsNeverAMissingKey()
{
    test::FakeOwnerAuthenticator authenticator;
    SettingsStore settings;
    ApplicationPasswordService passwords(m_keychain, authenticator, settings, false);
    test::waitForTask(passwords.setupApplicationPassword(), operationTimeout);
    // Locks the application first, so that the unlock below has to ask the keyring for the key.
    passwords.lock();
    QVERIFY(lockDefaultCollection());

    // Both lookups run against the locked keyring. The stored item must give authFailed and the
    // unknown one itemNotFound, which shows that the backend tells the two apart.
    QCOMPARE(read(u"masterKey"_s).status, KeychainStatus::authFailed);
    QCOMPARE(read(u"never-written"_s).status, KeychainStatus::itemNotFound);
    QCOMPARE(remove(u"masterKey"_s), KeychainStatus::authFailed);

    // The question must end in an exception: a plain "false" would read as "no master key yet" and
    // invite a new setup.
    const auto lookup = test::captureError<ApplicationPasswordError>(
        [&] { (void)test::waitForTask(passwords.isMasterKeyConfigured(), operationTimeout); });
    const auto unlock =
        test::captureError<ApplicationPasswordError>([&] { test::waitForTask(passwords.unlock(), operationTimeout); });
    QVERIFY(lookup && unlock);
    QCOMPARE(lookup->code(), ApplicationPasswordError::Code::keychainError);
    QCOMPARE(unlock->code(), ApplicationPasswordError::Code::keychainError);
    // The failed unlock must leave the application locked.
    QVERIFY(!passwords.isApplicationUnlocked());
}

QM_TEST_MAIN(TestSecretServiceKeychain)

} // namespace tst_secretservicekeychain
#include "tst_secretservicekeychain.moc"
