/*
 * Checks how RefreshTokenPersistence writes an account's refresh token to the keychain, over an
 * in-memory keychain whose writes can be made to fail. The single save reports failure in the log
 * alone, while the retrying save pauses between attempts and, when it gives up, leaves a warning
 * in ProcessingState. Faults hit the next writes, so they have to be injected after the fixture
 * has set up the application password, which writes to the same keychain.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/RecordingSleeper.h"
#include "log/LogCapture.h"
#include "security/FakeOwnerAuthenticator.h"

#include "models/EmailAccount.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainError.h"
#include "services/security/KeychainService.h"
#include "state/ProcessingState.h"
#include "state/accounts/RefreshTokenPersistence.h"

namespace tst_refreshtokenpersistence {

using namespace qm;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Operation = MemoryKeychain::Operation;
using Waits = QList<std::chrono::milliseconds>;

namespace {

// The account id in upper case, then the kind of token. account() below parses the same id from
// lower case, so the case of the stored name matters here.
const QString tokenItem = u"6F9619FF-8B86-D011-B42D-00C04FC964FF.refreshToken"_s;

// Repeated calls give equal accounts as long as the token is the same, so tests call it afresh
// instead of passing one around.
EmailAccount account(std::optional<QString> refreshToken = u"refresh-1"_s)
{
    EmailAccount account;
    account.id = QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_s);
    account.email = u"ada@example.com"_s;
    account.refreshToken = std::move(refreshToken);
    return account;
}

// The members are built in the order they are declared and take references to earlier ones, so
// moving one above something it uses would break the fixture.
struct Fixture
{
    Fixture() { test::waitForTask(passwords.setupApplicationPassword()); }

    [[nodiscard]] std::optional<QString> storedToken()
    {
        return test::waitForTask(keys.loadToken(account().id, TokenType::refreshToken, account().provider));
    }

    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator owner;
    SettingsStore settings;
    ApplicationPasswordService passwords{keychain, owner, settings, false};
    KeychainService keys{keychain, passwords, false};
    ProcessingState processing;
    test::RecordingSleeper sleeper;
    RefreshTokenPersistence persistence{keys, processing, sleeper.sleeper()};
    // Exists before the constructor's body runs, so it may also hold lines from the password
    // set-up. The tests look for particular messages and not for an empty log.
    test::LogCapture log;
};

} // namespace

class TestRefreshTokenPersistence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void singleSaveKeepsTheTokenUnderTheAccountId();
    void singleSaveFailureIsOnlyLogged();
    void accountWithoutTokenSavesNothing();
    void retryingSave_data();
    void retryingSave();
    void successLeavesAnEarlierWarning();
};

void TestRefreshTokenPersistence::singleSaveKeepsTheTokenUnderTheAccountId()
{
    Fixture f;
    f.persistence.saveRefreshToken(account());

    // The single save gives the caller nothing to wait on, so the test polls until the token can
    // be read back.
    QTRY_COMPARE(f.storedToken(), u"refresh-1"_s);
    QVERIFY(f.keychain.item(tokenItem));
    QVERIFY(f.log.contains(u"authentication"_s, u"Saved refresh token for: ada@example.com"_s, LogLevel::debug));
}

void TestRefreshTokenPersistence::singleSaveFailureIsOnlyLogged()
{
    Fixture f;
    // The same status that the retrying save tries again on, which shows that the single save
    // stops after one attempt even then.
    f.keychain.failNext(Operation::write, KeychainStatus::duplicateItem);

    f.persistence.saveRefreshToken(account());

    QTRY_COMPARE(f.log.messagesStartingWith(u"Failed to save refresh token for ada@example.com: "_s).size(), 1);
    QCOMPARE(f.keychain.callCount(Operation::write), 2); // the master key's, then the one attempt
    QVERIFY(!f.storedToken());
    QVERIFY(!f.processing.pendingPersistenceWarning());
    QVERIFY(f.sleeper.waits().isEmpty());
}

void TestRefreshTokenPersistence::accountWithoutTokenSavesNothing()
{
    Fixture f;
    // The fixture has already written to the keychain, so the check is against this count and not
    // against zero.
    const int writes = f.keychain.callCount(Operation::write);

    f.persistence.saveRefreshToken(account(std::nullopt));
    const bool saved = test::waitForTask(f.persistence.saveRefreshTokenWithRetry(account(std::nullopt)));

    QVERIFY(!saved);
    QCOMPARE(f.keychain.callCount(Operation::write), writes);
    // One line from each way of saving. Having no token makes the retrying save return false, yet
    // it raises no warning, since no write has failed.
    QCOMPARE(f.log.messagesStartingWith(u"No refresh token to save for: ada@example.com"_s, u"authentication"_s).size(),
             2);
    QVERIFY(!f.processing.pendingPersistenceWarning());
}

void TestRefreshTokenPersistence::retryingSave_data()
{
    QTest::addColumn<KeychainStatus>("fault");
    QTest::addColumn<int>("faults");
    QTest::addColumn<Waits>("expectedWaits");
    QTest::addColumn<bool>("saved");

    const auto duplicate = KeychainStatus::duplicateItem;
    QTest::addRow("first attempt") << duplicate << 0 << Waits{} << true;
    // Two faults use up the first two attempts, with 100 ms and then 200 ms of waiting before the
    // third succeeds.
    QTest::addRow("third attempt") << duplicate << 2 << Waits{100ms, 200ms} << true;
    // Three attempts are the limit, and the third failure ends the save at once, so there is no
    // further wait after the 200 ms.
    QTest::addRow("duplicate every time") << duplicate << 3 << Waits{100ms, 200ms} << false;
    // Only a duplicate item is worth another attempt in these rows; notAvailable fails at once,
    // with no wait.
    QTest::addRow("other failure, no retry") << KeychainStatus::notAvailable << 1 << Waits{} << false;
}

void TestRefreshTokenPersistence::retryingSave()
{
    QFETCH(KeychainStatus, fault);
    QFETCH(int, faults);
    QFETCH(Waits, expectedWaits);
    QFETCH(bool, saved);
    Fixture f;
    if (faults > 0)
        f.keychain.failNext(Operation::write, fault, faults);

    QCOMPARE(test::waitForTask(f.persistence.saveRefreshTokenWithRetry(account())), saved);

    QCOMPARE(f.sleeper.waits(), expectedWaits);
    QCOMPARE(f.storedToken().has_value(), saved);
    const std::optional<PersistenceWarning>& warning = f.processing.pendingPersistenceWarning();
    QCOMPARE(warning.has_value(), !saved);
    const QStringList failures = f.log.messagesStartingWith(
        u"Failed to save refresh token after retries for ada@example.com: "_s, u"authentication"_s);
    QCOMPARE(failures.size(), saved ? 0 : 1);
    if (saved)
        return;
    QCOMPARE(warning->account, account());
    try {
        // The warning carries the failure as an exception pointer, so it has to be rethrown to
        // reach the status. An exception of another type would pass this handler and fail the
        // test.
        std::rethrow_exception(warning->error);
    } catch (const KeychainError& error) {
        QCOMPARE(error.status(), statusCode(fault));
    }
}

void TestRefreshTokenPersistence::successLeavesAnEarlierWarning()
{
    Fixture f;
    // The older token sets this warning apart from anything the save below could leave, so the
    // final comparison shows that success neither clears nor replaces it.
    const PersistenceWarning earlier{account(u"older"_s), {}};
    f.processing.setPendingPersistenceWarning(earlier);

    QVERIFY(test::waitForTask(f.persistence.saveRefreshTokenWithRetry(account())));

    QCOMPARE(f.processing.pendingPersistenceWarning(), earlier);
}

QM_TEST_MAIN(TestRefreshTokenPersistence)

} // namespace tst_refreshtokenpersistence
#include "tst_refreshtokenpersistence.moc"
