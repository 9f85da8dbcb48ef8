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
#include "services/security/KeychainError.h"
#include "services/security/KeychainService.h"

namespace tst_keychainservice {

using namespace qm;
using namespace Qt::StringLiterals;
using Operation = MemoryKeychain::Operation;

namespace {

const QUuid accountId = QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_s);
const QString tokenItem = u"6F9619FF-8B86-D011-B42D-00C04FC964FF.refreshToken"_s;
constexpr EmailProvider gmail = EmailProvider::gmail;

QCoro::Task<void> finished()
{
    co_return;
}

struct Fixture
{
    explicit Fixture(bool testHost = false)
        : keys(keychain, passwords, testHost, [this](std::chrono::milliseconds delay) {
            waits.append(delay);
            return finished();
        })
    {
        test::waitForTask(passwords.setupApplicationPassword());
    }

    [[nodiscard]] SecretKey masterKey() const { return *SecretKey::fromBytes(*keychain.item(u"masterKey"_s)); }

    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator authenticator;
    SettingsStore settings;
    ApplicationPasswordService passwords{keychain, authenticator, settings, false};
    QList<std::chrono::milliseconds> waits;
    KeychainService keys;
};

template <typename E>
std::optional<E> failureOf(QCoro::Task<void> task)
{
    return test::captureError<E>([&] { test::waitForTask(std::move(task)); });
}

} // namespace

class TestKeychainService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokenSaveLoadDelete();
    void failedSaveKeepsThePreviousToken();
    void keychainFailuresCarryTheirStatus();
    void lockedServiceSavesNothingButDeletes();
    void itemNeedingInteractionLoadsAsNone();
    void tokenGoesOnlyToTheProviderThatIssuedIt_data();
    void tokenGoesOnlyToTheProviderThatIssuedIt();
    void retriesOnlyDuplicatesWithDoublingWaits_data();
    void retriesOnlyDuplicatesWithDoublingWaits();
    void geminiKeyRoundTrips();
    void geminiKeyFailuresUseTheServiceDomain();
    void sweepRemovesOnlyOldFormatItems();
    void sweepFindsNoneWhereItCannotList_data();
    void sweepFindsNoneWhereItCannotList();
    void testHostWritesNothing();
};

void TestKeychainService::tokenSaveLoadDelete()
{
    Fixture f;
    QCOMPARE(test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, gmail)), std::nullopt);
    test::waitForTask(f.keys.deleteToken(accountId, TokenType::refreshToken)); // absent: not an error

    test::waitForTask(f.keys.saveToken(u"first"_s, accountId, TokenType::refreshToken, gmail));
    test::waitForTask(f.keys.saveToken(u"second"_s, accountId, TokenType::refreshToken, gmail));

    QCOMPARE(f.keychain.itemAccounts(), (QStringList{u"masterKey"_s, tokenItem}));
    // Sealed with the provider that issued it.
    QCOMPARE(AesGcm::open(f.masterKey(), *f.keychain.item(tokenItem)), R"({"provider":"Gmail","token":"second"})");
    QCOMPARE(test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, gmail)), u"second"_s);

    test::waitForTask(f.keys.deleteToken(accountId, TokenType::refreshToken));
    QVERIFY(!f.keychain.item(tokenItem));
    QCOMPARE(test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, gmail)), std::nullopt);
}

void TestKeychainService::failedSaveKeepsThePreviousToken()
{
    Fixture f;
    test::waitForTask(f.keys.saveToken(u"old"_s, accountId, TokenType::refreshToken, gmail));
    f.keychain.failNext(Operation::write, KeychainStatus::otherFailure);

    const auto error = failureOf<KeychainError>(f.keys.saveToken(u"new"_s, accountId, TokenType::refreshToken, gmail));

    QVERIFY(error);
    QCOMPARE(error->code(), KeychainError::Code::saveFailed);
    QCOMPARE(test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, gmail)), u"old"_s);
}

