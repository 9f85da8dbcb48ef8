#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "security/FakeOwnerAuthenticator.h"

#include "platform/CipherError.h"
#include "platform/MemoryKeychain.h"
#include "platform/PamOwnerAuthenticator.h"
#include "platform/SettingsStore.h"
#include "services/security/ApplicationPasswordError.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionError.h"
#include "services/security/EncryptionService.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

namespace tst_encryptionservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

struct Fixture
{
    explicit Fixture(bool testHost = false)
        : bodies(passwords, testHost)
    {
    }

    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator authenticator;
    SettingsStore settings;
    ApplicationPasswordService passwords{keychain, authenticator, settings, false};
    EncryptionService bodies;

    void unlock() { test::waitForTask(passwords.setupApplicationPassword()); }
};

// A QString holding a lone surrogate has no UTF-8 form.
// A lone surrogate inside the text, and one at its very end (which a
// stateful encoder keeps back without reporting it).
QList<QString> textsWithoutUtf8Form()
{
    return {u"before "_s + QChar(0xD800) + u" after"_s, u"ends in "_s + QChar(0xD83D)};
}

} // namespace

class TestEncryptionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodiesRoundTripSealed_data();
    void bodiesRoundTripSealed();
    void lockedApplicationFailsWithTheKeyServicesError();
    void textWithoutUtf8FormIsRejected();
    void damagedBodyFailsInTheCipher();
    void testHostStoresPlainUtf8();
    void parallelReadsAndWritesShareTheKey();
    void contextInstallsTheSharedInstance();
};

void TestEncryptionService::bodiesRoundTripSealed_data()
{
    QTest::addColumn<QString>("body");
    QTest::addRow("empty") << QString();
    QTest::addRow("ascii") << u"<p>Hello, World</p>"_s;
    QTest::addRow("non-ascii") << u"Grüße aus Köln — 你好 👋"_s;
}

void TestEncryptionService::bodiesRoundTripSealed()
{
    QFETCH(QString, body);
    Fixture f;
    f.unlock();

    const QByteArray first = f.bodies.encryptEmailBody(body);
    const QByteArray second = f.bodies.encryptEmailBody(body);

    QCOMPARE(first.size(), body.toUtf8().size() + 28);
    QVERIFY(first != second);
    if (!body.isEmpty())
        QVERIFY(!first.contains(body.toUtf8()));
    QCOMPARE(f.bodies.decryptEmailBody(first), body);
}

void TestEncryptionService::lockedApplicationFailsWithTheKeyServicesError()
{
    Fixture f;
    f.unlock();
    const QByteArray stored = f.bodies.encryptEmailBody(u"body"_s);
    f.passwords.lock();

    const auto encrypt = test::captureError<ApplicationPasswordError>([&] { (void)f.bodies.encryptEmailBody(u"b"_s); });
    const auto decrypt = test::captureError<ApplicationPasswordError>([&] { (void)f.bodies.decryptEmailBody(stored); });
    QVERIFY(encrypt && decrypt);
    QCOMPARE(encrypt->code(), ApplicationPasswordError::Code::notUnlocked);
    QCOMPARE(decrypt->code(), ApplicationPasswordError::Code::notUnlocked);
}

void TestEncryptionService::textWithoutUtf8FormIsRejected()
{
    for (const bool testHost : {false, true}) {
        Fixture f(testHost);
        f.unlock();
        for (const QString& text : textsWithoutUtf8Form()) {
            const auto error = test::captureError<EncryptionError>([&] { (void)f.bodies.encryptEmailBody(text); });
            QVERIFY(error);
            QCOMPARE(error->code(), EncryptionError::Code::invalidInput);
            QCOMPARE(error->message(), u"Input data is not valid UTF-8 text"_s);
        }
    }
}

void TestEncryptionService::damagedBodyFailsInTheCipher()
{
    Fixture f;
    f.unlock();
    QByteArray stored = f.bodies.encryptEmailBody(u"body"_s);
    stored[14] = static_cast<char>(stored.at(14) ^ 0x01);

    const auto error = test::captureError<CipherError>([&] { (void)f.bodies.decryptEmailBody(stored); });
    QVERIFY(error);
    QCOMPARE(error->code(), CipherError::Code::authenticationFailure);
}

void TestEncryptionService::testHostStoresPlainUtf8()
{
    Fixture f(true); // the key service stays locked: test-host mode must not need it
    const QString body = u"Grüße 👋"_s;

    QCOMPARE(f.bodies.encryptEmailBody(body), body.toUtf8());
    QCOMPARE(f.bodies.decryptEmailBody(body.toUtf8()), body);

    // An invalid sequence, and one cut off at the end of the bytes.
    for (const QByteArray& stored : {QByteArray("\xc3\x28"), QByteArray("caf\xc3")}) {
        const auto error = test::captureError<EncryptionError>([&] { (void)f.bodies.decryptEmailBody(stored); });
        QVERIFY(error);
        QCOMPARE(error->code(), EncryptionError::Code::decryptionFailed);
        QCOMPARE(error->message(), u"Decryption failed: Invalid UTF-8 data in test environment"_s);
        QVERIFY(error->underlying());
        QCOMPARE(error->underlying()->domain(), u"EncryptionService"_s);
        QCOMPARE(error->underlying()->code(), -1);
    }
}

// The store seals and opens bodies on several worker threads at once.
void TestEncryptionService::parallelReadsAndWritesShareTheKey()
{
    Fixture f;
    f.unlock();
    QStringList bodies;
    for (int i = 0; i < 400; ++i)
        bodies.append(u"Body number %1 — ünïcödé"_s.arg(i));

    const QList<QByteArray> stored = QtConcurrent::blockingMapped<QList<QByteArray>>(
        bodies, [&f](const QString& body) { return f.bodies.encryptEmailBody(body); });
    const QStringList opened = QtConcurrent::blockingMapped<QStringList>(
        stored, [&f](const QByteArray& bytes) { return f.bodies.decryptEmailBody(bytes); });

    QCOMPARE(opened, bodies);
}

// The store may reach the shared services from a worker thread; the owner's
// password prompt must still live on the main thread.
void TestEncryptionService::contextInstallsTheSharedInstance()
{
    test::TestAppContext app;
    const QByteArray stored =
        QtConcurrent::run([] { return EncryptionService::shared().encryptEmailBody(u"plain"_s); }).result();

    QCOMPARE(stored, "plain");
    QVERIFY(EncryptionService::shared().isTestEnvironment());
    QCOMPARE(&EncryptionService::shared(), &app.context().encryptionService());
    const AppContext::Options defaults;
    const auto* pam = dynamic_cast<const PamOwnerAuthenticator*>(defaults.ownerAuthenticator.get());
    QVERIFY(pam);
    QCOMPARE(pam->thread(), QCoreApplication::instance()->thread());
}

QM_TEST_MAIN(TestEncryptionService)

} // namespace tst_encryptionservice
#include "tst_encryptionservice.moc"
