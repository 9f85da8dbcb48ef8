#include "ManualClock.h"
#include "TestMain.h"
#include "log/LogCapture.h"
#include "security/FakeOwnerAuthenticator.h"

#include "models/TrustedImageSender.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/EncryptionService.h"
#include "services/security/KeychainService.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tst_trustedimagesenders {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString key = u"trustedImageSenders"_s;
const QDateTime start{QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()};

TrustedImageSender trusted(const QString& address)
{
    return {QUuid::createUuid(), address, u"Shop"_s, start};
}

// The preferences over settings kept in memory, and the sender lists on them.
struct Rig
{
    // What a start finds when the settings hold `bytes`.
    void startWith(const QByteArray& bytes)
    {
        settings.setData(key, bytes);
        preferences.readStoredSettings();
    }

    [[nodiscard]] QStringList asideKeys() const
    {
        QStringList keys = settings.keys();
        keys.removeIf([](const QString& k) { return !k.startsWith(key + u".unreadable-"_s); });
        return keys;
    }

    ManualClock clock{start};
    MemoryKeychain keychain;
    FakeOwnerAuthenticator authenticator;
    SettingsStore passwordSettings;
    ApplicationPasswordService passwords{keychain, authenticator, passwordSettings, false};
    KeychainService keys{keychain, passwords, false};
    // Sealing in its test form, which needs no key: each instance here has
    // a keychain of its own.
    EncryptionService encryption{passwords, true};
    SettingsStore settings;
    GeminiQuotaService quota{settings, clock.clock()};
    HttpClient http;
    Endpoints endpoints;
    Preferences preferences{settings, keys, encryption, quota, http, endpoints, clock.clock()};
    SenderLists lists{preferences};
};

} // namespace

class TestTrustedImageSenders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalForm_data();
    void normalForm();
    void blankAddressIsRefused();
    void unreadableStoredValueSurvivesAnAdd_data();
    void unreadableStoredValueSurvivesAnAdd();
};

void TestTrustedImageSenders::normalForm_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("matches");
    QTest::addRow("lower case") << u"Pics@Shop.com"_s << u"pics@shop.com"_s << true;
    QTest::addRow("upper case, leading space") << u"Pics@Shop.com"_s << u" PICS@SHOP.COM"_s << true;
    QTest::addRow("trailing tab") << u"Pics@Shop.com"_s << u"pics@shop.com\t"_s << true;
    QTest::addRow("listed with blanks around") << u" \tpics@shop.com "_s << u"pics@shop.com"_s << true;
    QTest::addRow("trailing line break") << u"Pics@Shop.com"_s << u"pics@shop.com\n"_s << false;
    QTest::addRow("inner space") << u"Pics@Shop.com"_s << u"pics @shop.com"_s << false;
    QTest::addRow("empty") << u"Pics@Shop.com"_s << QString() << false;
    QTest::addRow("blanks only") << u"Pics@Shop.com"_s << u" \t "_s << false;
}

void TestTrustedImageSenders::normalForm()
{
    QFETCH(QString, listed);
    QFETCH(QString, candidate);
    QFETCH(bool, matches);
    Rig rig;
    rig.lists.addTrustedImageSender(trusted(listed));
    QCOMPARE(rig.lists.isTrustedImageSender(candidate), matches);
}

void TestTrustedImageSenders::blankAddressIsRefused()
{
    Rig rig;
    LogCapture log;
    for (const QString& blank : {QString(), u" \t"_s})
        rig.lists.addTrustedImageSender(trusted(blank));
    QVERIFY(rig.preferences.trustedImageSenders().isEmpty());
    QVERIFY(!rig.settings.contains(key));
    QCOMPARE(log.messagesStartingWith(u"Refused a trusted image sender without an address"_s, u"general"_s).size(), 2);
    // A message without a From address is never trusted.
    QVERIFY(!rig.lists.isTrustedImageSender(QString()));
}

void TestTrustedImageSenders::unreadableStoredValueSurvivesAnAdd_data()
{
    const QJsonObject good = trusted(u"kept@shop.com"_s).toJson();
    QJsonObject noName = trusted(u"nameless@shop.com"_s).toJson();
    noName.remove(u"senderName"_s);

    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("loaded");
    QTest::addRow("not JSON") << QByteArray("{\"trailing") << QStringList();
    QTest::addRow("an object") << QByteArray("{\"senderAddress\":\"a@b.c\"}") << QStringList();
    QTest::addRow("one record without a name")
        << QJsonDocument(QJsonArray{good, noName, 3}).toJson(QJsonDocument::Compact) << QStringList{u"kept@shop.com"_s};
}

void TestTrustedImageSenders::unreadableStoredValueSurvivesAnAdd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, loaded);
    Rig rig;
    rig.startWith(bytes);

    QStringList addresses;
    for (const TrustedImageSender& sender : rig.preferences.trustedImageSenders())
        addresses.append(sender.senderAddress);
    QCOMPARE(addresses, loaded);

    rig.lists.addTrustedImageSender(trusted(u"new@shop.com"_s));
    QCOMPARE(rig.preferences.trustedImageSenders().size(), loaded.size() + 1);
    const QStringList aside = rig.asideKeys();
    QCOMPARE(aside.size(), 1);
    QCOMPARE(rig.settings.data(aside.constFirst()), bytes);
    QVERIFY(rig.settings.data(key) != bytes);

    // A complete list sets nothing aside.
    Rig clean;
    clean.startWith(QJsonDocument(QJsonArray{trusted(u"a@shop.com"_s).toJson()}).toJson(QJsonDocument::Compact));
    QCOMPARE(clean.preferences.trustedImageSenders().size(), 1);
    QVERIFY(clean.asideKeys().isEmpty());
}

QM_TEST_MAIN(TestTrustedImageSenders)

} // namespace tst_trustedimagesenders
#include "tst_trustedimagesenders.moc"