void TestKeychainService::keychainFailuresCarryTheirStatus()
{
    Fixture f;
    test::waitForTask(f.keys.saveToken(u"t"_s, accountId, TokenType::refreshToken, gmail));
    f.keychain.failNext(Operation::read, KeychainStatus::authFailed);
    f.keychain.failNext(Operation::remove, KeychainStatus::notAvailable);

    const auto load = test::captureError<KeychainError>(
        [&] { (void)test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, gmail)); });
    const auto remove = failureOf<KeychainError>(f.keys.deleteToken(accountId, TokenType::refreshToken));

    QVERIFY(load && remove);
    QCOMPARE(load->code(), KeychainError::Code::loadFailed);
    QCOMPARE(load->message(), u"Failed to load from the keyring (status: -25293)"_s);
    QCOMPARE(remove->code(), KeychainError::Code::deleteFailed);
    QCOMPARE(remove->status(), -25291);
    QVERIFY(f.keychain.item(tokenItem));
}

void TestKeychainService::lockedServiceSavesNothingButDeletes()
{
    Fixture f;
    test::waitForTask(f.keys.saveToken(u"old"_s, accountId, TokenType::refreshToken, gmail));
    const QByteArray stored = *f.keychain.item(tokenItem);
    f.passwords.lock();
    const int writesBefore = f.keychain.callCount(Operation::write);

    const auto save =
        failureOf<ApplicationPasswordError>(f.keys.saveToken(u"new"_s, accountId, TokenType::refreshToken, gmail));
    const auto load = test::captureError<ApplicationPasswordError>(
        [&] { (void)test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, gmail)); });

    QVERIFY(save && load);
    QCOMPARE(save->code(), ApplicationPasswordError::Code::notUnlocked);
    QCOMPARE(load->code(), ApplicationPasswordError::Code::notUnlocked);
    QCOMPARE(f.keychain.callCount(Operation::write), writesBefore);
    QCOMPARE(f.keychain.item(tokenItem), stored);

    test::waitForTask(f.keys.deleteToken(accountId, TokenType::refreshToken));
    QVERIFY(!f.keychain.item(tokenItem));
}

void TestKeychainService::itemNeedingInteractionLoadsAsNone()
{
    Fixture f;
    f.keychain.setItem(tokenItem, "whatever", true);
    QCOMPARE(test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, gmail)), std::nullopt);
    QVERIFY(f.keychain.item(tokenItem));
}

void TestKeychainService::tokenGoesOnlyToTheProviderThatIssuedIt_data()
{
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<EmailProvider>("account");
    QTest::addColumn<std::optional<QString>>("loaded");

    const QByteArray google = R"({"provider":"Gmail","token":"google-refresh"})";
    const QByteArray microsoft = R"({"provider":"Office 365","token":"microsoft-refresh"})";
    QTest::addRow("Gmail's for a Gmail account") << google << gmail << std::optional(u"google-refresh"_s);
    QTest::addRow("Gmail's for an Office 365 account")
        << google << EmailProvider::office365 << std::optional<QString>();
    QTest::addRow("Office 365's for a Gmail account") << microsoft << gmail << std::optional<QString>();
    QTest::addRow("a provider of no account")
        << QByteArray(R"({"provider":"Yahoo","token":"t"})") << gmail << std::optional<QString>();
    // An earlier version kept the bare token, naming no provider.
    QTest::addRow("bare token of an earlier version")
        << QByteArray("refresh-1") << EmailProvider::office365 << std::optional(u"refresh-1"_s);
    QTest::addRow("bare token that is JSON")
        << QByteArray(R"({"token":"t"})") << gmail << std::optional(u"{\"token\":\"t\"}"_s);
}

// A token of another provider's account is never handed out: the account
// then holds none and must sign in, and the item stays as it was.
void TestKeychainService::tokenGoesOnlyToTheProviderThatIssuedIt()
{
    QFETCH(QByteArray, kept);
    QFETCH(EmailProvider, account);
    QFETCH(std::optional<QString>, loaded);
    Fixture f;
    f.keychain.setItem(tokenItem, AesGcm::seal(f.masterKey(), kept));
    const test::LogCapture log;

    QCOMPARE(test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, account)), loaded);
    const QString refusal =
        u"Token of another provider for this "_s + enumToString(account) + u" account, not used: "_s;
    QCOMPARE(log.messagesStartingWith(refusal, u"authentication"_s).size(), loaded ? 0 : 1);
    QVERIFY(f.keychain.item(tokenItem));
}

