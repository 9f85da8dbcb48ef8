#include "TestMain.h"

#include "core/Error.h"
#include "state/ProcessingState.h"

#include <QMetaProperty>
#include <QSignalSpy>

namespace tst_processingstate {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

EmailAccount someAccount()
{
    EmailAccount account;
    account.id = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
    account.email = u"a@example.com"_s;
    return account;
}

DatabaseCorruption corruption(const QString& why)
{
    return {u"/data/QuillmarshModel.sqlite"_s, Error(u"Store"_s, 1, why), 0, 0, {}};
}

} // namespace

class TestProcessingState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void skipReasonTexts_data();
    void skipReasonTexts();
    void skipSummary_data();
    void skipSummary();
    void backgroundSyncProgress_data();
    void backgroundSyncProgress();

    void everyFieldIsPublished();
    void fieldsStartEmptyAndAnnounceOnlyRealChanges_data();
    void fieldsStartEmptyAndAnnounceOnlyRealChanges();
    void everyStoreFailureIsAnnounced();
};

void TestProcessingState::skipReasonTexts_data()
{
    QTest::addColumn<SkipReason>("reason");
    QTest::addColumn<QString>("rawText");
    QTest::addColumn<QString>("shortText");
    QTest::addColumn<int>("position");

    // In case order.
    auto row = [position = 0](SkipReason reason, const QString& raw, const QString& shortText) mutable {
        QTest::addRow("%s", qPrintable(raw)) << reason << raw << shortText << position++;
    };

    row(SkipReason::backoff, u"In error backoff period"_s, u"error backoff"_s);
    row(SkipReason::disabled, u"Account sync disabled"_s, u"disabled"_s);
    row(SkipReason::noNetwork, u"No network connection"_s, u"no network"_s);
    row(SkipReason::batteryLow, u"Battery too low"_s, u"battery low"_s);
    row(SkipReason::cpuHigh, u"CPU usage too high"_s, u"high CPU usage"_s);
    row(SkipReason::memoryHigh, u"Memory usage too high"_s, u"high memory usage"_s);
    row(SkipReason::ollamaNotRunning, u"Ollama not running"_s, u"Ollama not running"_s);
    row(SkipReason::ollamaNotResponsive, u"Ollama not responding"_s, u"Ollama not responding"_s);
}

void TestProcessingState::skipReasonTexts()
{
    QFETCH(SkipReason, reason);
    QFETCH(QString, rawText);
    QFETCH(QString, shortText);
    QFETCH(int, position);

    QCOMPARE(allCases<SkipReason>().at(position), reason);
    QCOMPARE(enumToString(reason), rawText);
    QCOMPARE(enumFromString<SkipReason>(rawText), std::optional(reason));
    QCOMPARE(qm::shortText(reason), shortText);
}

void TestProcessingState::skipSummary_data()
{
    QTest::addColumn<SyncSkipInfo>("info");
    QTest::addColumn<QString>("message");

    QTest::addRow("every account") << SyncSkipInfo{3, 3, SkipReason::ollamaNotRunning}
                                   << u"Sync paused: Ollama not running"_s;
    QTest::addRow("one of three") << SyncSkipInfo{1, 3, SkipReason::ollamaNotRunning}
                                  << u"1 of 3 accounts skipped: Ollama not running"_s;
    QTest::addRow("two of three") << SyncSkipInfo{2, 3, SkipReason::noNetwork}
                                  << u"2 of 3 accounts skipped: no network"_s;
    QTest::addRow("no accounts at all") << SyncSkipInfo{0, 0, SkipReason::backoff} << u"Sync paused: error backoff"_s;
    QTest::addRow("more skipped than covered")
        << SyncSkipInfo{4, 3, SkipReason::cpuHigh} << u"4 of 3 accounts skipped: high CPU usage"_s;
}

void TestProcessingState::skipSummary()
{
    QFETCH(SyncSkipInfo, info);
    QFETCH(QString, message);

    QCOMPARE(info.displayMessage(), message);
}

void TestProcessingState::backgroundSyncProgress_data()
{
    QTest::addColumn<BackgroundSyncProgress>("progress");
    QTest::addColumn<QString>("message");

    QTest::addRow("first of two") << BackgroundSyncProgress{0, 2, u"Work"_s} << u"Syncing Work (1/2)"_s;
    QTest::addRow("empty name") << BackgroundSyncProgress{2, 3, QString()} << u"Syncing  (3/3)"_s;
}

void TestProcessingState::backgroundSyncProgress()
{
    QFETCH(BackgroundSyncProgress, progress);
    QFETCH(QString, message);

    QCOMPARE(progress.displayMessage(), message);
}

