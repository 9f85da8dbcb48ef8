/*
 * Tests the move of cached messages from the settings into the store. The cache is one JSON object
 * in the settings, keyed by message id; the migration decodes it, saves it in slices of 100 with a
 * pause for each, and then records a flag and a version. The tests set those settings by hand, run
 * the migration to its end and check rows, progress, log and settings. Completion is recorded
 * after a full run, even if entries were skipped, but not when decoding or a slice fails.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/RecordingSleeper.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "services/store/MigrationError.h"
#include "services/store/MigrationService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tst_migrationservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QUuid account = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QString cacheKey = u"categorizedEmails"_s;
const QString completeKey = u"emailMigrationCompleted_v1"_s;
const QString versionKey = u"emailMigrationVersion"_s;

// Ids "m000", "m001", ...: the cache object yields them in that order.
QList<Email> messages(int count)
{
    // The ids are padded to three digits because QJsonObject sorts its keys as text: unpadded,
    // "m10" would come before "m2" and the slices would hold other messages than the tests expect.
    // This holds for up to 1000 messages.
    QList<Email> emails;
    for (int i = 0; i < count; ++i) {
        Email email = test::StoreFixture::email(u"m%1"_s.arg(i, 3, 10, QChar(u'0')), account,
                                                test::StoreFixture::start.addSecs(-60 * i));
        email.category = u"Work"_s;
        emails.append(email);
    }
    return emails;
}

// The key repeats the id inside the message, so two messages with the same id would leave one
// entry.
QJsonObject cacheObject(const QList<Email>& emails)
{
    QJsonObject cache;
    for (const Email& email : emails)
        cache.insert(email.id, email.toJson());
    return cache;
}

QByteArray cacheOf(const QJsonObject& cache)
{
    return QJsonDocument(cache).toJson(QJsonDocument::Compact);
}

// A migration service on a fixture's store, its own settings and a sleeper
// that records the pauses.
struct Rig
{
    test::StoreFixture store;
    SettingsStore settings;
    test::RecordingSleeper sleeper;
    // Must stay the last member: members are initialised in the order of declaration, and this one
    // is built from the three above.
    MigrationService migration{store.db(), settings, sleeper.sleeper()};
};

} // namespace

class TestMigrationService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void migrationNeeded_data();
    void migrationNeeded();
    void progressBySlices_data();
    void progressBySlices();
    void unreadableEntriesAreSkipped();
    void loneSurrogateInACachedMessageIsReplaced();
    void undecodableCacheFailsBeforeWriting();
    void failedSliceKeepsEarlierSlices();
};

// Whether a migration is needed and how many messages there are get separate expectations, because
// a cache can need migrating without being countable.
void TestMigrationService::migrationNeeded_data()
{
    QTest::addColumn<std::optional<QByteArray>>("cache");
    QTest::addColumn<std::optional<bool>>("complete");
    QTest::addColumn<std::optional<qint64>>("version");
    QTest::addColumn<bool>("needed");
    QTest::addColumn<std::optional<qint64>>("count");

    const std::optional<QByteArray> two = cacheOf(cacheObject(messages(2)));
    const std::optional<bool> noFlag;
    const std::optional<qint64> noVersion;
    QTest::addRow("no cache") << std::optional<QByteArray>() << noFlag << noVersion << false << noVersion;
    // Zero bytes are treated like a missing cache, with nothing to migrate and no count.
    QTest::addRow("zero bytes") << std::optional<QByteArray>(QByteArray()) << noFlag << noVersion << false << noVersion;
    // An empty object is still a cache whose migration has not been recorded. It needs a run, and
    // its count is zero, not absent.
    QTest::addRow("empty object") << std::optional<QByteArray>("{}") << noFlag << noVersion << true
                                  << std::optional<qint64>(0);
    // The need is decided without regard to whether the bytes decode. An array gives no count, but
    // the migration is still called for.
    QTest::addRow("not a JSON object") << std::optional<QByteArray>("[1,2]") << noFlag << noVersion << true
                                       << noVersion;
    QTest::addRow("recorded as done") << two << std::optional(true) << std::optional<qint64>(1) << false
                                      << std::optional<qint64>(2);
    // Done means the flag is true and the version has reached 1. Either one alone leaves the
    // migration needed, as this row and the next show.
    QTest::addRow("flag without version")
        << two << std::optional(true) << std::optional<qint64>(0) << true << std::optional<qint64>(2);
    QTest::addRow("version without flag")
        << two << std::optional(false) << std::optional<qint64>(1) << true << std::optional<qint64>(2);
}

void TestMigrationService::migrationNeeded()
{
    QFETCH(std::optional<QByteArray>, cache);
    QFETCH(std::optional<bool>, complete);
    QFETCH(std::optional<qint64>, version);
    QFETCH(bool, needed);
    QFETCH(std::optional<qint64>, count);
    Rig rig;
    rig.settings.setData(cacheKey, cache);
    rig.settings.setBool(completeKey, complete);
    rig.settings.setInteger(versionKey, version);

    QCOMPARE(rig.migration.isMigrationNeeded(), needed);
    QCOMPARE(rig.migration.getEmailCountInSettingsStore(), count);
}

void TestMigrationService::progressBySlices_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("reports");

    // Slices share the range from 0.1 to 0.9 equally, whatever their size, and a report already
    // includes the slice it names: the first of three gives 0.1 + 0.8 × 1/3 = 0.367. Going by
    // messages, 100 of 250 would give 0.420 instead.
    QTest::addRow("250 in three slices") << 250
                                         << QStringList{u"0.000 Starting migration..."_s,
                                                        u"0.100 Loading emails from settings..."_s,
                                                        u"0.367 Migrating batch 1/3 (100 emails)..."_s,
                                                        u"0.633 Migrating batch 2/3 (100 emails)..."_s,
                                                        u"0.900 Migrating batch 3/3 (50 emails)..."_s,
                                                        u"0.900 Verifying migration..."_s,
                                                        u"1.000 Migration complete! Migrated 250 emails"_s};
    // A count that divides evenly must not produce an empty second slice, so the one slice reaches
    // 0.900 at once.
    QTest::addRow("exactly one slice")
        << 100
        << QStringList{u"0.000 Starting migration..."_s, u"0.100 Loading emails from settings..."_s,
                       u"0.900 Migrating batch 1/1 (100 emails)..."_s, u"0.900 Verifying migration..."_s,
                       u"1.000 Migration complete! Migrated 100 emails"_s};
    // With nothing to save, the slices and the verification are left out and progress jumps from
    // 0.100 to the end.
    QTest::addRow("empty cache") << 0
                                 << QStringList{u"0.000 Starting migration..."_s,
                                                u"0.100 Loading emails from settings..."_s,
                                                u"1.000 No emails to migrate"_s};
}

void TestMigrationService::progressBySlices()
{
    QFETCH(int, count);
    QFETCH(QStringList, reports);
    Rig rig;
    const QByteArray cache = cacheOf(cacheObject(messages(count)));
    rig.settings.setData(cacheKey, cache);
    QStringList reported;

    // The callback writes to a local list by reference, which is sound because waitForTask returns
    // after the migration has finished. Three fixed decimals let the fractions be compared as
    // text.
    test::waitForTask(rig.migration.performMigration([&](double fraction, const QString& message) {
        reported << QString::number(fraction, 'f', 3) + u' ' + message;
    }));

    QCOMPARE(reported, reports);
    QCOMPARE(rig.store.rowCount(), count);
    // There is one pause per slice, the last included. Rounding up gives (250 + 99) / 100 = 3,
    // (100 + 99) / 100 = 1 and, for an empty cache, 0.
    QCOMPARE(rig.sleeper.waits().size(), (count + 99) / 100);
    // The migration copies: the old cache stays in the settings byte for byte, so the flag and
    // version are what prevent a second run.
    QCOMPARE(rig.settings.data(cacheKey), cache);
    QCOMPARE(rig.settings.boolValue(completeKey), true);
    QCOMPARE(rig.settings.integer(versionKey), 1);
    QVERIFY(!rig.migration.isMigrationNeeded());
}

void TestMigrationService::unreadableEntriesAreSkipped()
{
    Rig rig;
    const QList<Email> emails = messages(5);
    QJsonObject cache = cacheObject(emails);
    // This entry is an object and still carries the id of the first message, but lacks a required
    // field. The number added below fails earlier, as it is no object at all.
    QJsonObject withoutSubject = emails.constFirst().toJson();
    withoutSubject.remove(u"subject"_s);
    cache.insert(u"broken"_s, withoutSubject);
    cache.insert(u"not-an-object"_s, 42);
    rig.settings.setData(cacheKey, cacheOf(cache));
    // The capture has to exist before the migration runs in order to hold its messages.
    const test::LogCapture log;

    // The object has seven entries, and the count leaves out the two that cannot be read.
    QCOMPARE(rig.migration.getEmailCountInSettingsStore(), 5);
    test::waitForTask(rig.migration.performMigration());

    QCOMPARE(rig.store.rowCount(), 5);
    QVERIFY(log.messages().contains(u"Skipped 2 cached email(s) that could not be read"_s));
    // Skipped entries do not hold back completion, so they are not tried again on a later start.
    QCOMPARE(rig.settings.boolValue(completeKey), true);
    QVERIFY(!rig.migration.isMigrationNeeded());
}

void TestMigrationService::loneSurrogateInACachedMessageIsReplaced()
{
    Rig rig;
    QList<Email> emails = messages(3);
    // The marks are plain ASCII that passes through the JSON writer unchanged and can then be
    // swapped for an escape in the finished text.
    emails[1].subject = u"Caf@@"_s;
    emails[1].body = u"<p>@@</p>"_s;
    // The cache as the settings hold it: JSON text, where an escape can name
    // half a surrogate pair.
    QByteArray cache = cacheOf(cacheObject(emails));
    // The doubled backslash puts the six characters of a JSON escape into the text. D800 is the
    // first half of a surrogate pair, and no second half follows it.
    cache.replace("@@", "\\uD800");
    rig.settings.setData(cacheKey, cache);

    test::waitForTask(rig.migration.performMigration());

    QCOMPARE(rig.store.rowCount(), 3);
    QCOMPARE(rig.settings.boolValue(completeKey), true);
    const QChar replaced(QChar::ReplacementCharacter);
    // The lone half becomes one replacement character and the text around it is kept, so the
    // message is saved and not skipped.
    QCOMPARE(rig.store.scalar(u"SELECT subject FROM EmailEntity WHERE id = 'm001'"_s), u"Caf"_s + replaced);
    QStringList bodies;
    for (const Email& email : test::waitForTask(rig.store.db().fetchAllEmails()))
        bodies.append(email.body);
    // The bodies are gathered and searched, so the order in which the store returns its rows does
    // not matter.
    QVERIFY(bodies.contains(u"<p>"_s + replaced + u"</p>"_s));
}

void TestMigrationService::undecodableCacheFailsBeforeWriting()
{
    Rig rig;
    // isMigrationNeeded would answer no for zero bytes. Calling performMigration directly gets
    // past that check and reaches the decoding.
    rig.settings.setData(cacheKey, QByteArray());

    try {
        test::waitForTask(rig.migration.performMigration());
        // Reached when nothing was thrown; QFAIL then leaves the test, so a silent success cannot
        // pass.
        QFAIL("an empty cache is no JSON object");
    } catch (const MigrationError& error) {
        QCOMPARE(error.code(), MigrationError::Code::failedToLoadFromSettingsStore);
        QVERIFY2(error.message().startsWith(u"Failed to load emails from settings: "_s), qPrintable(error.message()));
    }
    // A missing flag means the failed run was not recorded as done.
    QVERIFY(!rig.settings.contains(completeKey));
}

void TestMigrationService::failedSliceKeepsEarlierSlices()
{
    Rig rig;
    rig.settings.setData(cacheKey, cacheOf(cacheObject(messages(250))));
    // The slices are m000 to m099, m100 to m199 and m200 to m249, so refusing m150 fails the
    // second one halfway. The text given to RAISE is what SQLite reports as the error, and it
    // reappears in the message below.
    rig.store.exec(u"CREATE TRIGGER refuse BEFORE INSERT ON EmailEntity WHEN NEW.id = 'm150' "
                   u"BEGIN SELECT RAISE(ABORT, 'disk says no'); END"_s);
    const test::LogCapture log;

    try {
        test::waitForTask(rig.migration.performMigration());
        QFAIL("the second slice must fail");
    } catch (const MigrationError& error) {
        QCOMPARE(error.code(), MigrationError::Code::batchMigrationFailed);
        // Slices are numbered from one, as in the progress reports.
        QCOMPARE(error.batchNumber(), 2);
        QCOMPARE(error.message(), u"Failed to migrate batch 2: disk says no"_s);
    }
    // The first slice stays, while m100 to m149 are rolled back with the message that failed, and
    // the third slice is not saved.
    QCOMPARE(rig.store.rowCount(), 100);
    QCOMPARE(rig.store.rowCount(u"id = 'm099'"_s), 1);
    QVERIFY(!rig.settings.contains(completeKey));
    // The thrown error carries the cause in full, but the log shows a placeholder for it, since
    // the text of an error may hold private data.
    QVERIFY(log.messages().contains(u"Failed to migrate batch 2: <private>"_s));
}

QM_TEST_MAIN(TestMigrationService)

} // namespace tst_migrationservice
#include "tst_migrationservice.moc"