void TestKeychainService::retriesOnlyDuplicatesWithDoublingWaits_data()
{
    using namespace std::chrono_literals;
    using Waits = QList<std::chrono::milliseconds>;
    QTest::addColumn<KeychainStatus>("fault");
    QTest::addColumn<int>("faults");
    QTest::addColumn<int>("maxRetries");
    QTest::addColumn<Waits>("expectedWaits");
    QTest::addColumn<bool>("succeeds");

    const auto duplicate = KeychainStatus::duplicateItem;
    QTest::addRow("duplicate every time") << duplicate << 99 << 3 << Waits{100ms, 200ms} << false;
    QTest::addRow("duplicate twice, then saved") << duplicate << 2 << 3 << Waits{100ms, 200ms} << true;
    QTest::addRow("duplicate once, then saved") << duplicate << 1 << 3 << Waits{100ms} << true;
    QTest::addRow("five attempts") << duplicate << 99 << 5 << Waits{100ms, 200ms, 400ms, 800ms} << false;
    QTest::addRow("other failure not retried") << KeychainStatus::otherFailure << 99 << 3 << Waits{} << false;
    QTest::addRow("limit 1: one attempt") << duplicate << 99 << 1 << Waits{} << false;
    QTest::addRow("limit 0: one attempt") << duplicate << 99 << 0 << Waits{} << false;
}

void TestKeychainService::retriesOnlyDuplicatesWithDoublingWaits()
{
    using Waits = QList<std::chrono::milliseconds>;
    QFETCH(KeychainStatus, fault);
    QFETCH(int, faults);
    QFETCH(int, maxRetries);
    QFETCH(Waits, expectedWaits);
    QFETCH(bool, succeeds);
    Fixture f;
    f.keychain.failNext(Operation::write, fault, faults);
    const int writesBefore = f.keychain.callCount(Operation::write);

    const auto error = failureOf<KeychainError>(
        f.keys.saveTokenWithRetry(u"token"_s, accountId, TokenType::refreshToken, gmail, maxRetries));

    QCOMPARE(f.waits, expectedWaits);
    QCOMPARE(f.keychain.callCount(Operation::write) - writesBefore, expectedWaits.size() + 1);
    QCOMPARE(!error, succeeds);
    if (succeeds) {
        QCOMPARE(test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, gmail)), u"token"_s);
        return;
    }
    QCOMPARE(error->code(), KeychainError::Code::saveFailed);
    QCOMPARE(error->status(), statusCode(fault));
}

void TestKeychainService::geminiKeyRoundTrips()
{
    Fixture f;
    QCOMPARE(test::waitForTask(f.keys.loadGeminiAPIKey()), std::nullopt);

    test::waitForTask(f.keys.saveGeminiAPIKey(u"AIzaSy-old"_s));
    test::waitForTask(f.keys.saveGeminiAPIKey(u"AIzaSy-new"_s));

    QCOMPARE(AesGcm::open(f.masterKey(), *f.keychain.item(u"gemini_api_key"_s)), "AIzaSy-new");
    QCOMPARE(test::waitForTask(f.keys.loadGeminiAPIKey()), u"AIzaSy-new"_s);
    test::waitForTask(f.keys.deleteGeminiAPIKey());
    test::waitForTask(f.keys.deleteGeminiAPIKey());
    QCOMPARE(test::waitForTask(f.keys.loadGeminiAPIKey()), std::nullopt);
}

void TestKeychainService::geminiKeyFailuresUseTheServiceDomain()
{
    Fixture f;
    test::waitForTask(f.keys.saveGeminiAPIKey(u"kept"_s));
    f.keychain.failNext(Operation::write, KeychainStatus::authFailed);
    f.keychain.failNext(Operation::read, KeychainStatus::notAvailable);
    f.keychain.failNext(Operation::remove, KeychainStatus::otherFailure);

    const auto save = failureOf<Error>(f.keys.saveGeminiAPIKey(u"lost?"_s));
    const auto load = test::captureError<Error>([&] { (void)test::waitForTask(f.keys.loadGeminiAPIKey()); });
    const auto remove = failureOf<Error>(f.keys.deleteGeminiAPIKey());

    QVERIFY(save && load && remove);
    QCOMPARE(save->domain(), u"KeychainService"_s);
    QCOMPARE(save->code(), -25293);
    QCOMPARE(save->message(), u"Failed to save Gemini API key"_s);
    QCOMPARE(load->code(), -25291);
    QCOMPARE(load->message(), u"Failed to load Gemini API key"_s);
    QCOMPARE(remove->message(), u"Failed to delete Gemini API key"_s);
    QCOMPARE(test::waitForTask(f.keys.loadGeminiAPIKey()), u"kept"_s);

    f.keychain.setItem(u"gemini_api_key"_s, QByteArray());
    const auto empty = test::captureError<Error>([&] { (void)test::waitForTask(f.keys.loadGeminiAPIKey()); });
    QVERIFY(empty);
    QCOMPARE(empty->code(), -1);
    QCOMPARE(empty->message(), u"Invalid data format for Gemini API key"_s);
}