void TestProcessingState::everyFieldIsPublished()
{
    const QMetaObject& meta = ProcessingState::staticMetaObject;
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), 24);
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        QVERIFY2(property.isWritable() && property.hasNotifySignal(), property.name());
    }
}

void TestProcessingState::fieldsStartEmptyAndAnnounceOnlyRealChanges_data()
{
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariant>("changed");

    const auto row = [](const char* name, auto initial, auto changed) {
        QTest::newRow(name) << QVariant::fromValue(initial) << QVariant::fromValue(changed);
    };
    row("isStartingUp", false, true);
    row("isUnlocking", false, true);
    row("unlockError", std::exception_ptr(), std::make_exception_ptr(Error(u"Lock"_s, 1, u"Locked"_s)));
    row("unlockRetryCount", 0, 3);
    row("pendingReauthAccount", std::optional<EmailAccount>(), std::optional(someAccount()));
    row("accountsNeedingSignIn", QSet<QUuid>(), QSet<QUuid>({someAccount().id}));
    row("accountsFailingSync", QSet<QUuid>(), QSet<QUuid>({someAccount().id}));
    row("failingWrites", QHash<QUuid, QList<FailingCategoryWrite>>(),
        QHash<QUuid, QList<FailingCategoryWrite>>({{someAccount().id, {{u"Lunch"_s, std::nullopt}}}}));
    row("modelProblem", std::optional<QString>(), std::optional(u"Ollama is not available"_s));
    row("undownloadableEmailCount", 0, 2);
    row("pendingPersistenceWarning", std::optional<PersistenceWarning>(),
        std::optional(PersistenceWarning{someAccount(), {}}));
    row("settingsWarning", std::optional<QString>(), std::optional(u"The settings file could not be read"_s));
    row("restoreNotice", std::optional<QString>(), std::optional(u"The backup's settings were restored."_s));
    row("emailsBeingReassessed", QSet<EmailKey>(), QSet<EmailKey>({EmailKey{u"m1"_s, QUuid()}}));
    row("reassessmentProgress", std::optional<ProcessingState::ReassessmentProgress>(),
        std::optional(ProcessingState::ReassessmentProgress{1, 4}));
    row("reassessmentMessage", QString(), u"Reassessing"_s);
    row("backgroundSyncStatus", QString(), u"Syncing"_s);
    row("lastBackgroundSync", std::optional<QDateTime>(), std::optional(QDateTime::fromSecsSinceEpoch(1)));
    row("backgroundSyncProgress", std::optional<BackgroundSyncProgress>(),
        std::optional(BackgroundSyncProgress{0, 1, u"Work"_s}));
    row("lastSyncSkipInfo", std::optional<SyncSkipInfo>(), std::optional(SyncSkipInfo{1, 1, SkipReason::disabled}));
    row("importHeldBy", std::optional<SkipReason>(), std::optional(SkipReason::cpuHigh));
    BulkOperation operation;
    operation.id = QUuid::createUuid();
    row("pendingBulkOperations", QList<BulkOperation>(), QList<BulkOperation>({operation}));
    row("activeBulkOperation", std::optional<BulkOperation>(), std::optional(operation));
}

void TestProcessingState::fieldsStartEmptyAndAnnounceOnlyRealChanges()
{
    QFETCH(QVariant, initial);
    QFETCH(QVariant, changed);

    ProcessingState state;
    const QMetaObject& meta = ProcessingState::staticMetaObject;
    const QMetaProperty property = meta.property(meta.indexOfProperty(QTest::currentDataTag()));
    QVERIFY(property.isValid());
    QCOMPARE(property.read(&state), initial);

    QSignalSpy notified(&state, property.notifySignal());
    QVERIFY(property.write(&state, changed));
    QVERIFY(property.write(&state, changed));
    QCOMPARE(property.read(&state), changed);
    QCOMPARE(notified.count(), 1);
}

// Two failures to load the store cannot be told apart, so each one is news.
void TestProcessingState::everyStoreFailureIsAnnounced()
{
    ProcessingState state;
    QSignalSpy notified(&state, &ProcessingState::databaseCorruptionChanged);
    state.setDatabaseCorruption(std::nullopt);
    QCOMPARE(notified.count(), 0);

    state.setDatabaseCorruption(corruption(u"first"_s));
    state.setDatabaseCorruption(corruption(u"second"_s));
    QCOMPARE(notified.count(), 2);
    QCOMPARE(state.databaseCorruption()->error.message(), u"second"_s);

    state.setDatabaseCorruption(std::nullopt);
    QCOMPARE(notified.count(), 3);
    QVERIFY(!state.databaseCorruption());
}

QM_TEST_MAIN(TestProcessingState)

} // namespace tst_processingstate
#include "tst_processingstate.moc"