void TestKeychainService::sweepRemovesOnlyOldFormatItems()
{
    Fixture f;
    test::waitForTask(f.keys.saveToken(u"current"_s, accountId, TokenType::refreshToken, gmail));
    test::waitForTask(f.keys.saveGeminiAPIKey(u"AIzaSy-current-key-value"_s));
    const QByteArray masterKey = *f.keychain.item(u"masterKey"_s);
    f.keychain.setItem(u"behind-prompt.refreshToken"_s, "anything", true);
    f.keychain.setItem(u"plain21.refreshToken"_s, QByteArray(21, 'a'));
    f.keychain.setItem(u"jwt.refreshToken"_s, "eyJhbGc");
    f.keychain.setItem(u"short.refreshToken"_s, QByteArray(20, 'a'));
    f.keychain.setItem(u"binary.refreshToken"_s, QByteArray(40, '\xff'));
    f.keychain.setItem(u"undeletable.refreshToken"_s, QByteArray(30, 'b'));
    f.keychain.failForItem(Operation::remove, u"undeletable.refreshToken"_s, KeychainStatus::authFailed);

    QCOMPARE(test::waitForTask(f.keys.deleteOldFormatTokens()), 3);
    QCOMPARE(f.keychain.itemAccounts(),
             (QStringList{u"masterKey"_s, tokenItem, u"gemini_api_key"_s, u"short.refreshToken"_s,
                          u"binary.refreshToken"_s, u"undeletable.refreshToken"_s}));
    QCOMPARE(f.keychain.item(u"masterKey"_s), masterKey);
}

void TestKeychainService::sweepFindsNoneWhereItCannotList_data()
{
    QTest::addColumn<bool>("canList");
    QTest::addColumn<std::optional<KeychainStatus>>("listFault");
    QTest::addRow("backend without listing") << false << std::optional<KeychainStatus>();
    QTest::addRow("listing fails") << true << std::optional<KeychainStatus>(KeychainStatus::notAvailable);
}

void TestKeychainService::sweepFindsNoneWhereItCannotList()
{
    QFETCH(bool, canList);
    QFETCH(std::optional<KeychainStatus>, listFault);
    Fixture f;
    f.keychain.setItem(u"plain.refreshToken"_s, QByteArray(30, 'a'));
    f.keychain.setCanList(canList);
    f.keychain.failAlways(Operation::list, listFault);

    QCOMPARE(test::waitForTask(f.keys.deleteOldFormatTokens()), 0);
    QVERIFY(f.keychain.item(u"plain.refreshToken"_s));
}

void TestKeychainService::testHostWritesNothing()
{
    Fixture f(true);
    const int callsBefore = f.keychain.totalCallCount();
    f.keychain.setItem(tokenItem, QByteArray(30, 'a'));

    test::waitForTask(f.keys.saveToken(u"t"_s, accountId, TokenType::refreshToken, gmail));
    test::waitForTask(f.keys.saveTokenWithRetry(u"t"_s, accountId, TokenType::refreshToken, gmail, 3));
    test::waitForTask(f.keys.saveGeminiAPIKey(u"k"_s));
    QCOMPARE(test::waitForTask(f.keys.loadToken(accountId, TokenType::refreshToken, gmail)), std::nullopt);
    QCOMPARE(test::waitForTask(f.keys.loadGeminiAPIKey()), std::nullopt);
    QCOMPARE(test::waitForTask(f.keys.deleteOldFormatTokens()), 0);
    test::waitForTask(f.keys.deleteToken(accountId, TokenType::refreshToken));

    QCOMPARE(f.keychain.totalCallCount(), callsBefore);
    QVERIFY(f.keychain.item(tokenItem));
}

QM_TEST_MAIN(TestKeychainService)

} // namespace tst_keychainservice
#include "tst_keychainservice.moc"
